/*
 * Builds the strings that go into the document's objects and information dictionary. A text string
 * takes one of two routes: pure ASCII is escaped lightly and stays readable, while a single byte
 * of 0x80 or above sends the whole text through UTF-8 decoding, UTF-16BE and octal escaping.
 * Printf-style formatting and the spelled-out date stand apart from that. The functions share no
 * state.
 */
#include "pdf/pdf_text.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kestrin::pdf {
namespace {

bool IsAscii(std::string_view text)
{
    for (unsigned char byte : text) {
        if (byte >= 0x80)
            return false;
    }
    return true;
}

// Marks every parenthesis that has a partner, the way a PDF reader pairs
// them while it looks for the end of the string.
std::vector<bool> BalancedParentheses(std::string_view text)
{
    std::vector<bool> balanced(text.size(), false);
    // Positions of the opening parentheses still waiting for a partner, innermost last. In
    // "a)(b(c)" the pair at 4 and 6 is marked, while the ones at 1 and 2 stay unmarked and get a
    // backslash later.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            open.push_back(i);
        } else if (text[i] == ')' && !open.empty()) {
            balanced[open.back()] = true;
            balanced[i] = true;
            open.pop_back();
        }
    }
    return balanced;
}

std::string EscapeAscii(std::string_view text)
{
    const std::vector<bool> balanced = BalancedParentheses(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if ((c == '(' || c == ')') && !balanced[i]) {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Decodes one UTF-8 sequence at text[i]; returns false for a malformed one.
bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
        codePoint = lead;
        i += 1;
        // C0 and C1 could only begin overlong forms and F5 upwards lies beyond U+10FFFF, so those
        // leads are refused, as is a stray continuation byte.
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return false;
    }
    if (i + length > text.size())
        return false;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: a value below the entry was encoded longer than needed. E0 80 80
    // decodes to 0, under 0x800, and is refused, as are surrogates.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    // The position moves only on success, so after a failure the caller still stands on the
    // offending byte.
    codePoint = value;
    i += length;
    return true;
}

std::string Utf16BigEndian(std::string_view text)
{
    std::string units = "\xFE\xFF";
    const auto put = [&](char32_t unit) {
        units += static_cast<char>((unit >> 8) & 0xFF);
        units += static_cast<char>(unit & 0xFF);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t codePoint;
        // Consuming exactly one byte here keeps the loop advancing. A final lone E9 fails as a
        // truncated sequence and becomes U+00E9.
        if (!DecodeUtf8(text, i, codePoint)) {
            codePoint = static_cast<unsigned char>(text[i]);
            i += 1;
        }
        // Characters beyond 16 bits need a surrogate pair: U+1F600 leaves offset 0xF600, giving
        // D83D and DE00.
        if (codePoint >= 0x10000) {
            const char32_t offset = codePoint - 0x10000;
            put(0xD800 + (offset >> 10));
            put(0xDC00 + (offset & 0x3FF));
        } else {
            put(codePoint);
        }
    }
    return units;
}

std::string EscapeBinary(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // Half of a UTF-16 unit can equal a delimiter, as the low byte of U+0128 is 0x28, an
        // opening parenthesis, so each one is escaped without looking for partners.
        if (byte == '\\' || byte == '(' || byte == ')') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7F) {
            char octal[5];
            // Three digits are needed because a digit may follow: byte 0 before "1" must be \0001,
            // as \01 would read as one byte.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace

std::string FormatText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf uses up its argument list, so a second pass needs its own copy.
    va_list again;
    va_copy(again, arguments);
    // Object lines are short; one pass over a small buffer does them.
    char buffer[128];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    std::string text;
    // Up to 127 characters fit beside the terminator; from 128 on the text is formatted again at
    // its exact length.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string EncodeTextString(std::string_view text)
{
    if (IsAscii(text))
        return EscapeAscii(text);
    return EscapeBinary(Utf16BigEndian(text));
}

std::string FormatDefaultCreationDate(const std::tm& localTime)
{
    static constexpr std::array<const char*, 7> kDays = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static constexpr std::array<const char*, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // An out-of-range field falls back to the first name instead of indexing past the table.
    const int day = localTime.tm_wday >= 0 && localTime.tm_wday < 7 ? localTime.tm_wday : 0;
    const int month = localTime.tm_mon >= 0 && localTime.tm_mon < 12 ? localTime.tm_mon : 0;
    char buffer[64];
    // tm_year counts from 1900, so 126 prints as 2026.
    std::snprintf(buffer, sizeof buffer, "%s, %s %02d, %04d", kDays[day], kMonths[month],
                  localTime.tm_mday, localTime.tm_year + 1900);
    return buffer;
}

}  // namespace kestrin::pdf
