// Enhanced metafiles: the record layout, and a reading by libemf2svg whose SVG
// librsvg draws back into pixels (the path the project's EMF decoder takes).
#include <cairo.h>
#include <emf2svg.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder_test_support.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging {
namespace {

using testing::PatternBitmap;
using testing::ScratchFolder;

// The caller must ensure four bytes are available at `at`. The top byte is made unsigned before
// the shift so that it does not land in the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
}

std::int32_t Signed32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::int32_t>(Le32(bytes, at));
}

// `offset` counts from the start of the file, and `size` includes the eight bytes of type and size
// that open the record.
struct Record {
    std::uint32_t type;
    std::size_t offset;
    std::uint32_t size;
};

std::vector<Record> Records(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Record> records;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const Record record {Le32(bytes, at), at, Le32(bytes, at + 4)};
        // Stops at the first malformed record, so damage shows up as a record count lower than the
        // tests expect. Requiring at least eight bytes also keeps a size of 0 from looping
        // forever.
        if (record.size < 8 || record.size % 4 != 0 || at + record.size > bytes.size())
            break;
        records.push_back(record);
        at += record.size;
    }
    return records;
}

// libemf2svg's SVG of the file, empty when it refuses the file.
std::string ToSvg(std::vector<std::uint8_t> bytes)
{
    generatorOptions options {};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    char* svg = nullptr;
    std::size_t length = 0;
    const int ok = emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &svg, &length, &options);
    std::string text = ok && svg ? std::string(svg, length) : std::string();
    // The library allocates the text with malloc and leaves it to the caller; it has been copied
    // by now, and freeing a null pointer does nothing.
    std::free(svg);
    return text;
}

// The SVG drawn by librsvg at its own size, 1:1, onto a width x height
// surface. libemf2svg sizes the SVG as right - left of the inclusive bounds,
// one pixel short, so the last column and row fall outside its viewport;
// `drawn` says how much was drawn.
testing::Pixels Render(const std::string& svg, int width, int height, int* drawnWidth, int* drawnHeight)
{
    testing::Pixels pixels {width, height, {}};
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        // The drawn sizes are not touched on this path, so a caller has to initialise them to tell
        // that nothing was drawn.
        g_clear_error(&error);
        return pixels;
    }
    double svgWidth = 0;
    double svgHeight = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &svgWidth, &svgHeight);
    *drawnWidth = static_cast<int>(svgWidth);
    *drawnHeight = static_cast<int>(svgHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // A viewport of the SVG's own size keeps the scale at 1:1. Using the surface size would
    // stretch the picture by the missing pixel and blur the comparison.
    const RsvgRectangle viewport {0, 0, svgWidth, svgHeight};
    rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    // Pending drawing must be flushed before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t value;
            // Cairo stores a pixel as a native-endian 32-bit word with alpha in the top byte, so
            // it is read as a word and split by shifts. Rows are `stride` bytes apart.
            std::memcpy(&value, data + y * stride + 4 * x, 4);
            const std::uint32_t a = value >> 24;
            // Cairo's colours are premultiplied; this divides alpha back out with rounding. Colour
            // 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 gives 0 and avoids the
            // division.
            auto straight = [a](std::uint32_t c) { return std::uint8_t(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
            pixels.rgba.insert(pixels.rgba.end(), {straight((value >> 16) & 255), straight((value >> 8) & 255),
                                                   straight(value & 255), std::uint8_t(a)});
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return pixels;
}

// The part of `pixels` inside width x height.
testing::Pixels Crop(const testing::Pixels& pixels, int width, int height)
{
    // The requested size must not exceed the source. Rows are located by the source's width, while
    // only the cropped width is copied.
    testing::Pixels cropped {width, height, {}};
    for (int y = 0; y < height; ++y) {
        const auto row = pixels.rgba.begin() + 4 * static_cast<std::ptrdiff_t>(y) * pixels.width;
        cropped.rgba.insert(cropped.rgba.end(), row, row + 4 * width);
    }
    return cropped;
}

Result<Bitmap> CropBitmap(const Bitmap& bitmap, int width, int height)
{
    return bitmap.CopyRect(Rect {0, 0, width, height}, PixelFormat::Argb32);
}

TEST(Metafile, HoldsOneDrawingOfTheBitmapFramedByIt)
{
    ScratchFolder folder;
    // A row of 13 pixels at 24 bits takes 39 bytes, which is not a multiple of four, so the DIB
    // rows need padding.
    const Bitmap bitmap = PatternBitmap(PixelFormat::Rgb24, 13, 5);
    const std::string path = folder.File("out.emf");
    ASSERT_EQ(SaveAsMetafile(bitmap, path), Status::Ok);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"out.emf"});

    const std::vector<std::uint8_t> bytes = testing::FileBytes(path);
    const std::vector<Record> records = Records(bytes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, 1u);   // EMR_HEADER
    EXPECT_EQ(records[1].type, 81u);  // EMR_STRETCHDIBITS
    EXPECT_EQ(records[2].type, 14u);  // EMR_EOF
    // The end record finishes exactly at the end of the file, so no stray bytes follow it.
    EXPECT_EQ(records[2].offset + records[2].size, bytes.size());
    EXPECT_EQ(Le32(bytes, bytes.size() - 4), records[2].size);  // nSizeLast repeats the end record's size

    // Header: bounds in pixels, frame in 0.01 mm at 96 dpi, totals.
    EXPECT_EQ(Signed32(bytes, 8), 0);
    // Bounds include their last pixel, so 13 x 5 pixels end at 12 and 4.
    EXPECT_EQ(Signed32(bytes, 16), 12);
    EXPECT_EQ(Signed32(bytes, 20), 4);
    // 13 pixels are 343.96 units of 0.01 mm, rounded to 344, and 5 pixels are 132. One is
    // subtracted because the frame is inclusive too, leaving 343 and 131.
    EXPECT_EQ(Signed32(bytes, 32), std::lround(13 * 2540 / 96.0) - 1);
    EXPECT_EQ(Signed32(bytes, 36), std::lround(5 * 2540 / 96.0) - 1);
    EXPECT_EQ(Le32(bytes, 40), 0x464D4520u);  // " EMF"
    // The header repeats the file size and the number of records, and both have to agree with what
    // was found by walking the file.
    EXPECT_EQ(Le32(bytes, 48), bytes.size());
    EXPECT_EQ(Le32(bytes, 52), 3u);
    // Device 1920 x 1440 pixels over 508 x 381 mm is exactly 96 dpi.
    EXPECT_DOUBLE_EQ(Le32(bytes, 72) * 25.4 / Le32(bytes, 80), 96.0);

    // The drawing: destination (0, 0) and 13 x 5, from a 24-bit DIB of that size.
    const std::size_t draw = records[1].offset;
    EXPECT_EQ(Signed32(bytes, draw + 24), 0);   // xDest
    EXPECT_EQ(Signed32(bytes, draw + 28), 0);   // yDest
    EXPECT_EQ(Signed32(bytes, draw + 72), 13);  // cxDest
    EXPECT_EQ(Signed32(bytes, draw + 76), 5);   // cyDest
    // The record stores the position of its bitmap header relative to its own start, not to the
    // file. Width, height and bit depth lie at 4, 8 and 14 within that header.
    const std::size_t info = draw + Le32(bytes, draw + 48);
    EXPECT_EQ(Signed32(bytes, info + 4), 13);
    EXPECT_EQ(Signed32(bytes, info + 8), 5);
    EXPECT_EQ(bytes[info + 14], 24);
}

struct ReadBackRow {
    const char* name;
    PixelFormat format;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the struct's raw bytes.
void PrintTo(const ReadBackRow& row, std::ostream* out)
{
    *out << row.name;
}

class MetafileReadBack : public ::testing::TestWithParam<ReadBackRow> {};

TEST_P(MetafileReadBack, Emf2SvgAndRsvgDrawTheSamePixels)
{
    ScratchFolder folder;
    const Bitmap bitmap = PatternBitmap(GetParam().format, 13, 5);
    ASSERT_EQ(SaveAsMetafile(bitmap, folder.File("out.emf")), Status::Ok);
    const std::string svg = ToSvg(testing::FileBytes(folder.File("out.emf")));
    ASSERT_FALSE(svg.empty());
    // Zero makes the size checks below fail if Render could not load the SVG, before its empty
    // pixel list is cropped.
    int drawnWidth = 0;
    int drawnHeight = 0;
    const testing::Pixels pixels = Render(svg, 13, 5, &drawnWidth, &drawnHeight);
    // The SVG may be one pixel short in both directions, so 12 x 4 is the least accepted. Capping
    // at 13 x 5 keeps the crops within the bitmap and the rendered surface.
    ASSERT_GE(drawnWidth, 12);
    ASSERT_GE(drawnHeight, 4);
    drawnWidth = std::min(drawnWidth, 13);
    drawnHeight = std::min(drawnHeight, 5);
    Result<Bitmap> expected = CropBitmap(bitmap, drawnWidth, drawnHeight);
    ASSERT_TRUE(expected.ok());
    // One step of tolerance allows for rounding. Formats with alpha are compared premultiplied,
    // because dividing 8-bit colour by a small alpha magnifies rounding errors.
    EXPECT_EQ(testing::CompareWithBitmap(*expected, Crop(pixels, drawnWidth, drawnHeight), 1,
                                         HasAlpha(GetParam().format) ? testing::AlphaCompare::Premultiplied
                                                                     : testing::AlphaCompare::Straight),
              "");
}

// The generator returns the row's name as the test suffix, so names must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, MetafileReadBack,
                         ::testing::Values(ReadBackRow {"Rgb24", PixelFormat::Rgb24},
                                           ReadBackRow {"Indexed4", PixelFormat::Indexed4},
                                           ReadBackRow {"Gray16", PixelFormat::Gray16},
                                           ReadBackRow {"Argb32", PixelFormat::Argb32}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Metafile, ProjectDecoderReadsItBackAtItsPixelSize)
{
    ScratchFolder folder;
    const Bitmap bitmap = PatternBitmap(PixelFormat::Rgb24, 13, 5);
    ASSERT_EQ(SaveAsMetafile(bitmap, folder.File("out.emf")), Status::Ok);
    Result<Bitmap> decoded = DecodeFile(folder.File("out.emf"));
    ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
    testing::Pixels pixels {decoded->Width(), decoded->Height(), {}};
    for (int y = 0; y < decoded->Height(); ++y) {
        for (int x = 0; x < decoded->Width(); ++x) {
            const Argb c = decoded->PixelAt(x, y);
            pixels.rgba.insert(pixels.rgba.end(), {RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)});
        }
    }
    // The comparison starts with the size, so a picture one pixel short, as in the SVG route,
    // would fail here.
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, pixels, 1), "");
}

TEST(Metafile, EmptyBitmapGivesAValidEmptyDrawing)
{
    ScratchFolder folder;
    ASSERT_EQ(SaveAsMetafile(Bitmap(), folder.File("empty.emf")), Status::Ok);
    const std::vector<std::uint8_t> bytes = testing::FileBytes(folder.File("empty.emf"));
    const std::vector<Record> records = Records(bytes);
    // An empty bitmap has nothing to draw, so only the header and the end record remain.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, 1u);
    EXPECT_EQ(records[1].type, 14u);
    EXPECT_EQ(Signed32(bytes, 16), -1);  // empty bounds: right below left
    EXPECT_EQ(Le32(bytes, 48), bytes.size());
    EXPECT_FALSE(ToSvg(bytes).empty());
}

TEST(Metafile, MissingFolderFailsWithoutWriting)
{
    ScratchFolder folder;
    // The two failures differ: a path in a folder that does not exist gives FileNotFound, an empty
    // path gives InvalidParameter. The folder must still be empty afterwards, so neither call left
    // a partial file there.
    EXPECT_EQ(SaveAsMetafile(PatternBitmap(PixelFormat::Rgb24, 2, 2), folder.File("none/out.emf")),
              Status::FileNotFound);
    EXPECT_EQ(SaveAsMetafile(PatternBitmap(PixelFormat::Rgb24, 2, 2), ""), Status::InvalidParameter);
    EXPECT_TRUE(folder.Entries().empty());
}

}  // namespace
}  // namespace kestrin::imaging
