// What decoding a file may cost, shared by every decoder and the TIFF-to-PDF
// converter (header only: the converter does not link the imaging library).
//
// Two rules bound the memory a file can make the reader take:
// - one limit for any single allocation, given to the libraries that
//   allocate on their own (libtiff's TIFFOpenOptionsSetMaxSingleMemAlloc,
//   libpng's chunk limit, libjpeg's memory manager) and checked by our own
//   code before it allocates a page;
// - the ratio rule: an image larger than its file could hold, for its
//   compression, is refused before anything is allocated for its pixels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestrin::imaging {

// The largest single allocation any reader makes: 256 megapixels at four
// bytes (the RGBA raster of the largest page).
inline constexpr std::uint64_t kMaximumSingleAllocation = std::uint64_t{1} << 30;

// How the pixel data is packed, for the ratio rule.
enum class Packing : std::uint8_t {
    Stored,    // uncompressed: every byte of every row is in the file
    PackBits,  // byte runs: at most 128 bytes from 2
    Fax,       // CCITT: a white row can cost one bit
    Deflate,   // at most about 1032 bytes from one
    Lzw,       // a 12-bit code stands for at most 4096 bytes
    General,   // JPEG, RLE, unknown schemes
};

// Pixels a byte of compressed data may stand for with the other schemes,
// counted in 8-bit pixels (a 1-bit pixel counts as an eighth).
inline constexpr std::uint64_t kGeneralPixelsPerByte = 1000;
// CCITT pages: a blank row can be coded in one bit, so the rows are bounded
// by the bits of the file; a blank 1200-dpi A4 page is about 80,000 pixels
// per byte, well below this.
inline constexpr std::uint64_t kFaxPixelsPerByte = std::uint64_t{1} << 18;
// A blank row costs one bit whatever its width, so the width is bounded on
// its own: an A0 drawing at 1200 dpi is under 40,000 pixels wide.
inline constexpr std::uint64_t kMaximumFaxWidth = 65536;

// True when a width x height image of bitsPerPixel could come from
// fileBytes bytes packed this way. Sizes that overflow are implausible.
inline bool PlausibleForFile(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel,
                             std::uint64_t fileBytes, Packing packing)
{
    if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu)
        return false;
    const std::uint64_t pixels = width * height;
    bitsPerPixel = std::clamp<std::uint64_t>(bitsPerPixel, 1, 1024);
    const std::uint64_t rowBytes = (width * bitsPerPixel + 7) / 8;
    // 32 bits of width times 10 of depth cannot overflow 64 bits; the
    // products below are compared after dividing instead of multiplying.
    switch (packing) {
    case Packing::Stored:
        return rowBytes <= fileBytes && height <= fileBytes / rowBytes;
    case Packing::PackBits: {
        const std::uint64_t most = fileBytes * 64 + 128;
        return rowBytes <= most && height <= most / rowBytes;
    }
    case Packing::Fax: {
        const std::uint64_t bits = fileBytes * 8 + 64;
        return width <= kMaximumFaxWidth && height <= bits && pixels / kFaxPixelsPerByte <= fileBytes;
    }
    case Packing::Deflate:
        // Decoded bytes, with a row's worth of slack for filter bytes.
        return rowBytes <= fileBytes * 1032 + 4096 && height <= (fileBytes * 1032 + 4096) / rowBytes + 1;
    case Packing::Lzw:
        return rowBytes <= fileBytes * 2731 + 4096 && height <= (fileBytes * 2731 + 4096) / rowBytes + 1;
    case Packing::General: {
        // In 8-bit pixels: a 1-bit image may have eight times as many.
        const std::uint64_t eightBitPixels = bitsPerPixel >= 8 ? pixels : (pixels * bitsPerPixel + 7) / 8;
        return eightBitPixels / kGeneralPixelsPerByte <= fileBytes;
    }
    }
    return false;
}

}  // namespace kestrin::imaging
