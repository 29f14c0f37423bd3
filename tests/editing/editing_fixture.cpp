/*
 * Writes test bitmaps byte by byte in the memory layout of the requested pixel format and reads
 * them back through Bitmap::PixelAt, so a test compares its own encoding with the library's
 * decoding. MakeBitmap encodes colours directly, MakeIndexed stores a palette and packs indices,
 * and Filled passes a repeated colour to MakeBitmap. PixelsOf returns pixels in the row-by-row
 * order MakeBitmap takes, which lets whole images be compared as vectors.
 */
#include "tests/editing/editing_fixture.h"

#include <cstdio>

namespace kestrin::editing_test {

namespace {

// Low byte first, so 0x8001 is stored as 01 80.
void Store16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

}  // namespace

Bitmap MakeBitmap(PixelFormat format, int width, int height, const std::vector<Argb>& pixels)
{
    auto created = Bitmap::Create(width, height, format);
    EXPECT_TRUE(created.ok());
    Bitmap bitmap = std::move(*created);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            // A list shorter than width * height makes at() throw; surplus entries are ignored.
            const Argb c = pixels.at(static_cast<std::size_t>(y) * std::size_t(width) + std::size_t(x));
            const std::uint8_t a = imaging::AlphaOf(c), r = imaging::RedOf(c), g = imaging::GreenOf(c),
                               b = imaging::BlueOf(c);
            switch (format) {
            case PixelFormat::Rgb24:
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
                break;
            case PixelFormat::Rgb32:
            case PixelFormat::Argb32:
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = format == PixelFormat::Rgb32 ? 255 : a;
                break;
            case PixelFormat::Pargb32:
                // Adding 127 before the division rounds to nearest: 201 at alpha 100 gives 20227 /
                // 255 = 79, where plain truncation would give 78.
                row[4 * x] = std::uint8_t((b * a + 127) / 255);
                row[4 * x + 1] = std::uint8_t((g * a + 127) / 255);
                row[4 * x + 2] = std::uint8_t((r * a + 127) / 255);
                row[4 * x + 3] = a;
                break;
            // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, so 255 reaches 65535.
            // Green and blue are ignored; pass greys.
            case PixelFormat::Gray16: Store16(row + 2 * x, r * 257u); break;
            case PixelFormat::Argb1555:
                // Alpha becomes one bit, set from 128 up, and each colour loses its low three
                // bits: opaque white is 0xFFFF.
                Store16(row + 2 * x, (a >= 128 ? 0x8000u : 0u) | ((r >> 3u) << 10) | ((g >> 3u) << 5) | (b >> 3u));
                break;
            default: ADD_FAILURE() << "MakeBitmap does not build this format"; break;
            }
        }
    }
    return bitmap;
}

Bitmap MakeIndexed(PixelFormat format, int width, int height, const std::vector<Argb>& palette,
                   const std::vector<unsigned>& indices)
{
    auto created = Bitmap::Create(width, height, format);
    EXPECT_TRUE(created.ok());
    Bitmap bitmap = std::move(*created);
    bitmap.SetPalette(palette);
    const int bits = imaging::BitsPerPixel(format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned v = indices.at(static_cast<std::size_t>(y) * std::size_t(width) + std::size_t(x));
            if (bits == 8) {
                row[x] = std::uint8_t(v);
            } else if (bits == 4) {
                // The left pixel of a pair takes the high half: indices 1 and 2 give 0x12. ORing
                // relies on new rows being zero and on indices below 16.
                row[x / 2] = std::uint8_t(row[x / 2] | (x % 2 ? v : v << 4));
            } else if (v) {
                // The leftmost pixel is the top bit, so x = 9 sets 0x40 in byte 1. Any nonzero
                // index counts as 1.
                row[x / 8] = std::uint8_t(row[x / 8] | (0x80u >> (x % 8)));
            }
        }
    }
    return bitmap;
}

Bitmap Filled(PixelFormat format, int width, int height, Argb colour)
{
    return MakeBitmap(format, width, height, std::vector<Argb>(static_cast<std::size_t>(width * height), colour));
}

std::vector<Argb> PixelsOf(const Bitmap& bitmap)
{
    std::vector<Argb> pixels;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(bitmap.PixelAt(x, y));
    return pixels;
}

std::string Describe(Argb pixel)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%u, %u, %u, %u)", imaging::RedOf(pixel), imaging::GreenOf(pixel),
                  imaging::BlueOf(pixel), imaging::AlphaOf(pixel));
    return text;
}

}  // namespace kestrin::editing_test
