// Private to the decoders: the entry points of each format's decoder and
// what the decoders share. A new format is one row in
// platform/imaging/codec_list.h and its codec's files here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/codec_list.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging::decoding {

// The bytes of one file. `owner`, when set, holds `bytes`, so a decoder that
// keeps the file for later frames can share it instead of copying.
struct Input {
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<const std::vector<std::uint8_t>> owner;
};

using SniffFunction = bool (*)(std::span<const std::uint8_t> header);
using DecodeFunction = Result<Bitmap> (*)(const Input& input);

struct DecoderRow {
    ImageFormat id;
    SniffFunction sniff;
    DecodeFunction decode;
};

// Each format's pair, one per row of platform/imaging/codec_list.h: whether
// a file's first bytes are of the format, and its decoder.
#define KESTRIN_DECODER_FUNCTIONS(format, ...)                  \
    bool Sniff##format(std::span<const std::uint8_t> header);  \
    Result<Bitmap> Decode##format(const Input& input);
KESTRIN_CODECS(KESTRIN_DECODER_FUNCTIONS)
#undef KESTRIN_DECODER_FUNCTIONS

// The page count of a TIFF whose first directory can be read.
Result<int> CountTiffPages(const Input& input);
// The same two for a TIFF read from the file as it is needed, never held whole.
Result<Bitmap> DecodeTiffInFile(const std::string& path);
Result<int> CountTiffPagesInFile(const std::string& path);
// The pixel sizes MetafilePixelSize reports, by format.
std::optional<std::pair<int, int>> EmfPixelSize(std::span<const std::uint8_t> bytes);
std::optional<std::pair<int, int>> WmfPixelSize(std::span<const std::uint8_t> bytes);
// A copy of a placeable WMF whose window (and bounding box) is the extent of
// what it draws; nullopt when the file holds records the scan does not know.
std::optional<std::vector<std::uint8_t>> FrameWmfOnDrawing(std::span<const std::uint8_t> bytes);

// What a walk over a metafile's records finds before any library reads them
// (metafile_scan.cpp).
struct MetafileScan {
    std::uint64_t records = 0;  // read before the end record or the first damaged one
    // A record that can put something on the page holds what it needs:
    // without one the file draws nothing, wherever it is played.
    bool mayDraw = false;
    // The in-process renderer's work is bounded: few enough records, and
    // bitmaps that hold what they declare, within a pixel budget.
    bool fitsInProcess = false;
};
MetafileScan ScanEmf(std::span<const std::uint8_t> bytes);
MetafileScan ScanWmf(std::span<const std::uint8_t> bytes);
// Whether a metafile the in-process decoder did not draw is worth handing
// to the metafile renderer: false when its records cannot hold a picture.
bool MetafileMayHoldPicture(std::span<const std::uint8_t> bytes, ImageFormat format);

// True when width x height is a size the library will allocate.
inline bool AcceptableSize(std::uint64_t width, std::uint64_t height)
{
    return width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF
        && width * height <= kMaximumPixels;
}

// Dots per inch from pixels per metre; 96 for values no device has.
inline double DpiFromPixelsPerMetre(double ppm)
{
    const double dpi = ppm * 0.0254;
    return (dpi >= 1.0 && dpi <= 100000.0) ? dpi : 96.0;
}

}  // namespace kestrin::imaging::decoding
