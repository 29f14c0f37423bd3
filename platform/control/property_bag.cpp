/*
 * Keeps named values in a list, converts that list to and from lines of text, and lets a control
 * save to it or load from it. The write exchange stores each value under its name, even when it
 * equals the default; the read exchange looks values up by name, so entry order does not matter to
 * it. Values parsed from text are strings, which ReadAs converts to the type each property asks
 * for.
 */
#include "platform/control/property_exchange.h"

namespace kestrin {

// Names are unique and compared exactly. Writing an existing name replaces its value in place, so
// it keeps its position in Entries and in the text.
void PropertyBag::Write(std::string_view name, Variant value)
{
    for (auto& entry : m_entries) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::string(name), std::move(value));
}

// The pointer refers into the entry list, so a later Write that adds a name can invalidate it.
const Variant* PropertyBag::Read(std::string_view name) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == name)
            return &entry.second;
    }
    return nullptr;
}

std::string PropertyBag::ToText() const
{
    std::string text;
    for (const auto& [name, value] : m_entries) {
        text += name;
        text += '=';
        // Backslashes are escaped too, so that a value such as C:\new, written as C:\\new, does
        // not read back with a line break in it.
        for (const char c : value.ToDisplayString()) {
            if (c == '\\')
                text += "\\\\";
            else if (c == '\n')
                text += "\\n";
            else if (c == '\r')
                text += "\\r";
            else
                text += c;
        }
        text += '\n';
    }
    return text;
}

PropertyBag PropertyBag::FromText(std::string_view text)
{
    PropertyBag bag;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts CRLF text. ToText writes a carriage return inside a value as the escape \r, so
        // it is not lost here.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        std::string value;
        // Just the first '=' separates: A=b=c gives the name A and the value b=c.
        const std::string_view raw = line.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                const char next = raw[++i];
                value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            } else {
                value += raw[i];
            }
        }
        bag.Write(line.substr(0, equals), Variant::FromString(std::move(value)));
    }
    return bag;
}

// Version 1.2 is stored as 0x00010002, which is 65538.
void BagWriteExchange::Version(std::uint16_t& major, std::uint16_t& minor)
{
    m_bag.Write("_Version", Variant::FromLong((std::int32_t(major) << 16) | minor));
}

void BagWriteExchange::Bool(std::string_view name, bool& value, bool)
{
    m_bag.Write(name, Variant::FromBool(value));
}

void BagWriteExchange::Short(std::string_view name, std::int16_t& value, std::int16_t)
{
    m_bag.Write(name, Variant::FromShort(value));
}

void BagWriteExchange::Long(std::string_view name, std::int32_t& value, std::int32_t)
{
    m_bag.Write(name, Variant::FromLong(value));
}

void BagWriteExchange::Double(std::string_view name, double& value, double)
{
    m_bag.Write(name, Variant::FromDouble(value));
}

// Stored as signed, so the system colour 0x80000005 appears as -2147483643; the cast in the read
// exchange restores the same bits.
void BagWriteExchange::Color(std::string_view name, OleColor& value, OleColor)
{
    m_bag.Write(name, Variant::FromLong(static_cast<std::int32_t>(value)));
}

void BagWriteExchange::String(std::string_view name, std::string& value, std::string_view)
{
    m_bag.Write(name, Variant::FromString(value));
}

// The null check has to come first, because an absent name leaves nothing to dereference for
// ChangeType.
bool BagReadExchange::ReadAs(std::string_view name, VarType type, Variant& out) const
{
    const Variant* stored = m_bag.Read(name);
    return stored && Succeeded(ChangeType(*stored, type, out));
}

// Without a usable entry the caller's values stay, whereas the other reads assign a default.
void BagReadExchange::Version(std::uint16_t& major, std::uint16_t& minor)
{
    Variant value;
    if (ReadAs("_Version", VarType::I4, value)) {
        major = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value.AsLong()) >> 16);
        minor = static_cast<std::uint16_t>(value.AsLong());
    }
}

void BagReadExchange::Bool(std::string_view name, bool& value, bool defaultValue)
{
    Variant v;
    value = ReadAs(name, VarType::Bool, v) ? v.AsBool() : defaultValue;
}

void BagReadExchange::Short(std::string_view name, std::int16_t& value, std::int16_t defaultValue)
{
    Variant v;
    value = ReadAs(name, VarType::I2, v) ? v.AsShort() : defaultValue;
}

void BagReadExchange::Long(std::string_view name, std::int32_t& value, std::int32_t defaultValue)
{
    Variant v;
    value = ReadAs(name, VarType::I4, v) ? v.AsLong() : defaultValue;
}

void BagReadExchange::Double(std::string_view name, double& value, double defaultValue)
{
    Variant v;
    value = ReadAs(name, VarType::R8, v) ? v.AsDouble() : defaultValue;
}

void BagReadExchange::Color(std::string_view name, OleColor& value, OleColor defaultValue)
{
    Variant v;
    value = ReadAs(name, VarType::I4, v) ? static_cast<OleColor>(v.AsLong()) : defaultValue;
}

void BagReadExchange::String(std::string_view name, std::string& value, std::string_view defaultValue)
{
    Variant v;
    if (ReadAs(name, VarType::Bstr, v))
        value = v.AsString();
    else
        value = defaultValue;
}

}  // namespace kestrin
