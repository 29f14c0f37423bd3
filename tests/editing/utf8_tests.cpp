// The UTF-8 reading both text layouts share: what counts as one character
// and what becomes a replacement.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/fonts/font_match.h"

namespace {

using kestrin::fonts::DecodeUtf8At;

// A refused row keeps `value` at 0 as filler, since the loop compares the value only when `valid`
// is true. `length` is the number of bytes the step consumes, and it is checked for refused input
// too.
struct Case {
    const char* what;
    std::string_view bytes;
    bool valid;
    char32_t value;
    std::size_t length;
};

TEST(Utf8Test, EachSequenceIsOneCharacterOrOneRefusedByte)
{
    using namespace std::string_view_literals;
    // The `sv` suffix is needed for the NUL row: a plain string literal converted to a view would
    // end at the zero byte and be empty. The fourth-plane limit is bracketed by F4 8F BF BF, which
    // is accepted as 0x10FFFF, and F4 90 80 80, which would be 0x110000.
    const Case cases[] = {
        {"ASCII", "A"sv, true, U'A', 1},
        {"NUL", "\0"sv, true, 0, 1},
        {"two bytes", "\xC3\xA9"sv, true, 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC"sv, true, 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80"sv, true, 0x1F600, 4},
        {"the last code point", "\xF4\x8F\xBF\xBF"sv, true, 0x10FFFF, 4},
        {"overlong two bytes", "\xC0\x80"sv, false, 0, 1},
        {"overlong three bytes", "\xE0\x80\x80"sv, false, 0, 1},
        {"overlong four bytes", "\xF0\x80\x80\x80"sv, false, 0, 1},
        {"a surrogate", "\xED\xA0\x80"sv, false, 0, 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false, 0, 1},
        {"a lone continuation byte", "\x80"sv, false, 0, 1},
        {"cut short", "\xE2\x82"sv, false, 0, 1},
        {"a broken continuation", "\xE2\x41\x41"sv, false, 0, 1},
        {"no lead byte is 0xFF", "\xFF"sv, false, 0, 1},
    };
    for (const Case& c : cases) {
        const auto step = DecodeUtf8At(c.bytes, 0);
        EXPECT_EQ(step.valid, c.valid) << c.what;
        EXPECT_EQ(step.length, c.length) << c.what;
        if (c.valid) {
            EXPECT_EQ(step.value, c.value) << c.what;
        }
    }
}

TEST(Utf8Test, ReadsFromTheGivenPositionOnly)
{
    // Byte 0 is 'a', bytes 1 and 2 form one character, and byte 3 is 'z'. The escape \xA9 ends
    // before the 'z' because that is not a hex digit.
    const std::string_view text = "a\xC3\xA9z";
    EXPECT_EQ(DecodeUtf8At(text, 1).value, char32_t(0xE9));
    EXPECT_EQ(DecodeUtf8At(text, 1).length, 2u);
    // The second byte of a sequence read on its own is refused.
    EXPECT_FALSE(DecodeUtf8At(text, 2).valid);
    EXPECT_EQ(DecodeUtf8At(text, 3).value, U'z');
}

}  // namespace
