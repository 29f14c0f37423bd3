// Encoding Bitmaps into files: the installed encoders with their class
// identifiers and MIME types, encoder parameters, multi-frame TIFF writing and
// enhanced-metafile recording.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/guid.h"
#include "platform/imaging/bitmap.h"

namespace kestrin::imaging {

struct EncoderInfo {
    Guid classId;
    std::string_view formatDescription;  // "BMP", "JPEG", ...
    std::string_view mimeType;           // "image/bmp", ...
    std::string_view filenameExtensions; // "*.BMP;*.DIB;*.RLE"
};

// The encoder list in its fixed order: BMP, JPEG, GIF, TIFF, PNG.
std::span<const EncoderInfo> InstalledEncoders();

// The position in InstalledEncoders of the encoder whose MIME type equals
// `mimeType` exactly (case-sensitive), with its class identifier stored in
// `classId` when that is not null; -1 when none matches.
int FindEncoder(std::string_view mimeType, Guid* classId);

// Encoder parameter identifiers (the platform's published values).
inline constexpr Guid kEncoderCompression {0xe09d739d, 0xccd4, 0x44ee, {0x8e, 0xba, 0x3f, 0xbf, 0x8b, 0xe4, 0xfc, 0x58}};
inline constexpr Guid kEncoderQuality {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
inline constexpr Guid kEncoderSaveFlag {0x292266fc, 0xac40, 0x47bf, {0x8c, 0xfc, 0xa8, 0x5b, 0x89, 0xa6, 0x55, 0xde}};

// Values of kEncoderCompression for the TIFF encoder.
enum class EncoderValue : std::uint32_t {
    CompressionLZW = 2,
    CompressionCCITT3 = 3,
    CompressionCCITT4 = 4,
    CompressionRle = 5,
    CompressionNone = 6,
    MultiFrame = 18,
    Flush = 20,
    FrameDimensionPage = 23,
};

// One parameter: identifier and a single 32-bit unsigned value.
struct EncoderParameter {
    Guid id;
    std::uint32_t value = 0;
};

// Writes the bitmap with the encoder of that class identifier. Writes to a
// temporary file in the target's folder and renames it into place, so a
// failing save leaves no partial target behind; an existing target is replaced
// (keeping its permission bits).
//
// Parameters each encoder reads (others are ignored):
// - JPEG: kEncoderQuality, read as a signed 32-bit number and clamped to
//   0..100; 75 when absent.
// - TIFF: kEncoderCompression, an EncoderValue 2..6 (LZW when absent). The
//   fax compressions (3, 4, 5) take only Indexed1 bitmaps; other formats
//   are refused with InvalidParameter.
// - kEncoderSaveFlag belongs to BeginMultiFrame; here it is InvalidParameter.
//
// Statuses: UnknownImageFormat for a class identifier that is not installed;
// InvalidParameter for an empty bitmap or path, or a parameter value the
// encoder refuses; FileNotFound, AccessDenied, SystemError (other system
// errors) and ValueOverflow (dimensions the format cannot hold) from writing.
Status SaveToFile(const Bitmap& bitmap, const std::string& path, const Guid& encoderClassId,
                  std::span<const EncoderParameter> parameters);

// Multi-frame saving (TIFF only; other encoders give NotImplemented): Begin
// with SaveFlag MultiFrame writes the first frame, Append with SaveFlag
// FrameDimensionPage adds one, Finish with SaveFlag Flush completes the file.
// A missing or different SaveFlag is InvalidParameter. Compression may differ
// per frame (kEncoderCompression beside the flag). A frame without it takes
// the first frame's compression, or LZW when that is a fax compression and
// the frame is not 1-bit (the first frame itself: LZW). Each frame's
// descriptive property items become tags of its own directory.
//
// The target appears only when Finish succeeds; until then the frames live in
// a temporary file that destroying the writer removes. A refused frame
// (InvalidParameter) leaves the frames before it intact; after any other
// failure, and after Finish, every call returns WrongState.
class MultiFrameWriter {
public:
    virtual ~MultiFrameWriter() = default;
    virtual Status Append(const Bitmap& frame, std::span<const EncoderParameter> parameters) = 0;
    virtual Status Finish(std::span<const EncoderParameter> parameters) = 0;
};
Result<std::unique_ptr<MultiFrameWriter>> BeginMultiFrame(const Bitmap& first, const std::string& path,
                                                          const Guid& encoderClassId,
                                                          std::span<const EncoderParameter> parameters);

// Records an enhanced metafile holding one drawing of the whole bitmap at its
// pixel size, framed by that drawing (bounds in pixels, inclusive as EMF
// counts them; frame in 0.01 mm at 96 dpi). An empty bitmap gives a valid,
// empty drawing. Written through a temporary file like SaveToFile; the
// statuses are those of writing.
Status SaveAsMetafile(const Bitmap& bitmap, const std::string& path);

}  // namespace kestrin::imaging
