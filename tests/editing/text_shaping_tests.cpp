// Text in scripts that need shaping: Arabic joined and right to left, Hebrew
// right to left, Devanagari with its conjuncts, glyphs from fall-back fonts.
// Pango (pango-view) renders the same string with the same font as the
// reference; the comparison aligns the two ink boxes and allows what two
// rasterisers with different glyph rounding differ by, which a string drawn
// letter by letter (unjoined, or in the wrong order) exceeds.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fonts/shaped_text.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/text_drawing.h"
#include "tests/editing/editing_fixture.h"
#include "tests/support/run_program.h"

namespace kestrin {
namespace {

using namespace editing_test;

// InkOf reads a pixel's darkness as ink, so the pictures it is given need this background.
const Argb kWhite = Rgb(255, 255, 255);

// Ink coverage 0..255 of a black-on-white picture.
struct Ink {
    int width = 0, height = 0;
    // Row by row from the top, width values to a row, as At computes the index.
    std::vector<int> coverage;
    // Coordinates outside the picture count as no ink. AlignedRmse relies on this when it compares
    // pictures of different sizes and looks past their edges.
    int At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// One channel is enough because black text on white gives greys with equal channels. White (255)
// becomes coverage 0 and black becomes 255.
Ink InkOf(const Bitmap& bitmap)
{
    Ink ink;
    ink.width = bitmap.Width();
    ink.height = bitmap.Height();
    for (const Argb pixel : PixelsOf(bitmap))
        ink.coverage.push_back(255 - int(imaging::GreenOf(pixel)));
    return ink;
}

// The part of `ink` inside its ink box (coverage above a faint threshold).
Ink Cropped(const Ink& ink)
{
    // Start values that any found pixel replaces. A right edge still at -1 afterwards means that
    // no pixel passed the threshold.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.At(x, y) > 24) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // Without ink the result stays 0 x 0, which callers can recognise by its width.
    Ink out;
    if (right < 0)
        return out;
    // Both edges are inclusive, hence the added one: left 10 and right 14 make a width of 5.
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    // Copies everything inside the box, fainter pixels included. The threshold only decides where
    // the box ends, so soft glyph edges keep their coverage.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            out.coverage.push_back(ink.At(x, y));
    return out;
}

// Root mean square difference (0..1) of two cropped inks over the larger
// box, at the best of the small shifts that glyph rounding can explain.
double AlignedRmse(const Ink& a, const Ink& b)
{
    // Covers the larger of the two pictures, so ink that one has and the other lacks counts as a
    // difference instead of being cut away.
    const int width = std::max(a.width, b.width);
    const int height = std::max(a.height, b.height);
    // The highest value possible, since each difference lies between -1 and 1.
    double best = 1.0;
    // Tries 25 shifts of b against a and keeps the one that fits best.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            double sum = 0;
            // The area reaches two pixels past the box on each side, as far as the largest shift,
            // so no shifted ink drops out of the sum. For a box of 100 x 40 that is 104 x 44
            // samples, the same number for every shift, which keeps the results comparable.
            for (int y = -2; y < height + 2; ++y)
                for (int x = -2; x < width + 2; ++x) {
                    const double d = (a.At(x, y) - b.At(x + dx, y + dy)) / 255.0;
                    sum += d * d;
                }
            best = std::min(best, std::sqrt(sum / double((width + 4) * (height + 4))));
        }
    // Two empty inks give 0, a perfect match. Callers therefore have to make sure first that
    // something was drawn.
    return best;
}

class ShapedTextTest : public EditingTest {
protected:
    // Black text is what InkOf needs. Tests that look for other colours set their own afterwards.
    void SetUp() override
    {
        control->SetXTextColor(0x000000);
        control->SetXTextBold(false);
        control->SetXTextItalic(false);
    }

    // `style` is "", "Bold", "Italic" or "Bold Italic", as Pango names them.
    Ink Ours(const std::string& family, const std::string& style, int size, const std::string& text)
    {
        // Sets the whole style on each call, so calls with different styles can follow each other.
        // "Bold Italic" contains both words and turns both on, and an empty style turns both off.
        control->SetXTextFont(family);
        control->SetXTextBold(style.find("Bold") != std::string::npos);
        control->SetXTextItalic(style.find("Italic") != std::string::npos);
        control->SetXTextSize(std::int16_t(size));
        // The picture grows with the font to leave room above and below: size 40 gives a height of
        // 120 with the text at y 20, size 13 gives 39 with the text at y 6.
        SetImage(Filled(PixelFormat::Rgb24, 900, 3 * size, kWhite));
        control->DrawText(10, std::int16_t(size / 2), text);
        return InkOf(Image());
    }

    // Pango's rendering of `text` in `family` at `size` pixels, black on white.
    static Ink Pango(const std::string& family, const std::string& style, int size, const std::string& text)
    {
        // The process id keeps test processes that run at the same time from overwriting each
        // other's picture. Within one process the name is reused, which works because each call
        // removes its file before it returns.
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir())
                                           / ("kestrin-pango-" + std::to_string(getpid()) + ".png");
        // The font is passed as one description such as "DejaVu Sans Bold 36px". The px is needed
        // because Pango takes a bare number as points. With --no-auto-dir the paragraph stays left
        // to right instead of taking its direction from the text.
        const testing::ProgramResult run =
            testing::RunProgram({"pango-view", "-q", "--no-auto-dir", "-o", file.string(), "--margin=10",
                                 "--font=" + family + " " + style + " " + std::to_string(size) + "px", "--foreground=black",
                                 "--background=white", "--text=" + text},
                                true);
        EXPECT_EQ(run.status, 0) << "pango-view (pango1.0-tools): " << run.output;
        imaging::Result<Bitmap> decoded = imaging::DecodeFile(file.string());
        // The form of remove with an error code does not throw when there is no file. It runs
        // before the result is checked, so a file that cannot be decoded is cleaned up as well.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (!decoded.ok()) {
            ADD_FAILURE() << "pango-view wrote no readable PNG";
            // An empty ink, which the caller's check of the width turns into the end of its test.
            return {};
        }
        return InkOf(decoded.value());
    }
};

// What two renderings of one shaped string may differ by.
constexpr double kTolerance = 0.06;

// Renders each row three times: by the control, by Pango, and by Pango with shaping or reordering
// suppressed. The first must be close to the second and far from the third.
TEST_F(ShapedTextTest, MatchesPangoInEveryScript)
{
    struct Row {
        const char* name;
        const char* family;
        const char* style;
        int size;
        const char* text;
        // The same letters as Pango draws them without shaping or reordering:
        // kept apart by zero-width non-joiners, or in reversed order.
        const char* unshaped;
    };
    // Arabic and Devanagari are taken apart with U+200C (E2 80 8C) between letters. Hebrew letters
    // do not join, so those rows force the order instead, with U+202D (E2 80 AD) before the
    // letters and U+202C (E2 80 AC) after them.
    const Row rows[] = {
        {"Arabic, joined", "DejaVu Sans", "", 40, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
         "\xD9\x85\xE2\x80\x8C\xD8\xB1\xE2\x80\x8C\xD8\xAD\xE2\x80\x8C\xD8\xA8\xE2\x80\x8C\xD8\xA7 \xD8\xA8\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xB9\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x85"},
        {"Hebrew, right to left", "DejaVu Sans", "", 40, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
         "\xE2\x80\xAD\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\xE2\x80\xAC"},
        {"Devanagari, conjuncts", "Lohit Devanagari", "", 40,
         "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF \xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80",
         "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB0\xE2\x80\x8C\xE0\xA4\xBF\xE0\xA4\xAF \xE0\xA4\xB9\xE2\x80\x8C\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xA6\xE0\xA5\x80"},
        {"Arabic from the fall-back font of Arial", "Arial", "", 32,
         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85",
         "\xD8\xB3\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x85 \xD8\xB9\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x8A\xE2\x80\x8C\xD9\x83\xE2\x80\x8C\xD9\x85"},
        {"Devanagari from the fall-back font of Arial", "Arial", "", 36,
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xA4\xE0\xA5\x87"},
        {"Arabic, bold", "DejaVu Sans", "Bold", 36, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85",
         "\xD8\xB3\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x85 \xD8\xB9\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x8A\xE2\x80\x8C\xD9\x83\xE2\x80\x8C\xD9\x85"},
        {"Hebrew, italic", "Arial", "Italic", 36, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
         "\xE2\x80\xAD\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\xE2\x80\xAC"},
        {"Arabic, small", "DejaVu Sans", "", 13, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
         "\xD9\x85\xE2\x80\x8C\xD8\xB1\xE2\x80\x8C\xD8\xAD\xE2\x80\x8C\xD8\xA8\xE2\x80\x8C\xD8\xA7 \xD8\xA8\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xB9\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x85"},
        {"Latin and Hebrew in one line", "DejaVu Sans", "", 30, "abc \xD7\x90\xD7\x91\xD7\x92 def",
         "abc \xE2\x80\xAD\xD7\x90\xD7\x91\xD7\x92\xE2\x80\xAC def"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cropping removes the different margins and canvas sizes of the two renderers, so only
        // the ink is compared.
        const Ink ours = Cropped(Ours(row.family, row.style, row.size, row.text));
        const Ink pango = Cropped(Pango(row.family, row.style, row.size, row.text));
        const Ink unshaped = Cropped(Pango(row.family, row.style, row.size, row.unshaped));
        // These must stay ahead of the comparisons: empty inks would agree with each other in
        // width, height and RMSE.
        ASSERT_GT(ours.width, 0) << "something is drawn";
        ASSERT_GT(pango.width, 0);
        // The allowance grows with the line because rounding adds up from glyph to glyph: a width
        // of 200 may differ by 10, one of 25 by 3. The height does not add up, so it has a fixed
        // limit.
        EXPECT_NEAR(ours.width, pango.width, 2 + pango.width / 25.0);
        EXPECT_NEAR(ours.height, pango.height, 3);
        const double shaped = AlignedRmse(ours, pango);
        const double letters = AlignedRmse(ours, unshaped);
        // Puts both figures into the test report even when the row passes, so the distance on
        // either side of kTolerance can be read there.
        RecordProperty(std::string(row.name), std::to_string(shaped) + " / " + std::to_string(letters));
        EXPECT_LE(shaped, kTolerance) << "against Pango's shaping";
        // Keeps the tolerance meaningful: if the unshaped rendering also came within it, the check
        // above would prove nothing.
        EXPECT_GT(letters, kTolerance) << "the comparison tells shaped from unshaped text";
    }
}


// The cluster of each glyph in drawing order, from left to right. Clusters count characters and
// not bytes: four Hebrew letters take eight bytes and give 3, 2, 1, 0. No layout gives an empty
// list, which matches none of the expected rows.
std::vector<std::size_t> VisualClusters(const char* family, const char* text)
{
    const auto glyphs = fonts::LayOutShapedText({family, 30.0f, false, false}, text);
    std::vector<std::size_t> clusters;
    if (glyphs)
        for (const fonts::PlacedGlyph& glyph : *glyphs)
            clusters.push_back(glyph.cluster);
    return clusters;
}

TEST(ShapedLayout, RightToLeftRunsReadFromTheirRightEnd)
{
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::size_t> clusters;  // left to right
    };
    // In the Arabic row the characters are 0 to 3. Lam (1) and alef (2) share one glyph, which
    // carries the lower number, so 2 is missing from 3, 1, 0. In the digits row "12" holds
    // characters 2 and 3, which stay ascending while everything around them descends.
    const Row rows[] = {
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", {3, 2, 1, 0}},
        // Lam and alef become one ligature glyph.
        {"Arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", {3, 1, 0}},
        {"Hebrew inside Latin", "ab \xD7\x90\xD7\x91 cd", {0, 1, 2, 4, 3, 5, 6, 7}},
        // Digits in right-to-left text keep their own order.
        {"digits inside Hebrew", "\xD7\x90 12 \xD7\x91", {5, 4, 2, 3, 1, 0}},
        // The paragraph reads left to right: an opening Latin word comes first.
        {"Latin after Hebrew", "\xD7\x90\xD7\x91 ok", {1, 0, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VisualClusters("DejaVu Sans", row.text), row.clusters);
    }
}

// The line mixes Latin, Hebrew and Arabic, so the check covers the joints between runs of opposite
// direction as well as the glyphs inside them.
TEST(ShapedLayout, GlyphsAdvanceLeftToRight)
{
    const auto glyphs = fonts::LayOutShapedText({"DejaVu Sans", 30.0f, false, false},
                                                "ab \xD7\x90\xD7\x91\xD7\x92 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 cd");
    ASSERT_TRUE(glyphs);
    // Needed before front(), which is undefined on an empty list.
    ASSERT_FALSE(glyphs->empty());
    EXPECT_DOUBLE_EQ(glyphs->front().x, 5.0) << "the default format's margin of 1/6 em";
    // Equal positions are allowed, because a glyph may have no advance of its own.
    for (std::size_t i = 1; i < glyphs->size(); ++i)
        EXPECT_GE((*glyphs)[i].x, (*glyphs)[i - 1].x) << i;
}

TEST(ShapedLayout, DevanagariConjunctsAreSingleGlyphs)
{
    // KA, VIRAMA, SSA: the conjunct KSSA.
    const auto conjunct = fonts::LayOutShapedText({"Lohit Devanagari", 30.0f, false, false},
                                                  "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7");
    ASSERT_TRUE(conjunct);
    EXPECT_EQ(conjunct->size(), 1u);
    // With a zero-width non-joiner the virama stays visible: two glyphs or more.
    const auto apart = fonts::LayOutShapedText({"Lohit Devanagari", 30.0f, false, false},
                                               "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7");
    ASSERT_TRUE(apart);
    // A lower bound only, since the font decides how many glyphs the separated form takes.
    EXPECT_GE(apart->size(), 2u);
}

TEST(ShapedLayout, MissingGlyphsComeFromFallBackFonts)
{
    struct Row {
        const char* name;
        const char* text;
        std::vector<bool> fallBack;  // per glyph, left to right
    };
    // Dal and alef do not join to the letter after them, so each character here gives one glyph
    // and the flags can be read against the text. After Latin the space stays in the chosen font,
    // while between Arabic words it goes with the Arabic.
    const Row rows[] = {
        // Liberation Sans has no Arabic; the word gap stays in the Arabic font.
        {"Arabic words", "\xD8\xAF\xD8\xA7 \xD8\xAF\xD8\xA7", {true, true, true, true, true}},
        {"Latin then Arabic", "ab \xD8\xAF\xD8\xA7", {false, false, false, true, true}},
        {"Devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE", {true, true}},
        // Plane 16 private use: no font has it, the chosen font's box stands in.
        {"nobody's glyph", "a\xF4\x8F\xBF\xBD", {false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto glyphs = fonts::LayOutShapedText({"Arial", 30.0f, false, false}, row.text);
        ASSERT_TRUE(glyphs);
        // Font number 0 is the chosen family, and any other number is a fall-back font.
        std::vector<bool> fallBack;
        for (const fonts::PlacedGlyph& glyph : *glyphs)
            fallBack.push_back(glyph.font != 0);
        EXPECT_EQ(fallBack, row.fallBack);
    }
    EXPECT_FALSE(fonts::LayOutShapedText({"No Such Family Anywhere", 30.0f, false, false}, "\xD8\xAF"))
        << "no fall-back for a family that is not installed";
}

TEST(ShapedLayout, OnlyTextThatNeedsItTakesTheShapingPath)
{
    struct Row {
        const char* name;
        const char* family;
        const char* text;
        bool shaped;
    };
    // The rows sit on both sides of the decision. A precomposed accent (C3 A9) takes the plain
    // path, but e followed by the combining U+0301 does not. Hebrew in a family that is not
    // installed is not sent to shaping, which fits LayOutShapedText returning nothing for such a
    // family.
    const Row rows[] = {
        {"Latin", "Arial", "Hello, World! fi AV", false},
        {"Latin-1 letters", "Arial", "\xC3\xA9t\xC3\xA9", false},
        {"Greek and Cyrillic", "Arial", "\xCE\xA9\xCE\xBB \xD0\x96", false},
        {"line breaks and tabs", "Arial", "a\r\nb\tc", false},
        {"empty", "Arial", "", false},
        {"family not installed", "No Such Family Anywhere", "\xD7\x90", false},
        {"combining accent", "Arial", "e\xCC\x81", true},
        {"Hebrew", "Arial", "\xD7\x90", true},
        {"Arabic", "DejaVu Sans", "\xD8\xAF", true},
        {"Devanagari", "Lohit Devanagari", "\xE0\xA4\x95", true},
        {"a glyph the font lacks", "Arial", "\xE4\xB8\xAD", true},
        {"right-to-left override", "Arial", "\xE2\x80\xAE" "abc", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fonts::NeedsShaping({row.family, 20.0f, false, false}, row.text), row.shaped);
    }
}

// Where two images of one size differ.
struct Changed {
    int count = 0;
    // With no difference found, left stays at INT_MAX and right at -1, so count has to be checked
    // before the edges mean anything.
    int left = INT_MAX, right = -1;
};

// Both images must have the given width, because the column is computed from the flat index: index
// 605 at width 300 is column 5.
Changed ChangedPixels(const std::vector<Argb>& before, const std::vector<Argb>& after, int width)
{
    Changed changed;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) {
            ++changed.count;
            changed.left = std::min(changed.left, int(i % std::size_t(width)));
            changed.right = std::max(changed.right, int(i % std::size_t(width)));
        }
    return changed;
}

TEST(ShapedLayout, ThreadsDrawTheSame)
{
    // Controls on different threads share the font configuration.
    const std::string text = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\x90\xD7\x91 \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7";
    // Each call draws on a bitmap of its own, so the threads share only the read-only text and
    // whatever the font code shares. The outline is bold and the plain text is not, which brings
    // in two styles per call.
    const auto draw = [&](float size) {
        Bitmap target = Filled(PixelFormat::Rgb24, 300, 80, kWhite);
        (void)fonts::DrawShapedPlainText(target, {"Arial", size, false, false}, text, 5, 5, Rgb(0, 0, 0));
        (void)fonts::DrawShapedOutlineText(target, {"Arial", size, true, false}, text, 5, 30, Rgb(0, 0, 255), Rgb(255, 0, 0), 2.0f);
        return PixelsOf(target);
    };
    // Drawn before any thread starts, so the reference cannot be affected by them.
    const std::vector<Argb> alone = draw(24.0f);
    // Sized before the threads start and not resized while they run. Each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::vector<Argb>> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because all threads are joined before those objects end.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // Even rounds use the common size 24, odd rounds a size of the thread's own, from 17
            // to 20, so equal and different fonts are in use at once. The last drawing returns to
            // 24 to be comparable with the reference.
            for (int round = 0; round < 10; ++round)
                results[t] = draw(round % 2 == 0 ? 24.0f : 17.0f + float(t));
            results[t] = draw(24.0f);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<Argb>& result : results)
        EXPECT_EQ(result, alone);
}

TEST_F(ShapedTextTest, MixturesOfEveryKindDrawSafely)
{
    // Fragments that meet the bidirectional algorithm, the itemiser, the
    // shaper and the fall-back search in awkward ways, strung together by a
    // fixed-seed generator so every run draws the same strings.
    const std::vector<std::string> fragments = {
        "a", "Z", " ", "\t", "\n", "\r\n", "1", "(", "]",
        "\xD8\xB3", "\xD9\x84", "\xD8\xA7", "\xD9\x8E", "\xD9\xA3",                // Arabic letters, a vowel mark, a digit
        "\xD7\x90", "\xD7\x91", "\xD6\xB7",                                      // Hebrew letters and a point
        "\xE0\xA4\x95", "\xE0\xA5\x8D", "\xE0\xA4\xBF", "\xE0\xA4\x82",              // Devanagari
        "\xCC\x81", "\xE2\x80\x8D", "\xE2\x80\x8C", "\xEF\xB8\x8F",              // marks, joiners, a variation selector
        "\xE2\x80\xAE", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x81\xA6", "\xE2\x81\xA9", // overrides, embeddings, isolates
        "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBD",                  // CJK, an emoji, private use
        std::string("\xFF", 1), std::string("\xC0", 1), std::string("\xE0\xA4", 2),  // broken UTF-8
        std::string("\0", 1),
    };
    // The standard fixes the numbers of mt19937 but not how the distributions use them, so another
    // standard library may string together other texts.
    std::mt19937 generator(20261219);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    control->SetXTextFont("Arial");
    control->SetXTextSize(18);
    // Set once, outside the loop, so the drawings pile up on one image and the undo count runs
    // into its limit.
    SetImage(Filled(PixelFormat::Rgb24, 160, 60, kWhite));
    for (int round = 0; round < 150; ++round) {
        std::string text;
        // The length is drawn once, at the start of the loop. Fragments are joined byte by byte,
        // so a broken UTF-8 piece may meet a whole character, and a zero byte may lie in the
        // middle of the text.
        for (int n = length(generator); n > 0; --n)
            text += fragments[pick(generator)];
        SCOPED_TRACE(::testing::PrintToString(text));
        const int undo = control->GetUndo();
        // The two methods take turns while x runs from -10 to 29, so some texts begin left of the
        // image.
        if (round % 2 == 0)
            control->DrawText(std::int16_t(round % 40 - 10), 5, text);
        else
            control->DrawFillOutlineText(round % 40 - 10, 5, text, 0xFF);
        // The count stops at 9: at 4 the next edit gives 5, at 9 it stays 9.
        EXPECT_EQ(control->GetUndo(), std::min(undo + 1, 9));
        // Bold every third round and italic every fifth, both together in rounds 0, 15, 30 and so
        // on. Broken input must still give a layout and not an empty result.
        ASSERT_TRUE(fonts::LayOutShapedText({"DejaVu Sans", 18.0f, round % 3 == 0, round % 5 == 0}, text));
    }
}

TEST_F(ShapedTextTest, FirstLetterInkLiesRightOfTheRest)
{
    struct Row {
        const char* name;
        const char* first;
        const char* rest;
    };
    // The letters are chosen not to join with the first one, so the rest keeps its shapes whether
    // the first letter is there or not.
    const Row rows[] = {
        {"Hebrew", "\xD7\x90", "\xD7\x95\xD7\x95\xD7\x95"},            // alef, then vav vav vav
        {"Arabic", "\xD8\xAF", "\xD8\xA7\xD8\xA7\xD8\xA7"},            // dal, then alef alef alef (none join)
    };
    control->SetXTextFont("DejaVu Sans");
    control->SetXTextSize(40);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetImage(Filled(PixelFormat::Rgb24, 300, 80, kWhite));
        const std::vector<Argb> blank = PixelsOf(Image());
        control->DrawText(10, 10, row.rest);
        const std::vector<Argb> rest = PixelsOf(Image());
        // Starts again from white, because drawing over the first picture would mix the two texts.
        SetImage(Filled(PixelFormat::Rgb24, 300, 80, kWhite));
        control->DrawText(10, 10, std::string(row.first) + row.rest);
        const std::vector<Argb> whole = PixelsOf(Image());
        const Changed restInk = ChangedPixels(blank, rest, 300);
        // If the first letter stands at the right end, the rest lies at the same place in both
        // pictures and only the new letter differs. Drawn left to right, the letter would push the
        // rest aside and the differences would begin at the left.
        const Changed firstInk = ChangedPixels(rest, whole, 300);
        // The minimum also keeps the start values of Changed out of the comparison below: with no
        // difference, a left edge of INT_MAX would pass it.
        ASSERT_GT(restInk.count, 20);
        ASSERT_GT(firstInk.count, 20);
        // Allows the soft edges of neighbouring letters to overlap slightly: with the rest ending
        // in column 80, the first letter may begin in column 79.
        EXPECT_GE(firstInk.left, restInk.right - 1) << "the first letter is drawn at the right end";
    }
}

TEST_F(ShapedTextTest, EveryTextStyleShapes)
{
    // Hebrew as written, and the same letters forced left to right.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    // U+202D forces the letters left to right and U+202C ends the override. The letters stay the
    // same, so what differs is the order that bidirectional layout gives them.
    const std::string forced = "\xE2\x80\xAD" + hebrew + "\xE2\x80\xAC";
    struct Row {
        const char* name;
        std::function<void(CKestrinCtrl&, const std::string&)> draw;
    };
    const Row rows[] = {
        {"DrawText", [](CKestrinCtrl& c, const std::string& t) { c.DrawText(10, 10, t); }},
        {"DrawOutlineText", [](CKestrinCtrl& c, const std::string& t) { c.DrawOutlineText(10, 10, t); }},
        {"DrawFillOutlineText", [](CKestrinCtrl& c, const std::string& t) { c.DrawFillOutlineText(10, 10, t, 0xFF); }},
        {"DrawShadowText", [](CKestrinCtrl& c, const std::string& t) { c.DrawShadowText(10, 10, t, 0xFF00); }},
        {"DrawWaterMarkText", [](CKestrinCtrl& c, const std::string& t) { c.DrawWaterMarkText(10, 10, t); }},
    };
    control->SetXTextFont("Arial");
    control->SetXTextSize(40);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto drawn = [&](const std::string& text) {
            // A fresh image for each call, so the two texts never lie on top of each other. Mid
            // grey lets both lighter and darker ink show.
            SetImage(Filled(PixelFormat::Rgb24, 300, 80, Rgb(128, 128, 128)));
            row.draw(*control, text);
            return PixelsOf(Image());
        };
        const std::vector<Argb> shaped = drawn(hebrew);
        EXPECT_NE(shaped, drawn(forced));
        // The comparison with the forced order would also pass if only the forced text had drawn,
        // so ink is checked separately.
        EXPECT_NE(shaped, std::vector<Argb>(shaped.size(), Rgb(128, 128, 128)));
    }
}

TEST_F(ShapedTextTest, ShapedOutlinesAreNotAntiAliased)
{
    control->SetXTextFont("Arial");  // the Arabic comes from a fall-back font
    control->SetXTextSize(50);
    control->SetXTextColor(0x0000FF);  // red
    const std::string arabic = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
    const auto count = [](const std::vector<Argb>& pixels, Argb colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    const Argb red = Rgb(255, 0, 0), green = Rgb(0, 255, 0);
    SetImage(Filled(PixelFormat::Rgb24, 300, 120, kWhite));
    control->DrawOutlineText(10, 10, arabic);
    const std::vector<Argb> outline = PixelsOf(Image());
    SetImage(Filled(PixelFormat::Rgb24, 300, 120, kWhite));
    control->DrawFillOutlineText(10, 10, arabic, 0x00FF00);
    const std::vector<Argb> filled = PixelsOf(Image());
    EXPECT_GT(count(outline, red), 100);
    // A blended edge pixel would be neither pure red nor pure white, so the two counts would fall
    // short of the whole image.
    EXPECT_EQ(count(outline, red) + count(outline, kWhite), long(outline.size())) << "only pen and background";
    EXPECT_EQ(count(filled, red) + count(filled, green) + count(filled, kWhite), long(filled.size()));
    EXPECT_GT(count(filled, green), 50) << "the inside is filled";
    // Fill painted over the stroke would turn some red pixels green and lower the count.
    EXPECT_EQ(count(filled, red), count(outline, red)) << "the stroke lies on top of the fill";
}

TEST_F(ShapedTextTest, OddInputDrawsSafely)
{
    struct Row {
        const char* name;
        const char* family;
        std::int16_t size;
        std::string text;
        // True demands an unchanged image. False demands nothing about ink: such a row only has to
        // finish and record its edit.
        bool drawsNothing;
    };
    // Each round adds two letters and a space in five bytes, 9000 characters and 15000 bytes in
    // all.
    std::string longArabic;
    for (int i = 0; i < 3000; ++i)
        longArabic += "\xD8\xB3\xD9\x84 ";
    const Row rows[] = {
        {"lone combining accent", "Arial", 30, "\xCC\x81", false},
        {"lone virama", "Lohit Devanagari", 30, "\xE0\xA5\x8D", false},
        {"lone joiners", "Arial", 30, "\xE2\x80\x8D\xE2\x80\x8C", true},
        {"override never closed", "Arial", 30, "\xE2\x80\xAE\xE2\x80\xAB" "abc \xD7\x90", false},
        {"broken UTF-8 inside Arabic", "Arial", 30, std::string("\xD8\xB3\xD8\xD9\x84\xFF\xC0\x80\xED\xA0\x80", 11), false},
        {"a glyph no font has, in Hebrew", "Arial", 30, "\xD7\x90\xF4\x8F\xBF\xBD\xD7\x91", false},
        {"marks on marks", "DejaVu Sans", 30, "\xD8\xA8\xD9\x91\xD9\x8E\xD9\x91\xD9\x8E\xD9\x91\xD9\x8E", false},
        {"a long line", "Arial", 12, longArabic, false},
        {"large glyphs filled as paths", "DejaVu Sans", 2000, "\xD7\x90\xD8\xB3", false},
        {"family not installed", "No Such Family Anywhere", 30, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},
        {"zero size", "Arial", 0, "\xD7\x90", true},
        {"only line breaks and marks", "Arial", 30, "\n\xCC\x81\r\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        control->SetXTextFont(row.family);
        control->SetXTextSize(row.size);
        // The trace shows only this number, which the switch below maps to a method.
        for (int method = 0; method < 5; ++method) {
            SCOPED_TRACE(method);
            SetImage(Filled(PixelFormat::Rgb24, 200, 60, kWhite));
            const std::vector<Argb> before = PixelsOf(Image());
            // Read after SetImage on a fresh image for each method, so the count can be expected
            // to rise by exactly one.
            const int undo = control->GetUndo();
            switch (method) {
            case 0: control->DrawText(5, 5, row.text); break;
            case 1: control->DrawOutlineText(5, 5, row.text); break;
            case 2: control->DrawFillOutlineText(5, 5, row.text, 0xFF); break;
            case 3: control->DrawShadowText(5, 5, row.text, 0xFF); break;
            default: control->DrawWaterMarkText(5, 5, row.text); break;
            }
            // Holds for rows that draw nothing too: a call with no visible result is still one
            // step to undo.
            EXPECT_EQ(control->GetUndo(), undo + 1) << "one recorded edit";
            if (row.drawsNothing) {
                EXPECT_EQ(PixelsOf(Image()), before);
            }
        }
    }
    // Far off the image, no overflow in the layout.
    control->SetXTextFont("Arial");
    control->SetXTextSize(30);
    SetImage(Filled(PixelFormat::Rgb24, 50, 20, kWhite));
    const std::vector<Argb> before = PixelsOf(Image());
    // Adding to INT_MAX or subtracting from INT_MIN overflows an int, so these two calls test the
    // position arithmetic at both ends of the range. Text that wrapped round into view would
    // change the pixels compared below.
    control->DrawShadowText(INT_MAX, INT_MAX, "\xD8\xB3\xD9\x84", 0xFF);
    control->DrawOutlineText(INT_MIN, INT_MIN, "\xD8\xB3\xD9\x84");
    EXPECT_EQ(PixelsOf(Image()), before);
}

}  // namespace
}  // namespace kestrin
