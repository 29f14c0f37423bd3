// Page thumbnails of TIFF files.
#include <fstream>
#include <sys/stat.h>

#include <tiffio.h>

#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/files/stop_request.h"
#include "platform/imaging/decoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

using Paths = std::vector<std::string>;

// Adds short forms of the thumbnail methods, called by name with Variant arguments, so the
// argument order and types are written once. The folder is internal state and comes through
// ImageFilesAccess instead.
class ThumbnailTest : public ImageFileTest {
protected:
    std::string Folder() { return ImageFilesAccess::ThumbnailFolder(Control()); }
    bool Create(const std::string& path, int width, int height)
    {
        return Call("CreateTiffThumbnail", {Variant::FromString(path), Variant::FromLong(width),
                                            Variant::FromLong(height)})
            .AsBool();
    }
    // Pages count from 1. A page without a thumbnail gives an empty string and not an error.
    std::string Name(int page) { return Call("GetTiffThumbnailName", {Variant::FromLong(page)}).AsString(); }
    int Count() { return Call("GetTiffThumbnailCount").AsLong(); }
};

TEST_F(ThumbnailTest, AThreePageTiffGivesThreeThumbnailsOfTheRequestedSize)
{
    const std::string tiff = Path("three.tif");
    // Each page has its own colour, so a thumbnail stored under the wrong number is noticed. The
    // pages are 4:3 and the request is 5:4, so the exact size expected below means stretching,
    // without keeping the proportions.
    WriteReferenceTiff(tiff, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 64, 48, COMPRESSION_LZW);
    EXPECT_EQ(Count(), 0);
    ASSERT_TRUE(Create(tiff, 100, 80));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(FolderNames(Folder()), (Paths {"0001.bmp", "0002.bmp", "0003.bmp"}));
    const imaging::Argb colours[] = {imaging::MakeArgb(255, 255, 0, 0), imaging::MakeArgb(255, 0, 255, 0),
                                     imaging::MakeArgb(255, 0, 0, 255)};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::string path = Folder() + "/" + imagefiles::ThumbnailFileName(page);
        // TIFF data under the ".bmp" name.
        const std::vector<TiffPage> read = ReadTiffPages(path);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].width, 100u);
        EXPECT_EQ(read[0].height, 80u);
        const auto decoded = imaging::DecodeFile(path);
        ASSERT_TRUE(decoded.ok());
        // Samples the middle of the 100 by 80 thumbnail and ignores alpha. Pages start at 1 and
        // the array at 0, hence the subtraction.
        EXPECT_EQ(decoded->PixelAt(50, 40) & 0xFFFFFF, colours[page - 1] & 0xFFFFFF);
    }
    EXPECT_EQ(Name(2), Folder() + "/0002.bmp");
    // With three pages, 4 lies just past the end and 0 just before the start.
    EXPECT_EQ(Name(4), "");
    EXPECT_EQ(Name(0), "");
    // The private copy stays; the page files joined the page list.
    EXPECT_TRUE(FileExists(ImageFilesAccess::ThumbnailTifPath(Control())));
    EXPECT_EQ(ImageFilesAccess::PageFiles(Control()),
              (Paths {Folder() + "/0001.bmp", Folder() + "/0002.bmp", Folder() + "/0003.bmp"}));
}

TEST_F(ThumbnailTest, ARealMultipageFileWithPagesOfDifferentSizes)
{
    const std::string tiff = std::string(KESTRIN_CORPUS_DIR) + "/tiff/multipage.tiff";
    // The pages differ in size, yet every thumbnail must come out at exactly the requested 100 by
    // 80.
    ASSERT_TRUE(Create(tiff, 100, 80));
    EXPECT_EQ(Count(), 3);
    for (int page = 1; page <= 3; ++page) {
        const std::vector<TiffPage> read = ReadTiffPages(Name(page));
        ASSERT_EQ(read.size(), 1u) << page;
        EXPECT_EQ(read[0].width, 100u);
        EXPECT_EQ(read[0].height, 80u);
    }
}

// A TIFF with one page of each kind the thumbnails treat apart: 8-bit RGB
// (scaled as it is), palette and bilevel pages (given a BMP's palette), and
// 16-bit grey and RGBA pages (which go through a BMP file), with gradients so
// that scaling has something to average.
void WriteMixedTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A fatal assertion returns from this function alone, so the calling test goes on and meets
    // the missing file later.
    ASSERT_NE(tif, nullptr);
    // Sets the tags of the page being built and writes nothing yet. Tags that one kind of page
    // needs in addition, such as a colour map, have to be set between this call and the one to
    // rows.
    const auto begin = [tif](std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t samples,
                             std::uint16_t photometric, std::uint16_t compression) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Strips of 7 rows do not divide most of the heights. The first page has 129 rows, which
        // makes 18 full strips and a last one of 3 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7u);
        // The two resolutions differ, so the pixels are declared as not square.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    };
    // Writes the pixel data and closes the page. One buffer is reused for all rows, so fill must
    // set every byte of it, or values from the row before would remain.
    const auto rows = [tif](std::uint32_t h, std::size_t rowBytes, auto&& fill) {
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint32_t y = 0; y < h; ++y) {
            fill(row, y);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        // Writes out the finished page and starts an empty directory, to which the next call to
        // begin applies.
        TIFFWriteDirectory(tif);
    };
    begin(173, 129, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    rows(129, 173 * 3, [](std::vector<std::uint8_t>& row, std::uint32_t y) {
        for (std::size_t x = 0; x < 173; ++x) {
            // The cast keeps the low 8 bits, so the gradient wraps: at x = 100 and y = 0 the value
            // 300 is stored as 44.
            row[x * 3] = std::uint8_t(x * 3 + y);
            row[x * 3 + 1] = std::uint8_t(y * 2);
            row[x * 3 + 2] = std::uint8_t((x * y) >> 4);
        }
    });
    begin(90, 140, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS);
    // TIFF colour maps hold 16-bit values. Multiplying by 257 spreads 0 to 255 over the full
    // range, as 255 * 257 = 65535. Blue jumps about: entry 40 gives 280 % 256 = 24, stored as
    // 6168.
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    for (std::size_t i = 0; i < 256; ++i) {
        red[i] = std::uint16_t(i * 257);
        green[i] = std::uint16_t((255 - i) * 257);
        blue[i] = std::uint16_t((i * 7 % 256) * 257);
    }
    // Has to come before the rows are written, because a palette page needs its colour map in the
    // same directory.
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    rows(140, 90, [](std::vector<std::uint8_t>& row, std::uint32_t y) {
        for (std::size_t x = 0; x < 90; ++x)
            row[x] = std::uint8_t(x + y * 3);
    });
    begin(301, 211, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    // The width is rounded up to whole bytes: 301 pixels need 308 / 8 = 38 bytes, which leaves 3
    // unused bits at the end of each row.
    rows(211, (301 + 7) / 8, [](std::vector<std::uint8_t>& row, std::uint32_t y) {
        // The pattern repeats every three bytes and moves on by one byte every five rows, so there
        // are edges in both directions.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t((i + y / 5) % 3 == 0 ? 0xF0 : 0x0F);
    });
    begin(120, 60, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    rows(60, 120 * 2, [](std::vector<std::uint8_t>& row, std::uint32_t y) {
        for (std::size_t x = 0; x < 120; ++x) {
            // The largest value is 119 * 500 + 59 * 37 = 61683, which fits in 16 bits, so this
            // gradient does not wrap. The two lines below store it low byte first, the order
            // libtiff expects in memory on a little-endian machine.
            const auto v = std::uint16_t(x * 500 + y * 37);
            row[x * 2] = std::uint8_t(v);
            row[x * 2 + 1] = std::uint8_t(v >> 8);
        }
    });
    begin(64, 96, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    // Declares the fourth sample as alpha that is not multiplied into the colours. libtiff takes a
    // count and a pointer to that many values.
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    rows(96, 64 * 4, [](std::vector<std::uint8_t>& row, std::uint32_t y) {
        for (std::size_t x = 0; x < 64; ++x) {
            row[x * 4] = std::uint8_t(x * 4);
            row[x * 4 + 1] = std::uint8_t(y * 2);
            row[x * 4 + 2] = 90;
            row[x * 4 + 3] = std::uint8_t(x * 2 + y);
        }
    });
    TIFFClose(tif);
}

// The thumbnails made from a file read page by page where it lies are, byte
// for byte, those made from the whole file read into memory; and they are
// the files CreateTiffThumbnail leaves.
TEST_F(ThumbnailTest, TheFileReadWhereItLiesGivesTheThumbnailsOfTheFileInMemory)
{
    const std::string mixed = Path("mixed.tif");
    WriteMixedTiff(mixed);
    const std::string corpus = std::string(KESTRIN_CORPUS_DIR) + "/tiff/";
    for (const std::string& tiff : {mixed, corpus + "multipage.tiff", corpus + "compression.tif",
                                    corpus + "g4-multi.tiff"}) {
        SCOPED_TRACE(tiff);
        const imaging::Result<int> count = imaging::CountFrames(tiff);
        ASSERT_TRUE(count.ok());
        // With a single page, moving from frame to frame would go untested.
        ASSERT_GT(*count, 1);
        const std::string inMemory = Path("in-memory");
        const std::string inPlace = Path("in-place");
        for (const std::string& folder : {inMemory, inPlace}) {
            // Clears the output of the previous file, so that mkdir succeeds and an old page
            // cannot pass for a new one.
            DeleteFolder(folder);
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        }
        auto whole = imaging::DecodeFile(tiff);
        auto read = imaging::DecodeFileInPlace(tiff);
        ASSERT_TRUE(whole.ok());
        ASSERT_TRUE(read.ok());
        // Both images are moved into the call and must not be used afterwards, which is why the
        // page count was taken from the file beforehand.
        const auto wholeResults = imagefiles::WriteThumbnailFiles(std::move(*whole), *count, inMemory, 37, 23);
        const auto readResults = imagefiles::WriteThumbnailFiles(std::move(*read), *count, inPlace, 37, 23);
        EXPECT_EQ(readResults, wholeResults);
        // Equal results alone would also hold if both ways failed alike, so every page must be Ok
        // as well.
        EXPECT_EQ(readResults, std::vector<imagefiles::ThumbnailResult>(std::size_t(*count),
                                                                        imagefiles::ThumbnailResult::Ok));
        // The third way to the same files: the control's own method with the same size, compared
        // byte for byte with the other two.
        ASSERT_TRUE(Create(tiff, 37, 23));
        ASSERT_EQ(Count(), *count);
        for (int page = 1; page <= *count; ++page) {
            SCOPED_TRACE(page);
            const std::string name = "/" + imagefiles::ThumbnailFileName(page);
            const std::vector<std::uint8_t> expected = ReadBytes(inMemory + name);
            // Two empty reads would compare equal, so the reference has to hold data.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ReadBytes(inPlace + name), expected);
            EXPECT_EQ(ReadBytes(Folder() + name), expected);
        }
    }
}

TEST_F(ThumbnailTest, ASecondCallReplacesTheThumbnails)
{
    WriteReferenceTiff(Path("three.tif"), {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 20, 20, COMPRESSION_NONE);
    WriteReferenceTiff(Path("one.tif"), {{9, 9, 9}}, 20, 20, COMPRESSION_NONE);
    ASSERT_TRUE(Create(Path("three.tif"), 10, 10));
    // Going from three pages to one shows that the old files are removed: writing over "0001.bmp"
    // alone would leave "0002.bmp" and "0003.bmp" behind.
    ASSERT_TRUE(Create(Path("one.tif"), 10, 10));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(FolderNames(Folder()), (Paths {"0001.bmp"}));
    // Each split appends to whatever the list held.
    EXPECT_EQ(ImageFilesAccess::PageFiles(Control()).size(), 4u);
}

TEST_F(ThumbnailTest, TheFirstPagesTagsBecomeThePendingTags)
{
    LoadGenerated("shown.png", SolidRgb(4, 4, 1, 2, 3));
    Call("SetTiffCopyright", {Variant::FromString("replaced by the split")});
    Call("SetTiffTitle", {Variant::FromString("kept title")});
    WriteReferenceTiff(Path("tagged.tif"), {{1, 1, 1}, {2, 2, 2}}, 8, 8, COMPRESSION_LZW, "Jane");
    ASSERT_TRUE(Create(Path("tagged.tif"), 10, 10));
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 315), "Jane");
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 33432), "");
    // The title is left out of the exchange, just as the TIFF save leaves it out.
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), kTitleTag), "kept title");
}

TEST_F(ThumbnailTest, ClearImageResetsTheCountButNotTheFiles)
{
    WriteReferenceTiff(Path("two.tif"), {{1, 1, 1}, {2, 2, 2}}, 8, 8, COMPRESSION_LZW);
    ASSERT_TRUE(Create(Path("two.tif"), 10, 10));
    Call("ClearImage");
    EXPECT_EQ(Count(), 0);
    // The name is still found while the count is 0, so looking up a name does not depend on the
    // count.
    EXPECT_EQ(Name(1), Folder() + "/0001.bmp");
}

TEST_F(ThumbnailTest, UnusablePathsTouchNothing)
{
    WriteReferenceTiff(Path("fine.tif"), {{1, 1, 1}}, 8, 8, COMPRESSION_LZW);
    // Gives the control a thumbnail and a count to lose. Every refused call below must leave both
    // as they are.
    ASSERT_TRUE(Create(Path("fine.tif"), 10, 10));
    std::ofstream(Path("garbage.tif")) << "not a tiff";
    // A readable image, so it is turned down for not being a TIFF and not for being damaged.
    const std::string png = WriteImage("image.png", SolidRgb(2, 2, 0, 0, 0));
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"empty path", ""},
        {"not a TIFF name", png},
        {"missing file", Path("missing.tif")},
        {"no pages", Path("garbage.tif")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Create(row.path, 10, 10));
        EXPECT_EQ(FolderNames(Folder()), (Paths {"0001.bmp"}));
        EXPECT_EQ(Count(), 1);
    }
}

TEST_F(ThumbnailTest, AThumbnailThatCannotBeMadeRemovesTheFolderAndTheCopy)
{
    WriteReferenceTiff(Path("two.tif"), {{1, 1, 1}, {2, 2, 2}}, 8, 8, COMPRESSION_LZW);
    // The path is good and the width of 0 is not, so the call fails later than with an unusable
    // path, after the pages have been counted. From there on a failure clears everything away.
    EXPECT_FALSE(Create(Path("two.tif"), 0, 80));
    EXPECT_FALSE(FileExists(Folder()));
    EXPECT_FALSE(FileExists(ImageFilesAccess::ThumbnailTifPath(Control())));
    // The count was already taken.
    EXPECT_EQ(Count(), 2);
}

// Asked to stop, every page left is given up: the call fails and takes the
// thumbnails of the earlier call, the folder and the copy away, as a page that
// cannot be split does.
TEST_F(ThumbnailTest, AStopRequestLeavesNoThumbnail)
{
    WriteReferenceTiff(Path("two.tif"), {{1, 1, 1}, {2, 2, 2}}, 8, 8, COMPRESSION_LZW);
    // Leaves two thumbnails and a count of 2, so the stopped call has something to take away.
    ASSERT_TRUE(Create(Path("two.tif"), 10, 10));
    std::vector<RgbColour> colours;
    for (int page = 0; page < 40; ++page)
        colours.push_back({std::uint8_t(page), std::uint8_t(2 * page), std::uint8_t(3 * page)});
    WriteReferenceTiff(Path("many.tif"), colours, 16, 16, COMPRESSION_LZW);
    RequestStop();
    // The result is kept and checked later, so that the stop request is withdrawn before any
    // expectation runs and cannot affect the tests that follow.
    const bool created = Create(Path("many.tif"), 10, 10);
    ClearStopRequest();
    EXPECT_FALSE(created);
    EXPECT_FALSE(FileExists(Folder()));
    EXPECT_FALSE(FileExists(ImageFilesAccess::ThumbnailTifPath(Control())));
    // Still the 2 of the earlier call and not the 40 pages of this file.
    EXPECT_EQ(Count(), 2);
    // The list keeps the two entries of the earlier call although their files are gone, and gains
    // none from the stopped one.
    EXPECT_EQ(ImageFilesAccess::PageFiles(Control()).size(), 2u);
}

TEST(ThumbnailNameTest, PageNumbersGetLeadingZerosToFourDigits)
{
    struct Row {
        std::int32_t page;
        const char* name;
    };
    // The number of zeros goes by value: three below 10, two below 100, one below 1000 and none
    // from there on. So 12345 keeps its five digits, and -3, being below 10, gets three zeros in
    // front of its sign.
    const Row rows[] = {{1, "0001.bmp"},     {9, "0009.bmp"},     {10, "0010.bmp"},  {42, "0042.bmp"},
                        {99, "0099.bmp"},    {100, "0100.bmp"},   {999, "0999.bmp"}, {1000, "1000.bmp"},
                        {1234, "1234.bmp"},  {12345, "12345.bmp"}, {0, "0000.bmp"},  {-3, "000-3.bmp"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        EXPECT_EQ(imagefiles::ThumbnailFileName(row.page), row.name);
    }
}

}  // namespace
}  // namespace kestrin
