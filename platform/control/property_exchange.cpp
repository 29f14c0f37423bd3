/*
 * Turns a control's values into a flat byte sequence and back. Nothing in the data marks names or
 * types, so reading must ask for the same types in the same order as writing. Fixed-size reads go
 * through Get, which checks the bounds and records damage; the caller runs Finish after the last
 * value and then looks at Damaged.
 */
#include "platform/control/property_exchange.h"

// The reset exchange is header-only; this unit holds the stream forms.

#include <bit>
#include <cstring>

namespace kestrin {

// Emits the low byte first on any host: version 1.2, the word 0x00010002, becomes 02 00 01 00.
void StreamWriteExchange::Put(std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void StreamWriteExchange::Version(std::uint16_t& major, std::uint16_t& minor)
{
    Put((std::uint32_t(major) << 16) | minor, 4);
}

// True is written as 0xFFFF, the 16-bit form of -1; the reader takes any non-zero word as true.
void StreamWriteExchange::Bool(std::string_view, bool& value, bool)
{
    Put(static_cast<std::uint16_t>(value ? kVariantTrue : kVariantFalse), 2);
}

void StreamWriteExchange::Short(std::string_view, std::int16_t& value, std::int16_t)
{
    Put(static_cast<std::uint16_t>(value), 2);
}

void StreamWriteExchange::Long(std::string_view, std::int32_t& value, std::int32_t)
{
    Put(static_cast<std::uint32_t>(value), 4);
}

void StreamWriteExchange::Double(std::string_view, double& value, double)
{
    Put(std::bit_cast<std::uint64_t>(value), 8);
}

void StreamWriteExchange::Color(std::string_view, OleColor& value, OleColor)
{
    Put(value, 4);
}

// The text "abc" becomes 03 00 00 00 61 62 63, with no terminator.
void StreamWriteExchange::String(std::string_view, std::string& value, std::string_view)
{
    Put(static_cast<std::uint32_t>(value.size()), 4);
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
}

// After the first failure every later read fails too, because the start of the next value is no
// longer known. The position never passes the end, so the subtraction cannot wrap.
bool StreamReadExchange::Get(std::uint64_t& value, int bytes)
{
    if (m_damaged || m_bytes.size() - m_position < static_cast<std::size_t>(bytes)) {
        m_damaged = true;
        return false;
    }
    value = 0;
    // Each byte is widened to 64 bits before the shift, which reaches 56 for a double.
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(m_bytes[m_position + i]) << (8 * i);
    m_position += static_cast<std::size_t>(bytes);
    return true;
}

void StreamReadExchange::Version(std::uint16_t& major, std::uint16_t& minor)
{
    std::uint64_t word = 0;
    if (!Get(word, 4))
        return;
    major = static_cast<std::uint16_t>(word >> 16);
    minor = static_cast<std::uint16_t>(word);
}

void StreamReadExchange::Bool(std::string_view, bool& value, bool defaultValue)
{
    std::uint64_t word = 0;
    value = Get(word, 2) ? word != 0 : defaultValue;
}

void StreamReadExchange::Short(std::string_view, std::int16_t& value, std::int16_t defaultValue)
{
    std::uint64_t word = 0;
    value = Get(word, 2) ? static_cast<std::int16_t>(word) : defaultValue;
}

void StreamReadExchange::Long(std::string_view, std::int32_t& value, std::int32_t defaultValue)
{
    std::uint64_t word = 0;
    value = Get(word, 4) ? static_cast<std::int32_t>(word) : defaultValue;
}

void StreamReadExchange::Double(std::string_view, double& value, double defaultValue)
{
    std::uint64_t word = 0;
    value = Get(word, 8) ? std::bit_cast<double>(word) : defaultValue;
}

void StreamReadExchange::Color(std::string_view, OleColor& value, OleColor defaultValue)
{
    std::uint64_t word = 0;
    value = Get(word, 4) ? static_cast<OleColor>(word) : defaultValue;
}

void StreamReadExchange::String(std::string_view, std::string& value, std::string_view defaultValue)
{
    std::uint64_t length = 0;
    // The length comes from the data, so it is compared with the bytes left before anything is
    // copied. A length of 0 is valid and gives an empty string.
    if (!Get(length, 4) || length > m_bytes.size() - m_position) {
        m_damaged = true;
        value = defaultValue;
        return;
    }
    value.assign(reinterpret_cast<const char*>(m_bytes.data() + m_position), static_cast<std::size_t>(length));
    m_position += static_cast<std::size_t>(length);
}

// Has to run after the last value; any earlier, values still to be read would count as left-over
// bytes.
void StreamReadExchange::Finish()
{
    if (m_position != m_bytes.size())
        m_damaged = true;
}

}  // namespace kestrin
