// The automation value type: a tagged union of the types the interfaces use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/com.h"
#include "platform/automation/hresult.h"
#include "platform/export.h"

namespace kestrin {

// Tags with the platform's numeric values.
enum class VarType : std::uint16_t {
    Empty = 0,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    Bstr = 8,
    Dispatch = 9,
    Error = 10,
    Bool = 11,
};

KESTRIN_API std::string_view VarTypeName(VarType type);

// Automation booleans are -1 (true) and 0 (false).
using VariantBool = std::int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;

class IDispatch;

class KESTRIN_API Variant {
public:
    Variant() = default;
    static Variant FromShort(std::int16_t value);
    static Variant FromLong(std::int32_t value);
    static Variant FromFloat(float value);
    static Variant FromDouble(double value);
    static Variant FromBool(bool value);
    static Variant FromString(std::string value);
    static Variant FromDispatch(ComPtr<IDispatch> value);
    static Variant FromError(HRESULT code);

    VarType type() const { return m_type; }
    bool IsEmpty() const { return m_type == VarType::Empty; }

    // Direct access; valid only for the matching type.
    std::int16_t AsShort() const { return m_short; }
    std::int32_t AsLong() const { return m_long; }
    float AsFloat() const { return m_float; }
    double AsDouble() const { return m_double; }
    bool AsBool() const { return m_bool != kVariantFalse; }
    VariantBool AsVariantBool() const { return m_bool; }
    const std::string& AsString() const { return m_string; }
    const ComPtr<IDispatch>& AsDispatch() const { return m_dispatch; }
    HRESULT AsError() const { return m_long; }

    // Text as the command line prints it: integers in decimal, floating point
    // in shortest round-trip form, booleans -1 or 0, strings as they are.
    std::string ToDisplayString() const;

    friend KESTRIN_API bool operator==(const Variant& a, const Variant& b);

private:
    VarType m_type = VarType::Empty;
    std::int16_t m_short = 0;
    VariantBool m_bool = 0;
    std::int32_t m_long = 0;
    float m_float = 0;
    double m_double = 0;
    std::string m_string;
    ComPtr<IDispatch> m_dispatch;
};

// Converts between the types in the manner of the platform's coercion:
// numbers between the integer and floating types (rounding half to even,
// DISP_E_OVERFLOW when the value does not fit), booleans as non-zero/zero
// (true becomes -1), numbers and booleans to and from text ("True"/"False",
// decimal or 0x-hex integers, decimal floating point). Anything else,
// including text that is not a number, is DISP_E_TYPEMISMATCH.
KESTRIN_API HRESULT ChangeType(const Variant& source, VarType target, Variant& out);

}  // namespace kestrin
