/*
 * Drives a control by member name as a host does, and reads image files back with libtiff, libpng,
 * libjpeg and giflib, so that the checks do not rest on the code that wrote them. Test images are
 * built in memory, saved as PNG in the test's folder and loaded into the control from there. The
 * readers return an empty result when a file cannot be opened or decoded, which leaves the failure
 * to the calling test. TIFF text entries are read twice: from the raw bytes for the stored type
 * and count, then through libtiff for the text.
 */
#include "tests/imagefiles/imagefile_fixture.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <jpeglib.h>

#include "platform/imaging/encoders.h"

namespace kestrin {

namespace {

// Returning nonzero tells libtiff that the message is handled, so it does not go on to the global
// handler and print to stderr. Tests open broken and absent files on purpose.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Returns null when the file cannot be opened. The caller owns the handle and ends it with
// TIFFClose. The handlers are set per handle, so other libtiff users in the process keep theirs;
// libtiff copies them at opening, which lets the options be freed at once.
TIFF* OpenTiff(const std::string& path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace

ImageFileTest::ImageFileTest() : window({640, 480}), control(CKestrinCtrl::Create(services))
{
    window.Create(*control);
}

ImageFileTest::~ImageFileTest()
{
    // The members are destroyed after this body, so the control still exists while the window that
    // was created on it is taken down.
    window.Destroy();
}

// Looks up the id for the name and invokes it. The checks are EXPECT and not ASSERT because a
// fatal assertion can only return from a void function; after a failed lookup the call therefore
// still goes ahead with whatever id holds, and the test is marked as failed.
Variant ImageFileTest::Call(std::string_view name, std::vector<Variant> arguments)
{
    DispId id = 0;
    EXPECT_EQ(GetIDOfName(*control, name, id), S_OK) << name;
    Variant result;
    EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, nullptr, nullptr), S_OK) << name;
    return result;
}

// A fatal failure here leaves this function but not the test that called it, which runs on with
// the property unset.
void ImageFileTest::Put(std::string_view name, Variant value)
{
    DispId id = 0;
    ASSERT_EQ(GetIDOfName(*control, name, id), S_OK) << name;
    Variant ignored;
    const Variant arguments[] = {std::move(value)};
    ASSERT_EQ(control->Invoke(id, InvokeKind::PropertyPut, arguments, &ignored, nullptr, nullptr), S_OK) << name;
}

std::string ImageFileTest::WriteImage(const std::string& name, const imaging::Bitmap& image)
{
    std::string path = Path(name);
    // FindEncoder fills in the id that SaveToFile needs, and a negative result means that no
    // encoder was found. The format follows from this id and not from the name, so a file called
    // "x.tif" still holds a PNG.
    Guid png {};
    EXPECT_GE(imaging::FindEncoder("image/png", &png), 0);
    EXPECT_EQ(imaging::SaveToFile(image, path, png, {}), imaging::Status::Ok) << path;
    return path;
}

void ImageFileTest::LoadGenerated(const std::string& name, const imaging::Bitmap& image)
{
    control->LoadImage(WriteImage(name, image));
    // The pointer is checked first because the width is read through it on the next line.
    ASSERT_NE(control->Image(), nullptr);
    ASSERT_EQ(control->Image()->Width(), image.Width());
}

imaging::Bitmap SolidRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    EXPECT_TRUE(bitmap.ok());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < width; ++x) {
            // Rgb24 rows store blue, green, red in that order. SolidRgb(4, 4, 10, 20, 30) thus
            // writes the bytes 30, 20, 10 for each pixel.
            row[x * 3] = b;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
    return std::move(*bitmap);
}

imaging::Bitmap NoiseRgb(int width, int height, std::uint32_t seed)
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    EXPECT_TRUE(bitmap.ok());
    // The standard fixes the sequence of mt19937 for a given seed, so a seed gives the same
    // picture on every platform. The low 8 bits of each number become one colour byte.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<std::uint8_t>(random());
    }
    return std::move(*bitmap);
}

imaging::Bitmap Checker1Bit(int width, int height)
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Indexed1);
    EXPECT_TRUE(bitmap.ok());
    // Index 0 is black and index 1 is white, so a set bit below makes a white pixel.
    bitmap->SetPalette({imaging::MakeArgb(255, 0, 0, 0), imaging::MakeArgb(255, 255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels are packed eight to a byte with the leftmost in the highest bit. For x = 10,
            // y = 1 the sum 11 is odd, so byte 1 gets 0x80 >> 2 = 0x20.
            if ((x + y) % 2)
                bitmap->Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return std::move(*bitmap);
}

std::vector<TiffPage> ReadTiffPages(const std::string& path)
{
    std::vector<TiffPage> pages;
    TIFF* tiff = OpenTiff(path, "r");
    if (!tiff)
        return pages;
    // Opening for reading has already loaded the first directory, so the loop records it before it
    // asks for the next. TIFFReadDirectory returns 0 after the last directory and also when one
    // cannot be read.
    do {
        TiffPage page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
        // These three tags may be absent from a valid file; the Defaulted calls then give the
        // value that the TIFF standard assumes, such as 1 for no compression.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

std::map<std::uint32_t, TiffAsciiEntry> ReadTiffTextTags(const std::string& path, int index)
{
    std::map<std::uint32_t, TiffAsciiEntry> tags;
    // Type and count straight from the IFD bytes (classic TIFF).
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 8)
        return tags;
    const bool little = bytes[0] == 'I';
    // Both readers return 0 for an offset outside the file, so a cut-off file leads to an empty or
    // partial map and not to a read past the buffer. A first byte of 'I' means little-endian; the
    // bytes 3B 01 then give 0x013B = 315.
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > bytes.size())
            return 0;
        return little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > bytes.size())
            return 0;
        return little ? (std::uint32_t(u16(at + 2)) << 16) | u16(at) : (std::uint32_t(u16(at)) << 16) | u16(at + 2);
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory.
    std::size_t ifd = u32(4);
    // A directory is a 2-byte entry count, 12 bytes per entry, then the offset of the next
    // directory. With a directory at 8 and 10 entries, that offset lies at 8 + 2 + 120 = 130. An
    // offset of 0 ends the chain, so an index past the last page gives an empty map.
    for (int i = 0; i < index && ifd != 0; ++i)
        ifd = u32(ifd + 2 + u16(ifd) * 12);
    if (ifd == 0)
        return tags;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t e = 0; e < entries; ++e) {
        // Within an entry the tag is at 0, the type at 2 and the count at 4.
        const std::size_t at = ifd + 2 + e * 12;
        const std::uint32_t tag = u16(at);
        if ((tag >= 269 && tag <= 272) || tag == 305 || tag == 306 || tag == 315 || tag == 316 || tag == 33432
            || tag == 800)
            tags[tag] = TiffAsciiEntry {static_cast<std::uint16_t>(u16(at + 2)), u32(at + 4), {}};
    }
    // The texts as libtiff gives them.
    if (TIFF* tiff = OpenTiff(path, "r")) {
        if (TIFFSetDirectory(tiff, static_cast<tdir_t>(index))) {
            for (auto& [tag, entry] : tags) {
                const char* text = nullptr;
                // Tag 800 is not asked of libtiff, so its entry keeps an empty text and can be
                // checked by presence, type and count.
                if (tag != 800 && TIFFGetField(tiff, tag, &text) == 1 && text)
                    entry.text = text;
            }
        }
        TIFFClose(tiff);
    }
    return tags;
}

void WriteReferenceTiff(const std::string& path, const std::vector<RgbColour>& pages, int width, int height,
                        std::uint16_t compression, const std::optional<std::string>& artist)
{
    TIFF* tiff = OpenTiff(path, "w");
    ASSERT_NE(tiff, nullptr) << path;
    bool first = true;
    for (const RgbColour& colour : pages) {
        // TIFFWriteDirectory below starts each following page with a fresh directory, so all
        // fields are set again for every colour, and before the first scanline, since libtiff
        // needs them to set up the encoder.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        // As many rows per strip as the image is high puts each page into a single strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        if (pages.size() > 1)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (first && artist)
            TIFFSetField(tiff, TIFFTAG_ARTIST, artist->c_str());
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = colour.r;
            row[x * 3 + 1] = colour.g;
            row[x * 3 + 2] = colour.b;
        }
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
        ASSERT_TRUE(TIFFWriteDirectory(tiff));
        first = false;
    }
    TIFFClose(tiff);
}

namespace {

// The manager has to stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct to reach the jump buffer.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in ReadJpegWithLibjpeg.
void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

}  // namespace

std::optional<Dimensions> ReadPngWithLibpng(const std::string& path)
{
    png_image image;
    // The simplified libpng interface requires a zeroed struct with its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // Decoding all pixels, not just the header, makes a file with damaged image data count as
    // refused. A row stride of 0 means tightly packed rows, which is the size that PNG_IMAGE_SIZE
    // computed.
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!ok)
        return std::nullopt;
    return Dimensions {static_cast<int>(image.width), static_cast<int>(image.height)};
}

std::optional<Dimensions> ReadJpegWithLibjpeg(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    jpeg_decompress_struct info {};
    JpegErrorJump error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    // Set before the decompressor is created, so that an error in any later libjpeg call lands
    // here. info starts zeroed, which lets jpeg_destroy_decompress run even if creation itself
    // failed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output width and component count are settled by jpeg_start_decompress, so the row cannot
    // be sized earlier. Each scanline overwrites the same row, as only the dimensions are wanted.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    const Dimensions dimensions {static_cast<int>(info.output_width), static_cast<int>(info.output_height)};
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return dimensions;
}

std::optional<Dimensions> ReadGifWithGiflib(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return std::nullopt;
    std::optional<Dimensions> result;
    // The size is that of the logical screen, not of a frame. A file that decodes but holds no
    // image counts as refused.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1)
        result = Dimensions {gif->SWidth, gif->SHeight};
    DGifCloseFile(gif, &error);
    return result;
}

std::uintmax_t FileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A file that does not exist and an empty one both give 0.
    return error ? 0 : size;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end iterator and the list stays
    // empty. Subfolders are listed too.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators deliver raw bytes without skipping white space. A file that cannot
    // be opened gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrin
