// What decoding a file may cost, shared by every decoder and the TIFF-to-PDF
// converter (header only: the converter does not link the imaging library).
//
// Three rules bound the memory a file can make the reader take:
// - one limit for any single allocation, given to libtiff
//   (TIFFOpenOptionsSetMaxSingleMemAlloc) and checked by our own code before
//   it allocates a strip or tile;
// - the ratio rule: an image larger than its file could hold, for its
//   compression, is refused before anything is allocated for its pixels,
//   counting every sample of every pixel;
// - a TIFF page's samples, depth and tiles must be ones its photometric
//   interpretation can use (TiffLayoutFitsFile), so a few hundred bytes
//   cannot declare a pixel of megabytes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestrin::imaging {

// The largest single allocation a TIFF reader makes for one strip or tile:
// a strip of the largest page (256 megapixels) at one byte a pixel. libtiff
// is held to it (its RGBA interface decodes a whole strip or tile at once);
// the decoders read a larger strip of their own a row at a time, and refuse
// a tile beyond it.
inline constexpr std::uint64_t kMaximumSingleAllocation = std::uint64_t{1} << 28;
// The largest whole-page buffer: the RGBA raster of the largest page (256
// megapixels at four bytes), which the TIFF-to-PDF converter holds whole,
// and libjpeg's working memory (the coefficients of a progressive page).
inline constexpr std::uint64_t kMaximumPageBuffer = std::uint64_t{1} << 30;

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
// counted in 8-bit samples (a 1-bit pixel counts as an eighth, a 16-bit RGB
// pixel as six).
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
    // A TIFF pixel has at most 65535 samples of 64 bits: 22 bits of depth.
    if (bitsPerPixel > (std::uint64_t{1} << 22))
        return false;
    bitsPerPixel = std::max<std::uint64_t>(bitsPerPixel, 1);
    const std::uint64_t rowBytes = (width * bitsPerPixel + 7) / 8;
    // 32 bits of width times 22 of depth cannot overflow 64 bits; the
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
        // In 8-bit samples: a 1-bit image may have eight times as many
        // pixels, a 16-bit RGB one a sixth.
        const std::uint64_t most = (fileBytes + 1) * kGeneralPixelsPerByte - 1;
        return rowBytes <= most && height <= most / rowBytes;
    }
    }
    return false;
}

// A TIFF page as its directory declares it (libtiff's tag values).
struct TiffLayout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bitsPerSample = 1;
    std::uint32_t samplesPerPixel = 1;
    std::uint32_t photometric = 1;
    bool separatePlanes = false;
    bool tiled = false;
    std::uint64_t tileWidth = 0;  // tiled pages only
    std::uint64_t tileLength = 0;
};

// Samples a pixel may carry besides its colour: alpha and the extra
// channels image editors keep (masks, spot colours). More than this is not
// a picture any reader here shows.
inline constexpr std::uint32_t kMaximumExtraSamples = 64;

// The colour samples a photometric interpretation uses at most, and the
// deepest sample it is written with.
struct PhotometricUse {
    std::uint32_t colourSamples;
    std::uint32_t maximumBits;
};

inline PhotometricUse UseOfPhotometric(std::uint32_t photometric)
{
    switch (photometric) {
    case 0:  // min-is-white
    case 1:  // min-is-black: integers up to 32 bits, floating point up to 64
        return {1, 64};
    case 2: return {3, 64};   // RGB
    case 3: return {1, 16};   // palette: the colormap has 2^bits entries
    case 4: return {1, 1};    // transparency mask
    case 5: return {8, 32};   // separated: CMYK, or up to eight inks
    case 6: return {3, 16};   // YCbCr
    case 8:                   // CIE L*a*b*, ICC and ITU L*a*b*: L alone or all three
    case 9:
    case 10: return {3, 32};
    case 32844: return {1, 32};  // LogL
    case 32845: return {3, 32};  // LogLuv
    default: return {4, 64};     // colour filter arrays, linear raw, others
    }
}

// True when a page laid out this way could come from fileBytes bytes packed
// as its compression says, and its samples and depth are ones its
// photometric interpretation uses: checked before libtiff reads a strip, so
// a damaged or hostile directory cannot make it allocate what it declares.
// Tiles count with the padding past the page's edges that they decode.
inline bool TiffLayoutFitsFile(const TiffLayout& page, std::uint64_t fileBytes, Packing packing)
{
    const PhotometricUse use = UseOfPhotometric(page.photometric);
    if (page.bitsPerSample == 0 || page.bitsPerSample > use.maximumBits || page.samplesPerPixel == 0
        || page.samplesPerPixel > use.colourSamples + kMaximumExtraSamples)
        return false;
    const std::uint64_t bitsPerPixel = std::uint64_t(page.bitsPerSample) * page.samplesPerPixel;
    if (!PlausibleForFile(page.width, page.height, bitsPerPixel, fileBytes, packing))
        return false;
    if (!page.tiled)
        return true;
    if (page.tileWidth == 0 || page.tileLength == 0 || page.tileWidth > 0xFFFFFFFFu || page.tileLength > 0xFFFFFFFFu)
        return false;
    // One tile is decoded whole: within the single-allocation limit.
    const std::uint64_t tileBits = std::uint64_t(page.bitsPerSample) * (page.separatePlanes ? 1 : page.samplesPerPixel);
    const std::uint64_t tileRowBytes = (page.tileWidth * tileBits + 7) / 8;
    if (tileRowBytes > kMaximumSingleAllocation || page.tileLength > kMaximumSingleAllocation / tileRowBytes)
        return false;
    const std::uint64_t across = (page.width + page.tileWidth - 1) / page.tileWidth;
    const std::uint64_t down = (page.height + page.tileLength - 1) / page.tileLength;
    if (across > 0xFFFFFFFFu / page.tileWidth || down > 0xFFFFFFFFu / page.tileLength)
        return false;
    return PlausibleForFile(across * page.tileWidth, down * page.tileLength, bitsPerPixel, fileBytes, packing);
}

}  // namespace kestrin::imaging
