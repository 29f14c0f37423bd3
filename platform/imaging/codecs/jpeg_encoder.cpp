// JPEG writer over libjpeg-turbo. 16-bit grey and indexed images whose palette
// holds only greys are written as one-component greyscale; everything else as
// YCbCr from 8-bit RGB, alpha dropped (the colour channels are kept as they
// are; premultiplied values are divided out first). kEncoderQuality is read as
// a signed 32-bit number and clamped to 0..100 (default 75, the library's);
// the resolution goes into the JFIF header in dots per inch.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include "platform/imaging/codecs/encoder_internal.h"

namespace kestrin::imaging::encoding {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

std::uint16_t DensityOf(double dpi)
{
    if (!(dpi >= 1))
        return 96;
    return static_cast<std::uint16_t>(std::min(65535l, std::lround(dpi)));
}

enum class JpegInput : std::uint8_t { Grey, Bgr, Bgrx, Rgbx };

// Hosts hand the quality over as a signed number in an unsigned slot, so -5
// arrives as 0xFFFFFFFB; read it back as signed before clamping.
int QualityFromParameter(std::uint32_t value)
{
    return std::clamp(static_cast<std::int32_t>(value), 0, 100);
}

}  // namespace

Status EncodeJpeg(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters)
{
    if (bitmap.IsEmpty())
        return Status::InvalidParameter;
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return Status::ValueOverflow;
    const std::optional<std::uint32_t> qualityValue = FindParameter(parameters, kEncoderQuality);
    const int quality = qualityValue ? QualityFromParameter(*qualityValue) : 75;

    const PixelFormat format = bitmap.Format();
    JpegInput input = JpegInput::Rgbx;
    if (format == PixelFormat::Gray16 || (IsIndexed(format) && IsGreyPalette(FullPalette(bitmap))))
        input = JpegInput::Grey;
    else if (format == PixelFormat::Rgb24)
        input = JpegInput::Bgr;
    else if (format == PixelFormat::Rgb32 || format == PixelFormat::Argb32)
        input = JpegInput::Bgrx;

    // Everything with a destructor is made before setjmp, so a longjmp from
    // libjpeg skips no C++ object.
    Result<Stream> stream = OpenStream(descriptor);
    if (!stream)
        return stream.status();
    const RowReader reader(bitmap);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    std::vector<std::uint8_t> grey(input == JpegInput::Grey ? static_cast<std::size_t>(width) : 0);

    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.emit_message = OnJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        (void)CloseStream(std::move(*stream));
        return Status::Win32Error;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream->get());
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    switch (input) {
    case JpegInput::Grey: info.input_components = 1; info.in_color_space = JCS_GRAYSCALE; break;
    case JpegInput::Bgr: info.input_components = 3; info.in_color_space = JCS_EXT_BGR; break;
    case JpegInput::Bgrx: info.input_components = 4; info.in_color_space = JCS_EXT_BGRX; break;
    case JpegInput::Rgbx: info.input_components = 4; info.in_color_space = JCS_EXT_RGBX; break;
    }
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = DensityOf(bitmap.DpiX());
    info.Y_density = DensityOf(bitmap.DpiY());
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = nullptr;
        switch (input) {
        case JpegInput::Bgr:
        case JpegInput::Bgrx:
            row = const_cast<JSAMPROW>(bitmap.Row(y));
            break;
        case JpegInput::Rgbx:
            reader.Rgba8(y, rgba.data());
            row = rgba.data();
            break;
        case JpegInput::Grey:
            reader.Rgba8(y, rgba.data());
            for (int x = 0; x < width; ++x)
                grey[x] = rgba[4 * static_cast<std::size_t>(x)];
            row = grey.data();
            break;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return CloseStream(std::move(*stream));
}

}  // namespace kestrin::imaging::encoding
