// The TIFF encoder read back with libtiff and with a raw directory parse:
// pixel formats, the compression table, property items as tags, and
// multi-frame files.
#include <gtest/gtest.h>
#include <sched.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "encoder_test_support.h"

namespace kestrin::imaging {
namespace {

using testing::BilevelBitmap;
using testing::PatternBitmap;
using testing::ScratchFolder;

// The unnamed namespace keeps this constant local to the file, so a kTiff defined in another test
// source does not clash with it.
const Guid kTiff = testing::EncoderFor("image/tiff");

// Builds the parameter list for one multi-frame call. Without a compression the entry is left out
// altogether, which is how the tests ask for the encoder's own choice: Flag(Flush) gives one
// parameter, Flag(MultiFrame, CompressionCCITT4) gives two.
std::vector<EncoderParameter> Flag(EncoderValue flag, std::optional<EncoderValue> compression = std::nullopt)
{
    std::vector<EncoderParameter> parameters;
    if (compression)
        parameters.push_back({kEncoderCompression, static_cast<std::uint32_t>(*compression)});
    parameters.push_back({kEncoderSaveFlag, static_cast<std::uint32_t>(flag)});
    return parameters;
}

struct FormatRow {
    const char* name;
    PixelFormat format;
    // Width of one stored sample; packed formats such as Rgb565 are expected as 8-bit samples.
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
    // One of libtiff's PHOTOMETRIC constants, which tells a reader whether samples are palette
    // indices, grey levels or RGB.
    std::uint16_t photometric;
    std::uint16_t extraSample;  // 0xFFFF: none
    // Largest accepted difference per channel, covering the reduction from 16 bits and the
    // reader's alpha multiplication.
    int tolerance;
};

void PrintTo(const FormatRow& row, std::ostream* out)
{
    *out << row.name;
}

class TiffFormats : public ::testing::TestWithParam<FormatRow> {};

// libtiff's RGBA interface gives alpha premultiplied, so pixels compare that way.
TEST_P(TiffFormats, KeepDepthAndPixels)
{
    const FormatRow& row = GetParam();
    ScratchFolder folder;
    Bitmap bitmap = PatternBitmap(row.format, 37, 9);
    bitmap.SetResolution(150, 150);
    const std::string path = folder.File("out.tif");
    ASSERT_EQ(SaveToFile(bitmap, path, kTiff, {}), Status::Ok);
    // No temporary file may remain beside the target after a successful save.
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"out.tif"});
    const std::vector<testing::TiffPage> pages = testing::ReadTiff(path);
    ASSERT_EQ(pages.size(), 1u);
    const testing::TiffPage& page = pages[0];
    // No compression was asked for, so this also fixes LZW as the default for each format in the
    // table.
    EXPECT_EQ(page.compression, COMPRESSION_LZW);
    EXPECT_EQ(page.bitsPerSample, row.bitsPerSample);
    EXPECT_EQ(page.samplesPerPixel, row.samplesPerPixel);
    EXPECT_EQ(page.photometric, row.photometric);
    EXPECT_EQ(page.extraSample, row.extraSample);
    // TIFF stores the resolution as a fraction that is read back as a float, so the comparison
    // allows for float rounding.
    EXPECT_FLOAT_EQ(page.xResolution, 150.0f);
    // Only files with an alpha sample are multiplied by the reader. The sentinel 0xFFFF marks rows
    // without alpha, which are compared as they stand.
    EXPECT_EQ(testing::CompareWithBitmap(bitmap, page.pixels, row.tolerance,
                                           row.extraSample != 0xFFFF ? testing::AlphaCompare::ReaderPremultiplies
                                                                     : testing::AlphaCompare::Straight), "");
}

// The kind of extra sample has to match the source: unassociated for straight alpha, associated
// for premultiplied. A wrong kind would make readers multiply twice or not at all. The Indexed1
// row has a coloured palette and so stays a palette image; black and white palettes are tested
// separately.
INSTANTIATE_TEST_SUITE_P(
    Formats, TiffFormats,
    ::testing::Values(
        FormatRow {"Indexed1ColourPalette", PixelFormat::Indexed1, 1, 1, PHOTOMETRIC_PALETTE, 0xFFFF, 0},
        FormatRow {"Indexed4", PixelFormat::Indexed4, 4, 1, PHOTOMETRIC_PALETTE, 0xFFFF, 0},
        FormatRow {"Indexed8", PixelFormat::Indexed8, 8, 1, PHOTOMETRIC_PALETTE, 0xFFFF, 0},
        FormatRow {"Gray16", PixelFormat::Gray16, 16, 1, PHOTOMETRIC_MINISBLACK, 0xFFFF, 1},
        FormatRow {"Rgb565", PixelFormat::Rgb565, 8, 3, PHOTOMETRIC_RGB, 0xFFFF, 0},
        FormatRow {"Rgb24", PixelFormat::Rgb24, 8, 3, PHOTOMETRIC_RGB, 0xFFFF, 0},
        FormatRow {"Rgb32", PixelFormat::Rgb32, 8, 3, PHOTOMETRIC_RGB, 0xFFFF, 0},
        FormatRow {"Argb1555", PixelFormat::Argb1555, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 1},
        FormatRow {"Argb32", PixelFormat::Argb32, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 1},
        FormatRow {"Pargb32", PixelFormat::Pargb32, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, 2},
        FormatRow {"Rgb48", PixelFormat::Rgb48, 16, 3, PHOTOMETRIC_RGB, 0xFFFF, 1},
        FormatRow {"Argb64", PixelFormat::Argb64, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 2},
        FormatRow {"Pargb64", PixelFormat::Pargb64, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, 2}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Large LZW frames have their strips compressed on several threads; the
// file reads back whole.
TEST(TiffEncoder, LargeLzwFramesOfManyStripsReadBackWhole)
{
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32, PixelFormat::Indexed8, PixelFormat::Rgb48}) {
        SCOPED_TRACE(std::string(PixelFormatName(format)));
        ScratchFolder folder;
        // Rows run from 1300 bytes for Indexed8 to 7800 for Rgb48, so the same height gives from
        // about 1.4 to 8.6 MB of data.
        const Bitmap bitmap = PatternBitmap(format, 1300, 1100);
        const std::string path = folder.File("big.tif");
        ASSERT_EQ(SaveToFile(bitmap, path, kTiff, {}), Status::Ok);
        const std::vector<testing::TiffPage> pages = testing::ReadTiff(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
        // Guards the purpose of the test: a file with one or two strips would read back correctly
        // without showing that many strips are joined in the right order.
        EXPECT_GT(pages[0].strips, 2u);
        EXPECT_EQ(testing::CompareWithBitmap(bitmap, pages[0].pixels, format == PixelFormat::Rgb48 ? 1 : 0,
                                               format == PixelFormat::Argb32 ? testing::AlphaCompare::ReaderPremultiplies
                                                                             : testing::AlphaCompare::Straight),
                  "");
    }
}

TEST(TiffEncoder, BlackAndWhitePaletteIsWrittenAsBilevel)
{
    ScratchFolder folder;
    Bitmap blackFirst = BilevelBitmap(19, 4);
    Bitmap whiteFirst = BilevelBitmap(19, 4);
    // Only the palette is reversed; both bitmaps hold the same bits.
    whiteFirst.SetPalette({MakeArgb(255, 255, 255, 255), MakeArgb(255, 0, 0, 0)});
    struct Row {
        const char* name;
        const Bitmap* bitmap;
        std::uint16_t photometric;
    };
    // With equal bits, the photometric tag alone tells which value is white. Index 0 is black in
    // the first bitmap, so MINISBLACK, and white in the second, so MINISWHITE.
    for (const Row& row : {Row {"black, white", &blackFirst, PHOTOMETRIC_MINISBLACK},
                           Row {"white, black", &whiteFirst, PHOTOMETRIC_MINISWHITE}}) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SaveToFile(*row.bitmap, folder.File("b.tif"), kTiff, {}), Status::Ok);
        const std::vector<testing::TiffPage> pages = testing::ReadTiff(folder.File("b.tif"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].photometric, row.photometric);
        EXPECT_EQ(testing::CompareWithBitmap(*row.bitmap, pages[0].pixels, 0), "");
    }
}

// The compression table: encoder value -> Compression tag, on a 1-bit page
// (every value accepts it) and on a colour page (the fax ones refuse it).
struct CompressionRow {
    const char* name;
    // Empty means that no compression parameter is passed at all, which tests the default.
    std::optional<EncoderValue> value;
    // The Compression tag expected in the file, as a libtiff constant.
    std::uint16_t tag;
    // True for the fax codes, which can hold nothing but 1-bit pages.
    bool bilevelOnly;
};

void PrintTo(const CompressionRow& row, std::ostream* out)
{
    *out << row.name;
}

class TiffCompressions : public ::testing::TestWithParam<CompressionRow> {};

// Runs each table row against both kinds of page, so an entry states what is written as well as
// what is refused.
TEST_P(TiffCompressions, WriteTheirTagAndRefuseWhatTheyCannotCode)
{
    const CompressionRow& row = GetParam();
    ScratchFolder folder;
    std::vector<EncoderParameter> parameters;
    if (row.value)
        parameters = testing::Compression(*row.value);

    // 37 pixels fill 4 bytes and 5 bits, so the coders have to stop inside a byte and ignore the
    // padding.
    const Bitmap bilevel = BilevelBitmap(37, 11);
    ASSERT_EQ(SaveToFile(bilevel, folder.File("bw.tif"), kTiff, parameters), Status::Ok);
    const std::vector<testing::TiffPage> pages = testing::ReadTiff(folder.File("bw.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].compression, row.tag);
    EXPECT_EQ(pages[0].bitsPerSample, 1);
    EXPECT_EQ(pages[0].samplesPerPixel, 1);
    // Fax pages have a fixed layout here: 0 means white, and the whole page lies in a single
    // strip.
    if (row.bilevelOnly) {
        EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(pages[0].strips, 1u);
    }
    EXPECT_EQ(testing::CompareWithBitmap(bilevel, pages[0].pixels, 0), "");

    const Bitmap colour = PatternBitmap(PixelFormat::Rgb24, 9, 4);
    const Status status = SaveToFile(colour, folder.File("colour.tif"), kTiff, parameters);
    if (row.bilevelOnly) {
        EXPECT_EQ(status, Status::InvalidParameter);
        // The refusal must not leave a target behind.
        EXPECT_FALSE(testing::FileExists(folder.File("colour.tif")));
    } else {
        ASSERT_EQ(status, Status::Ok);
        const std::vector<testing::TiffPage> colourPages = testing::ReadTiff(folder.File("colour.tif"));
        ASSERT_EQ(colourPages.size(), 1u);
        EXPECT_EQ(colourPages[0].compression, row.tag);
        EXPECT_EQ(colourPages[0].bitsPerSample, 8);
        EXPECT_EQ(testing::CompareWithBitmap(colour, colourPages[0].pixels, 0), "");
    }
}

// An absent value and an explicit LZW lead to the same tag. CompressionRle stands for the
// one-dimensional fax code, COMPRESSION_CCITTRLE, and so refuses colour pages like the other two
// fax codes.
INSTANTIATE_TEST_SUITE_P(
    Values, TiffCompressions,
    ::testing::Values(CompressionRow {"Absent", std::nullopt, COMPRESSION_LZW, false},
                      CompressionRow {"LZW", EncoderValue::CompressionLZW, COMPRESSION_LZW, false},
                      CompressionRow {"CCITT3", EncoderValue::CompressionCCITT3, COMPRESSION_CCITTFAX3, true},
                      CompressionRow {"CCITT4", EncoderValue::CompressionCCITT4, COMPRESSION_CCITTFAX4, true},
                      CompressionRow {"Rle", EncoderValue::CompressionRle, COMPRESSION_CCITTRLE, true},
                      CompressionRow {"None", EncoderValue::CompressionNone, COMPRESSION_NONE, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TiffEncoder, FaxPageTakesTheBrighterEntryAsWhite)
{
    ScratchFolder folder;
    Bitmap bitmap = BilevelBitmap(16, 2);
    // Neither entry is pure black or white, so the encoder has to compare their brightness. Entry
    // 0 is the light one, the reverse of a black-first palette.
    bitmap.SetPalette({MakeArgb(255, 250, 240, 200), MakeArgb(255, 20, 0, 90)});
    ASSERT_EQ(SaveToFile(bitmap, folder.File("fax.tif"), kTiff, testing::Compression(EncoderValue::CompressionCCITT4)),
              Status::Ok);
    const std::vector<testing::TiffPage> pages = testing::ReadTiff(folder.File("fax.tif"));
    ASSERT_EQ(pages.size(), 1u);
    // Palette entry 0 is the brighter one: its pixels read back white.
    for (int x = 0; x < 16; ++x) {
        // The bitmap's index changes every 3 pixels along the first row: x 0 to 2 use entry 0, x 3
        // to 5 use entry 1, and so on.
        const bool entryZero = ((x / 3) % 2) == 0;
        // Reads the red byte of row 0. The result is full white or black, not 250 or 20, because a
        // fax page stores no palette.
        EXPECT_EQ(pages[0].pixels.rgba[4 * static_cast<std::size_t>(x)], entryZero ? 255 : 0) << "x " << x;
    }
}

// Builds a text property of type 2, TIFF's ASCII type. That type counts its closing zero as part
// of the value, so the zero is appended here: "Jane" becomes 5 bytes.
PropertyItem Ascii(std::uint32_t tag, std::string_view text)
{
    PropertyItem item {tag, 2, {}};
    item.value.assign(text.begin(), text.end());
    item.value.push_back(0);
    return item;
}

TEST(TiffEncoder, WritesDescriptiveAsciiItemsAsTagsWithExactCounts)
{
    struct Row {
        std::uint32_t tag;
        std::string_view text;
    };
    const Row rows[] = {
        {269, "Scan batch 7"},         {270, "A short description"}, {271, "Make"},
        {272, "Model X"},              {285, "Page one"},            {305, "Kestrin"},
        {306, "2006-01-31"},           {315, "Jane"},                {316, "host.example"},
        {33432, "(c) Nobody"},
    };
    ScratchFolder folder;
    Bitmap bitmap = PatternBitmap(PixelFormat::Rgb24, 6, 3);
    for (const Row& row : rows)
        bitmap.SetPropertyItem(Ascii(row.tag, row.text));
    // This and the next two items must not reach the file as given: an id that is no TIFF tag, a
    // tag that describes the image structure, and an item that is not text.
    bitmap.SetPropertyItem(Ascii(800, "Title is no TIFF tag"));
    bitmap.SetPropertyItem(Ascii(256, "structural tags come from the image"));
    bitmap.SetPropertyItem(PropertyItem {33434, 5, {1, 0, 0, 0, 100, 0, 0, 0}});  // EXIF rational: not written
    ASSERT_EQ(SaveToFile(bitmap, folder.File("tags.tif"), kTiff, {}), Status::Ok);

    const std::vector<testing::IfdEntry> entries = testing::ReadIfd(folder.File("tags.tif"), 0);
    // Returns the end iterator when the tag is missing, so a result has to be compared with
    // entries.end() before it is dereferenced.
    auto find = [&](std::uint32_t tag) {
        return std::find_if(entries.begin(), entries.end(), [tag](const auto& e) { return e.tag == tag; });
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        const auto entry = find(row.tag);
        ASSERT_NE(entry, entries.end());
        EXPECT_EQ(entry->type, 2);
        // The count includes the closing zero: "Scan batch 7" has 12 characters and a count of 13.
        EXPECT_EQ(entry->count, row.text.size() + 1);
        // The zero is added as a single character. Written inside a string literal it would end
        // the text and be lost from the comparison.
        EXPECT_EQ(std::string(entry->value.begin(), entry->value.end()), std::string(row.text) + '\0');
    }
    EXPECT_EQ(find(800), entries.end());
    EXPECT_EQ(find(33434), entries.end());
    // Tag 256 is the image width. It has to be present, but with a numeric type, which shows that
    // the text item of the same number did not replace it.
    const auto width = find(256);
    ASSERT_NE(width, entries.end());
    EXPECT_NE(width->type, 2);
    // "Jane" takes 5 bytes: the text and its zero.
    EXPECT_EQ(find(315)->count, 5u);
}

// ---------------------------------------------------------------- multi-frame

TEST(TiffMultiFrame, WritesOnePagePerFrameWithItsOwnCompression)
{
    ScratchFolder folder;
    const std::string path = folder.File("pages.tif");
    // The four frames differ in size, and their formats and compressions vary as well, so data or
    // settings carried over from one page to the next would show up when reading back.
    Bitmap first = PatternBitmap(PixelFormat::Rgb24, 20, 10);
    first.SetPropertyItem(Ascii(315, "Jane"));
    const Bitmap second = BilevelBitmap(33, 12);
    const Bitmap third = PatternBitmap(PixelFormat::Indexed8, 7, 5);
    const Bitmap fourth = PatternBitmap(PixelFormat::Argb32, 5, 5);

    // The first frame is passed to BeginMultiFrame itself, so the three Append calls below make a
    // file of four pages.
    Result<std::unique_ptr<MultiFrameWriter>> writer =
        BeginMultiFrame(first, path, kTiff, Flag(EncoderValue::MultiFrame, EncoderValue::CompressionLZW));
    ASSERT_TRUE(writer.ok()) << StatusMessage(writer.error());
    EXPECT_EQ((*writer)->Append(second, Flag(EncoderValue::FrameDimensionPage, EncoderValue::CompressionCCITT4)),
              Status::Ok);
    EXPECT_EQ((*writer)->Append(third, Flag(EncoderValue::FrameDimensionPage, EncoderValue::CompressionNone)),
              Status::Ok);
    // No compression is given, so this frame takes the LZW of the first frame and not the None of
    // the frame just before it.
    EXPECT_EQ((*writer)->Append(fourth, Flag(EncoderValue::FrameDimensionPage)), Status::Ok);
    EXPECT_FALSE(testing::FileExists(path)) << "the target appears only when the file is complete";
    // Finish needs the Flush flag, and after it the finished file stands alone in the folder.
    EXPECT_EQ((*writer)->Finish(Flag(EncoderValue::Flush)), Status::Ok);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> {"pages.tif"});

    struct Row {
        const Bitmap* bitmap;
        std::uint16_t compression;
        std::uint16_t bitsPerSample;
    };
    const Row expected[] = {{&first, COMPRESSION_LZW, 8},
                            {&second, COMPRESSION_CCITTFAX4, 1},
                            {&third, COMPRESSION_NONE, 8},
                            {&fourth, COMPRESSION_LZW, 8}};
    const std::vector<testing::TiffPage> pages = testing::ReadTiff(path);
    // Ends the test on a wrong page count, since the loop uses the page number as an index into
    // expected[].
    ASSERT_EQ(pages.size(), std::size(expected));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i].compression, expected[i].compression);
        EXPECT_EQ(pages[i].bitsPerSample, expected[i].bitsPerSample);
        // Page 3 is the Argb32 frame, the one with alpha, so it is compared with premultiplied
        // colours.
        EXPECT_EQ(testing::CompareWithBitmap(*expected[i].bitmap, pages[i].pixels, 1,
                                               i == 3 ? testing::AlphaCompare::ReaderPremultiplies
                                                      : testing::AlphaCompare::Straight), "");
    }
    // Looks for tag 315 in one page's directory; directories are counted from 0.
    auto hasArtist = [&](int directory) {
        const auto entries = testing::ReadIfd(path, directory);
        return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.tag == 315; });
    };
    EXPECT_TRUE(hasArtist(0));
    // Properties belong to the frame that carries them: the text set on the first bitmap must not
    // be repeated on the second page.
    EXPECT_FALSE(hasArtist(1));
}

TEST(TiffMultiFrame, FramesWithoutCompressionTakeTheFirstFramesWhereTheyCan)
{
    ScratchFolder folder;
    const std::string path = folder.File("fax.tif");
    Result<std::unique_ptr<MultiFrameWriter>> writer =
        BeginMultiFrame(BilevelBitmap(16, 4), path, kTiff, Flag(EncoderValue::MultiFrame, EncoderValue::CompressionCCITT4));
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ((*writer)->Append(BilevelBitmap(8, 4), Flag(EncoderValue::FrameDimensionPage)), Status::Ok);
    // A colour page cannot be fax coded. Because the compression was inherited and not asked for,
    // the page falls back to LZW instead of being refused.
    EXPECT_EQ((*writer)->Append(PatternBitmap(PixelFormat::Rgb24, 3, 3), Flag(EncoderValue::FrameDimensionPage)),
              Status::Ok);
    // A bilevel page after the colour one is expected in CCITT4 again, so the fallback must not
    // overwrite the compression remembered from the first frame.
    EXPECT_EQ((*writer)->Append(BilevelBitmap(8, 4), Flag(EncoderValue::FrameDimensionPage)), Status::Ok);
    ASSERT_EQ((*writer)->Finish(Flag(EncoderValue::Flush)), Status::Ok);
    const std::vector<testing::TiffPage> pages = testing::ReadTiff(path);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(pages[1].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(pages[2].compression, COMPRESSION_LZW);
    EXPECT_EQ(pages[3].compression, COMPRESSION_CCITTFAX4);
}

TEST(TiffMultiFrame, ChecksTheSaveFlags)
{
    ScratchFolder folder;
    const std::string path = folder.File("m.tif");
    const Bitmap page = PatternBitmap(PixelFormat::Rgb24, 4, 4);

    // The opening call needs a non-empty bitmap, the MultiFrame flag and an encoder that supports
    // several frames. Each call here breaks one of these conditions.
    EXPECT_EQ(BeginMultiFrame(page, path, kTiff, {}).error(), Status::InvalidParameter);
    EXPECT_EQ(BeginMultiFrame(Bitmap(), path, kTiff, Flag(EncoderValue::MultiFrame)).error(), Status::InvalidParameter);
    EXPECT_EQ(BeginMultiFrame(page, path, kTiff, Flag(EncoderValue::Flush)).error(), Status::InvalidParameter);
    EXPECT_EQ(BeginMultiFrame(page, path, testing::EncoderFor("image/gif"), Flag(EncoderValue::MultiFrame)).error(),
              Status::NotImplemented);
    // None of the refused calls may have created a file.
    EXPECT_TRUE(folder.Entries().empty());

    Result<std::unique_ptr<MultiFrameWriter>> writer = BeginMultiFrame(page, path, kTiff, Flag(EncoderValue::MultiFrame));
    ASSERT_TRUE(writer.ok());
    // MultiFrame is valid for the opening call alone; a later page has to carry
    // FrameDimensionPage, and a missing flag is refused too.
    EXPECT_EQ((*writer)->Append(page, Flag(EncoderValue::MultiFrame)), Status::InvalidParameter);
    EXPECT_EQ((*writer)->Append(page, {}), Status::InvalidParameter);
    // A refused Finish leaves the writer open, so the same call with the right flag succeeds on
    // the next line.
    EXPECT_EQ((*writer)->Finish({}), Status::InvalidParameter);
    EXPECT_EQ((*writer)->Finish(Flag(EncoderValue::Flush)), Status::Ok);
    // After a successful Finish the flags are correct but the writer is closed, so the status
    // changes from InvalidParameter to WrongState.
    EXPECT_EQ((*writer)->Append(page, Flag(EncoderValue::FrameDimensionPage)), Status::WrongState);
    EXPECT_EQ((*writer)->Finish(Flag(EncoderValue::Flush)), Status::WrongState);
    // The two refused Append calls and the one made after Finish added no page.
    EXPECT_EQ(testing::ReadTiff(path).size(), 1u);
}

TEST(TiffMultiFrame, UnfinishedOrFailedFilesLeaveNothingBehind)
{
    ScratchFolder folder;
    const Bitmap colour = PatternBitmap(PixelFormat::Rgb24, 4, 4);

    {
        // The inner scope destroys the writer without a Finish, although both of its frames were
        // accepted. Its destructor has to remove whatever was written so far.
        Result<std::unique_ptr<MultiFrameWriter>> abandoned =
            BeginMultiFrame(colour, folder.File("abandoned.tif"), kTiff, Flag(EncoderValue::MultiFrame));
        ASSERT_TRUE(abandoned.ok());
        EXPECT_EQ((*abandoned)->Append(colour, Flag(EncoderValue::FrameDimensionPage)), Status::Ok);
    }
    EXPECT_TRUE(folder.Entries().empty());

    // A colour page with a fax compression: the first frame already fails.
    EXPECT_EQ(BeginMultiFrame(colour, folder.File("first.tif"), kTiff,
                              Flag(EncoderValue::MultiFrame, EncoderValue::CompressionCCITT4))
                  .error(),
              Status::InvalidParameter);
    EXPECT_TRUE(folder.Entries().empty());

    // A refused later page leaves the pages before it intact; dropping the
    // writer without finishing removes everything.
    Result<std::unique_ptr<MultiFrameWriter>> writer =
        BeginMultiFrame(BilevelBitmap(8, 8), folder.File("later.tif"), kTiff,
                        Flag(EncoderValue::MultiFrame, EncoderValue::CompressionCCITT4));
    ASSERT_TRUE(writer.ok());
    // Here the fax compression is asked for explicitly, so the colour page is refused; an
    // inherited one would have fallen back to LZW.
    EXPECT_EQ((*writer)->Append(colour, Flag(EncoderValue::FrameDimensionPage, EncoderValue::CompressionCCITT4)),
              Status::InvalidParameter);
    // The arrow reaches the unique_ptr inside the Result, so this destroys the writer itself while
    // the Result stays in scope.
    writer->reset();
    EXPECT_TRUE(folder.Entries().empty());

    // The counterpart to the dropped writer: after a refused page, Finish still succeeds and the
    // file holds the one page accepted before it.
    Result<std::unique_ptr<MultiFrameWriter>> finished =
        BeginMultiFrame(BilevelBitmap(8, 8), folder.File("finished.tif"), kTiff,
                        Flag(EncoderValue::MultiFrame, EncoderValue::CompressionCCITT4));
    ASSERT_TRUE(finished.ok());
    EXPECT_EQ((*finished)->Append(colour, Flag(EncoderValue::FrameDimensionPage, EncoderValue::CompressionRle)),
              Status::InvalidParameter);
    EXPECT_EQ((*finished)->Finish(Flag(EncoderValue::Flush)), Status::Ok);
    EXPECT_EQ(testing::ReadTiff(folder.File("finished.tif")).size(), 1u);
}

// Blocks of strips split over threads give the same file as one thread,
// whether the blocks divide the strips evenly or not.
TEST(TiffEncoder, BytesDoNotDependOnTheNumberOfThreads)
{
    struct Row {
        PixelFormat format;
        int width;
        int height;
    };
    // The sizes run from about 1.1 MB (700 * 4 * 401 bytes) to about 4.3 MB (1300 * 3 * 1100),
    // with different row lengths and heights, so strips and blocks are cut in different places.
    for (const Row& row : {Row {PixelFormat::Rgb24, 1300, 1100}, Row {PixelFormat::Rgb24, 1058, 595},
                           Row {PixelFormat::Argb32, 700, 401}, Row {PixelFormat::Indexed8, 2000, 700}}) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " " +
                     std::string(PixelFormatName(row.format)));
        ScratchFolder folder;
        const Bitmap bitmap = PatternBitmap(row.format, row.width, row.height);
        // The file saved on one processor is the reference. It has its own name, so the second
        // save creates a new file instead of replacing this one.
        const std::vector<std::uint8_t> single = testing::SavedOnOneProcessor(bitmap, folder.File("one.tif"), kTiff);
        ASSERT_EQ(SaveToFile(bitmap, folder.File("big.tif"), kTiff, {}), Status::Ok);
        // An empty reference would mean that the save on one processor produced nothing, so it is
        // reported apart from a mismatch.
        EXPECT_FALSE(single.empty());
        EXPECT_TRUE(single == testing::FileBytes(folder.File("big.tif")));
    }
}

}  // namespace
}  // namespace kestrin::imaging
