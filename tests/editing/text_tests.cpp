// Text drawing through the control: where glyphs land, the colours of the
// shadow and watermark variants, outline rasterisation, fonts and scripts.
#include <algorithm>
#include <climits>

#include "platform/fonts/font_families.h"
#include "platform/imaging/text_drawing.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

// Draws text through the fixture's control onto plain images and judges the result by pixels: most
// tests snapshot the image, call one of the drawing methods and measure what changed, while others
// compare two finished renderings. Expected positions and heights come from the em size in pixels,
// so the bounds depend on the size in force. Text settings live on the control and survive
// replacing the image, so a setting made for one rendering carries into the next unless it is set
// again. Undo counts are checked beside the pixels, and the last tests cover font name resolution
// and the font list.
const Argb kWhite = Rgb(255, 255, 255);

// Where two images of the same size differ.
struct Difference {
    // With no differing pixel the box keeps these start values, left and top at INT_MAX and right
    // and bottom at -1, so bounds mean something only when count is above zero.
    int count = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // inclusive
};

// The snapshot must come from an image of the same size as the later one; it is indexed by the
// later image's width and height with no size check.
Difference Compare(const std::vector<Argb>& before, const Bitmap& after)
{
    Difference d;
    const std::vector<Argb> pixels = PixelsOf(after);
    for (int y = 0; y < after.Height(); ++y)
        for (int x = 0; x < after.Width(); ++x) {
            const auto i = static_cast<std::size_t>(y) * std::size_t(after.Width()) + std::size_t(x);
            if (pixels[i] == before[i])
                continue;
            ++d.count;
            d.left = std::min(d.left, x);
            d.top = std::min(d.top, y);
            d.right = std::max(d.right, x);
            d.bottom = std::max(d.bottom, y);
        }
    return d;
}

class TextTest : public EditingTest {
protected:
    void SetUp() override
    {
        // Tests that set no size of their own rely on these 20 pixels: a 1/6 em margin is then
        // about 3 pixels and a line about 23.
        control->SetXTextSize(20);
        control->SetXTextColor(0x000000);
    }
    void White(int width = 300, int height = 120) { SetImage(Filled(PixelFormat::Rgb24, width, height, kWhite)); }
    // The working image after `draw` on a fresh white image.
    std::vector<Argb> Drawn(const std::function<void()>& draw)
    {
        // Only the image is renewed here; colour, size and style stay as the previous drawing left
        // them.
        White();
        draw();
        return PixelsOf(Image());
    }
};

TEST_F(TextTest, DefaultFontDrawsNearTheLayoutCorner)
{
    White();
    const std::vector<Argb> before = PixelsOf(Image());
    control->DrawText(40, 30, "Hello");
    const Difference d = Compare(before, Image());
    // A fatal assertion, because without ink the box checked below would hold only its start
    // values.
    ASSERT_GT(d.count, 50) << "the default family Arial resolves to an installed font";
    // The default format leaves 1/6 em (about 3 pixels) before the first glyph.
    EXPECT_GE(d.left, 41);
    EXPECT_LE(d.left, 48);
    EXPECT_GE(d.top, 30);
    EXPECT_LE(d.top, 38);
    // Five letters of at most one em each end before 40 + 100 = 140; below, one line of about 1.15
    // em is 23 pixels, inside the 26 allowed.
    EXPECT_LT(d.right, 40 + 5 * 20);
    EXPECT_LT(d.bottom, 30 + 26);
    EXPECT_EQ(control->GetUndo(), 1);
    // Full coverage somewhere: the text colour itself.
    const std::vector<Argb> after = PixelsOf(Image());
    EXPECT_NE(std::find(after.begin(), after.end(), Rgb(0, 0, 0)), after.end());
}

TEST_F(TextTest, EmSizeIsInImagePixels)
{
    // A capital H of Liberation Sans is about 0.72 em tall.
    for (const std::int16_t size : {10, 40, 100}) {
        SCOPED_TRACE(size);
        SetImage(Filled(PixelFormat::Rgb24, 400, 200, kWhite));
        // A resolution far from the usual screen value exposes any scaling by it: size 10 taken as
        // points would be about 42 pixels at 300 dpi, giving an H of some 30 pixels instead of
        // about 7.
        EditingAccess::Image(*control)->SetResolution(300, 300);
        const std::vector<Argb> before = PixelsOf(Image());
        control->SetXTextSize(size);
        control->DrawText(0, 0, "H");
        const Difference d = Compare(before, Image());
        const int height = d.bottom - d.top + 1;
        // The tolerance grows with the size and adds 1.5 pixels for edge rounding: size 10 accepts
        // 7.2 ± 2.1, size 100 accepts 72 ± 7.5.
        EXPECT_NEAR(height, 0.72 * size, 0.06 * size + 1.5);
    }
}

TEST_F(TextTest, LinesBreakAtEveryLineBreak)
{
    // CR LF has to count as one break. Counted as two, it would put the second H about 46 pixels
    // down instead of 23.
    for (const char* text : {"H\nH", "H\r\nH", "H\rH"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        White();
        const std::vector<Argb> before = PixelsOf(Image());
        control->DrawText(10, 0, text);
        const Difference d = Compare(before, Image());
        // Two lines of about 1.15 em each: the ink spans well over one line.
        EXPECT_GT(d.bottom - d.top, 30);
        // Expected ink is one line step plus one capital, about 23 + 14 = 37. A single line gives
        // about 14 and an extra empty line about 60, so both fall outside 30 to 45.
        EXPECT_LT(d.bottom - d.top, 45);
        EXPECT_LT(d.right - d.left, 20) << "the second line starts under the first";
    }
}

TEST_F(TextTest, UnknownFamilyDrawsNothingButCounts)
{
    // A palette image is used because its change to Rgb24 stays visible even though no pixel
    // changes colour; 50 x 20 gives the 1000 indices.
    SetImage(MakeIndexed(PixelFormat::Indexed8, 50, 20, {kWhite}, std::vector<unsigned>(1000, 0)));
    control->SetXTextFont("No Such Family Anywhere");
    control->DrawText(0, 0, "Hello");
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24) << "the drawing-target rule still ran";
    EXPECT_EQ(PixelsOf(Image()), std::vector<Argb>(1000, kWhite));
    EXPECT_EQ(control->GetUndo(), 1);
    control->Undo();
    // Undo brings back the palette format as well as the pixels.
    EXPECT_EQ(Image().Format(), PixelFormat::Indexed8);
}

TEST_F(TextTest, NothingToDrawStillCounts)
{
    struct Row {
        const char* name;
        std::function<void(CKestrinCtrl&)> draw;
    };
    // The size rows stand last because their size stays on the control; placed earlier, they would
    // leave the position rows blank for the wrong reason. The far-off row uses INT_MAX since the
    // shadow's one-pixel offset would not fit an int there.
    const Row rows[] = {
        {"empty text", [](CKestrinCtrl& c) { c.DrawText(5, 5, ""); }},
        {"wholly right of the image", [](CKestrinCtrl& c) { c.DrawText(400, 5, "Hello"); }},
        {"wholly above the image", [](CKestrinCtrl& c) { c.DrawOutlineText(5, -500, "Hello"); }},
        {"far off, no overflow", [](CKestrinCtrl& c) { c.DrawShadowText(INT_MAX, INT_MAX, "Hello", 0xFF); }},
        {"zero size", [](CKestrinCtrl& c) {
             c.SetXTextSize(0);
             c.DrawWaterMarkText(5, 5, "Hello");
         }},
        {"negative size", [](CKestrinCtrl& c) {
             c.SetXTextSize(-12);
             c.DrawFillOutlineText(5, 5, "Hello", 0xFF);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        White();
        const std::vector<Argb> before = PixelsOf(Image());
        // Read after the image is replaced, so the check measures this row's draw alone, whatever
        // earlier rows or the replacement did to the count.
        const int undo = control->GetUndo();
        row.draw(*control);
        EXPECT_EQ(PixelsOf(Image()), before);
        EXPECT_EQ(control->GetUndo(), undo + 1);
    }
}

TEST_F(TextTest, PartlyOutsideIsClippedAtTheEdges)
{
    White(40, 20);
    const std::vector<Argb> before = PixelsOf(Image());
    control->SetXTextSize(30);
    // The margin of 30 / 6 = 5 pixels puts the first W near x = -5, so it straddles the edge. Ink
    // in column 0 and row 0 shows that such glyphs are cut, not dropped.
    control->DrawText(-10, -8, "WWWWWW");
    const Difference d = Compare(before, Image());
    EXPECT_GT(d.count, 50);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 0);
}

TEST_F(TextTest, ShadowIsTheTextDrawnOnePixelRightAndDownFirst)
{
    for (const OleColor shadow : {OleColor(0x000000), OleColor(0xFF0000)}) {
        SCOPED_TRACE(shadow);
        const std::vector<Argb> byHand = Drawn([&] {
            control->SetXTextColor(shadow);
            control->DrawText(21, 11, "Shadow");
            // Red remains set after this lambda, and the DrawShadowText call below takes its text
            // colour from it.
            control->SetXTextColor(0x0000FF);
            control->DrawText(20, 10, "Shadow");
        });
        const std::vector<Argb> shadowed = Drawn([&] { control->DrawShadowText(20, 10, "Shadow", std::int32_t(shadow)); });
        // Exact equality also fixes the order of the passes: where the two overlap, partly covered
        // edge pixels blend differently if the shadow goes on second.
        EXPECT_EQ(shadowed, byHand);
        // The shadow's colour shows (blue is OLE 0xFF0000).
        if (shadow == 0xFF0000) {
            EXPECT_NE(std::find(shadowed.begin(), shadowed.end(), Rgb(0, 0, 255)), shadowed.end());
        }
        control->SetXTextColor(0x000000);
    }
}

TEST_F(TextTest, WatermarkUsesFixedColours)
{
    const auto watermark = [&](OleColor textColour) {
        // Mid-grey lets both passes show, as black would hide the dark one and white the light
        // one.
        SetImage(Filled(PixelFormat::Rgb24, 300, 120, Rgb(128, 128, 128)));
        control->SetXTextColor(textColour);
        // Large bold strokes leave areas reached by one pass alone as well as areas covered by
        // both, which the three colour checks below need.
        control->SetXTextSize(60);
        control->SetXTextBold(true);
        control->DrawWaterMarkText(10, 10, "Mark");
        return PixelsOf(Image());
    };
    const std::vector<Argb> pixels = watermark(0x0000FF);
    EXPECT_EQ(pixels, watermark(0x00FF00)) << "the text colour takes no part";
    unsigned darkest = 255, lightest = 0;
    for (const Argb p : pixels) {
        EXPECT_EQ(imaging::RedOf(p), imaging::BlueOf(p)) << "grey only";
        darkest = std::min<unsigned>(darkest, imaging::RedOf(p));
        lightest = std::max<unsigned>(lightest, imaging::RedOf(p));
    }
    // Black at 60 % over grey 128 where only the dark pass covers, white at
    // 60 % over grey where only the light pass does.
    EXPECT_NEAR(darkest, 0.4 * 128, 2);
    EXPECT_NEAR(lightest, 0.6 * 255 + 0.4 * 128, 2);
    // Where both cover: white over the dark result.
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), Rgb(173, 173, 173)), pixels.end());
}

TEST_F(TextTest, OutlinesAreNotAntiAliased)
{
    control->SetXTextSize(60);
    control->SetXTextColor(0x0000FF);  // red
    const std::vector<Argb> outline = Drawn([&] { control->DrawOutlineText(10, 10, "Ob"); });
    // The text colour is the pen and the last argument the fill, both in OLE order, so 0x00FF00 is
    // green and 0x0000FF red.
    const std::vector<Argb> filled = Drawn([&] { control->DrawFillOutlineText(10, 10, "Ob", 0x00FF00); });
    const std::vector<Argb> same = Drawn([&] { control->DrawFillOutlineText(10, 10, "Ob", 0x0000FF); });
    const auto count = [](const std::vector<Argb>& pixels, Argb colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    const Argb red = Rgb(255, 0, 0), green = Rgb(0, 255, 0);
    // If the pure colours add up to the whole image, no blended edge pixel exists.
    EXPECT_EQ(count(outline, red) + count(outline, kWhite), long(outline.size())) << "only pen and background";
    EXPECT_EQ(count(filled, red) + count(filled, green) + count(filled, kWhite), long(filled.size()));
    EXPECT_GT(count(filled, green), 200) << "the inside is filled";
    // A fill painted after the stroke would cover the pen's inner half and lower the red count.
    EXPECT_EQ(count(filled, red), count(outline, red)) << "the stroke lies on top of the fill";
    // The counter of the O stays background inside the outline-only text.
    EXPECT_GT(count(outline, kWhite), count(same, kWhite) + 200);
    EXPECT_GT(count(same, red), count(outline, red)) << "fill and pen of one colour: bolder glyphs";
}

TEST_F(TextTest, OutlineTextHasNoLeadingMargin)
{
    control->SetXTextSize(60);
    const auto leftmost = [&](const std::function<void()>& draw) {
        White();
        const std::vector<Argb> before = PixelsOf(Image());
        draw();
        return Compare(before, Image()).left;
    };
    const int plain = leftmost([&] { control->DrawText(20, 10, "H"); });
    const int outline = leftmost([&] { control->DrawOutlineText(20, 10, "H"); });
    // 1/6 em of margin, less the outline pen's outer half.
    EXPECT_NEAR(plain - outline, 60.0 / 6 + 1, 2);
}

TEST_F(TextTest, BoldAndItalicChangeTheGlyphs)
{
    const std::vector<Argb> regular = Drawn([&] { control->DrawText(5, 5, "Style"); });
    control->SetXTextBold(true);
    const std::vector<Argb> bold = Drawn([&] { control->DrawText(5, 5, "Style"); });
    // Bold is switched off first so that the italic rendering differs from the regular one by its
    // slant alone.
    control->SetXTextBold(false);
    control->SetXTextItalic(true);
    const std::vector<Argb> italic = Drawn([&] { control->DrawText(5, 5, "Style"); });
    const auto ink = [](const std::vector<Argb>& pixels) {
        // Sums darkness rather than counting pixels: white adds 0, full black 255 and a
        // half-covered edge about 128. This needs the black text colour from SetUp.
        long sum = 0;
        for (const Argb p : pixels)
            sum += 255 - imaging::RedOf(p);
        return sum;
    };
    EXPECT_GT(ink(bold), ink(regular) * 5 / 4);
    EXPECT_NE(italic, regular);
}

// Glyphs of scripts beyond Latin come from the font's own character map:
// each draws differently from the font's missing-glyph box.
TEST_F(TextTest, NonLatinScriptsDraw)
{
    struct Row {
        const char* family;
        const char* text;
    };
    const Row rows[] = {
        {"DejaVu Sans", "\xCE\xB1\xCE\xB2\xCE\xB3"},              // Greek alpha beta gamma
        {"Arial", "\xCE\xA9\xCE\xBB"},                              // Greek Omega lambda, Liberation Sans
        {"Droid Sans Fallback", "\xE4\xB8\xAD\xE6\x96\x87"},        // CJK "zhong wen"
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        if (!imaging::ResolveFontFamily(row.family)) {
            // Droid Sans Fallback comes with fonts-droid-fallback.
            RecordProperty(std::string("missing font ") + row.family, "row skipped");
            // Skips just this row, so a machine without one font still checks the others, and the
            // property recorded above leaves a trace in the results.
            continue;
        }
        control->SetXTextFont(row.family);
        control->SetXTextSize(30);
        White();
        const std::vector<Argb> blank = PixelsOf(Image());
        control->DrawText(5, 5, row.text);
        const std::vector<Argb> script = PixelsOf(Image());
        EXPECT_GT(Compare(blank, Image()).count, 40);
        // Two code points no font has (plane 16 private use).
        const std::vector<Argb> missing = Drawn([&] { control->DrawText(5, 5, "\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD"); });
        // A two-character row whose font lacked both glyphs would draw the same two boxes and
        // equal this image.
        EXPECT_NE(script, missing);
    }
}

TEST_F(TextTest, LargeSizesFillOutlinesLikeTheGlyphCache)
{
    // Up to 256 pixels glyphs come from Cairo's cache, above that they are
    // filled as outlines; both give about the same ink.
    const auto ink = [&](std::int16_t size) {
        SetImage(Filled(PixelFormat::Rgb24, 400, 400, kWhite));
        control->SetXTextSize(size);
        control->DrawText(0, 0, "I");
        long sum = 0;
        for (const Argb p : PixelsOf(Image()))
            sum += 255 - imaging::RedOf(p);
        return double(sum);
    };
    const double cached = ink(256);
    const double filled = ink(257);
    EXPECT_GT(cached, 0);
    // Ink grows with the square of the size, so the expected ratio is 66049 / 65536, about 1.008.
    // The 0.05 allows for small differences in edge coverage between the two paths.
    EXPECT_NEAR(filled / cached, 257.0 * 257.0 / (256.0 * 256.0), 0.05);
}

TEST_F(TextTest, BrokenUtf8DrawsReplacementsWithoutHarm)
{
    White();
    const std::vector<Argb> before = PixelsOf(Image());
    // The bad parts are a two-byte lead followed by "(", the byte FF, which UTF-8 does not use,
    // and an encoded surrogate. The literal is split before "end" because its "e" would otherwise
    // be read as another digit of the hex escape.
    control->DrawText(5, 5, std::string("ok\xC3\x28\xFF\xED\xA0\x80" "end", 11));
    EXPECT_GT(Compare(before, Image()).count, 50);
}

TEST_F(TextTest, DrawsOnEveryDrawableFormat)
{
    for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Argb32, PixelFormat::Pargb32}) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(format)));
        // Starting from transparent black, the formats with alpha must have it raised by the
        // drawing. An opaque pixel has the same value in straight and premultiplied form, so one
        // expected colour serves them all.
        SetImage(Filled(format, 100, 40, MakeArgb(0, 0, 0, 0)));
        control->SetXTextColor(0x0000FF);
        control->DrawText(2, 2, "Text");
        EXPECT_EQ(Image().Format(), format);
        const std::vector<Argb> pixels = PixelsOf(Image());
        // Where the glyphs are fully covered the pixel is the opaque text colour.
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), Rgb(255, 0, 0)), pixels.end());
    }
}

TEST(TextFonts, AliasesResolveAndNothingElse)
{
    // An unresolved name becomes an empty string here, so it fails the comparison instead of
    // throwing.
    EXPECT_EQ(imaging::ResolveFontFamily("Arial").value_or(""), "Liberation Sans");
    EXPECT_EQ(imaging::ResolveFontFamily("arial").value_or(""), "Liberation Sans") << "case is ignored";
    EXPECT_EQ(imaging::ResolveFontFamily("Times New Roman").value_or(""), "Liberation Serif");
    EXPECT_EQ(imaging::ResolveFontFamily("DejaVu Sans").value_or(""), "DejaVu Sans");
    EXPECT_FALSE(imaging::ResolveFontFamily("No Such Family Anywhere")) << "no fall-back";
    EXPECT_FALSE(imaging::ResolveFontFamily(""));
}

TEST_F(TextTest, FontListAndCount)
{
    const std::vector<std::string> installed = InstalledFontFamilies();
    EXPECT_EQ(control->GetTextFontCount(), static_cast<std::int32_t>(installed.size()));
    const std::vector<std::string>* families = EditingAccess::FontFamilies(*control);
    // Fatal, since the lines below dereference the pointer.
    ASSERT_NE(families, nullptr);
    ASSERT_FALSE(families->empty());
    for (std::size_t i = 0; i < families->size(); ++i)
        EXPECT_EQ(control->GetTextFont(static_cast<std::int16_t>(i)), (*families)[i]);
    // Valid indices run from 0 to size - 1; one step outside at either end yields an empty name
    // rather than an error.
    EXPECT_EQ(control->GetTextFont(-1), "");
    EXPECT_EQ(control->GetTextFont(static_cast<std::int16_t>(families->size())), "");
    EXPECT_NE(std::find(families->begin(), families->end(), "Liberation Sans"), families->end());
}

TEST_F(TextTest, WithoutAnImageNothingHappens)
{
    // SetUp sets only text properties, so the control still has no image here.
    control->DrawText(1, 1, "x");
    control->DrawOutlineText(1, 1, "x");
    control->DrawFillOutlineText(1, 1, "x", 0);
    control->DrawShadowText(1, 1, "x", 0);
    control->DrawWaterMarkText(1, 1, "x");
    EXPECT_FALSE(HasImage());
    // Unlike a draw that leaves an existing image unchanged, a draw without an image adds no undo
    // step.
    EXPECT_EQ(control->GetUndo(), 0);
}

}  // namespace
}  // namespace kestrin
