/*
 * Supplies both ends of an encoder test: deterministic bitmaps to save, and independent readers
 * for the files that come out. A test saves into a ScratchFolder, reads the file back while that
 * folder object is alive, and passes the decoded pixels to CompareWithBitmap or MeanColourError.
 * The PNG, JPEG, GIF and TIFF readers bring their formats to the same 8-bit RGBA layout, and also
 * report how the file stored the image. A file they cannot open gives a default or empty result
 * instead of an exception. FileBytes and ReadIfd work on the raw bytes, for checks that a decoding
 * library would hide.
 */
#include "encoder_test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>  // before jpeglib.h

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kestrin::imaging::testing {

ScratchFolder::ScratchFolder()
{
    // An unset TMPDIR and an empty one are treated alike, and both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-encoders-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and it holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overloads report a failure here instead of throwing, which matters in a
    // destructor.
    std::error_code ignored;
    // A test may have taken permissions away from the folder. Without write and search permission
    // its entries could not be removed, so the owner's rights come back first.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare the result with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

Guid EncoderFor(std::string_view mimeType)
{
    // The first encoder with exactly this MIME type wins, and kNullGuid is returned when none
    // matches.
    for (const EncoderInfo& info : InstalledEncoders()) {
        if (info.mimeType == mimeType)
            return info.classId;
    }
    return kNullGuid;
}

std::vector<EncoderParameter> Compression(EncoderValue value)
{
    return {{kEncoderCompression, static_cast<std::uint32_t>(value)}};
}

namespace {

// The sum is cut to eight bits, so values wrap around instead of saturating. For x = 5, y = 3,
// channel = 1 it is 185 + 273 + 53 + 1 = 512, which is stored as 0. The product term keeps the
// pattern from being a plain linear ramp.
std::uint8_t Spread(int x, int y, int channel)
{
    return static_cast<std::uint8_t>(x * 37 + y * 91 + channel * 53 + (x * y) % 7);
}

// Stores the low byte first and drops bits above the sixteenth, so 0x1003 becomes the bytes 03 10.
void Store16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

Bitmap PatternBitmap(PixelFormat format, int width, int height)
{
    Bitmap bitmap = std::move(Bitmap::Create(width, height, format).value());
    if (IsIndexed(format)) {
        // This gives 2, 16 or 256 entries for 1, 4 or 8 bits per pixel, so an index of that width
        // cannot fall outside the palette.
        const int entries = 1 << BitsPerPixel(format);
        std::vector<Argb> palette;
        for (int i = 0; i < entries; ++i)
            palette.push_back(MakeArgb(255, Spread(i, 1, 0), Spread(i, 2, 1), Spread(i, 3, 2)));
        bitmap.SetPalette(palette);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            // Alpha runs in diagonals of period five: (2, 3) gives 0, (3, 3) gives 255, and the
            // other three diagonals take spread values. This guarantees both extremes in small
            // images. Only the formats with an alpha channel of 8 or 16 bits use it.
            const std::uint8_t a = (x + y) % 5 == 0 ? 0 : (x + y) % 5 == 1 ? 255 : Spread(x, y, 3);
            switch (format) {
            case PixelFormat::Indexed1:
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The code only
                // ORs bits in, here and in the 4-bit case, so it relies on the new bitmap's rows
                // starting at zero.
                if ((x + y) % 2)
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                break;
            case PixelFormat::Indexed4:
                // Even columns take the high half of the byte and odd ones the low half. At x = 5,
                // y = 2 the index is 11, stored in the low half of byte 2.
                row[x / 2] |= static_cast<std::uint8_t>(((x + 3 * y) % 16) << (x % 2 ? 0 : 4));
                break;
            case PixelFormat::Indexed8: row[x] = static_cast<std::uint8_t>(x + 7 * y); break;
            case PixelFormat::Gray16: Store16(row + 2 * x, (x * 4099u + y * 7919u) & 0xFFFF); break;
            case PixelFormat::Rgb555:
            case PixelFormat::Rgb565:
                // Two spread values form the low and high byte of the word, so the colour fields
                // get mixed bits. The mask clears the top bit for Rgb555, which has no field
                // there.
                Store16(row + 2 * x, (Spread(x, y, 0) | (Spread(x, y, 1) << 8)) & (format == PixelFormat::Rgb555 ? 0x7FFF : 0xFFFF));
                break;
            case PixelFormat::Argb1555:
                // The alpha bit is forced on where x + y is odd; elsewhere it is the top bit of
                // the second spread value.
                Store16(row + 2 * x, (Spread(x, y, 0) | (Spread(x, y, 1) << 8) | ((x + y) % 2 ? 0x8000 : 0)) & 0xFFFF);
                break;
            case PixelFormat::Rgb24:
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = Spread(x, y, c);
                break;
            case PixelFormat::Rgb32:
                for (int c = 0; c < 3; ++c)
                    row[4 * x + c] = Spread(x, y, c);
                row[4 * x + 3] = 0x5A;  // unused; encoders must not read it as alpha
                break;
            case PixelFormat::Argb32:
                for (int c = 0; c < 3; ++c)
                    row[4 * x + c] = Spread(x, y, c);
                row[4 * x + 3] = a;
                break;
            case PixelFormat::Pargb32:
                for (int c = 0; c < 3; ++c)
                    row[4 * x + c] = static_cast<std::uint8_t>(Spread(x, y, c) * a / 255);
                row[4 * x + 3] = a;
                break;
            case PixelFormat::Rgb48:
                // Multiplying by 257 stretches 0..255 to 0..65535 by repeating the byte, so 0x12
                // becomes 0x1212. The small addition makes low bytes differ from high bytes in two
                // of three columns, so the samples are not just widened 8-bit values.
                for (int c = 0; c < 3; ++c)
                    Store16(row + 6 * x + 2 * c, Spread(x, y, c) * 257u + static_cast<std::uint32_t>(x % 3));
                break;
            case PixelFormat::Argb64:
            case PixelFormat::Pargb64:
                for (int c = 0; c < 3; ++c) {
                    // The largest product, 65535 * 255, fits in 32 bits. With a spread value of
                    // 200 and alpha 100, the premultiplied sample is 51400 * 100 / 255 = 20156,
                    // and the alpha stored below is 25700.
                    std::uint32_t value = Spread(x, y, c) * 257u;
                    if (format == PixelFormat::Pargb64)
                        value = value * a / 255;
                    Store16(row + 8 * x + 2 * c, value);
                }
                Store16(row + 8 * x + 6, a * 257u);
                break;
            case PixelFormat::Undefined: break;
            }
        }
    }
    return bitmap;
}

Bitmap BilevelBitmap(int width, int height)
{
    Bitmap bitmap = std::move(Bitmap::Create(width, height, PixelFormat::Indexed1).value());
    bitmap.SetPalette({MakeArgb(255, 0, 0, 0), MakeArgb(255, 255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The blocks are three pixels wide and two high: (3, 0) is white, (3, 2) is black
            // again. A width of three does not divide a byte, so colour changes fall at varying
            // bit positions.
            if (((x / 3) + (y / 2)) % 2)
                bitmap.Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return bitmap;
}

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> SavedOnOneProcessor(const Bitmap& bitmap, const std::string& path, const Guid& encoder)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    // The present mask is saved first, because it has to be put back after the save. A pid of 0
    // means the calling thread, and threads it starts meanwhile inherit the narrowed mask.
    EXPECT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest processor this thread is already allowed to use. Processor 0 cannot be
    // assumed, since a container or a job scheduler may exclude it.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The status is checked only after the mask is restored, and with EXPECT, so a failed save
    // does not leave later tests confined to one processor.
    const Status status = SaveToFile(bitmap, path, encoder, {});
    EXPECT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(status, Status::Ok);
    return FileBytes(path);
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string CompareWithBitmap(const Bitmap& bitmap, const Pixels& pixels, int tolerance, AlphaCompare alpha)
{
    // Sizes must agree before the loop, because the index below uses the width of `pixels` while
    // the loop runs over the bitmap.
    if (pixels.width != bitmap.Width() || pixels.height != bitmap.Height()) {
        std::ostringstream message;
        message << "size " << pixels.width << "x" << pixels.height << ", expected " << bitmap.Width() << "x"
                << bitmap.Height();
        return message.str();
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Argb expected = bitmap.PixelAt(x, y);
            const std::uint8_t* actual = pixels.rgba.data() + 4 * (static_cast<std::size_t>(y) * pixels.width + x);
            int want[4] = {RedOf(expected), GreenOf(expected), BlueOf(expected), AlphaOf(expected)};
            int got[4] = {actual[0], actual[1], actual[2], actual[3]};
            // Straight comparison skips this loop. Otherwise the expected colour is multiplied by
            // its alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100. The read
            // colour is multiplied too, unless the reader has done it already.
            for (int c = 0; c < 3 && alpha != AlphaCompare::Straight; ++c) {
                want[c] = (want[c] * want[3] + 127) / 255;
                if (alpha == AlphaCompare::Premultiplied)
                    got[c] = (got[c] * got[3] + 127) / 255;
            }
            // A fully transparent pixel has no visible colour, and encoders or readers may change
            // it. When both sides have alpha 0, the channel loop starts at alpha and skips R, G
            // and B.
            const bool bothTransparent = want[3] == 0 && got[3] == 0;
            for (int c = bothTransparent ? 3 : 0; c < 4; ++c) {
                if (std::abs(want[c] - got[c]) > tolerance) {
                    std::ostringstream message;
                    message << "pixel (" << x << ", " << y << ") channel " << "RGBA"[c] << ": " << got[c]
                            << ", expected " << want[c];
                    return message.str();
                }
            }
        }
    }
    return {};
}

// Alpha is left out, and the sizes are not compared: the bitmap must not be empty and `pixels`
// must match its size. One pixel that is off by 3, 0 and 6 gives 9 / 3 = 3.
double MeanColourError(const Bitmap& bitmap, const Pixels& pixels)
{
    double total = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Argb expected = bitmap.PixelAt(x, y);
            const std::uint8_t* actual = pixels.rgba.data() + 4 * (static_cast<std::size_t>(y) * pixels.width + x);
            total += std::abs(RedOf(expected) - actual[0]) + std::abs(GreenOf(expected) - actual[1])
                   + std::abs(BlueOf(expected) - actual[2]);
        }
    }
    return total / (3.0 * bitmap.Width() * bitmap.Height());
}

// libpng, classic interface: every image expanded to 16-bit RGBA, then reduced.
PngFile ReadPng(const std::string& path)
{
    PngFile result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp so that a jump out of libpng does not skip their construction or
    // destruction.
    std::vector<std::uint8_t> image;
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back here. The colour type may already have been read by
    // then, so it is set back to -1 to mark the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        result.colourType = -1;
        return result;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These values describe the image as stored in the file. They must be read before
    // png_read_update_info, which changes the reported type and depth to those of the expanded
    // output.
    result.colourType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries))
        result.paletteEntries = entries;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr))
        result.transparencyEntries = alphaCount;
    result.pixelsPerMetreX = png_get_x_pixels_per_meter(png, info);
    // Together these turn palette, grey and low-depth images into 16-bit RGB with alpha.
    // Transparency from a tRNS chunk becomes real alpha, and images without alpha get an opaque
    // 0xFFFF. The row size below depends on this being complete.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    // Four channels of two bytes make eight bytes a pixel. The whole image is held at once, which
    // png_read_image needs for interlaced files.
    image.resize(static_cast<std::size_t>(width) * height * 8);
    for (int y = 0; y < height; ++y)
        rows.push_back(image.data() + static_cast<std::size_t>(y) * width * 8);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    result.pixels.width = width;
    result.pixels.height = height;
    result.pixels.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < result.pixels.rgba.size(); ++i) {
        // PNG stores the high byte first. Adding 32767 rounds to the nearest value, so 0x8080
        // becomes 128 and 0xFFFF becomes 255.
        const std::uint32_t value = (image[2 * i] << 8) | image[2 * i + 1];
        result.pixels.rgba[i] = static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
    }
    return result;
}

namespace {

// `base` has to stay the first member: libjpeg knows only the address of that member, and JpegFail
// casts it back to the whole struct.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The stock handler ends the process. A replacement must not return to libjpeg, so it jumps back
// into ReadJpeg.
[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

}  // namespace

JpegFile ReadJpeg(const std::string& path)
{
    JpegFile result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return result;
    std::vector<std::uint8_t> row;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if creation itself
    // fails.
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors. jpeg_std_error fills in the default handlers, so the override comes after it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFail;
    // A failure may come after the header was read, so the component count goes back to 0 as the
    // sign of failure.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        result.components = 0;
        return result;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // This is the count stored in the file, for example 1 for grey, and does not depend on the
    // four-channel output chosen below.
    result.components = info.num_components;
    result.densityUnit = info.density_unit;
    result.densityX = info.X_density;
    // Reading the header sets a default output colour space, so this has to come after it and
    // before decompression starts. The constant is a libjpeg-turbo extension, which fills the
    // fourth byte with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    result.pixels.width = static_cast<int>(info.output_width);
    result.pixels.height = static_cast<int>(info.output_height);
    result.pixels.rgba.resize(static_cast<std::size_t>(info.output_width) * info.output_height * 4);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the
    // destination row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW out = result.pixels.rgba.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &out, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return result;
}

GifFile ReadGif(const std::string& path)
{
    GifFile result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return result;
    // DGifSlurp decodes the whole file into memory, but only the first image is reported. If it
    // fails, the result keeps its defaults.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
        const SavedImage& image = gif->SavedImages[0];
        // An image's own colour table takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control {};
        // NO_TRANSPARENT_COLOR is -1, which no raster index equals, so without a graphics control
        // extension the pixels come out opaque.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);
        result.colourTableSize = map ? map->ColorCount : 0;
        result.transparentIndex = control.TransparentColor;
        result.pixels.width = image.ImageDesc.Width;
        result.pixels.height = image.ImageDesc.Height;
        const std::size_t count = static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        // Without a colour table the pixel list stays empty, although the size has been set. An
        // index beyond the table reads as black.
        for (std::size_t i = 0; i < count && map; ++i) {
            const int index = image.RasterBits[i];
            const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType {0, 0, 0};
            result.pixels.rgba.push_back(colour.Red);
            result.pixels.rgba.push_back(colour.Green);
            result.pixels.rgba.push_back(colour.Blue);
            result.pixels.rgba.push_back(index == control.TransparentColor ? 0 : 255);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

std::vector<TiffPage> ReadTiff(const std::string& path)
{
    std::vector<TiffPage> pages;
    // This handler is global to the process, so libtiff warnings stay silent after this function
    // returns.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return pages;
    // TIFFOpen has already loaded the first directory, so the body runs once before moving on to
    // the next.
    do {
        TiffPage page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
        // The defaulted form supplies the TIFF default when a tag is absent, such as one sample
        // per pixel. Tags read with plain TIFFGetField leave the struct's initial value instead.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        std::uint16_t extraCount = 0;
        std::uint16_t* extras = nullptr;
        // The array belongs to libtiff, so its first value is copied before the directory changes.
        // 0xFFFF remains when the page has no extra samples.
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0)
            page.extraSample = extras[0];
        page.strips = TIFFNumberOfStrips(tiff);
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(page.width) * page.height);
        // Top-left orientation is requested because libtiff's default puts the bottom row first. A
        // page that cannot be decoded is still added, with its tags but no pixels.
        if (!raster.empty()
            && TIFFReadRGBAImageOriented(tiff, page.width, page.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            page.pixels.width = static_cast<int>(page.width);
            page.pixels.height = static_cast<int>(page.height);
            for (const std::uint32_t value : raster) {
                page.pixels.rgba.push_back(static_cast<std::uint8_t>(TIFFGetR(value)));
                page.pixels.rgba.push_back(static_cast<std::uint8_t>(TIFFGetG(value)));
                page.pixels.rgba.push_back(static_cast<std::uint8_t>(TIFFGetB(value)));
                page.pixels.rgba.push_back(static_cast<std::uint8_t>(TIFFGetA(value)));
            }
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

std::vector<IfdEntry> ReadIfd(const std::string& path, int directory)
{
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    // A TIFF header takes eight bytes: the byte order, a version number, and the offset of the
    // first directory at byte 4.
    if (bytes.size() < 8)
        return {};
    const bool little = bytes[0] == 'I';
    // Reading past the end throws. u32 is built from two of these calls and so has the same check.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > bytes.size())
            throw std::runtime_error("IFD outside the file");
        return little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    std::size_t offset = u32(4);
    // The offset of the next directory follows the entries: one at 8 with three entries has it at
    // 8 + 2 + 36 = 46. An offset of 0 ends the chain, so asking for a directory past the last
    // gives an empty list.
    for (int i = 0; i < directory && offset != 0; ++i)
        offset = u32(offset + 2 + 12 * u16(offset));
    if (offset == 0)
        return {};
    std::vector<IfdEntry> entries;
    const std::uint32_t count = u16(offset);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = offset + 2 + 12 * i;
        IfdEntry entry {static_cast<std::uint16_t>(u16(at)), static_cast<std::uint16_t>(u16(at + 2)), u32(at + 4), {}};
        if (entry.type == 1 || entry.type == 2) {
            // Types 1 and 2 use one byte per element. Up to four bytes sit inside the entry
            // itself; from five on, that field holds the offset of the data.
            const std::size_t data = entry.count <= 4 ? at + 8 : u32(at + 8);
            // Data that would run past the end of the file leaves the value empty, while the entry
            // is still listed.
            if (data + entry.count <= bytes.size())
                entry.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(data + entry.count));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kestrin::imaging::testing
