/*
 * Converts identifiers between their text form and the four data fields, writing lower-case hex in
 * braces and reading digits of either case.
 */
#include "platform/automation/guid.h"

#include <cstdio>

namespace kestrin {

std::string Guid::ToString() const
{
    // The text takes 38 characters (32 digits, four dashes, two braces), so 40 leaves room for the
    // terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<Guid> Guid::Parse(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    // These dashes split the digits into groups of 8, 4, 4, 4 and 12, so each falls between two
    // whole bytes and the loop below can step over it before reading a pair.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::uint8_t bytes[16];
    std::size_t position = 0;
    for (std::uint8_t& byte : bytes) {
        if (text[position] == '-')
            ++position;
        const int high = HexValue(text[position]);
        const int low = HexValue(text[position + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        byte = std::uint8_t(high * 16 + low);
        position += 2;
    }
    Guid guid;
    // Assembled high byte first because the text shows the field as a number: "e09d739d" gives
    // 0xe09d739d whatever the byte order of the host.
    guid.data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    guid.data2 = std::uint16_t((bytes[4] << 8) | bytes[5]);
    guid.data3 = std::uint16_t((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

}  // namespace kestrin
