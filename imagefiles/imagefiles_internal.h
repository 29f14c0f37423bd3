// Private helpers of the image-file members: the descriptive tag numbers,
// the bilevel reduction and file helpers. Plain functions, so tests call them
// directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "imagefiles/tiff_compression.h"
#include "platform/imaging/encoders.h"

namespace kestrin::imagefiles {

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
