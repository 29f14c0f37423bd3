// The imaging primitives behind the edits, called directly: source-over on
// every drawable format, scaled drawing, and the redraw's argument checks.
#include <random>

#include "editing/color_matrices.h"
#include "platform/imaging/color_matrix.h"
#include "platform/imaging/compositing.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

// Drives the blending, flattening, scaling and redraw functions on small bitmaps, with no control
// or window involved. A test builds its target, draws into it and reads it back through PixelAt,
// which gives straight 8-bit ARGB whatever the storage format. Expected colours are exact where
// the format can hold them and get a tolerance where it cannot. The ColorRedraw tests also compare
// two routes to the same result, so a change to one loop has to keep the others in agreement.
TEST(Compositing, HalfAlphaOverEveryDrawableFormat)
{
    // (255, 0, 0) at alpha 128 over opaque (0, 0, 255): 128 and 127 of 255.
    struct Row {
        PixelFormat format;
        Argb expected;
        int tolerance;  // the format's own channel precision
    };
    // Five-bit channels move in steps of about 8, so 128 can only be stored as 123 or 132; hence
    // the tolerance of 5. Premultiplied and 16-bit channels may lose one level in conversion.
    const Row rows[] = {
        {PixelFormat::Rgb24, Rgb(128, 0, 127), 0},   {PixelFormat::Rgb32, Rgb(128, 0, 127), 0},
        {PixelFormat::Argb32, Rgb(128, 0, 127), 0},  {PixelFormat::Pargb32, Rgb(128, 0, 127), 1},
        {PixelFormat::Rgb565, Rgb(128, 0, 127), 5},  {PixelFormat::Rgb555, Rgb(128, 0, 127), 5},
        {PixelFormat::Rgb48, Rgb(128, 0, 127), 1},   {PixelFormat::Argb64, Rgb(128, 0, 127), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(row.format)));
        auto created = Bitmap::Create(2, 1, row.format);
        ASSERT_TRUE(created.ok());
        Bitmap target = std::move(*created);
        const Argb blue[2] = {Rgb(0, 0, 255), Rgb(0, 0, 255)};
        // Opaque blue replaces whatever the new bitmap held, giving the half-transparent pixel a
        // known backdrop.
        imaging::BlendSpan(target, 0, 0, 2, blue);
        const Argb half[1] = {MakeArgb(128, 255, 0, 0)};
        // Starts at x = 1 for one pixel, leaving pixel 0 as a witness that the span is respected.
        imaging::BlendSpan(target, 1, 0, 1, half);
        EXPECT_EQ(target.PixelAt(0, 0), Rgb(0, 0, 255)) << "outside the span nothing changes";
        const Argb got = target.PixelAt(1, 0);
        // Drawing onto an opaque pixel must leave it opaque, also in the formats that store alpha.
        EXPECT_EQ(imaging::AlphaOf(got), 255);
        EXPECT_NEAR(imaging::RedOf(got), imaging::RedOf(row.expected), row.tolerance);
        EXPECT_NEAR(imaging::GreenOf(got), 0, row.tolerance);
        EXPECT_NEAR(imaging::BlueOf(got), imaging::BlueOf(row.expected), row.tolerance);
    }
}

// Flattening over white reads every format the same way, from any area:
// alpha 255 keeps the colour, 0 gives white, 128 mixes them.
TEST(Compositing, FlattenOverWhiteOfAnAreaOfEveryKindOfSource)
{
    // The third pixel mixes with white by 128 and 127 parts of 255: green is (100 * 128 + 255 *
    // 127) / 255, about 177, and red is 127.
    const Argb pixels[3] = {MakeArgb(255, 10, 20, 30), MakeArgb(0, 10, 20, 30), MakeArgb(128, 0, 100, 255)};
    const Argb expected[3] = {Rgb(10, 20, 30), Rgb(255, 255, 255), Rgb(127, 177, 255)};
    for (const PixelFormat format : {PixelFormat::Argb32, PixelFormat::Rgb24}) {
        for (const PixelFormat result : {PixelFormat::Rgb24, PixelFormat::Rgb32}) {
            SCOPED_TRACE(std::string(imaging::PixelFormatName(format)) + " to " +
                         std::string(imaging::PixelFormatName(result)));
            // Larger than the tested area, which starts at (2, 1), so ignoring the area's offset
            // would read the wrong pixels.
            auto created = Bitmap::Create(5, 2, format);
            ASSERT_TRUE(created.ok());
            Bitmap image = std::move(*created);
            const int size = format == PixelFormat::Rgb24 ? 3 : 4;
            for (int x = 0; x < 3; ++x) {
                // Written as raw bytes in blue, green, red, alpha order. Blending could not store
                // the colour of the pixel whose alpha is 0.
                std::uint8_t* at = image.Row(1) + (x + 2) * size;
                at[0] = imaging::BlueOf(pixels[x]);
                at[1] = imaging::GreenOf(pixels[x]);
                at[2] = imaging::RedOf(pixels[x]);
                if (size == 4)
                    at[3] = imaging::AlphaOf(pixels[x]);
            }
            const auto flat = imaging::FlattenOverWhite(image, {2, 1, 3, 1}, result);
            ASSERT_TRUE(flat.ok());
            ASSERT_EQ(flat->Width(), 3);
            for (int x = 0; x < 3; ++x) {
                // A 24-bit source has no alpha byte, so its pixels count as opaque and keep their
                // colour instead of mixing with white.
                const bool opaque = format == PixelFormat::Rgb24;
                const Argb want = opaque ? (pixels[x] | 0xFF000000u) : expected[x];
                EXPECT_EQ(flat->PixelAt(x, 0), want) << "pixel " << x;
            }
        }
    }
}

TEST(Compositing, OverTransparentKeepsTheColour)
{
    // The blended colour has to be divided by the resulting alpha, here 100 + 0. Without that
    // step, 200 would come out as 200 * 100 / 255, about 78.
    Bitmap target = Filled(PixelFormat::Argb32, 1, 1, MakeArgb(0, 0, 0, 0));
    const Argb source[1] = {MakeArgb(100, 10, 200, 30)};
    imaging::BlendSpan(target, 0, 0, 1, source);
    EXPECT_EQ(target.PixelAt(0, 0), MakeArgb(100, 10, 200, 30));
}

TEST(Compositing, ShrinkingAveragesEverySourcePixel)
{
    // A 1-pixel checkerboard shrunk to a quarter is an even grey.
    std::vector<Argb> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.push_back((x + y) % 2 ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
    // Each target pixel stands for a 4 by 4 block with eight white and eight black pixels, a mean
    // of 127.5. Picking single source pixels would give pure black or white instead.
    const Bitmap overlay = MakeBitmap(PixelFormat::Rgb24, 16, 16, pixels);
    Bitmap target = Filled(PixelFormat::Rgb24, 4, 4, Rgb(0, 0, 0));
    ASSERT_EQ(imaging::DrawImageScaled(target, overlay, {0, 0, 4, 4}, nullptr), imaging::Status::Ok);
    for (const Argb p : PixelsOf(target))
        EXPECT_NEAR(imaging::RedOf(p), 128, 4) << "the cubic rings slightly at the borders";
}

TEST(Compositing, TransparentPixelsDoNotBleedWhenScaling)
{
    // Transparent red beside opaque green: scaled up, no red appears.
    const Bitmap overlay = MakeBitmap(PixelFormat::Argb32, 2, 1, {MakeArgb(0, 255, 0, 0), Rgb(0, 255, 0)});
    // Black has no red, so red in the result could only come from the hidden colour of the
    // transparent pixel. Avoiding it requires weighting colours by alpha before interpolating.
    Bitmap target = Filled(PixelFormat::Rgb24, 8, 1, Rgb(0, 0, 0));
    ASSERT_EQ(imaging::DrawImageScaled(target, overlay, {0, 0, 8, 1}, nullptr), imaging::Status::Ok);
    for (const Argb p : PixelsOf(target))
        EXPECT_EQ(imaging::RedOf(p), 0);
    EXPECT_EQ(target.PixelAt(7, 0), Rgb(0, 255, 0));
}

TEST(Compositing, HugeDestinationsDrawOnlyTheVisiblePart)
{
    // A destination far larger than anything allocatable: only the visible
    // window is resampled.
    const Bitmap overlay = Filled(PixelFormat::Rgb24, 3, 3, Rgb(9, 8, 7));
    // The overlay has one colour, so the result does not depend on which part of the stretched
    // image falls on the target. All 16 * 16 = 256 pixels must be covered.
    Bitmap target = Filled(PixelFormat::Rgb24, 16, 16, Rgb(0, 0, 0));
    ASSERT_EQ(imaging::DrawImageScaled(target, overlay, {-1000000, -1000000, 2000000000, 2000000000}, nullptr),
              imaging::Status::Ok);
    EXPECT_EQ(PixelsOf(target), std::vector<Argb>(256, Rgb(9, 8, 7)));
}

TEST(Compositing, AdjustmentRunsBeforeScaling)
{
    // The key matches the file's own pixels; interpolated colours near the
    // key colour are not keyed.
    const Bitmap overlay = MakeBitmap(PixelFormat::Rgb24, 2, 1, {Rgb(255, 0, 0), Rgb(0, 0, 255)});
    imaging::ColorAdjustment key;
    // Maps red to ARGB 0, fully transparent, so the green target shows through there.
    key.SetColorMap(Rgb(255, 0, 0), 0);
    Bitmap target = Filled(PixelFormat::Rgb24, 20, 1, Rgb(0, 255, 0));
    ASSERT_EQ(imaging::DrawImageScaled(target, overlay, {0, 0, 20, 1}, &key), imaging::Status::Ok);
    EXPECT_EQ(target.PixelAt(0, 0), Rgb(0, 255, 0));
    EXPECT_EQ(target.PixelAt(19, 0), Rgb(0, 0, 255));
    // Keying after scaling would miss the mixed red-blue pixels in the middle, as they no longer
    // equal the key.
    for (const Argb p : PixelsOf(target))
        EXPECT_EQ(imaging::RedOf(p), 0) << "the keyed colour never shows";
}

// The in-place loops for 32-bit ARGB (opaque pixels through the tables,
// transparent ones skipped) against the general pixel-by-pixel path.
TEST(ColorRedraw, InPlaceArgbMatchesTheGeneralPath)
{
    // The fixed seed repeats the same sequence on each run.
    std::mt19937 random(3);
    std::vector<Argb> pixels;
    for (int i = 0; i < 24 * 24; ++i) {
        // About a quarter of the pixels are transparent, a quarter have random alpha and half are
        // opaque, so the separate branches all get work.
        const unsigned kind = random() % 4;
        const std::uint8_t alpha = kind == 0 ? 0 : kind == 1 ? std::uint8_t(random()) : 255;
        // C++ leaves the order of these three calls open, so channel values may vary between
        // compilers. That does no harm, because the routes are compared on the same vector.
        pixels.push_back(MakeArgb(alpha, std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())));
    }
    // Planted for the recolor row: random pixels would hardly ever equal the key, and a match
    // needs alpha 255.
    pixels[5] = Rgb(10, 20, 30);
    struct Row {
        const char* name;
        imaging::ColorAdjustment adjustment;
    };
    const auto matrix = [](const imaging::ColorMatrix& m) {
        imaging::ColorAdjustment a;
        a.SetMatrix(m);
        return a;
    };
    imaging::ColorAdjustment gamma, threshold, recolor;
    gamma.SetGamma(0.7f);
    threshold.SetThreshold(0.4f);
    recolor.SetColorMap(Rgb(10, 20, 30), Rgb(1, 2, 3));
    // Contrast 400 throws almost all channels far outside 0..1, which tests the clamping of both
    // routes.
    const Row rows[] = {
        {"invert", matrix(editing::InvertMatrix())},
        {"saturation", matrix(editing::SaturationMatrix(1.7))},
        {"contrast far out of range", matrix(editing::ContrastMatrix(400))},
        {"grey", matrix(editing::GrayScaleMatrix())},
        {"gamma", gamma},
        {"threshold", threshold},
        {"recolor", recolor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bitmap inPlace = MakeBitmap(PixelFormat::Argb32, 24, 24, pixels);
        const Bitmap source = MakeBitmap(PixelFormat::Argb32, 24, 24, pixels);
        // Starts with the same pixels as the source, because partly transparent results are
        // blended over what the target already holds.
        Bitmap target = MakeBitmap(PixelFormat::Argb32, 24, 24, pixels);
        // Passing one bitmap as both source and target selects the in-place loops; the next call
        // has two separate bitmaps.
        ASSERT_EQ(imaging::DrawAdjusted(inPlace, inPlace, row.adjustment), imaging::Status::Ok);
        ASSERT_EQ(imaging::DrawAdjusted(source, target, row.adjustment), imaging::Status::Ok);
        EXPECT_EQ(PixelsOf(inPlace), PixelsOf(target));
        // And opaque 24-bit pixels through the byte loops agree with the
        // pixel-by-pixel pipeline.
        const Bitmap rgbSource = MakeBitmap(PixelFormat::Rgb24, 24, 24, pixels);
        Bitmap rgb = MakeBitmap(PixelFormat::Rgb24, 24, 24, pixels);
        ASSERT_EQ(imaging::DrawAdjusted(rgbSource, rgb, row.adjustment), imaging::Status::Ok);
        // Opaque results replace the target entirely, so the output must equal Apply on the source
        // pixel, with i % 24 as the column and i / 24 as the row.
        const std::vector<Argb> got = PixelsOf(rgb);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(Describe(got[i]), Describe(row.adjustment.Apply(rgbSource.PixelAt(int(i % 24), int(i / 24)))))
                << "pixel " << i;
    }
}

TEST(ColorRedraw, RefusesMismatchedOrUndrawableTargets)
{
    const Bitmap source = Filled(PixelFormat::Rgb24, 2, 2, Rgb(1, 2, 3));
    Bitmap smaller = Filled(PixelFormat::Rgb24, 1, 2, Rgb(1, 2, 3));
    // Same size as the source, so only its format can cause the refusal: its pixels are palette
    // indices and cannot take arbitrary colours.
    Bitmap indexed = MakeIndexed(PixelFormat::Indexed8, 2, 2, {Rgb(1, 2, 3)}, {0, 0, 0, 0});
    const imaging::ColorAdjustment none;
    EXPECT_EQ(imaging::DrawAdjusted(source, smaller, none), imaging::Status::InvalidParameter);
    EXPECT_EQ(imaging::DrawAdjusted(source, indexed, none), imaging::Status::InvalidParameter);
}

TEST(ColorRedraw, SixteenBitFormatsAreRedrawnToo)
{
    for (const PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb48, PixelFormat::Argb64}) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(format)));
        auto created = Bitmap::Create(1, 1, format);
        ASSERT_TRUE(created.ok());
        Bitmap image = std::move(*created);
        // White and black are exact in all three formats, so no tolerance is needed.
        const Argb white[1] = {Rgb(255, 255, 255)};
        imaging::BlendSpan(image, 0, 0, 1, white);
        imaging::ColorAdjustment invert;
        // The -1 diagonal and the offsets of 1 turn a channel v into 1 - v; alpha passes
        // unchanged.
        invert.SetMatrix({{{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 1, 0}, {1, 1, 1, 0, 1}}});
        ASSERT_EQ(imaging::DrawAdjusted(image, image, invert), imaging::Status::Ok);
        EXPECT_EQ(image.PixelAt(0, 0), Rgb(0, 0, 0));
    }
}

}  // namespace
}  // namespace kestrin
