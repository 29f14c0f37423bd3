// The view's scaled drawing at many scales. The fixed-point resampler is
// checked against a plain per-pixel sum of the same taps (so its paired and
// vectorised loops, their row ends and their narrow-source fallbacks all
// give the bytes the definition gives), and whole drawings, block averages
// included, keep the exact pixels they had when each pixel was summed one
// tap and one channel at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/imaging/filter_taps.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/resampler.h"

namespace kestrin::imaging {
namespace {

std::uint32_t Next(std::uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// Premultiplied words (colour at most alpha) with sharp steps, so the cubic
// overshoots, or opaque ones.
std::vector<std::uint32_t> Words(int width, int height, bool opaque, std::uint32_t seed)
{
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height);
    std::uint32_t state = seed;
    for (std::uint32_t& word : words) {
        const std::uint32_t bits = Next(state);
        const std::uint32_t a = opaque ? 255 : (bits % 3 == 0 ? 0 : bits % 3 == 1 ? 255 : bits & 0xFF);
        const auto channel = [&] { return a == 0 ? 0 : Next(state) % (a + 1); };
        const std::uint32_t b = channel(), g = channel(), r = channel();
        word = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return words;
}

std::uint8_t Rounded(std::int64_t sum)
{
    const std::int64_t value = (sum + (1 << (FixedFilterTaps::kWeightBits - 1))) >> FixedFilterTaps::kWeightBits;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// The definition: each source row filtered across and rounded to bytes,
// then each target byte the rounded weighted sum of those down.
std::vector<std::uint8_t> Reference(const std::vector<std::uint32_t>& words, int width, int height,
                                    const FixedFilterTaps& across, const FixedFilterTaps& down, bool opaque)
{
    const auto byte = [&](int x, int y, int c) {
        return static_cast<std::int64_t>((words[static_cast<std::size_t>(y) * width + x] >> (8 * c)) & 0xFF);
    };
    const auto targetWidth = across.first.size();
    const auto targetHeight = down.first.size();
    std::vector<std::uint8_t> across8(static_cast<std::size_t>(height) * targetWidth * 4);
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < targetWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                std::int64_t sum = 0;
                for (int t = 0; t < across.taps && across.first[x] + t < width; ++t)
                    sum += std::int64_t {across.weights[x * across.taps + t]} * byte(across.first[x] + t, y, c);
                across8[(static_cast<std::size_t>(y) * targetWidth + x) * 4 + c] = Rounded(sum);
            }
    std::vector<std::uint8_t> out(targetHeight * targetWidth * 4);
    for (std::size_t y = 0; y < targetHeight; ++y)
        for (std::size_t x = 0; x < targetWidth; ++x) {
            std::uint8_t* pixel = &out[(y * targetWidth + x) * 4];
            for (int c = 0; c < 4; ++c) {
                std::int64_t sum = 0;
                for (int t = 0; t < down.taps && down.first[y] + t < height; ++t)
                    sum += std::int64_t {down.weights[y * down.taps + t]}
                         * across8[((static_cast<std::size_t>(down.first[y]) + t) * targetWidth + x) * 4 + c];
                pixel[c] = Rounded(sum);
            }
            if (opaque)
                pixel[3] = 255;
            for (int c = 0; c < 3; ++c)
                pixel[c] = std::min(pixel[c], pixel[3]);
        }
    return out;
}

TEST(FixedResampling, EveryScaleGivesThePlainSumsOfItsTaps)
{
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight;
        int targetWidth, targetHeight;  // device pixels drawn
        double scaleX, scaleY;          // source pixels per device pixel
        int reduceX, reduceY;           // the block size the source was reduced by
        double origin;                  // the destination's corner, device pixels
    };
    const Case cases[] = {
        {"enlarged 1.25", 61, 37, 53, 29, 0.8, 0.8, 1, 1, 0},
        {"enlarged 3, offset", 23, 17, 61, 45, 1.0 / 3, 1.0 / 3, 1, 1, -7},
        {"reduced 0.8 (five taps)", 61, 37, 45, 27, 1.25, 1.25, 1, 1, 0},
        {"reduced 0.45 after 2 x 2 blocks", 31, 19, 27, 17, 2.2222, 2.2222, 2, 2, 0},
        {"fitted 0.27 after 3 x 3 blocks", 23, 15, 19, 13, 3.7, 3.7, 3, 3, 0},
        {"reduced 0.6, eight taps", 61, 37, 33, 21, 1.9, 1.9, 1, 1, 0},
        {"mirrored", 61, 37, 45, 27, -1.25, -1.25, 1, 1, 45},
        {"unequal axes", 61, 37, 77, 13, 0.75, 2.5, 1, 2, 0},
        {"narrower than the kernel", 3, 2, 17, 9, 3.0 / 17, 2.0 / 9, 1, 1, 0},
        {"one source pixel", 1, 1, 6, 5, 1.0 / 6, 1.0 / 5, 1, 1, 0},
        {"row ends off the sixteen-byte step", 61, 37, 3, 2, 20.0, 18.0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (opaque ? ", opaque" : ", with alpha"));
            const std::vector<std::uint32_t> words =
                Words(c.sourceWidth, c.sourceHeight, opaque, static_cast<std::uint32_t>(c.targetWidth * 977 + c.sourceWidth));
            const FixedFilterTaps across =
                ComputeFixedFilterTaps(c.targetWidth, 0, c.origin, c.scaleX, 0, c.reduceX, c.sourceWidth);
            const FixedFilterTaps down =
                ComputeFixedFilterTaps(c.targetHeight, 0, c.origin, c.scaleY, 0, c.reduceY, c.sourceHeight);
            std::vector<std::uint8_t> out(static_cast<std::size_t>(c.targetWidth) * c.targetHeight * 4);
            ASSERT_EQ(ResampleFixed(ResampleSource::Words(words.data(), static_cast<std::size_t>(c.sourceWidth),
                                                          c.sourceWidth, c.sourceHeight),
                                    across, down, opaque, ResampleTarget::Into(out.data(), std::ptrdiff_t {c.targetWidth} * 4)),
                      Status::Ok);
            const std::vector<std::uint8_t> expected = Reference(words, c.sourceWidth, c.sourceHeight, across, down, opaque);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < out.size(); ++i)
                differing += out[i] != expected[i];
            EXPECT_EQ(differing, 0u) << "of " << out.size() << " bytes";
        }
    }
}

// A photograph-like picture: gradients, a fine pattern and hard edges.
Bitmap Picture(PixelFormat format, int width, int height)
{
    Bitmap bitmap = Bitmap::Create(width, height, format).value();
    std::uint32_t state = 2024;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        const int bytes = format == PixelFormat::Rgb24 ? 3 : 4;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * bytes;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 230 : y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
            if (bytes == 4)
                p[3] = static_cast<std::uint8_t>(x < width / 3 ? 255 : x < 2 * width / 3 ? Next(state) & 0xFF : 0);
        }
    }
    return bitmap;
}

std::uint64_t Fnv(const std::vector<std::uint32_t>& words)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint32_t word : words)
        for (int i = 0; i < 3; ++i)  // the top byte is not part of the picture
            hash = (hash ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return hash;
}

TEST(ScaledDrawing, EveryScaleKeepsItsExactPixels)
{
    struct Case {
        Rect destination;
        std::uint64_t rgb24;
        std::uint64_t argb32;
    };
    // 257 x 131 pictures onto a 160 x 96 canvas: enlarged, at the view's
    // zoom steps, fitted (blocks of 3), reduced by blocks of 2 to 5 and by
    // unequal blocks, cut at the canvas edges.
    const Case cases[] = {
        {{-30, -20, 321, 163}, 0x1ED81970F3A37507ull, 0xDD9E1897DB3C2698ull},
        {{-100, -50, 771, 393}, 0x66C4CFE2BB0DF35Aull, 0x751D2E25C83798EDull},
        {{3, 2, 205, 104}, 0xE48FF528F015BC9Cull, 0xE0CDA5B33CDDB2FCull},
        {{0, 0, 115, 58}, 0x52CDE93D1556935Eull, 0x7EF6F310549D6E1Dull},
        {{10, 20, 69, 35}, 0x62F63403959AA0AEull, 0x9CB99D00475007B5ull},
        {{5, 5, 51, 26}, 0x9657C72682E70E7Aull, 0x2FDEECE993A063DDull},
        {{0, 0, 160, 26}, 0xCD07C6F30D22CD22ull, 0xBDA42B10807F1689ull},
        {{-1, -1, 128, 65}, 0x78C1FFC18A93EEB6ull, 0xAFB704091A39883Cull},
    };
    for (const Case& c : cases) {
        for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32}) {
            const Rect& d = c.destination;
            SCOPED_TRACE(std::to_string(d.left) + "," + std::to_string(d.top) + " " + std::to_string(d.width) + "x"
                         + std::to_string(d.height) + (format == PixelFormat::Rgb24 ? " Rgb24" : " Argb32"));
            std::vector<std::uint32_t> canvas(160 * 96, 0x00336699);
            ASSERT_TRUE(Graphics(canvas.data(), 160, 96, 160 * 4)
                            .DrawBitmap(Picture(format, 257, 131), d, Interpolation::HighQualityBicubic));
            const std::uint64_t hash = Fnv(canvas);
            char text[24];
            std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
            EXPECT_EQ(hash, format == PixelFormat::Rgb24 ? c.rgb24 : c.argb32) << text;
        }
    }
}

}  // namespace
}  // namespace kestrin::imaging
