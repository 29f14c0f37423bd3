// The kept scaled image behind repaints: every pixel drawn through the cache,
// after any sequence of moves, size changes and edits, is the pixel a drawing
// without it makes; and splitting the resampling over threads changes no
// pixel either.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/encoders.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/parallel_rows.h"
#include "tests/view/view_fixture.h"

namespace kestrin {
namespace {

using imaging::Bitmap;
using imaging::Graphics;
using imaging::Interpolation;
using imaging::PixelFormat;
using imaging::Rect;
using imaging::ScaledDrawCache;

// Gradients with fine detail and, where the format has alpha, every kind of
// coverage (clear, opaque, partial), so no filter path gets a uniform input.
std::uint32_t PatternArgb(int x, int y, int seed, bool alpha)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u
                    ^ static_cast<std::uint32_t>(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const std::uint32_t r = (static_cast<std::uint32_t>(x * 7 + seed * 40) + (h & 0x1F)) & 0xFF;
    const std::uint32_t g = (static_cast<std::uint32_t>(y * 5) + ((h >> 8) & 0x3F)) & 0xFF;
    const std::uint32_t b = ((x ^ y) * 3 + seed) & 0xFF;
    std::uint32_t a = 0xFF;
    if (alpha) {
        const std::uint32_t band = static_cast<std::uint32_t>((x / 5 + y / 3 + seed) % 4);
        a = band == 0 ? 0 : band == 1 ? 0xFF : (h >> 16) & 0xFF;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

Bitmap Pattern(int width, int height, PixelFormat format, int seed = 0)
{
    auto created = Bitmap::Create(width, height, PixelFormat::Argb32);
    EXPECT_TRUE(created.ok());
    Bitmap argb = std::move(created).value();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(argb.Row(y));
        for (int x = 0; x < width; ++x)
            row[x] = PatternArgb(x, y, seed, imaging::HasAlpha(format));
    }
    if (format == PixelFormat::Argb32)
        return argb;
    if (format == PixelFormat::Indexed8) {
        // Index = a mix of the coordinates; entry 7 is transparent.
        auto indexed = Bitmap::Create(width, height, PixelFormat::Indexed8);
        EXPECT_TRUE(indexed.ok());
        Bitmap bitmap = std::move(indexed).value();
        std::vector<imaging::Argb> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(i == 7 ? 0x00000000u : PatternArgb(i, i * 3, seed, false));
        bitmap.SetPalette(palette);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.Row(y)[x] = static_cast<std::uint8_t>((x * 13 + y * 7 + seed) & 0xFF);
        return bitmap;
    }
    auto converted = argb.CopyRect({0, 0, width, height}, format);
    if (converted.ok())
        return std::move(converted).value();
    // Formats CopyRect does not write: the pattern's words, packed as the format keeps them.
    auto created32 = Bitmap::Create(width, height, format);
    EXPECT_TRUE(created32.ok());
    Bitmap bitmap = std::move(created32).value();
    if (format == PixelFormat::Rgb565) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = PatternArgb(x, y, seed, false);
                const auto packed = static_cast<std::uint16_t>((((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5)
                                                               | ((c >> 3) & 0x1F));
                std::memcpy(bitmap.Row(y) + 2 * x, &packed, 2);
            }
        return bitmap;
    }
    EXPECT_EQ(imaging::BitsPerPixel(format), 32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bitmap.Row(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = PatternArgb(x, y, seed, format == PixelFormat::Pargb32);
            if (format == PixelFormat::Pargb32) {
                const std::uint32_t a = c >> 24;
                const auto scale = [a](std::uint32_t v) { return (v * a + 127) / 255; };
                c = (a << 24) | (scale((c >> 16) & 0xFF) << 16) | (scale((c >> 8) & 0xFF) << 8) | scale(c & 0xFF);
            }
            row[x] = c;
        }
    }
    return bitmap;
}

// A window's pixels with a pattern of their own, so a composited image
// shows what it was drawn over.
Surface Backdrop(int width, int height)
{
    Surface surface(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            surface.SetPixel(x, y, PatternArgb(x, y, 99, false));
    return surface;
}

bool SamePixels(const Surface& a, const Surface& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height()
        && std::memcmp(a.Data(), b.Data(), a.Stride() * static_cast<std::size_t>(a.Height())) == 0;
}

// The first pixel where two surfaces of one size differ, for the message.
std::string FirstDifference(const Surface& a, const Surface& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "sizes differ";
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Data()[static_cast<std::size_t>(y) * a.Width() + x] != b.Data()[static_cast<std::size_t>(y) * b.Width() + x])
                return "first difference at " + std::to_string(x) + "," + std::to_string(y);
    return "no difference";
}

bool Draw(Surface& surface, const Bitmap& bitmap, Rect destination, ScaledDrawCache* cache)
{
    Graphics graphics(surface.Data(), surface.Width(), surface.Height(), surface.Stride());
    return graphics.DrawBitmap(bitmap, destination, Interpolation::HighQualityBicubic, cache);
}

// Origins of a drag over a drawn image of `size` in an area of `area`: small
// steps both ways, one-pixel steps, a jump with no overlap, a return to an
// earlier place, corners past every edge and negative origins.
std::vector<std::pair<int, int>> DragPath(int drawnWidth, int drawnHeight, int areaWidth, int areaHeight)
{
    std::vector<std::pair<int, int>> path;
    int x = 3;
    int y = -2;
    const int steps[][2] = {{8, 0}, {8, 0}, {-3, 5}, {0, -1}, {1, 1}, {-8, -8}, {0, 13}, {-21, 0}, {5, -7}};
    for (const auto& step : steps) {
        x += step[0];
        y += step[1];
        path.emplace_back(x, y);
    }
    path.emplace_back(x, y);  // the same place again
    path.emplace_back(-drawnWidth / 2, -drawnHeight / 3);
    path.emplace_back(-drawnWidth / 2 - 9, -drawnHeight / 3 + 4);
    path.emplace_back(areaWidth - drawnWidth - 5, areaHeight - drawnHeight + 3);  // far corner
    path.emplace_back(areaWidth - 7, areaHeight - 4);                             // barely inside
    path.emplace_back(-drawnWidth + 6, -drawnHeight + 2);                         // barely inside, top-left
    path.emplace_back(areaWidth * 3, 0);                                          // nothing visible
    path.emplace_back(x, y);                                                      // back
    path.emplace_back(x + 2 * areaWidth, y);                                      // no overlap with the last
    path.emplace_back(x + 2 * areaWidth - 4, y + 1);
    return path;
}

TEST(ScaledDrawCache, EveryDrawingMatchesTheDrawingWithoutIt)
{
    struct Case {
        const char* name;
        PixelFormat format;
        int imageWidth;
        int imageHeight;
        int areaWidth;
        int areaHeight;
    } cases[] = {
        {"24-bit, odd size", PixelFormat::Rgb24, 97, 61, 120, 90},
        {"ARGB with alpha", PixelFormat::Argb32, 83, 57, 110, 75},
        {"indexed, a transparent entry", PixelFormat::Indexed8, 45, 38, 70, 50},
        {"32-bit RGB, read in place", PixelFormat::Rgb32, 64, 41, 90, 66},
        {"premultiplied, read in place", PixelFormat::Pargb32, 51, 70, 77, 64},
        {"16-bit, converted", PixelFormat::Rgb565, 40, 33, 60, 50},
        {"tiny, narrower than the filter", PixelFormat::Rgb24, 3, 2, 40, 30},
        {"one pixel", PixelFormat::Argb32, 1, 1, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap bitmap = Pattern(c.imageWidth, c.imageHeight, c.format);
        // Enlarged, slightly reduced, reduced with 2x2 and 3x3 blocks, one
        // axis each way, much enlarged, and back to the 3x3 and 2x2 blocks
        // (whose reductions the cache may still hold), then through 1:1
        // (drawn without it) back to them.
        const std::pair<double, double> scales[] = {{1.5, 1.5}, {0.7, 0.7},  {0.45, 0.45}, {0.3, 0.3},
                                                    {2.1, 0.4}, {0.33, 1.8}, {4.0, 3.0},   {0.3, 0.3},
                                                    {0.45, 0.45}, {0.3, 0.3}, {1.0, 1.0}, {0.3, 0.3},
                                                    {1.0, 1.0}, {0.45, 0.45}};
        ScaledDrawCache cache;
        Surface cached = Backdrop(c.areaWidth, c.areaHeight);
        Surface plain = Backdrop(c.areaWidth, c.areaHeight);
        int drawn = 0;
        for (const auto& [sx, sy] : scales) {
            const int width = std::max(1, static_cast<int>(c.imageWidth * sx));
            const int height = std::max(1, static_cast<int>(c.imageHeight * sy));
            for (const auto& [x, y] : DragPath(width, height, c.areaWidth, c.areaHeight)) {
                const Rect destination {x, y, width, height};
                const bool withCache = Draw(cached, bitmap, destination, &cache);
                ASSERT_EQ(withCache, Draw(plain, bitmap, destination, nullptr));
                drawn += withCache;
                ASSERT_TRUE(SamePixels(cached, plain))
                    << width << "x" << height << " at " << x << "," << y << ": " << FirstDifference(cached, plain);
            }
        }
        // The whole area, as fit-to-window draws.
        const Rect whole {0, 0, c.areaWidth, c.areaHeight};
        ASSERT_EQ(Draw(cached, bitmap, whole, &cache), Draw(plain, bitmap, whole, nullptr));
        EXPECT_TRUE(SamePixels(cached, plain)) << FirstDifference(cached, plain);
        EXPECT_GT(drawn, 50);
        EXPECT_GT(cache.HeldBytes(), 0u) << "the drawings went through the cache";
    }
}

// A drawing at 1:1 lets the resampled pixels go but keeps the block
// averages, so a fit after it does not read the whole image again.
TEST(ScaledDrawCache, ADrawingAtOneToOneKeepsOnlyTheBlockAverages)
{
    const Bitmap bitmap = Pattern(90, 60, PixelFormat::Rgb24, 3);
    ScaledDrawCache cache;
    Surface surface = Backdrop(100, 80);
    ASSERT_TRUE(Draw(surface, bitmap, {0, 0, 30, 20}, &cache));  // blocks of 3 x 3
    const std::size_t reduced = cache.HeldBytes();
    ASSERT_TRUE(Draw(surface, bitmap, {0, 0, 90, 60}, &cache));  // 1:1
    EXPECT_GT(cache.HeldBytes(), 0u);
    EXPECT_LT(cache.HeldBytes(), reduced);
    cache.Clear();
    EXPECT_EQ(cache.HeldBytes(), 0u);
}

TEST(ScaledDrawCache, AChangedOrAnotherBitmapIsDrawnAfresh)
{
    // Each change keeps the size, so only the content can tell the drawings apart.
    Bitmap bitmap = Pattern(60, 60, PixelFormat::Rgb24, 1);
    ScaledDrawCache cache;
    Surface cached = Backdrop(100, 80);
    Surface plain = Backdrop(100, 80);
    const auto drawBoth = [&](const Bitmap& image, Rect destination, const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(Draw(cached, image, destination, &cache));
        ASSERT_TRUE(Draw(plain, image, destination, nullptr));
        EXPECT_TRUE(SamePixels(cached, plain)) << FirstDifference(cached, plain);
    };
    const Rect enlarged {-5, -7, 90, 90};
    drawBoth(bitmap, enlarged, "first");
    bitmap.Row(30)[40] ^= 0xFF;
    drawBoth(bitmap, enlarged, "one byte written through Row");
    bitmap.Pixels()[5] ^= 0x80;
    drawBoth(bitmap, enlarged, "one byte written through Pixels");
    ASSERT_EQ(bitmap.ApplyRotateFlip(imaging::RotateFlip::Rotate90FlipNone), imaging::Status::Ok);
    drawBoth(bitmap, enlarged, "a quarter turn of a square image");
    ASSERT_EQ(bitmap.ApplyRotateFlip(imaging::RotateFlip::RotateNoneFlipX), imaging::Status::Ok);
    drawBoth(bitmap, {2, 3, 90, 90}, "mirrored, then moved");

    // A copy shares the content until one side writes.
    auto cloned = bitmap.Clone();
    ASSERT_TRUE(cloned.ok());
    Bitmap copy = std::move(cloned).value();
    drawBoth(copy, enlarged, "the clone");
    copy.Row(0)[0] ^= 0xFF;
    drawBoth(copy, enlarged, "the clone after a write");
    drawBoth(bitmap, enlarged, "the original, unchanged by the clone's write");

    // A new bitmap of the same size, reduced through blocks, and a palette change.
    const Bitmap other = Pattern(60, 60, PixelFormat::Rgb24, 2);
    drawBoth(other, {0, 0, 25, 25}, "another bitmap");
    Bitmap indexed = Pattern(60, 60, PixelFormat::Indexed8, 3);
    drawBoth(indexed, {0, 0, 25, 25}, "indexed");
    std::vector<imaging::Argb> palette = indexed.Palette();
    palette[20] = 0xFF102030;
    indexed.SetPalette(palette);
    drawBoth(indexed, {0, 0, 25, 25}, "indexed with one palette entry changed");
    Bitmap moved = std::move(indexed);
    drawBoth(moved, {1, 0, 25, 25}, "the moved bitmap");
}

// Runs `body` on a thread allowed on one processor only, so everything in it
// runs on a single thread.
template <class Body>
void OnOneProcessor(Body body)
{
    std::thread thread([&] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
        int first = 0;
        while (!CPU_ISSET(first, &mask))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        ASSERT_EQ(imaging::UsableProcessorCount(), 1);
        body();
    });
    thread.join();
}

TEST(ScaledDrawCache, RowsSplitOverThreadsGiveTheOneThreadPixels)
{
    if (imaging::UsableProcessorCount() < 2)
        GTEST_SKIP() << "one processor: nothing is split";
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32}) {
        SCOPED_TRACE(imaging::PixelFormatName(format));
        const Bitmap bitmap = Pattern(400, 300, format);
        // Enlarged, reduced by blocks, and the area itself with a partly shown image.
        for (const Rect destination : {Rect {-31, -17, 600, 450}, Rect {3, 2, 150, 110}, Rect {-200, 0, 640, 300}}) {
            Surface split = Backdrop(560, 400);
            Surface single = Backdrop(560, 400);
            ASSERT_TRUE(Draw(split, bitmap, destination, nullptr));
            OnOneProcessor([&] { ASSERT_TRUE(Draw(single, bitmap, destination, nullptr)); });
            EXPECT_TRUE(SamePixels(split, single)) << FirstDifference(split, single);
        }
    }
}

// --- The view: two controls driven alike, one painting through its cache ----

class LockstepViews : public ::testing::Test {
protected:
    LockstepViews() : cached({400, 300}), plain({400, 300})
    {
        ViewTestAccess::View(*plain.control).UseDrawCache(false);
    }

    template <class Step>
    void Both(Step step)
    {
        step(cached);
        step(plain);
    }

    // Paints what is pending in both and compares the client surfaces.
    void ExpectSameFrame(const std::string& step)
    {
        SCOPED_TRACE(step);
        const bool painted = cached.window.Paint();
        ASSERT_EQ(painted, plain.window.Paint());
        frames += painted;
        const Surface& a = cached.window.ClientSurface();
        const Surface& b = plain.window.ClientSurface();
        ASSERT_TRUE(SamePixels(a, b)) << FirstDifference(a, b);
    }

    // Loads the same image file into both.
    void LoadBoth(const std::string& path, const std::string& step)
    {
        Both([&](ViewHost& host) { host.control->LoadImage(path); });
        ExpectSameFrame(step);
    }

    std::string WriteBmp(int width, int height, int seed)
    {
        std::string path = cached.directory.Path() + "/image" + std::to_string(seed) + ".bmp";
        viewtest::WriteBmp(path, width, height, [seed](int x, int y) {
            const std::uint32_t c = PatternArgb(x, y, seed, false);
            return viewtest::Ole((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        });
        return path;
    }

    std::string WritePngWithAlpha(int width, int height, int seed)
    {
        std::string path = cached.directory.Path() + "/alpha" + std::to_string(seed) + ".png";
        Guid png {};
        EXPECT_GE(imaging::FindEncoder("image/png", &png), 0);
        EXPECT_EQ(imaging::SaveToFile(Pattern(width, height, PixelFormat::Argb32, seed), path, png, {}),
                  imaging::Status::Ok);
        return path;
    }

    // Scroll-bar drags, pointer drags, moves past every edge and the wheel.
    void Drags(const std::string& label)
    {
        const int steps[][2] = {{8, 0}, {8, 0}, {-8, 3}, {1, 1}, {0, -5}, {40, 30}, {-3, 0}, {1000, 1000}, {-17, -9}};
        for (const auto& step : steps) {
            Both([&](ViewHost& host) {
                host.control->SetScrollBarPos(host.control->GetHorzScrollBarPos() + step[0],
                                              host.control->GetVertScrollBarPos() + step[1]);
            });
            ExpectSameFrame(label + ": scroll bars by " + std::to_string(step[0]) + "," + std::to_string(step[1]));
        }
        Both([](ViewHost& host) { host.window.LButtonDown({200, 150}); });
        for (const Point point : {Point {190, 146}, Point {170, 150}, Point {171, 160}, Point {230, 120}}) {
            Both([&](ViewHost& host) { host.window.MouseMove(point, kMouseLeft); });
            ExpectSameFrame(label + ": pointer drag to " + std::to_string(point.x) + "," + std::to_string(point.y));
        }
        Both([](ViewHost& host) { host.window.LButtonUp({230, 120}); });
        const int moves[][2] = {{-37, -11}, {50, 40}, {-2000, 5}, {-36, -11}, {380, 290}};
        for (const auto& move : moves) {
            Both([&](ViewHost& host) { host.control->MoveTo(move[0], move[1]); });
            ExpectSameFrame(label + ": moved to " + std::to_string(move[0]) + "," + std::to_string(move[1]));
        }
        Both([](ViewHost& host) { host.control->ShiftX(-13); });
        ExpectSameFrame(label + ": shifted left");
        Both([](ViewHost& host) { host.control->ShiftY(7); });
        ExpectSameFrame(label + ": shifted down");
        Both([](ViewHost& host) { host.window.MouseWheel(-kWheelDelta, 0); });
        ExpectSameFrame(label + ": wheel");
        Both([](ViewHost& host) { host.window.Invalidate({0, 0, 400, 300}, true); });
        ExpectSameFrame(label + ": repaint with erase");
    }

    void Zoom(double factor, const std::string& label)
    {
        Both([&](ViewHost& host) {
            host.control->SetXZoomValue(factor);
            host.control->ZoomByOriginal();
        });
        ExpectSameFrame(label);
    }

    ViewHost cached;
    ViewHost plain;
    int frames = 0;
};

TEST_F(LockstepViews, DragsZoomsAndEditsPaintTheSamePixels)
{
    Both([](ViewHost& host) {
        host.control->SetXBackStyle(12);
        host.control->SetXBorderWidth(3);
        host.control->SetXBorderColor(viewtest::Ole(200, 30, 60));
    });
    LoadBoth(WriteBmp(333, 217, 1), "load");
    Zoom(1.5, "zoomed 1.5");
    ASSERT_GT(ViewTestAccess::View(*cached.control).DrawCache().HeldBytes(), 0u);
    Drags("zoomed 1.5");

    // A selection: the rubber band goes straight onto the window between paints.
    Both([](ViewHost& host) { host.control->SetXSelectionMode(true); });
    Both([](ViewHost& host) { host.window.LButtonDown({40, 30}); });
    for (const Point point : {Point {90, 70}, Point {150, 120}, Point {120, 200}}) {
        Both([&](ViewHost& host) { host.window.MouseMove(point, kMouseLeft); });
        ExpectSameFrame("rubber band to " + std::to_string(point.x));
    }
    Both([](ViewHost& host) { host.window.LButtonUp({120, 200}); });
    Both([](ViewHost& host) { host.control->SetScrollBarPos(5, 9); });
    ExpectSameFrame("moved with a selection shown");
    Both([](ViewHost& host) { host.control->SetXMovementMode(true); });

    // Edits keep the drawn size, so only a changed cache key redraws them.
    Both([](ViewHost& host) { host.control->Invert(); });
    ExpectSameFrame("inverted");
    Both([](ViewHost& host) { host.control->SetScrollBarPos(13, 2); });
    ExpectSameFrame("inverted, moved");
    Both([](ViewHost& host) { host.control->Crop(10, 11, 201, 150); });
    ExpectSameFrame("cropped");
    Zoom(1.5, "cropped, zoomed");
    Both([](ViewHost& host) { host.control->Undo(); });
    ExpectSameFrame("undone");
    Zoom(1.5, "undone, zoomed");
    Drags("undone, zoomed");
    Both([](ViewHost& host) { host.control->Undo(); });
    ExpectSameFrame("undone again");

    // Slightly reduced, and reduced through 2 x 2 and 3 x 3 blocks with the
    // whole image inside the client.
    for (const double factor : {0.7, 0.45, 0.3}) {
        Zoom(factor, "zoomed " + std::to_string(factor));
        Drags("zoomed " + std::to_string(factor));
    }
    // Much enlarged, then fitted, then stretched over the client.
    Zoom(3.25, "zoomed 3.25");
    Drags("zoomed 3.25");
    Both([](ViewHost& host) { host.control->ZoomToFit(); });
    ExpectSameFrame("zoomed to fit");
    Drags("zoomed to fit");
    Both([](ViewHost& host) { host.control->FitToWindow(); });
    ExpectSameFrame("fit to window");
    Both([](ViewHost& host) { host.window.Resize({351, 277}); });
    Both([](ViewHost& host) { host.window.Invalidate({0, 0, 400, 300}, false); });
    ExpectSameFrame("fit to window, resized");

    // Another image of the same size.
    Zoom(1.5, "zoomed before a load");
    LoadBoth(WriteBmp(333, 217, 2), "another image of the same size");
    Zoom(1.5, "another image, zoomed");
    Drags("another image, zoomed");

    // An image with alpha is composited over what the window shows.
    LoadBoth(WritePngWithAlpha(301, 187, 3), "alpha image");
    ASSERT_EQ(cached.control->Image()->Format(), PixelFormat::Argb32);
    for (const double factor : {1.5, 0.45, 2.5}) {
        Zoom(factor, "alpha, zoomed " + std::to_string(factor));
        Drags("alpha, zoomed " + std::to_string(factor));
    }
    Both([](ViewHost& host) { host.control->Invert(); });
    ExpectSameFrame("alpha, inverted");
    Both([](ViewHost& host) { host.control->Rotate180(); });
    ExpectSameFrame("alpha, turned");
    EXPECT_GT(frames, 150);
}

}  // namespace
}  // namespace kestrin
