// Decoding image files into Bitmaps. The format is detected from the content,
// never from the file name. Every decoder keeps the pixel format the file
// holds where the Bitmap has it (a bilevel page stays Indexed1, a palette file
// stays indexed, 16-bit grey stays Gray16), bounds every allocation by what
// the file's dimensions need, refuses images above kMaximumPixels, and turns
// damaged input into a status, never a crash or a hang.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/imaging/codec_list.h"
#include "platform/imaging/bitmap.h"

namespace kestrin::imaging {

// The formats of platform/imaging/codec_list.h.
#define KESTRIN_FORMAT_VALUE(format, ...) format,
enum class ImageFormat : std::uint8_t { KESTRIN_CODECS(KESTRIN_FORMAT_VALUE) };
#undef KESTRIN_FORMAT_VALUE

std::string_view ImageFormatName(ImageFormat format);

// The format whose signature starts these bytes (the first 64 bytes or more).
std::optional<ImageFormat> SniffImageFormat(std::span<const std::uint8_t> header);

// Decodes a file; a multi-page file (TIFF) gives its first page as the active
// frame and keeps a frame source, so Bitmap::FrameCount and
// Bitmap::SelectActiveFrame reach the other pages.
Result<Bitmap> DecodeFile(const std::string& path);
// The same from bytes in memory (the bytes are copied where frames need them).
Result<Bitmap> DecodeMemory(std::span<const std::uint8_t> bytes);

// Draws a metafile that the in-process decoder cannot: the file's bytes, its
// format (Emf or Wmf) and the pixel size to draw it at (0 x 0 when the file
// names none: the renderer's own choice). The result is Rgb24, drawn over
// white. Installed once for the process (the office installs one); without
// one, such a metafile takes the decode-failure path.
using MetafileRenderer = Result<Bitmap> (*)(std::span<const std::uint8_t> bytes, ImageFormat format, int width,
                                            int height);
void SetMetafileRenderer(MetafileRenderer renderer);

// The pixel size a metafile is drawn at: an EMF's bounds rectangle
// (inclusive), a placeable WMF's bounding box at 72 dpi (one pixel a point,
// as common image tools give it); 0 x 0 for a WMF without a placeable header.
// nullopt for bytes that are no metafile of a usable size.
std::optional<std::pair<int, int>> MetafilePixelSize(std::span<const std::uint8_t> bytes);

// The number of frames along the page dimension: a TIFF's page count, read
// from its directory chain without decoding a page; 1 for any other file the
// decoders read.
Result<int> CountFrames(const std::string& path);
// DecodeFile and CountFrames with the same results, for a TIFF without the
// file in memory: its pages are read from the file as they are decoded (the
// frame source keeps the file open; each decode of a page, on any thread,
// reads through its own handle, which maps the file while it decodes). The
// file must not be shortened while its pages are decoded: the thumbnail code
// uses this on its own private copy. Other formats are read as DecodeFile
// reads them.
Result<Bitmap> DecodeFileInPlace(const std::string& path);
Result<int> CountFramesInPlace(const std::string& path);

// The Compression tag (259) of the first directory of a TIFF file; 0 when the
// file is not a TIFF libtiff opens or has no such tag.
std::uint16_t ReadTiffCompressionTag(const std::string& path);

}  // namespace kestrin::imaging
