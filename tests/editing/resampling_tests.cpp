// The exact pixels of every bicubic path: the Resize direct path, scaled
// copies, scaled overlays and the view's scaled drawing, each on a small
// image with alpha, enlarged one way and reduced the other. The paths
// share one filter but differ in pass order, rounding and alpha handling,
// so a change to the shared code that moves any pixel by one level shows
// here as a different hash.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editing/resample.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/resampler.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;
using imaging::Interpolation;
using imaging::Rect;

// 7 x 5 pixels of pseudo-random channels from `seed`, alpha 0 and 255 among
// them: sharp steps make the cubic overshoot and bring sums near rounding
// edges.
Bitmap Source(PixelFormat format, std::uint32_t seed)
{
    std::vector<Argb> pixels;
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return std::uint8_t(state >> 23);
    };
    for (int i = 0; i < 35; ++i) {
        const std::uint8_t r = next(), g = next(), b = next();
        const std::uint8_t a = i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : next();
        pixels.push_back(MakeArgb(a, r, g, b));
    }
    if (format != PixelFormat::Indexed8)
        return MakeBitmap(format, 7, 5, pixels);
    // Every pixel its own palette entry, transparent ones included.
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < 35; ++i)
        indices.push_back(i);
    return MakeIndexed(format, 7, 5, pixels, indices);
}

// Sums in another order or rounded another way move a pixel only now and
// then, so each size takes an image on which the paths that differ so
// (Resample and opaque scaled copies; scaled copies with alpha and
// overlays) give different pixels: a change of order shows.
std::uint32_t OpaqueSeed(int width)
{
    return width == 11 ? 176 : 357;
}
constexpr std::uint32_t kAlphaSeed = 33501;

std::uint64_t Fnv(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

std::uint64_t HashOf(const Bitmap& bitmap)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * imaging::BitsPerPixel(bitmap.Format()) / 8;
    for (int y = 0; y < bitmap.Height(); ++y)
        hash = Fnv(hash, bitmap.Row(y), rowBytes);
    return hash;
}

std::string SizeName(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string RectName(Rect r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + SizeName(r.width, r.height);
}

// Each case's name and the hash of its output.
std::map<std::string, std::uint64_t> Hashes()
{
    std::map<std::string, std::uint64_t> hashes;
    const std::pair<int, int> sizes[] = {{11, 3}, {3, 9}};
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Rgb32})
        for (const auto& [width, height] : sizes)
            hashes["Resample " + std::string(imaging::PixelFormatName(format)) + " " + SizeName(width, height)] =
                HashOf(editing::Resample(Source(format, OpaqueSeed(width)), width, height).value());
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32, PixelFormat::Indexed8}) {
        for (const auto& [width, height] : sizes) {
            const std::uint32_t seed = format == PixelFormat::Rgb24 ? OpaqueSeed(width) : kAlphaSeed;
            hashes["ScaledCopy " + std::string(imaging::PixelFormatName(format)) + " " + SizeName(width, height)] =
                HashOf(Source(format, seed).ScaledCopy(width, height).value());
        }
    }
    // Source-over onto a transparent target leaves the scaled pixels as they
    // are; the last destination is cut at every edge of the target.
    for (const Rect destination : {Rect {0, 0, 11, 3}, Rect {0, 0, 3, 9}, Rect {-2, -3, 11, 9}}) {
        Bitmap target = destination.left == 0 ? Filled(PixelFormat::Argb32, destination.width, destination.height, 0)
                                              : Filled(PixelFormat::Argb32, 6, 4, 0);
        EXPECT_EQ(imaging::DrawImageScaled(target, Source(PixelFormat::Argb32, kAlphaSeed), destination, nullptr),
                  imaging::Status::Ok);
        hashes["DrawImageScaled " + RectName(destination)] = HashOf(target);
    }
    // Enlarged, reduced, reduced by whole blocks (3 x 2), mirrored, and cut
    // at the canvas edges; over a coloured canvas so alpha shows.
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32, PixelFormat::Indexed8}) {
        for (const Rect destination :
             {Rect {0, 0, 11, 3}, Rect {0, 0, 3, 9}, Rect {1, 1, 2, 2}, Rect {11, 9, -11, -9}, Rect {-4, -2, 20, 13}}) {
            std::vector<std::uint32_t> canvas(12 * 9, 0x00336699);
            EXPECT_TRUE(imaging::Graphics(canvas.data(), 12, 9, 12 * 4)
                            .DrawBitmap(Source(format, kAlphaSeed), destination, Interpolation::HighQualityBicubic));
            for (std::uint32_t& pixel : canvas)
                pixel &= 0x00FFFFFF;  // the top byte is not part of the picture
            hashes["DrawBitmap " + std::string(imaging::PixelFormatName(format)) + " " + RectName(destination)] =
                Fnv(0xCBF29CE484222325ull, reinterpret_cast<const std::uint8_t*>(canvas.data()), canvas.size() * 4);
        }
    }
    return hashes;
}

TEST(Resampling, EveryPathKeepsItsExactPixels)
{
    const std::map<std::string, std::uint64_t> expected = {
        {"Resample Rgb24 11x3", 0x7131E367606E9BABull},
        {"Resample Rgb24 3x9", 0x59961F31C59647D4ull},
        {"Resample Rgb32 11x3", 0x7131E367606E9BABull},
        {"Resample Rgb32 3x9", 0x59961F31C59647D4ull},
        {"ScaledCopy Rgb24 11x3", 0xEEDF1EF7419C64D4ull},
        {"ScaledCopy Rgb24 3x9", 0x6E1C899FC7B5638Dull},
        {"ScaledCopy Argb32 11x3", 0x07EEC732A547D98Cull},
        {"ScaledCopy Argb32 3x9", 0x4DF53B050B2B9FC2ull},
        {"ScaledCopy Indexed8 11x3", 0x07EEC732A547D98Cull},
        {"ScaledCopy Indexed8 3x9", 0x4DF53B050B2B9FC2ull},
        {"DrawImageScaled 0,0 11x3", 0x21F01182F0E41C53ull},
        {"DrawImageScaled 0,0 3x9", 0x9C921B329688E9C1ull},
        {"DrawImageScaled -2,-3 11x9", 0x8F96B54E566E641Aull},
        {"DrawBitmap Rgb24 0,0 11x3", 0xBEF66DF680431A57ull},
        {"DrawBitmap Rgb24 0,0 3x9", 0xC05ED430B23227EAull},
        {"DrawBitmap Rgb24 1,1 2x2", 0x66A3C1B6B7B00759ull},
        {"DrawBitmap Rgb24 11,9 -11x-9", 0x14FF69B596258BA3ull},
        {"DrawBitmap Rgb24 -4,-2 20x13", 0x92FD26CD1499CF10ull},
        {"DrawBitmap Argb32 0,0 11x3", 0xF9AEF2AF7C98A60Full},
        {"DrawBitmap Argb32 0,0 3x9", 0xAB4F18871ED71A4Bull},
        {"DrawBitmap Argb32 1,1 2x2", 0x2CDF7505FDE9B636ull},
        {"DrawBitmap Argb32 11,9 -11x-9", 0xB89CF4C2273E16BFull},
        {"DrawBitmap Argb32 -4,-2 20x13", 0x8A235C547D4A2E2Aull},
        {"DrawBitmap Indexed8 0,0 11x3", 0xF9AEF2AF7C98A60Full},
        {"DrawBitmap Indexed8 0,0 3x9", 0xAB4F18871ED71A4Bull},
        {"DrawBitmap Indexed8 1,1 2x2", 0x2CDF7505FDE9B636ull},
        {"DrawBitmap Indexed8 11,9 -11x-9", 0xB89CF4C2273E16BFull},
        {"DrawBitmap Indexed8 -4,-2 20x13", 0x8A235C547D4A2E2Aull},
    };
    const std::map<std::string, std::uint64_t> actual = Hashes();
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, hash] : actual) {
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(name), 1u);
        char text[24];
        std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, expected.at(name)) << text;
    }
}

// The resampler refuses what it cannot do rather than reading or writing
// past the rows it is given; a sink sees the same rows as a bitmap target.
TEST(Resampler, RefusesWhatDoesNotFitAndSinksSeeTheSameRows)
{
    using namespace imaging;
    const Bitmap source = Source(PixelFormat::Argb32, kAlphaSeed);
    const FilterTaps across = ComputeFilterTaps(7, 11);
    const FilterTaps down = ComputeFilterTaps(5, 3);
    const FilterTaps wider = ComputeFilterTaps(8, 11);
    const FilterTaps taller = ComputeFilterTaps(6, 3);
    const FilterTaps fourRows = ComputeFilterTaps(5, 4);
    Bitmap straight = Bitmap::Create(11, 3, PixelFormat::Argb32).value();
    Bitmap colour = Bitmap::Create(11, 3, PixelFormat::Rgb24).value();
    ResampleOptions perTapAcross;
    perTapAcross.alpha = ResampleAlpha::PerTap;
    ResampleOptions colourOnlyStraight;
    colourOnlyStraight.alpha = ResampleAlpha::None;
    const ResampleOptions defaults;
    struct Row {
        const char* name;
        const FilterTaps& across;
        const FilterTaps& down;
        ResampleOptions options;
        Bitmap& target;
    } rows[] = {
        {"taps of a wider source", wider, down, defaults, straight},
        {"taps of a taller source", across, taller, defaults, straight},
        {"alpha per tap across first", across, down, perTapAcross, straight},
        {"straight output without alpha", across, down, colourOnlyStraight, straight},
        {"a target of another format", across, down, defaults, colour},
        {"a target of another size", across, fourRows, defaults, straight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            Resample(ResampleSource::Of(source), row.across, row.down, row.options, ResampleTarget::Into(row.target)),
            Status::InvalidParameter);
    }
    ASSERT_EQ(Resample(ResampleSource::Of(source), across, down, defaults, ResampleTarget::Into(straight)), Status::Ok);
    int seen = 0;
    ASSERT_EQ(Resample(ResampleSource::Of(source), across, down, defaults,
                       ResampleTarget::To([&](int y, const std::uint8_t* pixels) {
                           EXPECT_EQ(y, seen++);
                           EXPECT_EQ(std::memcmp(pixels, straight.Row(y), 11 * 4), 0);
                       })),
              Status::Ok);
    EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace kestrin
