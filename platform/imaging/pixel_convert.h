// Private to the imaging library: reading and writing single pixels of every
// PixelFormat, and row conversions to straight 32-bit ARGB. The bitmap
// operations and the decoders share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/bitmap.h"

namespace kestrin::imaging::detail {

// Index of pixel x in a packed row of 1, 4 or 8 bits per pixel.
inline unsigned ReadIndex(const std::uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

inline void WriteIndex(std::uint8_t* row, int x, int bits, unsigned value)
{
    switch (bits) {
    case 1: {
        const std::uint8_t mask = std::uint8_t(0x80u >> (x & 7));
        if (value & 1u)
            row[x >> 3] = std::uint8_t(row[x >> 3] | mask);
        else
            row[x >> 3] = std::uint8_t(row[x >> 3] & ~mask);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0u) | (value & 0x0Fu));
        else
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0Fu) | ((value & 0x0Fu) << 4));
        break;
    default: row[x] = std::uint8_t(value); break;
    }
}

inline std::uint16_t Load16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline void Store16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// 16-bit channel to 8 bits, rounded.
inline std::uint8_t Narrow16(unsigned v) { return std::uint8_t((v * 255u + 32767u) / 65535u); }
inline std::uint8_t Expand5(unsigned v) { return std::uint8_t((v << 3) | (v >> 2)); }
inline std::uint8_t Expand6(unsigned v) { return std::uint8_t((v << 2) | (v >> 4)); }

// Straight colour from a premultiplied one.
inline std::uint8_t Unpremultiply(unsigned c, unsigned a)
{
    if (a == 0)
        return 0;
    const unsigned v = (c * 255u + a / 2) / a;
    return std::uint8_t(v > 255 ? 255 : v);
}

// Converts `count` pixels of one row, starting at pixel x, to straight ARGB.
// Indices beyond the palette read as opaque black.
void ReadArgbRow(const Bitmap& bitmap, int y, int x, int count, Argb* out);

// Converts `count` straight ARGB pixels into pixel format `format` at pixel x
// of `row`. Indexed formats are not handled here (they need a palette search).
void WriteArgbRow(PixelFormat format, std::uint8_t* row, int x, int count, const Argb* in);

}  // namespace kestrin::imaging::detail
