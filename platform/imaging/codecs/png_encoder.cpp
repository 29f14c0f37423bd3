// PNG writer over libpng. Indexed images stay palette images at their own
// depth (1, 4 or 8 bits; palette alpha goes into a tRNS chunk), 16-bit grey
// stays 16-bit grey, 48 and 64-bit images keep 16 bits per channel, images
// with alpha keep it (premultiplied values are divided out), the rest becomes
// 8-bit RGB. The resolution goes into pHYs.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "platform/imaging/codecs/encoder_internal.h"

namespace kestrin::imaging::encoding {

namespace {

enum class PngLayout : std::uint8_t { Palette, Grey16, Rgb8, Rgba8, Rgb16, Rgba16 };

PngLayout LayoutFor(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
    case PixelFormat::Indexed8: return PngLayout::Palette;
    case PixelFormat::Gray16: return PngLayout::Grey16;
    case PixelFormat::Argb1555:
    case PixelFormat::Argb32:
    case PixelFormat::Pargb32: return PngLayout::Rgba8;
    case PixelFormat::Rgb48: return PngLayout::Rgb16;
    case PixelFormat::Argb64:
    case PixelFormat::Pargb64: return PngLayout::Rgba16;
    default: return PngLayout::Rgb8;
    }
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Fills `out` with one row in the PNG layout (16-bit samples big-endian).
void ConvertRow(const Bitmap& bitmap, const RowReader& reader, PngLayout layout, int y,
                std::vector<std::uint8_t>& rgba8, std::vector<std::uint16_t>& rgba16, std::uint8_t* out)
{
    const int width = bitmap.Width();
    switch (layout) {
    case PngLayout::Palette:
        std::memcpy(out, bitmap.Row(y), (static_cast<std::size_t>(BitsPerPixel(bitmap.Format())) * width + 7) / 8);
        return;
    case PngLayout::Grey16: {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            out[2 * x] = row[2 * x + 1];
            out[2 * x + 1] = row[2 * x];
        }
        return;
    }
    case PngLayout::Rgb8:
    case PngLayout::Rgba8: {
        reader.Rgba8(y, rgba8.data());
        const std::size_t channels = layout == PngLayout::Rgba8 ? 4 : 3;
        for (int x = 0; x < width; ++x)
            std::memcpy(out + channels * x, rgba8.data() + 4 * static_cast<std::size_t>(x), channels);
        return;
    }
    case PngLayout::Rgb16:
    case PngLayout::Rgba16: {
        reader.Rgba16(y, rgba16.data());
        const std::size_t channels = layout == PngLayout::Rgba16 ? 4 : 3;
        for (int x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < channels; ++c) {
                const std::uint16_t value = rgba16[4 * static_cast<std::size_t>(x) + c];
                out[2 * (channels * x + c)] = static_cast<std::uint8_t>(value >> 8);
                out[2 * (channels * x + c) + 1] = static_cast<std::uint8_t>(value);
            }
        }
        return;
    }
    }
}

// The palette entries a PNG needs: the bitmap's own, up to the highest index
// its pixels use when that lies beyond them.
std::size_t UsedPaletteSize(const Bitmap& bitmap)
{
    const std::size_t full = std::size_t {1} << BitsPerPixel(bitmap.Format());
    const std::size_t own = bitmap.Palette().size();
    if (own >= full)
        return full;
    std::size_t highest = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            std::size_t index = 0;
            switch (bitmap.Format()) {
            case PixelFormat::Indexed1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case PixelFormat::Indexed4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            default: index = row[x]; break;
            }
            highest = std::max(highest, index);
        }
    }
    return std::max(own, highest + 1);
}

}  // namespace

Status EncodePng(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter>)
{
    if (bitmap.IsEmpty())
        return Status::InvalidParameter;
    const PngLayout layout = LayoutFor(bitmap.Format());
    const int width = bitmap.Width();

    // Everything with a destructor is made before setjmp, so a longjmp from
    // libpng skips no C++ object.
    Result<Stream> stream = OpenStream(descriptor);
    if (!stream)
        return stream.status();
    const RowReader reader(bitmap);
    std::vector<std::uint8_t> rgba8(static_cast<std::size_t>(width) * 4);
    std::vector<std::uint16_t> rgba16(layout == PngLayout::Rgb16 || layout == PngLayout::Rgba16
                                          ? static_cast<std::size_t>(width) * 4
                                          : 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 8 + 8);
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    if (layout == PngLayout::Palette) {
        const std::vector<Argb> palette = FullPalette(bitmap);
        const std::size_t used = UsedPaletteSize(bitmap);
        std::size_t lastTranslucent = 0;
        for (std::size_t i = 0; i < used; ++i) {
            colours.push_back({RedOf(palette[i]), GreenOf(palette[i]), BlueOf(palette[i])});
            alphas.push_back(AlphaOf(palette[i]));
            if (AlphaOf(palette[i]) != 255)
                lastTranslucent = i + 1;
        }
        alphas.resize(lastTranslucent);
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png)
        return Status::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Status::OutOfMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        (void)CloseStream(std::move(*stream));
        return Status::Win32Error;
    }

    png_init_io(png, stream->get());
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    switch (layout) {
    case PngLayout::Palette:
        colourType = PNG_COLOR_TYPE_PALETTE;
        depth = BitsPerPixel(bitmap.Format());
        break;
    case PngLayout::Grey16: colourType = PNG_COLOR_TYPE_GRAY; depth = 16; break;
    case PngLayout::Rgb8: break;
    case PngLayout::Rgba8: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PngLayout::Rgb16: depth = 16; break;
    case PngLayout::Rgba16: colourType = PNG_COLOR_TYPE_RGB_ALPHA; depth = 16; break;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(bitmap.Height()), depth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout == PngLayout::Palette) {
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        if (!alphas.empty())
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    if (bitmap.DpiX() > 0 && bitmap.DpiY() > 0 && bitmap.DpiX() < 1e6 && bitmap.DpiY() < 1e6) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(bitmap.DpiX() / 0.0254)),
                     static_cast<png_uint_32>(std::lround(bitmap.DpiY() / 0.0254)), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int y = 0; y < bitmap.Height(); ++y) {
        ConvertRow(bitmap, reader, layout, y, rgba8, rgba16, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return CloseStream(std::move(*stream));
}

}  // namespace kestrin::imaging::encoding
