// Private helpers of the image-file members: the TIFF compression table, the
// descriptive tag numbers, the bilevel reduction and file helpers. Plain
// functions, so tests call them directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/encoders.h"

namespace kestrin::imagefiles {

// One row of the TIFF compression table: a TiffCompression value (the
// XTiffCompression property), its name in the interface ("CompressionLZW")
// and on the command line ("lzw"), the value handed to the TIFF encoder as
// kEncoderCompression, the Compression tag (259) that encoder writes, the
// tag a file must carry to be reported under this name, and whether the
// image is reduced to black and white first.
struct TiffCompressionRow {
    std::int32_t tiffCompression;
    std::string_view name;
    std::string_view shortName;
    imaging::EncoderValue encoderValue;
    std::uint16_t compressionTag;
    std::uint16_t namedTag;
    bool bilevel;
};

// Run-length pages are written with the CCITT modified-Huffman tag (2), but a
// file is named "CompressionRle" by the PackBits tag (32773).
inline constexpr std::array<TiffCompressionRow, 5> kTiffCompressions {{
    {0, "CompressionLZW", "lzw", imaging::EncoderValue::CompressionLZW, 5, 5, false},
    {1, "CompressionCCITT3", "ccitt3", imaging::EncoderValue::CompressionCCITT3, 3, 3, true},
    {2, "CompressionCCITT4", "ccitt4", imaging::EncoderValue::CompressionCCITT4, 4, 4, true},
    {3, "CompressionRle", "rle", imaging::EncoderValue::CompressionRle, 2, 32773, true},
    {4, "CompressionNone", "none", imaging::EncoderValue::CompressionNone, 1, 1, false},
}};

// The row of a TiffCompression value; every value outside 0..4 maps as LZW.
TiffCompressionRow CompressionRowFor(std::int32_t tiffCompression);

// The nine descriptive ASCII tags that the writers re-apply, in the order
// they apply them: Artist, Copyright, DateTime, Description, EquipMake,
// EquipModel, DocumentName, HostComputer, SoftwareUsed.
inline constexpr std::uint32_t kTagArtist = 315;
inline constexpr std::uint32_t kTagCopyright = 33432;
inline constexpr std::uint32_t kTagDateTime = 306;
inline constexpr std::uint32_t kTagDescription = 270;
inline constexpr std::uint32_t kTagEquipMake = 271;
inline constexpr std::uint32_t kTagEquipModel = 272;
inline constexpr std::uint32_t kTagDocumentName = 269;
inline constexpr std::uint32_t kTagHostComputer = 316;
inline constexpr std::uint32_t kTagSoftwareUsed = 305;
// The image-title property item: set on the working image only, never written
// to a page or read from a file.
inline constexpr std::uint32_t kTagTitle = 800;

inline constexpr std::array<std::uint32_t, 9> kPageTagOrder {
    kTagArtist, kTagCopyright, kTagDateTime, kTagDescription, kTagEquipMake,
    kTagEquipModel, kTagDocumentName, kTagHostComputer, kTagSoftwareUsed,
};

// "0001.bmp" for page 1, "0042.bmp", "1234.bmp": the page number with leading
// zeros to four digits, ".bmp" after it. Numbers up to 9 (0 and negative ones
// too) get "000" in front.
std::string ThumbnailFileName(std::int32_t page);

// The thumbnail of each of the first `count` pages of `image` (the first page
// active, the others reached through its frame source), exactly width x height,
// written as TIFF data to folder + "/" + ThumbnailFileName(page), pages on
// several threads. One result per page.
enum class ThumbnailResult : std::uint8_t { Ok, SplitFailed, ThumbnailFailed };
std::vector<ThumbnailResult> WriteThumbnailFiles(imaging::Bitmap image, std::int32_t count,
                                                 const std::string& folder, std::int32_t width, std::int32_t height);

// The class identifier of the encoder for a MIME type; a type without an
// encoder gives the null identifier, which every save then refuses.
Guid EncoderClassFor(std::string_view mimeType);

// Saves with the encoder for `mimeType`. The encoders write a temporary file
// beside the target and rename it into place, so a failed save never leaves
// part of a file behind.
bool SaveBitmap(const imaging::Bitmap& image, const std::string& target, std::string_view mimeType,
                std::span<const imaging::EncoderParameter> parameters = {});

// What a BMP round trip leaves of an image besides its pixels and palette:
// the resolution rounded to whole pixels per metre (96 dpi for none or an
// absurd one), no metadata, no further pages.
void KeepOnlyWhatBmpHolds(imaging::Bitmap& image);

// Copies `source` to `target` through a temporary file in the target's folder
// that is renamed into place, so the target is either the old file or the
// whole copy. An existing target is replaced.
bool CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace kestrin::imagefiles
