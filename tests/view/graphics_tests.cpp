// The drawing surface over window pixels: hatch cells, the curve-minus-
// rectangle region, the inset pen, scaled bitmaps and the inverting band.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <set>
#include <vector>

#include "control/interface.h"
#include "platform/imaging/graphics.h"

namespace kestrin::imaging {
namespace {

// A pixel area of 0x00RRGGBB words and the graphics over it.
struct Canvas {
    // Members are built in declaration order, and the word count is widened to size_t before
    // multiplying. The default fill is white with a zero top byte, matching what At returns.
    Canvas(int canvasWidth, int canvasHeight, std::uint32_t fill = 0x00FFFFFF)
        : width(canvasWidth), height(canvasHeight), pixels(static_cast<std::size_t>(canvasWidth) * canvasHeight, fill)
    {
    }
    // Each call makes a new Graphics over the same vector, so successive drawings accumulate. The
    // last argument is the row length in bytes, four per pixel; the vector must not be resized
    // while a Graphics is in use.
    Graphics Draw() { return Graphics(pixels.data(), width, height, static_cast<std::size_t>(width) * 4); }
    // Masks off the top byte, so a test compares colour only and never depends on what drawing
    // leaves there. The index is not checked: x equal to width would read the first pixel of the
    // next row.
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0x00FFFFFF; }
    int Count(std::uint32_t rgb) const
    {
        // The colour passed in needs a zero top byte, since At has cleared it on the other side;
        // kRed itself would match nothing.
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += At(x, y) == rgb;
        return count;
    }
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;

TEST(HatchStyles, FiftyThreeDistinctCellsNamedAsTheBackStyles)
{
    const EnumDesc* backStyle = nullptr;
    for (const EnumDesc& desc : KestrinEnums())
        if (desc.name == "BackStyle")
            backStyle = &desc;
    // Stops the test here, because the loop below dereferences the pointer.
    ASSERT_NE(backStyle, nullptr);
    std::set<HatchPattern> cells;
    for (int style = 0; style < kHatchStyleCount; ++style) {
        SCOPED_TRACE(style);
        const HatchPattern cell = HatchStylePattern(style);
        int bits = 0;
        for (std::uint8_t row : cell)
            bits += std::popcount(row);
        // A cell has 64 pixels; requiring 1 to 63 set bits rules out both a blank cell and a solid
        // one.
        EXPECT_GT(bits, 0);
        EXPECT_LT(bits, 64);
        cells.insert(cell);
        // BackStyle n names hatch style n - 1.
        EXPECT_EQ(HatchStyleName(style), backStyle->values[static_cast<std::size_t>(style) + 1].name);
    }
    // The set drops duplicates, so a full count proves that no two styles share a cell.
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(kHatchStyleCount));
    // The indices just outside the range, -1 and 53, must give an all-zero cell rather than read
    // past the table.
    EXPECT_EQ(HatchStylePattern(-1), HatchPattern {});
    EXPECT_EQ(HatchStylePattern(53), HatchPattern {});
    EXPECT_TRUE(HatchStyleName(53).empty());
}

TEST(HatchStyles, CellsLookLikeTheirNames)
{
    // Counts the line-colour pixels among the 64 of a cell, so 32 means half covered.
    const auto density = [](int style) {
        int bits = 0;
        for (std::uint8_t row : HatchStylePattern(style))
            bits += std::popcount(row);
        return bits;
    };
    // A cell holds one byte per row, top row first: 0xFF followed by zeros is a single line
    // across.
    EXPECT_EQ(HatchStylePattern(0), (HatchPattern {0xFF, 0, 0, 0, 0, 0, 0, 0}));  // Horizontal
    EXPECT_EQ(HatchStylePattern(1), (HatchPattern {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));  // Vertical
    // Dot50Percent is an exact checkerboard.
    EXPECT_EQ(HatchStylePattern(12), (HatchPattern {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
    // The dot percentages grow with their names: 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90.
    const int percents[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    // The percentage styles are consecutive from 6, so i = 6 is style 12 and must be near 50.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(HatchStyleName(6 + i));
        // A cell can only hold whole pixels, steps of 100 / 64 = 1.5625 points, so most names
        // cannot be met exactly. For 5 percent, 3 bits give 4.69 and pass, while 5 bits give 7.81
        // and fail.
        EXPECT_NEAR(density(6 + i) * 100.0 / 64.0, percents[i], 2.0);
    }
    EXPECT_EQ(HatchStyleName(49), "SmallCheckerBoard");
    // Both checkerboards cover half the cell; density cannot tell their square sizes apart, only
    // that the colours balance.
    EXPECT_EQ(density(49), 32);
    EXPECT_EQ(HatchStyleName(50), "LargeCheckerBoard");
    EXPECT_EQ(density(50), 32);
    EXPECT_EQ(HatchStyleName(52), "SolidDiamond");
    EXPECT_GT(density(52), density(51));  // solid against outlined
}

TEST(Graphics, CurveXorRectangleLeavesTheRectangleAlone)
{
    // The curve's corners are the canvas corners, so everything outside the excluded rectangle
    // must turn red and a missed edge pixel shows up too.
    Canvas canvas(40, 30, 0x00123456);
    const PointF corners[] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    canvas.Draw().FillCurveXorRect(corners, 0.5, {10, 5, 20, 10}, Brush::Solid(kRed));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The rectangle is left, top, width, height with exclusive far edges: {10, 5, 20, 10}
            // keeps columns 10 to 29 and rows 5 to 14.
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
            ASSERT_EQ(canvas.At(x, y), inside ? 0x00123456u : 0x00FF0000u) << x << "," << y;
        }
}

TEST(Graphics, HatchCellsAreAnchoredAtTheOrigin)
{
    // Sixteen pixels hold two cells each way, so the repeat is tested as well as the anchor. The
    // empty rectangle passed below excludes nothing.
    Canvas canvas(16, 16);
    const PointF corners[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    // Dot50Percent: line colour where x + y is even.
    canvas.Draw().FillCurveXorRect(corners, 0.5, {0, 0, 0, 0}, Brush::Hatch(12, kRed, kBlue));
    // Row 0 of the cell is 0xAA, binary 10101010, and pixel (0, 0) must take the line colour, so
    // the highest bit is the leftmost pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(canvas.At(x, y), (x + y) % 2 == 0 ? 0x00FF0000u : 0x000000FFu) << x << "," << y;
}

TEST(Graphics, InsetPenDrawsInsideTheRectangle)
{
    struct Row {
        const char* name;
        double width;
        int band;
    } rows[] = {{"one pixel", 1.0, 1}, {"two pixels", 2.0, 2}, {"hairline below one", 0.25, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(30, 30);
        canvas.Draw().DrawInsetRectangle({5, 5, 20, 20}, row.width, kRed);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool outer = x >= 5 && x < 25 && y >= 5 && y < 25;
                // What the band leaves untouched. With a band of 2 the outer square spans 5 to 24
                // and the hole 7 to 22, so 400 - 256 = 144 pixels turn red.
                const bool inner = x >= 5 + row.band && x < 25 - row.band && y >= 5 + row.band && y < 25 - row.band;
                ASSERT_EQ(canvas.At(x, y), outer && !inner ? 0x00FF0000u : 0x00FFFFFFu) << x << "," << y;
            }
    }
    // A pen half as wide as the rectangle fills it.
    Canvas full(10, 10);
    // Two bands of 3 overlap in a width of 4. All 4 x 4 = 16 pixels must be red, and none beyond
    // them.
    full.Draw().DrawInsetRectangle({0, 0, 4, 4}, 3.0, kRed);
    EXPECT_EQ(full.Count(0x00FF0000), 16);
}

TEST(Graphics, InvertedOutlineTwiceRestoresThePixels)
{
    Canvas canvas(20, 20);
    // Multiplying by an odd number keeps the low 24 bits distinct for these 400 indices, so each
    // pixel has its own colour and a misplaced write cannot go unnoticed.
    for (std::size_t i = 0; i < canvas.pixels.size(); ++i)
        canvas.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFF;
    const std::vector<std::uint32_t> before = canvas.pixels;
    {
        Graphics graphics = canvas.Draw();
        graphics.InvertRectOutline(15, 12, 3, 4);  // either corner order
    }
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The right and bottom corners are exclusive: from (3, 4) to (15, 12) the outline runs
            // along columns 3 and 14 and rows 4 and 11.
            const bool outline = (x >= 3 && x <= 14 && (y == 4 || y == 11)) || (y >= 4 && y <= 11 && (x == 3 || x == 14));
            const std::uint32_t old = before[static_cast<std::size_t>(y) * 20 + x];
            ASSERT_EQ(canvas.At(x, y), outline ? (~old & 0x00FFFFFF) : old) << x << "," << y;
            changed += outline;
        }
    // Two rows of 12 plus the 6 pixels left between them on each side make 36. Corners count once;
    // inverting one from both its row and its column would restore it.
    EXPECT_EQ(changed, 2 * 12 + 2 * 6);
    // The same outline with its corners in the other order. Inversion undoes itself, so the whole
    // words must match again, top bytes included.
    canvas.Draw().InvertRectOutline(3, 4, 15, 12);
    EXPECT_EQ(canvas.pixels, before);

    // Degenerate and far-off rectangles.
    canvas.Draw().InvertRectOutline(5, 5, 5, 10);
    canvas.Draw().InvertRectOutline(-100, -100, -50, -50);
    EXPECT_EQ(canvas.pixels, before);
    // Left and right sides fall on the same column here. Drawing both would invert each pixel
    // twice and leave no trace, so the count below expects rows 5 to 9 changed, five pixels.
    canvas.Draw().InvertRectOutline(5, 5, 6, 10);  // one column, each pixel once
    int once = 0;
    for (int y = 0; y < 20; ++y)
        once += canvas.At(5, y) != before[static_cast<std::size_t>(y) * 20 + 5];
    EXPECT_EQ(once, 5);
}

// Fills a 32-bit bitmap and converts it if another format is asked for, so the colour is written
// in one place as 0xAARRGGBB words. Failures are reported with EXPECT because a gtest ASSERT can
// only return from a void function.
Bitmap MakeBitmap(int width, int height, PixelFormat format, Argb color)
{
    auto created = Bitmap::Create(width, height, PixelFormat::Argb32);
    EXPECT_TRUE(created.ok());
    Bitmap argb = std::move(created).value();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(argb.Row(y));
        for (int x = 0; x < width; ++x)
            row[x] = color;
    }
    if (format == PixelFormat::Argb32)
        return argb;
    auto converted = argb.CopyRect({0, 0, width, height}, format);
    EXPECT_TRUE(converted.ok());
    return std::move(converted).value();
}

TEST(Graphics, ScaledBitmapFillsExactlyItsRectangle)
{
    struct Row {
        const char* name;
        PixelFormat format;
        Interpolation interpolation;
    } rows[] = {
        {"24-bit, best", PixelFormat::Rgb24, Interpolation::HighQualityBicubic},
        {"32-bit ARGB, best", PixelFormat::Argb32, Interpolation::HighQualityBicubic},
        {"24-bit, good", PixelFormat::Rgb24, Interpolation::Good},
        {"24-bit, nearest", PixelFormat::Rgb24, Interpolation::Nearest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With one colour throughout, whatever weights the filter uses must give back exactly that
        // colour, so a mismatch points to coverage, edge handling or rounding.
        const Bitmap bitmap = MakeBitmap(7, 5, row.format, 0xFF0A141E);
        // Three times enlarged, reduced below the source size, and mirrored on both axes by
        // negative sizes.
        for (const Rect destination : {Rect {4, 3, 21, 15}, Rect {4, 3, 3, 2}, Rect {25, 18, -21, -15}}) {
            Canvas canvas(40, 30);
            EXPECT_TRUE(canvas.Draw().DrawBitmap(bitmap, destination, row.interpolation));
            // Normalises a mirrored rectangle: {25, 18, -21, -15} becomes columns 4 to 24 and rows
            // 3 to 17, the same area as the first one.
            const int left = std::min(destination.left, destination.left + destination.width);
            const int top = std::min(destination.top, destination.top + destination.height);
            const int right = left + std::abs(destination.width);
            const int bottom = top + std::abs(destination.height);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool inside = x >= left && x < right && y >= top && y < bottom;
                    ASSERT_EQ(canvas.At(x, y), inside ? 0x000A141Eu : 0x00FFFFFFu) << x << "," << y;
                }
        }
    }
}

TEST(Graphics, IndexedBitmapsDrawThroughTheirPalette)
{
    auto created = Bitmap::Create(12, 12, PixelFormat::Indexed8);
    ASSERT_TRUE(created.ok());
    Bitmap bitmap = std::move(created).value();
    // Palette entries are ARGB words, so entry 1 has alpha 0 and must act as transparent, not as
    // black.
    bitmap.SetPalette({0xFF0A141E, 0x00000000});
    // All index 0 (opaque) but the last row, index 1 (transparent).
    for (int x = 0; x < 12; ++x)
        bitmap.Row(11)[x] = 1;
    for (const Rect destination : {Rect {0, 0, 36, 36}, Rect {0, 0, 4, 4}}) {
        SCOPED_TRACE(destination.width);
        Canvas canvas(40, 40, 0x00FFFFFF);
        ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, destination, Interpolation::HighQualityBicubic));
        EXPECT_EQ(canvas.At(1, 1), 0x000A141Eu);
        EXPECT_EQ(canvas.At(destination.width + 1, 1), 0x00FFFFFFu);
    }
    // Enlarged, the transparent last row leaves what was beneath.
    Canvas canvas(40, 40, 0x00FFFFFF);
    ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, {0, 0, 36, 36}, Interpolation::HighQualityBicubic));
    // Source row 11 covers target rows 33 to 35 at three times the size, so row 35 must keep the
    // white canvas.
    EXPECT_EQ(canvas.At(1, 35), 0x00FFFFFFu);
    // Row 25 has its centre at source row 25.5 / 3 - 0.5 = 8, too far from row 11 for the cubic,
    // which reaches two rows, to mix in transparency.
    EXPECT_EQ(canvas.At(1, 25), 0x000A141Eu);
}

TEST(Graphics, ScaledBitmapKeepsItsPixelsApart)
{
    // A 2x1 image, left red and right blue, drawn 1:1 and four times enlarged.
    auto created = Bitmap::Create(2, 1, PixelFormat::Argb32);
    ASSERT_TRUE(created.ok());
    Bitmap bitmap = std::move(created).value();
    auto* row = reinterpret_cast<std::uint32_t*>(bitmap.Row(0));
    row[0] = kRed;
    row[1] = kBlue;
    Canvas canvas(20, 10);
    ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, {0, 0, 2, 1}, Interpolation::HighQualityBicubic));
    // At 1:1 the sample points fall on pixel centres, where the cubic weighs neighbours at zero,
    // so the colours must be exact.
    EXPECT_EQ(canvas.At(0, 0), 0x00FF0000u);
    EXPECT_EQ(canvas.At(1, 0), 0x000000FFu);
    ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, {0, 2, 16, 4}, Interpolation::HighQualityBicubic));
    // The picture is now 8 times wider and 4 times taller, over rows 2 to 5. Its end columns must
    // stay pure, with nothing of the other colour.
    EXPECT_EQ(canvas.At(0, 3), 0x00FF0000u);
    EXPECT_EQ(canvas.At(15, 3), 0x000000FFu);
    // Mirrored by a negative width.
    ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, {2, 8, -2, 1}, Interpolation::Nearest));
    // Left 2 with width -2 covers columns 0 and 1 in reverse, so blue comes first.
    EXPECT_EQ(canvas.At(0, 8), 0x000000FFu);
    EXPECT_EQ(canvas.At(1, 8), 0x00FF0000u);
}

// Writes the level to all three channels, so a test may read whichever byte it likes. The rule is
// called once per channel, so it must return the same value each time, within 0 to 255.
Bitmap GreyBitmap(int width, int height, const std::function<int(int, int)>& level)
{
    auto created = Bitmap::Create(width, height, PixelFormat::Rgb24);
    EXPECT_TRUE(created.ok());
    Bitmap bitmap = std::move(created).value();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bitmap.Row(y)[3 * x + c] = static_cast<std::uint8_t>(level(x, y));
    return bitmap;
}

TEST(Graphics, BicubicEnlargingFollowsARampWithoutOvershoot)
{
    // Catmull-Rom reproduces straight lines: an enlarged ramp stays a ramp.
    const Bitmap ramp = GreyBitmap(8, 2, [](int x, int) { return 16 + 32 * x; });
    // The levels run from 16 to 240, clear of both ends of the byte range, so clamping cannot hide
    // an overshoot.
    Canvas canvas(32, 8);
    ASSERT_TRUE(canvas.Draw().DrawBitmap(ramp, {0, 0, 32, 8}, Interpolation::HighQualityBicubic));
    int previous = -1;
    for (int x = 0; x < 32; ++x) {
        const int level = static_cast<int>(canvas.At(x, 4) & 0xFF);
        // Levels may repeat but never fall; a dip would be ringing from the cubic's negative
        // weights.
        EXPECT_GE(level, previous) << x;
        previous = level;
        // Source position of the pixel centre, clamped at the padded edges.
        const double u = std::clamp((x + 0.5) / 4.0 - 0.5, 0.0, 7.0);
        // For x = 10, u = 10.5 / 4 - 0.5 = 2.125 and the level should be near 84. At x = 0, u
        // clamps from -0.375 to 0, giving 16.
        EXPECT_NEAR(level, 16 + 32 * u, 2.0) << x;
    }
}

TEST(Graphics, BicubicReducingAveragesInsteadOfAliasing)
{
    // A one-pixel checkerboard reduced by 4 (and by 2.5) is an even grey.
    const Bitmap checkers = GreyBitmap(64, 64, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    for (const Rect destination : {Rect {0, 0, 16, 16}, Rect {0, 0, 26, 26}}) {
        SCOPED_TRACE(destination.width);
        Canvas canvas(32, 32);
        ASSERT_TRUE(canvas.Draw().DrawBitmap(checkers, destination, Interpolation::HighQualityBicubic));
        // The outermost ring is skipped, as the filter reaches past the image there. Inside, the
        // mean of 0 and 255 is expected; picking single source pixels would give one of those
        // extremes instead.
        for (int y = 1; y < destination.height - 1; ++y)
            for (int x = 1; x < destination.width - 1; ++x)
                ASSERT_NEAR(static_cast<int>(canvas.At(x, y) & 0xFF), 128, 8) << x << "," << y;
    }
}

TEST(Graphics, TransparentPixelsShowWhatIsBeneath)
{
    // The pixels are red under zero alpha, so any red on the canvas would show that colour is used
    // without its alpha.
    Bitmap bitmap = MakeBitmap(4, 4, PixelFormat::Argb32, 0x00FF0000);
    reinterpret_cast<std::uint32_t*>(bitmap.Row(0))[0] = 0x80FF0000;
    Canvas canvas(4, 4, 0x000000FF);
    ASSERT_TRUE(canvas.Draw().DrawBitmap(bitmap, {0, 0, 4, 4}, Interpolation::Nearest));
    EXPECT_EQ(canvas.At(3, 3), 0x000000FFu);
    const std::uint32_t blended = canvas.At(0, 0);
    // Alpha 0x80 is 128 / 255: red becomes 255 x 128 / 255 = 128, and the blue beneath keeps 255 x
    // 127 / 255 = 127.
    EXPECT_NEAR(static_cast<int>(blended >> 16), 128, 2);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 127, 2);

    // Enlarged with the bicubic: fully transparent parts leave the pixels beneath.
    Canvas enlarged(16, 16, 0x000000FF);
    ASSERT_TRUE(enlarged.Draw().DrawBitmap(bitmap, {0, 0, 16, 16}, Interpolation::HighQualityBicubic));
    // This corner lies more than two source pixels from the half-transparent one, beyond the
    // cubic's reach, so the blue must be untouched.
    EXPECT_EQ(enlarged.At(15, 15), 0x000000FFu);
    EXPECT_NE(enlarged.At(0, 0), 0x000000FFu);
}

TEST(Graphics, NothingToDrawIsRefused)
{
    Canvas canvas(10, 10);
    const Bitmap empty;
    // The refusals cover an empty bitmap, a zero-width destination and one wholly off the canvas.
    // The count afterwards confirms that all 100 pixels are still white.
    EXPECT_FALSE(canvas.Draw().DrawBitmap(empty, {0, 0, 5, 5}, Interpolation::HighQualityBicubic));
    const Bitmap bitmap = MakeBitmap(3, 3, PixelFormat::Rgb24, kRed);
    EXPECT_FALSE(canvas.Draw().DrawBitmap(bitmap, {0, 0, 0, 5}, Interpolation::HighQualityBicubic));
    EXPECT_FALSE(canvas.Draw().DrawBitmap(bitmap, {20, 20, 5, 5}, Interpolation::HighQualityBicubic));
    EXPECT_EQ(canvas.Count(0x00FFFFFF), 100);
    // A zero-sized area draws nothing and does not fail.
    Graphics none(nullptr, 0, 0, 0);
    // The pixel pointer is null, so these calls must clip to the zero-sized area before touching
    // memory. Only DrawBitmap reports back, with false.
    none.FillRect({0, 0, 5, 5}, Brush::Solid(kRed));
    none.InvertRectOutline(0, 0, 5, 5);
    EXPECT_FALSE(none.DrawBitmap(bitmap, {0, 0, 5, 5}, Interpolation::Nearest));
}

}  // namespace
}  // namespace kestrin::imaging
