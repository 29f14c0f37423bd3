// Shared pieces of the encoder tests: a fresh folder per test, bitmaps with a
// pattern in every pixel format, and readers built directly on the reference
// libraries (libpng, libjpeg, giflib, libtiff), which serve as oracles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/encoders.h"

namespace kestrin::imaging::testing {

// A fresh folder under $TMPDIR, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Names of the folder's entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

Guid EncoderFor(std::string_view mimeType);
std::vector<EncoderParameter> Compression(EncoderValue value);

// width x height pixels of `format` where neighbouring pixels differ: indexed
// formats cycle through a palette of distinct colours, direct formats get
// channel values spread over their range, alpha formats include fully
// transparent and fully opaque pixels.
Bitmap PatternBitmap(PixelFormat format, int width, int height);
// A 1-bit image with a black (0) and white (1) palette and a checker pattern.
Bitmap BilevelBitmap(int width, int height);

std::vector<std::uint8_t> FileBytes(const std::string& path);
// The bytes a save writes when this thread may use only one processor.
std::vector<std::uint8_t> SavedOnOneProcessor(const Bitmap& bitmap, const std::string& path, const Guid& encoder);
bool FileExists(const std::string& path);

// Decoded pixels as straight-alpha R, G, B, A bytes, width * height * 4.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// How alpha enters a comparison: straight on both sides; premultiplied on
// both sides (for premultiplied sources, whose straight values round
// differently); or premultiplied by the reader already (libtiff's RGBA
// interface), so only the expected side is multiplied.
enum class AlphaCompare { Straight, Premultiplied, ReaderPremultiplies };

// Pixel-by-pixel comparison with `bitmap.PixelAt`, each channel within
// `tolerance`; colour is ignored where both are fully transparent. Returns an
// empty string when equal, else the first difference.
std::string CompareWithBitmap(const Bitmap& bitmap, const Pixels& pixels, int tolerance,
                              AlphaCompare alpha = AlphaCompare::Straight);
// The mean absolute difference per channel over R, G, B.
double MeanColourError(const Bitmap& bitmap, const Pixels& pixels);

struct PngFile {
    int colourType = -1;
    int bitDepth = 0;
    int paletteEntries = 0;
    int transparencyEntries = 0;
    double pixelsPerMetreX = 0;
    Pixels pixels;  // 16-bit samples reduced with rounding
};
PngFile ReadPng(const std::string& path);

struct JpegFile {
    int components = 0;
    int densityUnit = 0;
    int densityX = 0;
    Pixels pixels;
};
JpegFile ReadJpeg(const std::string& path);

struct GifFile {
    int colourTableSize = 0;
    int transparentIndex = -1;
    Pixels pixels;
};
GifFile ReadGif(const std::string& path);

struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t photometric = 0;
    std::uint16_t extraSample = 0xFFFF;
    float xResolution = 0;
    std::uint32_t strips = 0;
    Pixels pixels;  // premultiplied, as libtiff's RGBA interface gives them
};
// Every directory of the file, read with libtiff; empty when it cannot be opened.
std::vector<TiffPage> ReadTiff(const std::string& path);

// The raw entries of one image file directory, parsed from the file's bytes.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;  // ASCII and BYTE values only
};
std::vector<IfdEntry> ReadIfd(const std::string& path, int directory);

}  // namespace kestrin::imaging::testing
