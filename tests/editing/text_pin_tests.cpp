// Latin text is pinned to the exact pixels it draws: a change in how text is
// laid out or rasterised must not move a single pixel of text that the
// simple glyph-by-glyph layout already draws right (kerning pairs and
// ligature candidates included, which a shaper would otherwise change).
//
// Each row draws on a fresh image and compares a hash of every pixel. The
// hashes hold for the fonts and libraries of Debian 12 (Liberation 2.1,
// DejaVu 2.37, Cairo 1.16, FreeType 2.12); after a deliberate change of
// rendering, KESTRIN_PRINT_TEXT_PINS=1 prints the new table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

// FNV-1a over 64 bits: each byte is XORed in before the multiplication, so the result depends on
// the order of the bytes as well as on their values.
std::uint64_t HashPixels(const Bitmap& image)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Takes the bytes from the value by shifting, lowest first, so the hash does not depend on how
    // the machine stores a word.
    const auto mix = [&](std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (word >> shift) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    };
    // The size goes in ahead of the pixels because they are hashed as one flat run: 320 x 120 and
    // 120 x 320 both give 38400 pixels, and a plain image would otherwise hash alike in both
    // shapes.
    mix(std::uint32_t(image.Width()));
    mix(std::uint32_t(image.Height()));
    // The numeric value of the enumerator is hashed, so renumbering PixelFormat changes every pin
    // although no pixel moves.
    mix(std::uint32_t(image.Format()));
    for (const Argb pixel : PixelsOf(image))
        mix(pixel);
    return hash;
}

struct Style {
    const char* family;
    std::int16_t size;
    bool bold;
    bool italic;
};

// One pinned drawing. A row holds a function rather than a string, so it can call any text method,
// or several in turn, on the control.
struct PinRow {
    const char* name;
    Style style;
    PixelFormat format;
    std::function<void(CKestrinCtrl&)> draw;
    std::uint64_t hash;
};

class LatinTextPin : public EditingTest {};

TEST_F(LatinTextPin, PixelsStayAsTheyAre)
{
    const Style arial20 {"Arial", 20, false, false};
    const Style arialBold13 {"Arial", 13, true, false};
    const Style timesItalic31 {"Times New Roman", 31, false, true};
    const Style dejavuBoldItalic9 {"DejaVu Sans", 9, true, true};
    const Style courier48 {"Courier New", 48, false, false};
    const Style arial300 {"Arial", 300, false, false};
    // Some literals are split, as in "\xC3\x9C" "ber", because a hex escape takes in every hex
    // digit that follows: unsplit, the b and e would become part of the escape.
    const PinRow rows[] = {
        {"plain", arial20, PixelFormat::Rgb24, [](CKestrinCtrl& c) { c.DrawText(3, 2, "Hello, World!"); },
         0x966da47e8c5aef2full},
        {"kerning and ligature pairs", arial20, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) { c.DrawText(0, 30, "AV Wa To. fi ffl Ty"); }, 0xadc8f6c97b093515ull},
        {"accented letters, precomposed", timesItalic31, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) { c.DrawText(5, 5, "\xC3\x9C" "ber fa\xC3\xA7" "ade \xC5\x93" "uvre"); }, 0x0a29a246b4d6c69cull},
        {"bold small, two lines", arialBold13, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) { c.DrawText(10, 10, "First line\r\nsecond: 0123456789 +-*/"); }, 0x48f1ed5cc4fef721ull},
        {"bold italic tiny", dejavuBoldItalic9, PixelFormat::Argb32,
         [](CKestrinCtrl& c) { c.DrawText(1, 1, "The quick brown fox jumps over the lazy dog"); }, 0x73cbf3e2629d373full},
        {"outline", courier48, PixelFormat::Rgb24, [](CKestrinCtrl& c) { c.DrawOutlineText(4, 4, "Outline"); },
         0xacb5fa66f1d88b30ull},
        {"filled outline", timesItalic31, PixelFormat::Rgb32,
         [](CKestrinCtrl& c) { c.DrawFillOutlineText(-3, 20, "Filled gq", 0x00FFFF); }, 0x27508c4b3d10f25dull},
        {"shadow", arialBold13, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) { c.DrawShadowText(7, 40, "Shadowed text", 0xFF0000); }, 0xdf7c6a4100b9efd7ull},
        {"watermark", courier48, PixelFormat::Rgb24, [](CKestrinCtrl& c) { c.DrawWaterMarkText(0, 0, "Mark"); },
         0xdb672b2f841d0068ull},
        {"glyphs filled as paths", arial300, PixelFormat::Rgb24, [](CKestrinCtrl& c) { c.DrawText(-40, -60, "Ag"); },
         0x65ca08b9329679beull},
        {"Cyrillic and Greek", arial20, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) { c.DrawText(2, 60, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xA9\xCE\xBB\xCE\xB1"); },
         0x1c07ea87bc9f1d00ull},
        {"on a turned image", arial20, PixelFormat::Rgb24,
         [](CKestrinCtrl& c) {
             // The order matters: the second text is drawn on the image as Rotate90 left it and
             // the third after Rotate270, so the pin covers drawing on a turned image as well as
             // on a fresh one.
             c.DrawText(5, 5, "before the turn");
             c.Rotate90();
             c.DrawText(5, 5, "after");
             c.Rotate270();
             c.DrawOutlineText(30, 60, "back");
         },
         0xf347e3b89edba48dull},
    };
    // Only the presence of the variable counts. Any value, even an empty one, turns printing on,
    // and the pins are then not compared.
    const bool print = std::getenv("KESTRIN_PRINT_TEXT_PINS") != nullptr;
    for (const PinRow& row : rows) {
        SCOPED_TRACE(row.name);
        // One control serves all rows, so every property is set for every row. Leaving one out
        // would let the style of the row before leak into the hash.
        control->SetXTextFont(row.style.family);
        control->SetXTextSize(row.style.size);
        control->SetXTextBold(row.style.bold);
        control->SetXTextItalic(row.style.italic);
        control->SetXTextColor(0x203040);
        SetImage(Filled(row.format, 320, 120, MakeArgb(255, 250, 245, 235)));
        // Hashed from the control's own image rather than once for all rows, since the format is
        // part of the hash and differs between rows.
        const std::uint64_t blank = HashPixels(*EditingAccess::Image(*control));
        row.draw(*control);
        // The image is fetched again, so the hash is of whatever bitmap the control holds after
        // the drawing, turns included.
        const std::uint64_t hash = HashPixels(*EditingAccess::Image(*control));
        if (print)
            std::printf("%-32s 0x%016llxull\n", row.name, static_cast<unsigned long long>(hash));
        else
            EXPECT_EQ(hash, row.hash) << std::hex << "0x" << hash;
        // Checked in print mode too, so a new table cannot quietly take in a row that drew
        // nothing.
        EXPECT_NE(hash, blank) << "the row draws something";
    }
}

}  // namespace
}  // namespace kestrin
