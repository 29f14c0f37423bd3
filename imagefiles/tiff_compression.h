// The TIFF compressions the control writes: the values of XTiffCompression,
// their names in the interface and on the command line, and what each
// writes. Read by the interface table, the command line and the Python
// binding as well as by the image files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

}  // namespace kestrin::imagefiles
