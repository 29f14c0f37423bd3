// Private helpers of the image-file members: the TIFF compression table, the
// descriptive tag numbers, the bilevel reduction and file helpers. Plain
// functions, so tests call them directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/encoders.h"

namespace kestrin::imagefiles {

// One row of the TIFF compression table: a TiffCompression value (the
// XTiffCompression property), the value handed to the TIFF encoder as
// kEncoderCompression, the Compression tag (259) that encoder writes, and
// whether the image is reduced to black and white first.
struct TiffCompressionRow {
    std::int32_t tiffCompression;
    imaging::EncoderValue encoderValue;
    std::uint16_t compressionTag;
    bool bilevel;
};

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

// The Compression tag (259) of the first directory of a TIFF file; 0 when the
// file is not a TIFF libtiff opens or has no such tag.
std::uint16_t ReadTiffCompressionTag(const std::string& path);

// The class identifier of the encoder for a MIME type; a type without an
// encoder gives the null identifier, which every save then refuses.
Guid EncoderClassFor(std::string_view mimeType);

// Saves with the encoder for `mimeType`. The encoders write a temporary file
// beside the target and rename it into place, so a failed save never leaves
// part of a file behind.
bool SaveBitmap(const imaging::Bitmap& image, const std::string& target, std::string_view mimeType,
                std::span<const imaging::EncoderParameter> parameters = {});

// Copies `source` to `target` through a temporary file in the target's folder
// that is renamed into place, so the target is either the old file or the
// whole copy. An existing target is replaced.
bool CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace kestrin::imagefiles
