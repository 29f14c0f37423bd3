// Decoders on small inline files: sniffing, the BMP layouts and the PNG
// colour types with the pixel format each keeps, and clean failures.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <optional>

#include "allocation_probe.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, as BMP and the 'II' form of TIFF store numbers. Bits above the
// sixteenth are dropped, so callers may pass a wider value.
void Put16(Bytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Low half first, which with Put16 gives little-endian order: 0x01020304 is appended as 04 03 02
// 01.
void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

TEST(Sniff, RecognisesSignaturesNotNames)
{
    struct Row {
        const char* name;
        Bytes header;
        std::optional<ImageFormat> format;
    };
    // The BMP row carries 18 bytes because the sniffer is given the info header's size, 40 at
    // offset 14, along with the letters; the "short bmp" row holds the letters alone and must not
    // be recognised.
    const Row rows[] = {
        {"bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, ImageFormat::Bmp},
        {"gif89a", {'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::Gif},
        {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::Png},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::Jpeg},
        {"tiff little-endian", {'I', 'I', 42, 0}, ImageFormat::Tiff},
        {"tiff big-endian", {'M', 'M', 0, 42}, ImageFormat::Tiff},
        {"placeable wmf", {0xD7, 0xCD, 0xC6, 0x9A}, ImageFormat::Wmf},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"short bmp", {'B', 'M'}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SniffImageFormat(row.header), row.format);
        // Bytes without a known signature must also be refused by the decoder itself, not just by
        // the sniffer.
        if (!row.format) {
            EXPECT_EQ(DecodeMemory(row.header).error(), Status::UnknownImageFormat);
        }
    }
    // An EMF has no signature at its start: it opens with a record of type 1, and " EMF" stands at
    // offset 40. 44 bytes are just enough to hold both.
    Bytes emf(44, 0);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    EXPECT_EQ(SniffImageFormat(emf), ImageFormat::Emf);
    EXPECT_EQ(ImageFormatName(ImageFormat::Tiff), "TIFF");
    // A path that does not exist reports its own status, distinct from a file whose content is
    // unknown.
    EXPECT_EQ(DecodeFile("/nonexistent/kestrin/none.png").error(), Status::FileNotFound);
}

// A BMP of an info header (40 bytes, or 12 for OS/2 core), optional masks and
// palette, then `pixels` as stored.
struct BmpLayout {
    // The test tables fill this struct by position, so reordering the fields or putting a new one
    // in the middle changes the meaning of every row.
    int width = 2;
    int height = 2;  // negative: top-down
    unsigned bits = 8;
    // BMP's own codes: 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with an alpha mask.
    std::uint32_t compression = 0;
    // In the order red, green, blue and, for compression 6, alpha. They are written only after a
    // 40-byte header.
    std::vector<std::uint32_t> masks;
    std::vector<Argb> palette;
    // Copied unchanged, so a row of the table must supply the padding of each scan line to four
    // bytes, or the complete RLE stream.
    Bytes pixels;
    bool core = false;
};

// Builds the info header, masks and palette first, because the 14-byte file header in front of
// them needs their total size for the file length and the pixel offset.
Bytes MakeBmp(const BmpLayout& layout)
{
    Bytes info;
    if (layout.core) {
        Put32(info, 12);
        // The core header has 16-bit dimensions and stops after the bit count: it has no
        // compression, resolution or palette size.
        Put16(info, unsigned(layout.width));
        Put16(info, unsigned(layout.height));
        Put16(info, 1);
        Put16(info, layout.bits);
    } else {
        Put32(info, 40);
        Put32(info, std::uint32_t(layout.width));
        // A negative height goes through as two's complement, -2 becoming 0xFFFFFFFE, which is how
        // BMP marks top-down rows.
        Put32(info, std::uint32_t(layout.height));
        Put16(info, 1);
        Put16(info, layout.bits);
        Put32(info, layout.compression);
        // The bytes really supplied, not the size the dimensions imply, so a file made too short
        // on purpose is consistent in this field.
        Put32(info, std::uint32_t(layout.pixels.size()));
        Put32(info, 3780);  // 96 dpi
        Put32(info, 3780);
        Put32(info, std::uint32_t(layout.palette.size()));
        Put32(info, 0);
        for (std::uint32_t mask : layout.masks)
            Put32(info, mask);
    }
    // Entries are stored blue, green, red. The 40-byte header's palette pads each to four bytes,
    // the core header's uses three; the alpha of the Argb value is not stored.
    for (Argb c : layout.palette) {
        info.push_back(BlueOf(c));
        info.push_back(GreenOf(c));
        info.push_back(RedOf(c));
        if (!layout.core)
            info.push_back(0);
    }
    Bytes file {'B', 'M'};
    // For the 1 x 1 24-bit row this gives 14 + 40 + 4 = 58 bytes in all, with the pixels at offset
    // 54.
    Put32(file, std::uint32_t(14 + info.size() + layout.pixels.size()));
    Put32(file, 0);
    Put32(file, std::uint32_t(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), layout.pixels.begin(), layout.pixels.end());
    return file;
}

constexpr Argb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

TEST(Bmp, LayoutsAndTheFormatsTheyKeep)
{
    struct Row {
        const char* name;
        BmpLayout layout;
        PixelFormat format;
        std::vector<Argb> pixels;  // top-left, top-right, bottom-left, bottom-right
    };
    // Serves as both palette and expected result: when the four corners hold indices 0, 1, 2, 3 in
    // reading order, the decoded pixels equal the palette itself.
    const std::vector<Argb> rgb = {kRed, kGreen, kBlue, kWhite};
    // Bottom-up rows list the bottom line first: in the 1-bit row 0x40 is black, white at the
    // bottom and 0x80 is white, black on top. In the delta row, one pixel of index 3 lands bottom
    // left, the delta (0, 1) moves up a line at x = 1, and the run of two writes index 1 there and
    // loses its second pixel; corners never written keep index 0, red. In the 4444 row the word is
    // 0x800F, so alpha 8 widens to 0x88 and blue F to 0xFF.
    const Row rows[] = {
        {"1-bit bottom-up", {2, 2, 1, 0, {}, {kBlack, kWhite}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}},
         PixelFormat::Indexed1, {kWhite, kBlack, kBlack, kWhite}},
        {"8-bit top-down", {2, -2, 8, 0, {}, rgb, {0, 1, 0, 0, 2, 3, 0, 0}}, PixelFormat::Indexed8, rgb},
        {"OS/2 core header", {2, 2, 8, 0, {}, rgb, {2, 3, 0, 0, 0, 1, 0, 0}, true}, PixelFormat::Indexed8, rgb},
        {"RLE8: a run, end of line, a clipped absolute run, end of bitmap",
         {2, 2, 8, 1, {}, rgb, {2, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}}, PixelFormat::Indexed8, {kRed, kGreen, kBlue, kBlue}},
        {"RLE8 delta skips to the next row", {2, 2, 8, 1, {}, rgb, {1, 3, 0, 2, 0, 1, 2, 1, 0, 1}},
         PixelFormat::Indexed8, {kRed, kGreen, kWhite, kRed}},
        {"RLE4 alternating nibbles", {2, 2, 4, 2, {}, rgb, {2, 0x23, 0, 0, 2, 0x01, 0, 1}}, PixelFormat::Indexed4, rgb},
        {"16-bit default 555", {2, 1, 16, 0, {}, {}, {0x00, 0x7C, 0xE0, 0x03}}, PixelFormat::Rgb555, {kRed, kGreen}},
        {"16-bit 565 bit fields", {2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x00, 0xF8, 0x1F, 0x00}},
         PixelFormat::Rgb565, {kRed, kBlue}},
        {"16-bit 4444 with alpha", {1, 1, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, {0x0F, 0x80, 0, 0}},
         PixelFormat::Argb32, {0x880000FF}},
        {"24-bit", {1, 1, 24, 0, {}, {}, {1, 2, 3, 0}}, PixelFormat::Rgb24, {0xFF030201}},
        {"32-bit plain", {1, 1, 32, 0, {}, {}, {1, 2, 3, 0}}, PixelFormat::Rgb32, {0xFF030201}},
        {"32-bit odd bit fields", {1, 1, 32, 3, {0x000003FF, 0x000FFC00, 0x3FF00000}, {}, {0xFF, 0x03, 0, 0}},
         PixelFormat::Rgb24, {kRed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<Bitmap> decoded = DecodeMemory(MakeBmp(row.layout));
        ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
        EXPECT_EQ(PixelFormatName(decoded->Format()), PixelFormatName(row.format));
        const int w = decoded->Width(), h = decoded->Height();
        // Reads only the positions the image has, so one-pixel and one-line rows list one or two
        // expected colours instead of four.
        const std::vector<Argb> corners = w == 1 ? std::vector<Argb> {decoded->PixelAt(0, 0)}
            : h == 1 ? std::vector<Argb> {decoded->PixelAt(0, 0), decoded->PixelAt(1, 0)}
                     : std::vector<Argb> {decoded->PixelAt(0, 0), decoded->PixelAt(1, 0), decoded->PixelAt(0, 1),
                                          decoded->PixelAt(1, 1)};
        EXPECT_EQ(corners, row.pixels);
        // 3780 pixels a metre is 96.012 dpi, hence the tolerance. The core header stores no
        // resolution, so its row checks that the default is 96 too.
        EXPECT_NEAR(decoded->DpiX(), 96.0, 0.1);
    }
}

TEST(Bmp, RefusesFilesThatDoNotHoldWhatTheyDeclare)
{
    struct Row {
        const char* name;
        BmpLayout layout;
        Status status;
    };
    // The first row needs 300 bytes a line and gets 30 in total. 70000 x 70000 is 4.9 thousand
    // million pixels and has no pixel data either, so its status shows that the size limit is
    // reported ahead of the missing data. The last row announces four literal indices and supplies
    // one.
    const Row rows[] = {
        {"rows beyond the end of the file", {100, 100, 24, 0, {}, {}, Bytes(30, 0)}, Status::UnknownImageFormat},
        {"more pixels than the limit", {70000, 70000, 1, 0, {}, {kBlack, kWhite}, {}}, Status::ValueOverflow},
        {"zero width", {0, 2, 8, 0, {}, {kBlack}, {}}, Status::UnknownImageFormat},
        {"bit fields on a palette image", {2, 2, 8, 3, {1, 2, 4}, {}, Bytes(8, 0)}, Status::UnknownImageFormat},
        {"absolute run past the data", {4, 1, 8, 1, {}, {kBlack}, {0, 4, 1}}, Status::UnknownImageFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeMemory(MakeBmp(row.layout)).error(), row.status);
    }
    // A run that overflows its row is clipped, not written past the image.
    Result<Bitmap> clipped = DecodeMemory(MakeBmp({2, 1, 8, 1, {}, {kRed}, {255, 0, 0, 1}}));
    ASSERT_TRUE(clipped.ok());
    // The run of 255 covers a line of two pixels, so the last pixel must be painted as well.
    EXPECT_EQ(clipped->PixelAt(1, 0), kRed);
}

// The CRC that PNG puts after each chunk, computed bit by bit without a table.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers high byte first, the reverse of Put32.
void PutBig32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

// A PNG of only a header (RGB, 8 bits) and the end chunk.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    Bytes file {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length counts the data alone while the CRC covers type and data, so the start is noted
    // after the length has been written.
    const auto chunk = [&](const char* type, const Bytes& data) {
        PutBig32(file, std::uint32_t(data.size()));
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        PutBig32(file, Crc32(file.data() + start, file.size() - start));
    };
    Bytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    // Bit depth 8 and colour type 2 (RGB), then the default compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IEND", {});
    return file;
}

// An uncompressed 8-bit grey TIFF whose one strip holds only `stored` bytes.
Bytes TiffWithShortStrip(std::uint32_t width, std::uint32_t height, std::uint32_t stored)
{
    Bytes file {'I', 'I', 42, 0};
    Put32(file, 8);
    // Tags must ascend in a TIFF directory. Rows per strip (278) equals the height, which makes a
    // single strip; the strip offset (273) is a placeholder replaced in the loop below.
    const std::pair<std::uint16_t, std::uint32_t> entries[] = {
        {256, width}, {257, height}, {258, 8}, {259, 1}, {262, 1}, {273, 0}, {277, 1}, {278, height}, {279, stored},
    };
    Put16(file, std::size(entries));
    // Header, entry count, nine entries of 12 bytes and the link to the next directory: 8 + 2 +
    // 108 + 4 = 122.
    const std::size_t dataOffset = 8 + 2 + std::size(entries) * 12 + 4;
    for (auto [tag, value] : entries) {
        Put16(file, tag);
        // Type 3 is a 16-bit value and 4 a 32-bit one. Writing a 16-bit value with Put32 still
        // works, since little-endian order puts it in the first two bytes of the field.
        Put16(file, tag == 258 || tag == 259 || tag == 262 || tag == 277 ? 3 : 4);
        Put32(file, 1);
        Put32(file, tag == 273 ? std::uint32_t(dataOffset) : value);
    }
    // A zero link ends the directory chain, so the file has one page.
    Put32(file, 0);
    file.resize(dataOffset + stored, 0x80);
    return file;
}

TEST(Limits, HeadersTheFileCannotBackAreRefusedBeforeAllocating)
{
    struct Row {
        const char* name;
        Bytes file;
    };
    const Row rows[] = {
        {"PNG declaring 16000 x 16000 in 57 bytes", PngHeaderOnly(16000, 16000)},
        {"uncompressed TIFF declaring 10000 x 10000 with 100 bytes of pixels", TiffWithShortStrip(10000, 10000, 100)},
        {"BMP declaring 10000 x 10000 with no pixels", MakeBmp({10000, 10000, 24, 0, {}, {}, {}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset after the table is built and right before decoding, so that only the decoder's
        // allocations count.
        probe::ResetLargestAllocation();
        EXPECT_FALSE(DecodeMemory(row.file).ok());
        // The declared images would take from 100 MB (grey TIFF) to 768 MB (RGB PNG), so a 4 MiB
        // ceiling shows that no pixel buffer was requested.
        EXPECT_LT(probe::LargestAllocation(), std::size_t(4) << 20);
    }
    // The same small TIFF with its pixels present decodes.
    Result<Bitmap> whole = DecodeMemory(TiffWithShortStrip(16, 4, 64));
    ASSERT_TRUE(whole.ok());
    // 16 x 4 grey pixels need exactly the 64 bytes stored. Eight-bit grey is kept as an indexed
    // image, and each 0x80 byte reads back as opaque mid-grey.
    EXPECT_EQ(whole->Format(), PixelFormat::Indexed8);
    EXPECT_EQ(whole->PixelAt(3, 3), 0xFF808080u);
}

// PNG files written by libpng itself, one per colour type.
Bytes MakePng(int colorType, int bitDepth, bool interlaced, const Bytes& rows, int width, int height,
              const std::vector<png_color>& palette = {}, std::optional<png_color_16> key = {},
              const std::vector<png_byte>& alphas = {})
{
    Bytes out;
    // No error callback or jump point is set, so the arguments must be a combination libpng
    // accepts.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Sends libpng's output to the byte vector, whose address comes back through the io pointer.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // One chunk serves two purposes: a list of alphas for palette images, or a single transparent
    // colour for grey and RGB. It has to be set before png_write_info, which writes the header
    // chunks.
    if (key || !alphas.empty())
        png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), int(alphas.size()), key ? &*key : nullptr);
    png_write_info(png, info);
    // The rows come packed without padding, so the total must be a multiple of the height: 768
    // bytes over 16 lines are 48 each.
    const std::size_t rowBytes = rows.size() / std::size_t(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y)
        pointers.push_back(const_cast<png_bytep>(rows.data() + std::size_t(y) * rowBytes));
    // Takes the whole image at once because Adam7 needs several passes over it, which this call
    // makes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(Png, ColourTypesAndTheFormatsTheyKeep)
{
    struct Row {
        const char* name;
        Bytes file;
        PixelFormat format;
        // The first and last pixels of the top line; in a file one pixel wide they are the same
        // pixel.
        Argb first;
        Argb second;
    };
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // 0x1B holds the 2-bit indices 0, 1, 2, 3, so the ends are red and the 9, 9, 9 entry. With
    // alphas {0, 128}, 0x12 gives index 1 at alpha 0x80, while index 2 lies past the list and
    // stays opaque. A transparent key leaves grey indexed but turns RGB into Argb32. Colours are
    // not premultiplied: grey 10 with alpha 20 is 0x140A0A0A.
    const Row rows[] = {
        {"1-bit grey", MakePng(PNG_COLOR_TYPE_GRAY, 1, false, {0x80}, 2, 1), PixelFormat::Indexed1, kWhite, kBlack},
        {"2-bit palette widens to 8", MakePng(PNG_COLOR_TYPE_PALETTE, 2, false, {0x1B}, 4, 1, palette),
         PixelFormat::Indexed8, 0xFFFF0000, 0xFF090909},
        {"4-bit palette with tRNS", MakePng(PNG_COLOR_TYPE_PALETTE, 4, false, {0x12}, 2, 1, palette, {}, {0, 128}),
         PixelFormat::Indexed4, 0x8000FF00, 0xFF0000FF},
        {"8-bit grey with a tRNS key", MakePng(PNG_COLOR_TYPE_GRAY, 8, false, {7, 8}, 2, 1, {}, png_color_16 {0, 0, 0, 0, 7}),
         PixelFormat::Indexed8, 0x00070707, 0xFF080808},
        {"16-bit grey", MakePng(PNG_COLOR_TYPE_GRAY, 16, false, {0xFF, 0xFF, 0x80, 0x00}, 2, 1), PixelFormat::Gray16,
         kWhite, 0xFF808080},
        {"8-bit grey and alpha", MakePng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {10, 20, 30, 255}, 2, 1),
         PixelFormat::Argb32, 0x140A0A0A, 0xFF1E1E1E},
        {"8-bit RGB", MakePng(PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}, 2, 1), PixelFormat::Rgb24, 0xFF010203,
         0xFF040506},
        {"8-bit RGB interlaced", MakePng(PNG_COLOR_TYPE_RGB, 8, true, {1, 2, 3, 4, 5, 6}, 2, 1), PixelFormat::Rgb24,
         0xFF010203, 0xFF040506},
        {"8-bit RGB with a tRNS key",
         MakePng(PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}, 2, 1, {}, png_color_16 {0, 1, 2, 3, 0}),
         PixelFormat::Argb32, 0x00010203, 0xFF040506},
        {"8-bit RGBA", MakePng(PNG_COLOR_TYPE_RGBA, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1), PixelFormat::Argb32,
         0x04010203, 0x08050607},
        {"16-bit RGB", MakePng(PNG_COLOR_TYPE_RGB, 16, false, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 2, 1),
         PixelFormat::Rgb48, kRed, kGreen},
        {"16-bit RGBA", MakePng(PNG_COLOR_TYPE_RGBA, 16, false, Bytes {0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x00}, 1, 1),
         PixelFormat::Argb64, 0x800000FF, 0x800000FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<Bitmap> decoded = DecodeMemory(row.file);
        ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
        EXPECT_EQ(PixelFormatName(decoded->Format()), PixelFormatName(row.format));
        EXPECT_EQ(decoded->PixelAt(0, 0), row.first);
        EXPECT_EQ(decoded->PixelAt(decoded->Width() - 1, 0), row.second);
    }
}

TEST(Png, DamageFailsCleanly)
{
    const Bytes good = MakePng(PNG_COLOR_TYPE_RGB, 8, false, Bytes(3 * 16 * 16, 7), 16, 16);
    // The cuts leave the signature alone, end inside the IHDR chunk (bytes 8 to 32), halve the
    // file, and drop the 12-byte end chunk with the last 8 bytes of the image data chunk.
    for (std::size_t keep : {std::size_t(8), std::size_t(30), good.size() / 2, good.size() - 20}) {
        SCOPED_TRACE(keep);
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(keep));
        EXPECT_FALSE(DecodeMemory(cut).ok());
    }
    Bytes corrupt = good;
    // The signature and IHDR take 33 bytes and the IDAT length and type 8 more, so the compressed
    // data starts at 41.
    corrupt[45] ^= 0xFF;  // inside IDAT: the CRC no longer matches
    EXPECT_FALSE(DecodeMemory(corrupt).ok());
}

}  // namespace
}  // namespace kestrin::imaging
