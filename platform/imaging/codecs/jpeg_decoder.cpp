// JPEG through libjpeg-turbo.
//
// Pixel formats: colour (YCbCr, RGB) is Rgb24, decoded straight into B, G, R
// rows; greyscale is Indexed8 with a grey palette; CMYK and YCCK (Adobe's
// inverted CMYK included) are converted to Rgb24.
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::imaging::decoding {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

struct Decompressor {
    jpeg_decompress_struct info {};
    ErrorManager error {};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// The libjpeg calls live in these functions with only trivially destructible
// locals, so a longjmp out of libjpeg skips no destructor.
bool ReadHeader(Decompressor& d, std::span<const std::uint8_t> bytes)
{
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = ErrorExit;
    d.error.base.emit_message = Silent;
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    // The coefficient buffers of progressive and multi-scan files are the
    // library's big allocations; above this it fails instead of allocating.
    d.info.mem->max_memory_to_use = long(kMaximumPageBuffer);
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    return true;
}

bool Start(Decompressor& d, J_COLOR_SPACE out)
{
    if (setjmp(d.error.jump))
        return false;
    d.info.out_color_space = out;
    d.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.info);
    return true;
}

// Reads every row; CMYK rows go through `scratch` and are converted.
bool ReadRows(Decompressor& d, Bitmap& bitmap, std::uint8_t* scratch, bool cmyk, bool inverted)
{
    if (setjmp(d.error.jump))
        return false;
    const JDIMENSION width = d.info.output_width;
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        JSAMPROW row = cmyk ? scratch : bitmap.Row(y);
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
        if (cmyk) {
            std::uint8_t* out = bitmap.Row(y);
            for (JDIMENSION x = 0; x < width; ++x) {
                const std::uint8_t* p = scratch + 4 * x;
                unsigned c = p[0], m = p[1], yellow = p[2], k = p[3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, yellow = 255 - yellow, k = 255 - k;
                // Inverted values: 255 means no ink.
                out[3 * x + 0] = std::uint8_t((yellow * k + 127) / 255);
                out[3 * x + 1] = std::uint8_t((m * k + 127) / 255);
                out[3 * x + 2] = std::uint8_t((c * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

bool SniffJpeg(std::span<const std::uint8_t> header)
{
    return header.size() >= 3 && header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF;
}

Result<Bitmap> DecodeJpeg(const Input& input)
{
    Decompressor d;
    if (!ReadHeader(d, input.bytes))
        return Status::UnknownImageFormat;
    if (!AcceptableSize(d.info.image_width, d.info.image_height))
        return Status::ValueOverflow;
    // Every 8 x 8 block costs bits of its own, so a file cannot stand for
    // more than about a thousand pixels a byte.
    if (!PlausibleForFile(d.info.image_width, d.info.image_height, 8u * unsigned(std::max(d.info.num_components, 1)),
                          input.bytes.size(), Packing::General))
        return Status::UnknownImageFormat;
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    const J_COLOR_SPACE out = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    if (!Start(d, out))
        return Status::UnknownImageFormat;

    Result<Bitmap> created = Bitmap::Create(int(d.info.output_width), int(d.info.output_height),
                                            grey ? PixelFormat::Indexed8 : PixelFormat::Rgb24);
    if (!created)
        return created.error();
    Bitmap bitmap = std::move(created).value();
    std::vector<std::uint8_t> scratch(cmyk ? std::size_t(d.info.output_width) * 4 : 0);
    // Adobe writes CMYK inverted (255 = no ink); the APP14 marker says so.
    if (!ReadRows(d, bitmap, scratch.data(), cmyk, d.info.saw_Adobe_marker))
        return Status::UnknownImageFormat;

    if (d.info.density_unit == 1 && d.info.X_density > 0 && d.info.Y_density > 0)
        bitmap.SetResolution(d.info.X_density, d.info.Y_density);
    else if (d.info.density_unit == 2 && d.info.X_density > 0 && d.info.Y_density > 0)
        bitmap.SetResolution(d.info.X_density * 2.54, d.info.Y_density * 2.54);
    return bitmap;
}

}  // namespace kestrin::imaging::decoding
