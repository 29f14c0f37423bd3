/*
 * Implements the tagged value that automation calls pass around, and its conversions. Each factory
 * sets the type tag and the one field belonging to it, and the display, comparison and conversion
 * code picks the field by that tag. ChangeType first settles the targets that are not numbers,
 * then takes the rest through a double: NumericValue reads the source, and the target's case
 * checks the range and builds the result. A double holds each 16-bit and 32-bit integer exactly,
 * so that detour loses nothing for them.
 */
#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/automation/dispatch.h"

namespace kestrin {

std::string_view VarTypeName(VarType type)
{
    switch (type) {
    case VarType::Empty: return "VT_EMPTY";
    case VarType::I2: return "VT_I2";
    case VarType::I4: return "VT_I4";
    case VarType::R4: return "VT_R4";
    case VarType::R8: return "VT_R8";
    case VarType::Bstr: return "VT_BSTR";
    case VarType::Dispatch: return "VT_DISPATCH";
    case VarType::Error: return "VT_ERROR";
    case VarType::Bool: return "VT_BOOL";
    }
    return "VT_?";
}

Variant Variant::FromShort(std::int16_t value)
{
    Variant v;
    v.m_type = VarType::I2;
    v.m_short = value;
    return v;
}

Variant Variant::FromLong(std::int32_t value)
{
    Variant v;
    v.m_type = VarType::I4;
    v.m_long = value;
    return v;
}

Variant Variant::FromFloat(float value)
{
    Variant v;
    v.m_type = VarType::R4;
    v.m_float = value;
    return v;
}

Variant Variant::FromDouble(double value)
{
    Variant v;
    v.m_type = VarType::R8;
    v.m_double = value;
    return v;
}

Variant Variant::FromBool(bool value)
{
    Variant v;
    v.m_type = VarType::Bool;
    // Stores the variant constants, not a C++ bool; these are the numbers that ToDisplayString
    // prints and NumericValue returns.
    v.m_bool = value ? kVariantTrue : kVariantFalse;
    return v;
}

Variant Variant::FromString(std::string value)
{
    Variant v;
    v.m_type = VarType::Bstr;
    v.m_string = std::move(value);
    return v;
}

Variant Variant::FromDispatch(ComPtr<IDispatch> value)
{
    Variant v;
    v.m_type = VarType::Dispatch;
    v.m_dispatch = std::move(value);
    return v;
}

Variant Variant::FromError(HRESULT code)
{
    Variant v;
    v.m_type = VarType::Error;
    // Shares the field of I4 values, so only the tag tells an error code from an ordinary long.
    v.m_long = code;
    return v;
}

static std::string ShortestDouble(double value)
{
    char text[64];
    // Without a format argument to_chars writes the fewest digits that read back as the same
    // double, with a point as separator in any locale: 0.1 gives "0.1".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string Variant::ToDisplayString() const
{
    switch (m_type) {
    case VarType::Empty: return "";
    case VarType::I2: return std::to_string(m_short);
    case VarType::I4: return std::to_string(m_long);
    case VarType::R4: return ShortestDouble(m_float);
    case VarType::R8: return ShortestDouble(m_double);
    // Prints the stored number; the words "True" and "False" come from ChangeType instead.
    case VarType::Bool: return std::to_string(m_bool);
    case VarType::Bstr: return m_string;
    case VarType::Dispatch: return m_dispatch ? "[object]" : "[nothing]";
    case VarType::Error: {
        char text[16];
        // The cast gives %X the unsigned value it expects, so DISP_E_TYPEMISMATCH reads
        // "0x80020005".
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(m_long));
        return text;
    }
    }
    return "";
}

bool operator==(const Variant& a, const Variant& b)
{
    // No conversion takes place: a short 5 and a long 5 are unequal.
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case VarType::Empty: return true;
    case VarType::I2: return a.m_short == b.m_short;
    case VarType::I4:
    case VarType::Error: return a.m_long == b.m_long;
    case VarType::R4: return a.m_float == b.m_float;
    // Floating-point comparison applies, so a NaN value is not equal even to its own copy.
    case VarType::R8: return a.m_double == b.m_double;
    case VarType::Bool: return a.m_bool == b.m_bool;
    case VarType::Bstr: return a.m_string == b.m_string;
    case VarType::Dispatch: return a.m_dispatch == b.m_dispatch;
    }
    return false;
}

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Returns a view into the caller's text, to be used only while that text lives. Tabs are stripped
// as well as spaces.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Text to a number: decimal integers, 0x-hex integers (read as 32-bit
// unsigned, so 0x80000005 is the system-colour value), decimal floating point.
std::optional<double> ParseNumber(std::string_view text)
{
    text = Trim(text);
    if (text.empty())
        return std::nullopt;
    // A bare "0x" is too short for this branch and fails below, where the decimal parser stops at
    // the x. So does a signed form such as "-0x10".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        // from_chars does not accept a 0x prefix in base 16, hence the start two characters in.
        const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
            return std::nullopt;
        // Reinterpreted as signed so that the result fits a long: 0x80000005 becomes -2147483643,
        // where 2147483653 would overflow in RoundToInteger.
        return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    }
    // from_chars takes a leading minus but no plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" is refused. The finite check is needed because
    // from_chars also reads "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The number a value stands for, or nullopt for types without one.
HRESULT NumericValue(const Variant& source, double& value)
{
    switch (source.type()) {
    // An empty variant counts as zero, whereas an empty string is a type mismatch.
    case VarType::Empty: value = 0; return S_OK;
    case VarType::I2: value = source.AsShort(); return S_OK;
    case VarType::I4: value = source.AsLong(); return S_OK;
    case VarType::R4: value = source.AsFloat(); return S_OK;
    case VarType::R8: value = source.AsDouble(); return S_OK;
    case VarType::Bool: value = source.AsVariantBool(); return S_OK;
    case VarType::Bstr: {
        // The words are tried before numbers, which lets a boolean turned into "True" or "False"
        // by ChangeType be converted back.
        if (EqualsIgnoringCase(Trim(source.AsString()), "true")) {
            value = kVariantTrue;
            return S_OK;
        }
        if (EqualsIgnoringCase(Trim(source.AsString()), "false")) {
            value = kVariantFalse;
            return S_OK;
        }
        const auto number = ParseNumber(source.AsString());
        if (!number)
            return DISP_E_TYPEMISMATCH;
        value = *number;
        return S_OK;
    }
    case VarType::Dispatch:
    case VarType::Error: return DISP_E_TYPEMISMATCH;
    }
    return DISP_E_TYPEMISMATCH;
}

// Rounds first and checks the range afterwards, so 32767.4 fits a short while 32767.5 rounds to
// 32768 and overflows. Meant for integers of up to 32 bits, whose limits a double represents
// exactly.
template <typename Integer>
HRESULT RoundToInteger(double value, Integer& out)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);  // the default rounding mode: half to even
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // reported as overflow and never reaches the cast.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Integer>::min())
          && rounded <= static_cast<double>(std::numeric_limits<Integer>::max())))
        return DISP_E_OVERFLOW;
    out = static_cast<Integer>(rounded);
    return S_OK;
}

}  // namespace

// On failure `out` keeps its old value, since it is assigned only right before S_OK is returned.
HRESULT ChangeType(const Variant& source, VarType target, Variant& out)
{
    if (source.type() == target) {
        out = source;
        return S_OK;
    }
    switch (target) {
    // Succeeds for any source and drops its value.
    case VarType::Empty: out = Variant(); return S_OK;
    case VarType::Bstr:
        switch (source.type()) {
        case VarType::Empty: out = Variant::FromString(""); return S_OK;
        case VarType::Bool: out = Variant::FromString(source.AsBool() ? "True" : "False"); return S_OK;
        case VarType::I2:
        case VarType::I4:
        case VarType::R4:
        case VarType::R8: out = Variant::FromString(source.ToDisplayString()); return S_OK;
        default: return DISP_E_TYPEMISMATCH;
        }
    case VarType::Dispatch:
        // Only an empty value converts to an object, giving a null reference; numbers and strings
        // are refused.
        if (source.type() == VarType::Empty) {
            out = Variant::FromDispatch(nullptr);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    case VarType::Error: return DISP_E_TYPEMISMATCH;
    // Left for the numeric path are I2, I4, R4, R8 and Bool.
    default: break;
    }

    double value = 0;
    if (const HRESULT hr = NumericValue(source, value); Failed(hr))
        return hr;
    switch (target) {
    case VarType::I2: {
        // The string "40000" ends here with DISP_E_OVERFLOW, though it converts to I4 without
        // trouble.
        std::int16_t v = 0;
        if (const HRESULT hr = RoundToInteger(value, v); Failed(hr))
            return hr;
        out = Variant::FromShort(v);
        return S_OK;
    }
    case VarType::I4: {
        std::int32_t v = 0;
        if (const HRESULT hr = RoundToInteger(value, v); Failed(hr))
            return hr;
        out = Variant::FromLong(v);
        return S_OK;
    }
    case VarType::R4:
        // Checked before the cast because converting a double beyond the float range is undefined.
        // An infinite source is reported as overflow too.
        if (std::fabs(value) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out = Variant::FromFloat(static_cast<float>(value));
        return S_OK;
    case VarType::R8: out = Variant::FromDouble(value); return S_OK;
    // Compared without rounding, so 0.25 is true although it would become 0 as an integer.
    case VarType::Bool: out = Variant::FromBool(value != 0); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace kestrin
