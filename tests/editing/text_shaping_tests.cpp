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
#include <string>
#include <vector>

#include "platform/fonts/shaped_text.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/text_drawing.h"
#include "tests/editing/editing_fixture.h"
#include "tests/support/run_program.h"

namespace kestrin {
namespace {

using namespace editing_test;

const Argb kWhite = Rgb(255, 255, 255);

// Ink coverage 0..255 of a black-on-white picture.
struct Ink {
    int width = 0, height = 0;
    std::vector<int> coverage;
    int At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : coverage[std::size_t(y * width + x)];
    }
};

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
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.At(x, y) > 24) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    Ink out;
    if (right < 0)
        return out;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            out.coverage.push_back(ink.At(x, y));
    return out;
}

// Root mean square difference (0..1) of two cropped inks over the larger
// box, at the best of the small shifts that glyph rounding can explain.
double AlignedRmse(const Ink& a, const Ink& b)
{
    const int width = std::max(a.width, b.width);
    const int height = std::max(a.height, b.height);
    double best = 1.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            double sum = 0;
            for (int y = -2; y < height + 2; ++y)
                for (int x = -2; x < width + 2; ++x) {
                    const double d = (a.At(x, y) - b.At(x + dx, y + dy)) / 255.0;
                    sum += d * d;
                }
            best = std::min(best, std::sqrt(sum / double((width + 4) * (height + 4))));
        }
    return best;
}

class ShapedTextTest : public EditingTest {
protected:
    void SetUp() override
    {
        control->SetXTextColor(0x000000);
        control->SetXTextBold(false);
        control->SetXTextItalic(false);
    }

    Ink Ours(const std::string& family, int size, const std::string& text)
    {
        control->SetXTextFont(family);
        control->SetXTextSize(std::int16_t(size));
        SetImage(Filled(PixelFormat::Rgb24, 900, 3 * size, kWhite));
        control->DrawText(10, std::int16_t(size / 2), text);
        return InkOf(Image());
    }

    // Pango's rendering of `text` in `family` at `size` pixels, black on white.
    static Ink Pango(const std::string& family, int size, const std::string& text)
    {
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir())
                                           / ("kestrin-pango-" + std::to_string(getpid()) + ".png");
        const testing::ProgramResult run =
            testing::RunProgram({"pango-view", "-q", "--no-auto-dir", "-o", file.string(), "--margin=10",
                                 "--font=" + family + " " + std::to_string(size) + "px", "--foreground=black",
                                 "--background=white", "--text=" + text},
                                true);
        EXPECT_EQ(run.status, 0) << "pango-view (pango1.0-tools): " << run.output;
        imaging::Result<Bitmap> decoded = imaging::DecodeFile(file.string());
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (!decoded.ok()) {
            ADD_FAILURE() << "pango-view wrote no readable PNG";
            return {};
        }
        return InkOf(decoded.value());
    }
};

// What two renderings of one shaped string may differ by.
constexpr double kTolerance = 0.06;

TEST_F(ShapedTextTest, MatchesPangoInEveryScript)
{
    struct Row {
        const char* name;
        const char* family;
        int size;
        const char* text;
        // The same letters as Pango draws them without shaping or reordering:
        // kept apart by zero-width non-joiners, or in reversed order.
        const char* unshaped;
    };
    const Row rows[] = {
        {"Arabic, joined", "DejaVu Sans", 40, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
         "\xD9\x85\xE2\x80\x8C\xD8\xB1\xE2\x80\x8C\xD8\xAD\xE2\x80\x8C\xD8\xA8\xE2\x80\x8C\xD8\xA7 \xD8\xA8\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xB9\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x85"},
        {"Hebrew, right to left", "DejaVu Sans", 40, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
         "\xE2\x80\xAD\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\xE2\x80\xAC"},
        {"Devanagari, conjuncts", "Lohit Devanagari", 40,
         "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF \xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80",
         "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB0\xE2\x80\x8C\xE0\xA4\xBF\xE0\xA4\xAF \xE0\xA4\xB9\xE2\x80\x8C\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xA6\xE0\xA5\x80"},
        {"Arabic from the fall-back font of Arial", "Arial", 32,
         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85",
         "\xD8\xB3\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD8\xA7\xE2\x80\x8C\xD9\x85 \xD8\xB9\xE2\x80\x8C\xD9\x84\xE2\x80\x8C\xD9\x8A\xE2\x80\x8C\xD9\x83\xE2\x80\x8C\xD9\x85"},
        {"Devanagari from the fall-back font of Arial", "Arial", 36,
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xA4\xE0\xA5\x87"},
        {"Latin and Hebrew in one line", "DejaVu Sans", 30, "abc \xD7\x90\xD7\x91\xD7\x92 def",
         "abc \xE2\x80\xAD\xD7\x90\xD7\x91\xD7\x92\xE2\x80\xAC def"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Ink ours = Cropped(Ours(row.family, row.size, row.text));
        const Ink pango = Cropped(Pango(row.family, row.size, row.text));
        const Ink unshaped = Cropped(Pango(row.family, row.size, row.unshaped));
        ASSERT_GT(ours.width, 0) << "something is drawn";
        ASSERT_GT(pango.width, 0);
        EXPECT_NEAR(ours.width, pango.width, 2 + pango.width / 25);
        EXPECT_NEAR(ours.height, pango.height, 3);
        const double shaped = AlignedRmse(ours, pango);
        const double letters = AlignedRmse(ours, unshaped);
        RecordProperty(std::string(row.name), std::to_string(shaped) + " / " + std::to_string(letters));
        EXPECT_LE(shaped, kTolerance) << "against Pango's shaping";
        EXPECT_GT(letters, kTolerance) << "the comparison tells shaped from unshaped text";
    }
}

}  // namespace
}  // namespace kestrin
