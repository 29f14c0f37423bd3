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
// failing save leaves no partial target behind; an existing target is replaced.
Status SaveToFile(const Bitmap& bitmap, const std::string& path, const Guid& encoderClassId,
                  std::span<const EncoderParameter> parameters);

// Multi-frame saving (TIFF only): Begin with SaveFlag MultiFrame writes the
// first frame, Append with SaveFlag FrameDimensionPage adds one, Finish with
// SaveFlag Flush completes the file. Compression may differ per frame.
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
// pixel size, framed by that drawing. An empty bitmap gives a valid, empty
// drawing.
Status SaveAsMetafile(const Bitmap& bitmap, const std::string& path);

}  // namespace kestrin::imaging
