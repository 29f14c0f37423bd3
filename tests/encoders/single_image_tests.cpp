// Saving single images as BMP, PNG, JPEG and GIF, read back with the
// reference libraries; the encoder list; and the all-or-nothing file rule.
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "encoder_test_support.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging {
namespace {

using testing::PatternBitmap;
using testing::ScratchFolder;

// Class ids are looked up by MIME type during static initialisation, before any test body runs, so
// the tests pass them to SaveToFile as fixed values and never spell out a GUID.
const Guid kBmp = testing::EncoderFor("image/bmp");
const Guid kJpeg = testing::EncoderFor("image/jpeg");
const Guid kGif = testing::EncoderFor("image/gif");
const Guid kTiff = testing::EncoderFor("image/tiff");
const Guid kPng = testing::EncoderFor("image/png");

// Lets the parameter tables keep a plain bool per row. Premultiplied rows need colours weighted by
// alpha, since dividing alpha back out loses colour precision at low alpha and a straight
// comparison would report that loss as an error.
testing::AlphaCompare Alpha(bool premultiplied)
{
    return premultiplied ? testing::AlphaCompare::Premultiplied : testing::AlphaCompare::Straight;
}

// The order is part of what is checked: FindEncoder has to return the same index at which
// InstalledEncoders lists the entry, so inserting or moving an encoder means changing this table
// too.
TEST(EncoderList, HoldsTheFivePlatformEncodersInOrder)
{
    struct Row {
        std::string_view mimeType;
        std::string_view classId;
        std::string_view description;
    };
    const Row expected[] = {
        {"image/bmp", "{557cf400-1a04-11d3-9a73-0000f81ef32e}", "BMP"},
        {"image/jpeg", "{557cf401-1a04-11d3-9a73-0000f81ef32e}", "JPEG"},
        {"image/gif", "{557cf402-1a04-11d3-9a73-0000f81ef32e}", "GIF"},
        {"image/tiff", "{557cf405-1a04-11d3-9a73-0000f81ef32e}", "TIFF"},
        {"image/png", "{557cf406-1a04-11d3-9a73-0000f81ef32e}", "PNG"},
    };
    const std::span<const EncoderInfo> encoders = InstalledEncoders();
    // Stops here on a size mismatch, because the loop indexes expected[] by the encoder's
    // position.
    ASSERT_EQ(encoders.size(), std::size(expected));
    for (std::size_t i = 0; i < encoders.size(); ++i) {
        SCOPED_TRACE(expected[i].mimeType);
        EXPECT_EQ(encoders[i].mimeType, expected[i].mimeType);
        EXPECT_EQ(encoders[i].classId.ToString(), expected[i].classId);
        EXPECT_EQ(encoders[i].formatDescription, expected[i].description);
        // The lookup reports twice, by index and through the out parameter. Both have to lead to
        // the same list entry.
        Guid found;
        EXPECT_EQ(FindEncoder(expected[i].mimeType, &found), static_cast<int>(i));
        EXPECT_EQ(found, encoders[i].classId);
    }
    // MIME types are matched with regard to case, a miss gives -1, and a null out parameter is
    // accepted.
    EXPECT_EQ(FindEncoder("image/PNG", nullptr), -1);
    EXPECT_EQ(FindEncoder("image/x-emf", nullptr), -1);
}

// ---------------------------------------------------------------- PNG

struct PngRow {
    const char* name;
    PixelFormat format;
    // One of libpng's PNG_COLOR_TYPE constants, compared with the type read back from the file.
    int colourType;
    // Bits per channel, or bits per palette index for the indexed formats.
    int bitDepth;
    int tolerance;       // 16-bit channels are compared after reduction to 8 bits
    bool premultiplied;  // compare colours multiplied by alpha
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PngRow. Without it a failing row would be shown as raw bytes.
void PrintTo(const PngRow& row, std::ostream* out)
{
    *out << row.name;
}

class PngRoundTrip : public ::testing::TestWithParam<PngRow> {};

// Saves one pattern bitmap per pixel format, then checks the header fields apart from the pixels:
// a file written at the wrong depth could still show the right colours.
TEST_P(PngRoundTrip, KeepsDepthAndPixels)
{
    const PngRow& row = GetParam();
    ScratchFolder folder;
    // A width of 37 leaves the last byte of a row partly filled in the small formats: 37 bits take
    // 5 bytes at 1 bit per pixel, and 148 bits take 19 bytes at 4 bits.
    Bitmap bitmap = PatternBitmap(row.format, 37, 9);
    bitmap.SetResolution(300, 300);
    const std::string path = folder.File("out.png");
    ASSERT_EQ(SaveToFile(bitmap, path, kPng, {}), Status::Ok);
    // The folder holds the target and nothing else, so a successful save leaves no temporary file
    // beside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"out.png"});

    const testing::PngFile png = testing::ReadPng(path);
    EXPECT_EQ(png.colourType, row.colourType);
    EXPECT_EQ(png.bitDepth, row.bitDepth);
    // PNG stores whole pixels per metre: 300 / 0.0254 is about 11811.02, which cannot be stored
    // exactly, hence the tolerance of 1.
    EXPECT_NEAR(png.pixelsPerMetreX, 300 / 0.0254, 1);
    if (row.colourType == PNG_COLOR_TYPE_PALETTE) {
        // The palette is written at the full size for its depth: 2, 16 or 256 entries for 1, 4 or
        // 8 bits.
        EXPECT_EQ(png.paletteEntries, 1 << BitsPerPixel(row.format));
    }
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, png.pixels, row.tolerance, Alpha(row.premultiplied)), "");
}

// Formats with no direct PNG layout are widened: 555, 565 and 1555 pixels become 8-bit channels,
// and Rgb32 loses its unused fourth byte. Premultiplied formats are stored as plain RGBA, so they
// get a tolerance of 1 for rounding. The lambda makes the row name part of the test name, so names
// must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, PngRoundTrip,
    ::testing::Values(PngRow {"Indexed1", PixelFormat::Indexed1, PNG_COLOR_TYPE_PALETTE, 1, 0, false},
                      PngRow {"Indexed4", PixelFormat::Indexed4, PNG_COLOR_TYPE_PALETTE, 4, 0, false},
                      PngRow {"Indexed8", PixelFormat::Indexed8, PNG_COLOR_TYPE_PALETTE, 8, 0, false},
                      PngRow {"Gray16", PixelFormat::Gray16, PNG_COLOR_TYPE_GRAY, 16, 1, false},
                      PngRow {"Rgb555", PixelFormat::Rgb555, PNG_COLOR_TYPE_RGB, 8, 0, false},
                      PngRow {"Rgb565", PixelFormat::Rgb565, PNG_COLOR_TYPE_RGB, 8, 0, false},
                      PngRow {"Argb1555", PixelFormat::Argb1555, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, false},
                      PngRow {"Rgb24", PixelFormat::Rgb24, PNG_COLOR_TYPE_RGB, 8, 0, false},
                      PngRow {"Rgb32", PixelFormat::Rgb32, PNG_COLOR_TYPE_RGB, 8, 0, false},
                      PngRow {"Argb32", PixelFormat::Argb32, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, false},
                      PngRow {"Pargb32", PixelFormat::Pargb32, PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, true},
                      PngRow {"Rgb48", PixelFormat::Rgb48, PNG_COLOR_TYPE_RGB, 16, 1, false},
                      PngRow {"Argb64", PixelFormat::Argb64, PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, false},
                      PngRow {"Pargb64", PixelFormat::Pargb64, PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Images of several bands of rows (each deflated on its own and joined into
// one stream) read back whole, whatever the layout.
TEST(PngEncoder, ImagesOfManyBandsReadBackWhole)
{
    // Rgb48 needs a tolerance of 1 because its 16-bit channels are compared at 8 bits; the other
    // formats must match exactly.
    const struct {
        PixelFormat format;
        int tolerance;
    } rows[] = {{PixelFormat::Rgb24, 0}, {PixelFormat::Rgb48, 1}, {PixelFormat::Argb32, 0}, {PixelFormat::Indexed8, 0},
                {PixelFormat::Indexed1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(PixelFormatName(row.format)));
        // A new folder per format, so that each save starts without an existing target.
        ScratchFolder folder;
        // The same size gives very different amounts of data: an Rgb48 row has 9000 bytes, an
        // Indexed1 row 188, the last of them half used (1500 / 8 = 187.5).
        const Bitmap bitmap = PatternBitmap(row.format, 1500, 1900);
        const std::string path = folder.File("big.png");
        ASSERT_EQ(SaveToFile(bitmap, path, kPng, {}), Status::Ok);
        const testing::PngFile png = testing::ReadPng(path);
        EXPECT_EQ(testing::CompareWithBitmap(bitmap, png.pixels, row.tolerance, Alpha(false)), "");
    }
}

TEST(PngEncoder, WritesPaletteAlphaAsTransparencyChunk)
{
    ScratchFolder folder;
    Bitmap bitmap = PatternBitmap(PixelFormat::Indexed4, 8, 2);
    // The palette is edited in a local vector and takes effect with SetPalette, which therefore
    // has to come before the save.
    std::vector<Argb> palette = bitmap.Palette();
    // Entry 2 is fully transparent and entry 5 half transparent, with opaque entries between them
    // that the chunk still has to cover.
    palette[2] = MakeArgb(0, 10, 20, 30);
    palette[5] = MakeArgb(128, 40, 50, 60);
    bitmap.SetPalette(palette);
    ASSERT_EQ(SaveToFile(bitmap, folder.File("a.png"), kPng, {}), Status::Ok);
    const testing::PngFile png = testing::ReadPng(folder.File("a.png"));
    // The chunk holds one alpha byte per entry, counted from index 0, and entries past its end
    // count as opaque. With the last translucent entry at index 5, 6 bytes are enough for the
    // 16-entry palette.
    EXPECT_EQ(png.transparencyEntries, 6);  // up to the last translucent entry
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, png.pixels, 0), "");
}

// ---------------------------------------------------------------- BMP

struct BmpRow {
    const char* name;
    PixelFormat format;
    // Bits per pixel in the file, which can be fewer than in the source: Gray16 is written with 8,
    // Rgb48 with 24.
    int bitCount;
    int compression;  // 0 plain, 3 bit fields
    int headerSize;   // 40 or 108 (version 4, with an alpha mask)
    // Largest accepted difference per channel, nonzero where the file holds fewer bits than the
    // source or alpha was divided out.
    int tolerance;
    bool premultiplied;
};

// Reads a little-endian 32-bit value without a bounds check, so the caller must make sure that at
// + 3 lies inside the vector. The top byte is widened to unsigned before the shift: as a promoted
// int, a value of 128 or more shifted by 24 would reach the sign bit.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
}

void PrintTo(const BmpRow& row, std::ostream* out)
{
    *out << row.name;
}

class BmpRoundTrip : public ::testing::TestWithParam<BmpRow> {};

// Checks the header bytes at their fixed offsets first and decodes the file afterwards, so a wrong
// field is reported even when the decoder copes with it.
TEST_P(BmpRoundTrip, WritesOwnDepthAndDecodesToSamePixels)
{
    const BmpRow& row = GetParam();
    ScratchFolder folder;
    Bitmap bitmap = PatternBitmap(row.format, 13, 5);
    // Chosen to give whole numbers: 254 / 0.0254 = 10000 and 127 / 0.0254 = 5000 pixels per metre.
    // The two differ, so swapped axes would show.
    bitmap.SetResolution(254, 127);
    const std::string path = folder.File("out.bmp");
    ASSERT_EQ(SaveToFile(bitmap, path, kBmp, {}), Status::Ok);

    const std::vector<std::uint8_t> bytes = testing::FileBytes(path);
    // The 14-byte file header and the smallest info header of 40 bytes make 54. The offsets read
    // below end at byte 45, so this check has to come before them.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The size field must count the whole file, headers and palette included.
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 14), std::uint32_t(row.headerSize));
    EXPECT_EQ(Le32(bytes, 22), 5u);  // positive height: bottom-up rows
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), row.bitCount);
    EXPECT_EQ(Le32(bytes, 30), std::uint32_t(row.compression));
    EXPECT_EQ(Le32(bytes, 38), 10000u);  // pixels per metre
    EXPECT_EQ(Le32(bytes, 42), 5000u);
    // BMP rows are padded to a multiple of 4 bytes. At 24 bits, 13 pixels take 312 bits, (312 +
    // 31) / 32 = 10 words, so 40 bytes; at 1 bit they take one word, so 4 bytes.
    const std::size_t rowBytes = ((row.bitCount * 13 + 31) / 32) * 4;
    // Offset 10 holds the start of the pixel data. What follows it must be exactly five padded
    // rows, with no gap and nothing after them.
    EXPECT_EQ(bytes.size() - Le32(bytes, 10), rowBytes * 5);

    Result<Bitmap> decoded = DecodeFile(path);
    // The decoded bitmap is dereferenced below, so a failed decode has to end the test here.
    ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
    testing::Pixels pixels {decoded->Width(), decoded->Height(), {}};
    // The decoder returns a Bitmap, while the comparison takes row by row R, G, B, A bytes, so the
    // pixels are repacked in that order.
    for (int y = 0; y < decoded->Height(); ++y) {
        for (int x = 0; x < decoded->Width(); ++x) {
            const Argb c = decoded->PixelAt(x, y);
            pixels.rgba.insert(pixels.rgba.end(), {RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)});
        }
    }
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, pixels, row.tolerance, Alpha(row.premultiplied)), "");
}

// A plain 16-bit BMP means 5-5-5, so Rgb555 needs no masks while Rgb565 has to state them as bit
// fields. The formats with alpha need the 108-byte header, which has room for an alpha mask. Rows
// named "As" are stored in another format, and their tolerance of 1 covers the rounding.
INSTANTIATE_TEST_SUITE_P(
    Formats, BmpRoundTrip,
    ::testing::Values(BmpRow {"Indexed1", PixelFormat::Indexed1, 1, 0, 40, 0, false},
                      BmpRow {"Indexed4", PixelFormat::Indexed4, 4, 0, 40, 0, false},
                      BmpRow {"Indexed8", PixelFormat::Indexed8, 8, 0, 40, 0, false},
                      BmpRow {"Gray16AsGrey8", PixelFormat::Gray16, 8, 0, 40, 1, false},
                      BmpRow {"Rgb555", PixelFormat::Rgb555, 16, 0, 40, 0, false},
                      BmpRow {"Rgb565", PixelFormat::Rgb565, 16, 3, 40, 0, false},
                      BmpRow {"Argb1555", PixelFormat::Argb1555, 16, 3, 108, 0, false},
                      BmpRow {"Rgb24", PixelFormat::Rgb24, 24, 0, 40, 0, false},
                      BmpRow {"Rgb32", PixelFormat::Rgb32, 32, 0, 40, 0, false},
                      BmpRow {"Argb32", PixelFormat::Argb32, 32, 3, 108, 0, false},
                      BmpRow {"Pargb32AsArgb32", PixelFormat::Pargb32, 32, 3, 108, 1, true},
                      BmpRow {"Rgb48AsRgb24", PixelFormat::Rgb48, 24, 0, 40, 1, false},
                      BmpRow {"Argb64AsArgb32", PixelFormat::Argb64, 32, 3, 108, 1, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------- JPEG

struct JpegRow {
    const char* name;
    PixelFormat format;
    // 3 for a colour file, 1 for greyscale.
    int components;
};

// A gentle gradient, so quality 100 gives back nearly the same values.
Bitmap SmoothBitmap(PixelFormat format, int width, int height)
{
    Bitmap bitmap = std::move(Bitmap::Create(width, height, format).value());
    // Each channel moves by at most 1 from one palette index to the next, so a ramp of indices is
    // also a smooth ramp of colours. Index 100, for example, is red 100, green 155, blue 114.
    if (format == PixelFormat::Indexed8) {
        std::vector<Argb> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(MakeArgb(255, std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2 + 64)));
        bitmap.SetPalette(palette);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            // Dividing by the width keeps the ramp below 255: at width 32 the last column gives 31
            // * 255 / 32 = 247.
            const auto r = static_cast<std::uint8_t>(x * 255 / width);
            const auto g = static_cast<std::uint8_t>(y * 255 / height);
            const auto b = static_cast<std::uint8_t>(128);
            switch (format) {
            // The red ramp serves as the palette index; green is not used, so all rows of this
            // format are alike.
            case PixelFormat::Indexed8: row[x] = r; break;
            // Samples are 16 bits with the low byte first, so r in the high byte gives a grey
            // level of r * 256.
            case PixelFormat::Gray16:
                row[2 * x] = 0;
                row[2 * x + 1] = r;
                break;
            // Keeps the top 5, 6 and 5 bits and stores the low byte first. Red 247, green 239,
            // blue 128 become 30, 59 and 16, packed as 0xF770 and stored as 0x70, 0xF7.
            case PixelFormat::Rgb565: {
                const std::uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case PixelFormat::Rgb24:
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
                break;
            // Any format without a case of its own lands here and is written as 4 bytes per pixel.
            // A format of another size needs its own case, or the writes would miss its pixels or
            // run past the row.
            default:  // 32-bit B, G, R, A
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                // Alpha rises from 0 to 248 over 32 columns and wraps in wider images. The colours
                // stay set under low alpha, so a JPEG that blended instead of dropping alpha would
                // differ from the source.
                row[4 * x + 3] = static_cast<std::uint8_t>(x * 8);
                break;
            }
        }
    }
    return bitmap;
}

void PrintTo(const JpegRow& row, std::ostream* out)
{
    *out << row.name;
}

class JpegRoundTrip : public ::testing::TestWithParam<JpegRow> {};

// JPEG is lossy, so the test bounds the mean error over a smooth image at quality 100 instead of
// comparing pixel by pixel.
TEST_P(JpegRoundTrip, WritesColourOrGreyCloseToTheSource)
{
    const JpegRow& row = GetParam();
    ScratchFolder folder;
    Bitmap bitmap = SmoothBitmap(row.format, 32, 16);
    bitmap.SetResolution(200, 200);
    const std::string path = folder.File("out.jpg");
    const EncoderParameter quality[] = {{kEncoderQuality, 100}};
    ASSERT_EQ(SaveToFile(bitmap, path, kJpeg, quality), Status::Ok);
    const testing::JpegFile jpeg = testing::ReadJpeg(path);
    EXPECT_EQ(jpeg.components, row.components);
    // Unit 1 in the JFIF header means dots per inch, so the resolution is stored as set, without
    // conversion.
    EXPECT_EQ(jpeg.densityUnit, 1);
    EXPECT_EQ(jpeg.densityX, 200);
    ASSERT_EQ(jpeg.pixels.width, 32);
    EXPECT_LT(testing::MeanColourError(bitmap, jpeg.pixels), 2.0);
}

// The component count follows the colours and not just the format: the coloured palette gives 3
// here, while the grey palette in the next test gives 1 for the same Indexed8.
INSTANTIATE_TEST_SUITE_P(Formats, JpegRoundTrip,
                         ::testing::Values(JpegRow {"Rgb24", PixelFormat::Rgb24, 3},
                                           JpegRow {"Rgb32", PixelFormat::Rgb32, 3},
                                           JpegRow {"Argb32DropsAlpha", PixelFormat::Argb32, 3},
                                           JpegRow {"Rgb565", PixelFormat::Rgb565, 3},
                                           JpegRow {"ColourPaletteIndexed8", PixelFormat::Indexed8, 3},
                                           JpegRow {"Gray16", PixelFormat::Gray16, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(JpegEncoder, GreyPaletteImageIsWrittenAsGreyscale)
{
    ScratchFolder folder;
    Bitmap bitmap = std::move(Bitmap::Create(16, 8, PixelFormat::Indexed8).value());  // grey palette
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            bitmap.Row(y)[x] = static_cast<std::uint8_t>(x * 16);
    // Saved at the default quality and with steps of 16 grey levels between columns, hence a wider
    // error limit than in the round trip at quality 100.
    ASSERT_EQ(SaveToFile(bitmap, folder.File("g.jpg"), kJpeg, {}), Status::Ok);
    const testing::JpegFile jpeg = testing::ReadJpeg(folder.File("g.jpg"));
    EXPECT_EQ(jpeg.components, 1);
    EXPECT_LT(testing::MeanColourError(bitmap, jpeg.pixels), 4.0);
}

TEST(JpegEncoder, LowerQualityGivesSmallerFileAndOutOfRangeValuesClamp)
{
    ScratchFolder folder;
    const Bitmap bitmap = PatternBitmap(PixelFormat::Rgb24, 64, 48);
    // Saves under its own name and returns the file's bytes. It uses EXPECT because ASSERT expands
    // to a plain return, which does not compile in a lambda that returns a value.
    auto save = [&](const char* name, std::uint32_t quality) {
        const EncoderParameter parameter[] = {{kEncoderQuality, quality}};
        EXPECT_EQ(SaveToFile(bitmap, folder.File(name), kJpeg, parameter), Status::Ok);
        return testing::FileBytes(folder.File(name));
    };
    const auto q30 = save("q30.jpg", 30);
    const auto q100 = save("q100.jpg", 100);
    EXPECT_LT(q30.size(), q100.size());
    // Clamping shows as byte equality, which works because saving the same bitmap with the same
    // quality gives the same file.
    EXPECT_EQ(save("q150.jpg", 150), q100);
    // The parameter is unsigned, so -5 arrives as 4294967291. Matching quality 0 means the encoder
    // takes the value as signed before it clamps; an unsigned clamp would end at 100.
    EXPECT_EQ(save("q-5.jpg", static_cast<std::uint32_t>(-5)), save("q0.jpg", 0));
    ASSERT_EQ(SaveToFile(bitmap, folder.File("default.jpg"), kJpeg, {}), Status::Ok);
    // Saving without a quality parameter has to equal an explicit 75.
    EXPECT_EQ(testing::FileBytes(folder.File("default.jpg")), save("q75.jpg", 75));
}

// ---------------------------------------------------------------- GIF

struct GifRow {
    const char* name;
    PixelFormat format;
    int width;
    int height;
    // Entries in the file's table. GIF tables have a power-of-two size, so this can exceed the
    // number of colours used.
    int colourTableSize;
};

void PrintTo(const GifRow& row, std::ostream* out)
{
    *out << row.name;
}

class GifIndexedRoundTrip : public ::testing::TestWithParam<GifRow> {};

// Images that fit in 256 colours must come back unchanged, with no quantising or dithering.
TEST_P(GifIndexedRoundTrip, KeepsPaletteAndPixelsExactly)
{
    const GifRow& row = GetParam();
    ScratchFolder folder;
    const Bitmap bitmap = PatternBitmap(row.format, row.width, row.height);
    ASSERT_EQ(SaveToFile(bitmap, folder.File("out.gif"), kGif, {}), Status::Ok);
    const testing::GifFile gif = testing::ReadGif(folder.File("out.gif"));
    EXPECT_EQ(gif.colourTableSize, row.colourTableSize);
    // An opaque image must not give up a palette entry for transparency; -1 stands for none.
    EXPECT_EQ(gif.transparentIndex, -1);
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, gif.pixels, 0), "");
}

// The last two rows have no palette of their own, so the encoder has to collect the colours. 5 x 3
// pixels hold at most 15 colours and 9 x 1 at most 9 levels, and both are expected in a table of
// 16.
INSTANTIATE_TEST_SUITE_P(Formats, GifIndexedRoundTrip,
                         ::testing::Values(GifRow {"Indexed1", PixelFormat::Indexed1, 11, 3, 2},
                                           GifRow {"Indexed4", PixelFormat::Indexed4, 11, 3, 16},
                                           GifRow {"Indexed8", PixelFormat::Indexed8, 37, 9, 256},
                                           GifRow {"Rgb24FewColours", PixelFormat::Rgb24, 5, 3, 16},
                                           GifRow {"Gray16FewLevels", PixelFormat::Gray16, 9, 1, 16}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(GifEncoder, QuantisesImagesOfMoreThan256Colours)
{
    ScratchFolder folder;
    Bitmap bitmap = std::move(Bitmap::Create(64, 64, PixelFormat::Rgb24).value());
    for (int y = 0; y < 64; ++y) {
        // Blue depends on x alone and green on y alone, so all 64 * 64 = 4096 pixels have
        // different colours, far beyond what one table can hold.
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* pixel = bitmap.Row(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x * 4);
            pixel[1] = static_cast<std::uint8_t>(y * 4);
            pixel[2] = static_cast<std::uint8_t>((x + y) * 2);
        }
    }
    ASSERT_EQ(SaveToFile(bitmap, folder.File("q.gif"), kGif, {}), Status::Ok);
    const testing::GifFile gif = testing::ReadGif(folder.File("q.gif"));
    EXPECT_EQ(gif.colourTableSize, 256);
    ASSERT_EQ(gif.pixels.width, 64);
    // Dithering spreads the error over neighbours: single pixels may be some
    // way off, 4 x 4 averages stay close.
    EXPECT_LT(testing::MeanColourError(bitmap, gif.pixels), 8.0);
    double blockError = 0;
    // Compares the averages of 4 x 4 blocks per channel. The sums are taken before the absolute
    // value, so dithering errors of +8 and -8 within one block cancel, while a colour shift of the
    // whole block remains.
    for (int by = 0; by < 64; by += 4) {
        for (int bx = 0; bx < 64; bx += 4) {
            for (int c = 0; c < 3; ++c) {
                int want = 0;
                int got = 0;
                for (int y = by; y < by + 4; ++y) {
                    for (int x = bx; x < bx + 4; ++x) {
                        // Rows are stored B, G, R and the decoded pixels R, G, B, A, so channel c
                        // sits at offset 2 - c here and at c below.
                        want += bitmap.Row(y)[3 * x + 2 - c];
                        got += gif.pixels.rgba[4 * (static_cast<std::size_t>(y) * 64 + x) + c];
                    }
                }
                blockError += std::abs(want - got) / 16.0;
            }
        }
    }
    // There are 16 x 16 blocks with 3 channels, 768 differences in all, and their mean has to stay
    // below 1.5 levels.
    EXPECT_LT(blockError / (16 * 16 * 3), 1.5);
}

TEST(GifEncoder, QuantisedImageKeepsItsTransparentPixels)
{
    ScratchFolder folder;
    Bitmap bitmap = std::move(Bitmap::Create(64, 32, PixelFormat::Argb32).value());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* pixel = bitmap.Row(y) + 4 * x;
            pixel[0] = static_cast<std::uint8_t>(x * 4);
            pixel[1] = static_cast<std::uint8_t>(y * 8);
            pixel[2] = static_cast<std::uint8_t>(x * 2 + y * 3);
            // The left 8 columns are transparent. The other 56 * 32 = 1792 pixels all differ in
            // colour, so quantising is needed while one table entry is kept for transparency.
            pixel[3] = x < 8 ? 0 : 255;
        }
    }
    ASSERT_EQ(SaveToFile(bitmap, folder.File("qt.gif"), kGif, {}), Status::Ok);
    const testing::GifFile gif = testing::ReadGif(folder.File("qt.gif"));
    EXPECT_EQ(gif.colourTableSize, 256);
    ASSERT_GE(gif.transparentIndex, 0);
    ASSERT_EQ(gif.pixels.rgba.size(), 64u * 32 * 4);
    // Dithering must not carry a pixel across the edge at x = 8 in either direction. The check
    // stops at the first wrong pixel instead of reporting up to 2048 of them.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(gif.pixels.rgba[4 * (static_cast<std::size_t>(y) * 64 + x) + 3], x < 8 ? 0 : 255) << x << ", " << y;
    }
}

TEST(GifEncoder, AlphaBelowHalfBecomesTheTransparentIndex)
{
    ScratchFolder folder;
    Bitmap bitmap = std::move(Bitmap::Create(4, 1, PixelFormat::Argb32).value());
    // Alpha 127 and 128 lie on either side of the threshold: the third pixel becomes transparent
    // and the fourth fully opaque. The bytes are B, G, R, A, while the expected list below is R,
    // G, B, A.
    const std::uint8_t bgra[4][4] = {{10, 20, 30, 255}, {1, 2, 3, 0}, {4, 5, 6, 127}, {40, 50, 60, 128}};
    for (int x = 0; x < 4; ++x)
        std::copy_n(bgra[x], 4, bitmap.Row(0) + 4 * x);
    ASSERT_EQ(SaveToFile(bitmap, folder.File("t.gif"), kGif, {}), Status::Ok);
    const testing::GifFile gif = testing::ReadGif(folder.File("t.gif"));
    ASSERT_GE(gif.transparentIndex, 0);
    const std::vector<std::uint8_t> expected = {30, 20, 10, 255, 0, 0, 0, 0, 0, 0, 0, 0, 60, 50, 40, 255};
    ASSERT_EQ(gif.pixels.rgba.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // i - i % 4 + 3 is the alpha byte of the pixel that byte i belongs to. For i = 6 that is
        // 7, where 0 is expected, so the colour byte is skipped; byte 7 itself is still compared.
        if (expected[i - i % 4 + 3] == 0 && i % 4 != 3)
            continue;  // colour of a transparent pixel is free
        EXPECT_EQ(gif.pixels.rgba[i], expected[i]) << "byte " << i;
    }
}

// ---------------------------------------------------------------- failures

TEST(SaveToFile, RefusesWhatCannotBeSaved)
{
    ScratchFolder folder;
    const Bitmap rgb = PatternBitmap(PixelFormat::Rgb24, 4, 4);
    const Bitmap empty;
    // 65536 is one more than GIF's 16-bit width field can hold, and it is also over the JPEG
    // limit. A height of 1 keeps the bitmap small.
    const Bitmap wide = std::move(Bitmap::Create(65536, 1, PixelFormat::Indexed8).value());
    const EncoderParameter saveFlag[] = {{kEncoderSaveFlag, static_cast<std::uint32_t>(EncoderValue::MultiFrame)}};
    const EncoderParameter badCompression[] = {{kEncoderCompression, 7}};
    struct Row {
        const char* name;
        const Bitmap* bitmap;
        Guid encoder;
        // A view that owns nothing, so the parameter arrays above have to outlive the table.
        std::span<const EncoderParameter> parameters;
        Status status;
    };
    const Row rows[] = {
        {"unknown encoder", &rgb, kNullGuid, {}, Status::UnknownImageFormat},
        {"empty bitmap", &empty, kPng, {}, Status::InvalidParameter},
        {"save flag outside multi-frame saving", &rgb, kTiff, saveFlag, Status::InvalidParameter},
        {"compression value outside the table", &rgb, kTiff, badCompression, Status::InvalidParameter},
        {"GIF wider than 65535", &wide, kGif, {}, Status::ValueOverflow},
        {"JPEG wider than 65500", &wide, kJpeg, {}, Status::ValueOverflow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SaveToFile(*row.bitmap, folder.File("x"), row.encoder, row.parameters), row.status);
        // Checked after each row, so a refusal that left a target or a temporary file behind is
        // tied to the case that caused it.
        EXPECT_TRUE(folder.Entries().empty());
    }
}

TEST(SaveToFile, FailureLeavesNoPartialFileAndKeepsTheOldTarget)
{
    ScratchFolder folder;
    const Bitmap rgb = PatternBitmap(PixelFormat::Rgb24, 4, 4);
    const std::string target = folder.File("page.tif");
    ASSERT_EQ(SaveToFile(rgb, target, kTiff, {}), Status::Ok);
    // Taken before the failing save, to show afterwards that the old content is still there byte
    // for byte.
    const std::vector<std::uint8_t> before = testing::FileBytes(target);

    // The fax compressions refuse colour images after the file was begun.
    EXPECT_EQ(SaveToFile(rgb, target, kTiff, testing::Compression(EncoderValue::CompressionCCITT4)),
              Status::InvalidParameter);
    EXPECT_EQ(testing::FileBytes(target), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"page.tif"});
}

TEST(SaveToFile, UnreachableTargetsReportWhy)
{
    ScratchFolder folder;
    const Bitmap rgb = PatternBitmap(PixelFormat::Rgb24, 4, 4);
    // Serves as the target that is a folder, and is also the one entry that may exist after each
    // failed save.
    ASSERT_EQ(::mkdir(folder.File("sub").c_str(), 0755), 0);
    struct Row {
        const char* name;
        std::string path;
        Status status;
    };
    const Row rows[] = {
        {"missing folder", folder.File("missing/out.png"), Status::FileNotFound},
        {"target is a folder", folder.File("sub"), Status::AccessDenied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SaveToFile(rgb, row.path, kPng, {}), row.status);
        EXPECT_EQ(folder.Entries(), std::vector<std::string> {"sub"});
    }
}

TEST(SaveToFile, UnwritableFolderIsAccessDenied)
{
    ScratchFolder folder;
    const Bitmap rgb = PatternBitmap(PixelFormat::Rgb24, 4, 4);
    // Folder permissions do not bind the super-user; sysfs refuses new files to everyone.
    std::string locked = "/sys";
    // An ordinary user gets a folder without write permission, where creating a file fails.
    if (::geteuid() != 0) {
        locked = folder.File("locked");
        ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    }
    EXPECT_EQ(SaveToFile(rgb, locked + "/kestrin-encoder-test.bmp", kBmp, {}), Status::AccessDenied);
    EXPECT_FALSE(testing::FileExists(locked + "/kestrin-encoder-test.bmp"));
}

TEST(SaveToFile, ReplacingKeepsTheTargetsMode)
{
    ScratchFolder folder;
    const Bitmap rgb = PatternBitmap(PixelFormat::Rgb24, 4, 4);
    const std::string target = folder.File("a.png");
    ASSERT_EQ(SaveToFile(rgb, target, kPng, {}), Status::Ok);
    // Set by hand to a mode that differs from the usual 0644 of a new file, so that a replacement
    // with default permissions would be noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // A 5 x 5 image replaces the 4 x 4 one, so the width read back shows that the content was
    // really exchanged.
    ASSERT_EQ(SaveToFile(PatternBitmap(PixelFormat::Rgb24, 5, 5), target, kPng, {}), Status::Ok);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(testing::ReadPng(target).pixels.width, 5);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"a.png"});
}

// Rows split over threads give the same file as one thread.
TEST(PngEncoder, BytesDoNotDependOnTheNumberOfThreads)
{
    ScratchFolder folder;
    // About 4.3 MB of pixels (1300 * 3 * 1100 bytes), so that there is enough data to divide.
    const Bitmap bitmap = PatternBitmap(PixelFormat::Rgb24, 1300, 1100);
    const std::vector<std::uint8_t> single = testing::SavedOnOneProcessor(bitmap, folder.File("one.png"), kPng);
    ASSERT_EQ(SaveToFile(bitmap, folder.File("big.png"), kPng, {}), Status::Ok);
    EXPECT_FALSE(single.empty());
    // Comparing inside EXPECT_TRUE keeps the bytes of two large files out of the failure message.
    EXPECT_TRUE(single == testing::FileBytes(folder.File("big.png")));
}

// Large images are compressed in bands joined by restart markers; they
// decode to exactly the pixels of the one-pass file.
TEST(JpegEncoder, BandsDecodeToThePixelsOfOnePass)
{
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Indexed8, PixelFormat::Argb32}) {
        SCOPED_TRACE(std::string(PixelFormatName(format)));
        ScratchFolder folder;
        // Neither side is a multiple of 8, so the right and bottom edges end in partly filled
        // blocks in both files.
        const Bitmap bitmap = PatternBitmap(format, 1300, 1100);
        const std::vector<std::uint8_t> single = testing::SavedOnOneProcessor(bitmap, folder.File("one.jpg"), kJpeg);
        ASSERT_EQ(SaveToFile(bitmap, folder.File("bands.jpg"), kJpeg, {}), Status::Ok);
        const testing::JpegFile one = testing::ReadJpeg(folder.File("one.jpg"));
        const testing::JpegFile bands = testing::ReadJpeg(folder.File("bands.jpg"));
        EXPECT_EQ(one.components, bands.components);
        // The flat pixel vectors compared below do not carry the image's shape, so width and
        // height are checked separately.
        EXPECT_EQ(bands.pixels.width, 1300);
        EXPECT_EQ(bands.pixels.height, 1100);
        // Pixels are compared and not file bytes, because the restart markers make the files
        // themselves differ.
        EXPECT_TRUE(one.pixels.rgba == bands.pixels.rgba);
    }
}

}  // namespace
}  // namespace kestrin::imaging
