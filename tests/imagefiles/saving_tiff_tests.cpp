// SaveAsTiff: the compression table, the BMP re-read with the pending tags,
// and the black-and-white reduction, read back with libtiff.
#include <tiffio.h>

#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

TEST_F(ImageFileTest, EachCompressionWritesItsTagAndDepth)
{
    // Links the value put into XTiffCompression with what must come out: the TIFF Compression tag,
    // the sample depth in the file, and the format of the working image after the save. For
    // example, 2 gives tag 4 (CCITT T.6), 1 bit per sample and an Indexed1 image.
    struct Row {
        const char* name;
        std::int32_t compression;
        std::uint16_t tag;
        std::uint16_t bitsPerSample;
        imaging::PixelFormat shownAfterwards;
    };
    const Row rows[] = {
        {"LZW", 0, 5, 8, imaging::PixelFormat::Rgb24},
        {"CCITT3", 1, 3, 1, imaging::PixelFormat::Indexed1},
        {"CCITT4", 2, 4, 1, imaging::PixelFormat::Indexed1},
        {"Rle", 3, 2, 1, imaging::PixelFormat::Indexed1},
        {"None", 4, 1, 8, imaging::PixelFormat::Rgb24},
        {"9 behaves as LZW", 9, 5, 8, imaging::PixelFormat::Rgb24},
        {"negative behaves as LZW", -1, 5, 8, imaging::PixelFormat::Rgb24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh colour image, because a bilevel save leaves a 1-bit working image
        // behind. Without the reload the "None" row, which expects 8 bits, would start from the
        // black-and-white result of "Rle".
        LoadGenerated("colour.png", NoiseRgb(30, 20));
        Put("XTiffCompression", Variant::FromLong(row.compression));
        EXPECT_EQ(Call("SaveAsTiff", {Variant::FromString(Path("out"))}).AsBool(), true);
        const std::vector<TiffPage> pages = ReadTiffPages(Path("out.tif"));
        // The rows all write to the same "out.tif", so a single page also shows that a save
        // replaces the file and does not append to it.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, row.tag);
        EXPECT_EQ(pages[0].bitsPerSample, row.bitsPerSample);
        EXPECT_EQ(pages[0].width, 30u);
        EXPECT_EQ(Control().Image()->Format(), row.shownAfterwards);
        // The intermediate BMP in the host folder must be gone after each save, whichever
        // compression was used.
        EXPECT_FALSE(FileExists(Control().HostFolder() + "/TempBmp00009.bmp"));
    }
}

TEST_F(ImageFileTest, CcittFourShowsTheBlackAndWhiteImageAndRecordsTheEdit)
{
    // Left half dark red (green below 129: black), right half light grey (white).
    imaging::Bitmap image = SolidRgb(40, 20, 200, 200, 200);
    // Clears the middle byte of each pixel in columns 0 to 19, which is its green. Those pixels go
    // from (200, 200, 200) to (200, 0, 200) and fall below the limit, while the right half keeps
    // green at 200 and becomes white.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x)
            image.Row(y)[x * 3 + 1] = 0;
    }
    LoadGenerated("colour.png", image);
    Put("XTiffCompression", Variant::FromLong(2));
    ASSERT_TRUE(Control().SaveAsTiff(Path("fax")));
    EXPECT_EQ(Control().Image()->Format(), imaging::PixelFormat::Indexed1);
    // The reduction is the ImgToBlackWhite edit, snapshot included.
    EXPECT_EQ(Call("GetUndo").AsLong(), 1);
    const imaging::Argb black = imaging::MakeArgb(255, 0, 0, 0);
    const imaging::Argb white = imaging::MakeArgb(255, 255, 255, 255);
    // Columns 10 and 30 are the middles of the two halves, well away from the border at column 20.
    EXPECT_EQ(Control().Image()->PixelAt(10, 10), black);
    EXPECT_EQ(Control().Image()->PixelAt(30, 10), white);

    // The view shows it from the next paint on.
    ASSERT_TRUE(window.Paint());
    const Surface& surface = window.ClientSurface();
    // The mask drops the top byte, so the comparison covers colour alone.
    EXPECT_EQ(surface.Pixel(10, 10) & 0xFFFFFFu, 0x000000u);
    EXPECT_EQ(surface.Pixel(30, 10) & 0xFFFFFFu, 0xFFFFFFu);

    const auto decoded = imaging::DecodeFile(Path("fax.tif"));
    ASSERT_TRUE(decoded.ok());
    // The file is checked apart from the working image: it has to be stored as 1 bit, not merely
    // contain two colours.
    EXPECT_EQ(decoded->Format(), imaging::PixelFormat::Indexed1);
    EXPECT_EQ(decoded->PixelAt(10, 10), black);
    EXPECT_EQ(decoded->PixelAt(30, 10), white);
}

TEST_F(ImageFileTest, LzwAppliesEveryPendingTagButTheTitleAndEmptiesThem)
{
    LoadGenerated("colour.png", NoiseRgb(10, 10));
    // One text tag: the method that makes it pending, the TIFF tag number it must be written
    // under, and the text expected back.
    struct Row {
        const char* setter;
        std::uint32_t tag;
        const char* text;
    };
    const Row rows[] = {
        {"SetTiffArtist", 315, "Jane"},
        {"SetTiffCopyright", 33432, "(c) 2006 Jane"},
        {"SetTiffDateTime", 306, "2006-01-31"},
        {"SetTiffDescription", 270, "a test page"},
        {"SetTiffEquipMake", 271, "Maker"},
        {"SetTiffEquipModel", 272, "Model 7"},
        {"SetTiffDocumentName", 269, "report.doc"},
        {"SetTiffHostComputer", 316, "host"},
        {"SetTiffSoftwareUsed", 305, "Kestrin"},
    };
    for (const Row& row : rows)
        Call(row.setter, {Variant::FromString(row.text)});
    // The title is set like the others but stays out of the table, since the save must treat it
    // differently.
    Call("SetTiffTitle", {Variant::FromString("The title")});

    ASSERT_TRUE(Control().SaveAsTiff(Path("tagged")));
    const auto tags = ReadTiffTextTags(Path("tagged.tif"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setter);
        const auto found = tags.find(row.tag);
        // Ends the test when the tag is missing, before the iterator is dereferenced.
        ASSERT_NE(found, tags.end());
        // Type 2 is TIFF's ASCII type, whose count includes the closing zero byte: "Jane" is
        // stored with a count of 5.
        EXPECT_EQ(found->second.type, 2);
        EXPECT_EQ(found->second.count, std::string(row.text).size() + 1);
        EXPECT_EQ(found->second.text, row.text);
        // A tag that was written must no longer be pending, or the next save would write it again.
        EXPECT_EQ(ImageFilesAccess::Pending(Control(), row.tag), "");
    }
    // The title is left out of the file and stays pending, so it outlasts the save.
    EXPECT_EQ(tags.count(kTitleTag), 0u);
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), kTitleTag), "The title");
    EXPECT_FALSE(FileExists(Control().HostFolder() + "/TempBmp00009.bmp"));

    // The re-read image carries the tags again; a second save drops them
    // with a new re-read, as nothing is pending any more.
    ASSERT_TRUE(Control().SaveAsTiff(Path("again")));
    EXPECT_TRUE(ReadTiffTextTags(Path("again.tif")).empty());
}

TEST_F(ImageFileTest, JaneGivesAnArtistTagOfFiveBytes)
{
    LoadGenerated("colour.png", NoiseRgb(10, 10));
    Call("SetTiffArtist", {Variant::FromString("Jane")});
    ASSERT_TRUE(Control().SaveAsTiff(Path("first")));
    const auto tags = ReadTiffTextTags(Path("first.tif"));
    // Checked first because at() throws when the key is missing.
    ASSERT_EQ(tags.count(315), 1u);
    EXPECT_EQ(tags.at(315).count, 5u);
    ASSERT_TRUE(Control().SaveAsTiff(Path("second")));
    // The first save used up the pending artist, so the second file has none.
    EXPECT_EQ(ReadTiffTextTags(Path("second.tif")).count(315), 0u);
}

TEST_F(ImageFileTest, BilevelSavesKeepPendingTagsAndWriteTheImagesOwnTags)
{
    LoadGenerated("bw.png", SolidRgb(8, 8, 255, 255, 255));
    // Already 1 bit: the reduction keeps the image and its tags.
    Put("XTiffCompression", Variant::FromLong(2));
    // This save turns the loaded image into a 1-bit one, so the save to "fax" below finds nothing
    // left to reduce.
    ASSERT_TRUE(Control().SaveAsTiff(Path("reduce")));
    Call("SetTiffArtist", {Variant::FromString("Jane")});
    ASSERT_TRUE(Control().SaveAsTiff(Path("fax")));
    EXPECT_EQ(ReadTiffTextTags(Path("fax.tif")).at(315).text, "Jane");
    // Unlike an LZW save, which empties what it writes, the bilevel save writes the artist and
    // leaves it pending.
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 315), "Jane");
}

TEST_F(ImageFileTest, TiffFailuresReportFalse)
{
    // Runs before any image is loaded, so the missing image is the reason for the failure.
    EXPECT_FALSE(Control().SaveAsTiff(Path("never")));
    LoadGenerated("colour.png", NoiseRgb(6, 6));
    EXPECT_FALSE(Control().SaveAsTiff(""));
    EXPECT_FALSE(Control().SaveAsTiff(Path("missing/out")));
    // The intermediate BMP must be removed when the save fails too.
    EXPECT_FALSE(FileExists(Control().HostFolder() + "/TempBmp00009.bmp"));
    Call("ClearImage");
    // 0 takes the way through the BMP re-read and 2 the black-and-white reduction, so a cleared
    // image is refused on both.
    for (std::int32_t compression : {0, 2}) {
        SCOPED_TRACE(compression);
        Put("XTiffCompression", Variant::FromLong(compression));
        EXPECT_FALSE(Control().SaveAsTiff(Path("cleared")));
        EXPECT_FALSE(FileExists(Path("cleared.tif")));
    }
}

TEST_F(ImageFileTest, TheTiffExtensionIsAlwaysAppended)
{
    LoadGenerated("colour.png", NoiseRgb(6, 6));
    ASSERT_TRUE(Control().SaveAsTiff(Path("pic.tif")));
    // The path already ends in ".tif", and the save adds another.
    EXPECT_TRUE(IsRegularFile(Path("pic.tif.tif")));
}

TEST_F(ImageFileTest, TheBmpReReadServesEveryDecodedFormat)
{
    const std::string corpus = std::string(KESTRIN_CORPUS_DIR);
    const char* files[] = {"/misc/hopper.gif", "/misc/1_trns.png", "/tiff/hopper_g4.tif", "/tiff/16bit.cropped.tif",
                           "/tiff/hopper4.tif", "/misc/hopper.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Control().LoadImage(corpus + file);
        ASSERT_NE(Control().Image(), nullptr);
        // Size and corner colour are noted before the save, because the save replaces the working
        // image they are compared with.
        const int width = Control().Image()->Width();
        const int height = Control().Image()->Height();
        ASSERT_GT(width, 0);
        const imaging::Argb corner = Control().Image()->PixelAt(1, 1);
        ASSERT_TRUE(Control().SaveAsTiff(Path("reread")));
        const std::vector<TiffPage> pages = ReadTiffPages(Path("reread.tif"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(pages[0].height, static_cast<std::uint32_t>(height));
        // The compression is not set in this test, so the default applies and gives LZW, tag value
        // 5.
        EXPECT_EQ(pages[0].compression, 5);
        // The working image is the re-read one, of the same size and colours.
        EXPECT_EQ(Control().Image()->Width(), width);
        // The mask leaves alpha out, so the re-read has to keep the colour of the pixel but not
        // its transparency.
        EXPECT_EQ(Control().Image()->PixelAt(1, 1) & 0xFFFFFF, corner & 0xFFFFFF);
        // The re-read replaces the image without recording an edit, whereas the bilevel reduction
        // raises this to 1.
        EXPECT_EQ(Call("GetUndo").AsLong(), 0);
    }
}

}  // namespace
}  // namespace kestrin
