// Page thumbnails of TIFF files.
#include <fstream>

#include <tiffio.h>

#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

using Paths = std::vector<std::string>;

class ThumbnailTest : public ImageFileTest {
protected:
    std::string Folder() { return ImageFilesAccess::ThumbnailFolder(Control()); }
    bool Create(const std::string& path, int width, int height)
    {
        return Call("CreateTiffThumbnail", {Variant::FromString(path), Variant::FromLong(width),
                                            Variant::FromLong(height)})
            .AsBool();
    }
    std::string Name(int page) { return Call("GetTiffThumbnailName", {Variant::FromLong(page)}).AsString(); }
    int Count() { return Call("GetTiffThumbnailCount").AsLong(); }
};

TEST_F(ThumbnailTest, AThreePageTiffGivesThreeThumbnailsOfTheRequestedSize)
{
    const std::string tiff = Path("three.tif");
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
        EXPECT_EQ(decoded->PixelAt(50, 40) & 0xFFFFFF, colours[page - 1] & 0xFFFFFF);
    }
    EXPECT_EQ(Name(2), Folder() + "/0002.bmp");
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
    ASSERT_TRUE(Create(tiff, 100, 80));
    EXPECT_EQ(Count(), 3);
    for (int page = 1; page <= 3; ++page) {
        const std::vector<TiffPage> read = ReadTiffPages(Name(page));
        ASSERT_EQ(read.size(), 1u) << page;
        EXPECT_EQ(read[0].width, 100u);
        EXPECT_EQ(read[0].height, 80u);
    }
}

TEST_F(ThumbnailTest, ASecondCallReplacesTheThumbnails)
{
    WriteReferenceTiff(Path("three.tif"), {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 20, 20, COMPRESSION_NONE);
    WriteReferenceTiff(Path("one.tif"), {{9, 9, 9}}, 20, 20, COMPRESSION_NONE);
    ASSERT_TRUE(Create(Path("three.tif"), 10, 10));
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
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), kTitleTag), "kept title");
}

TEST_F(ThumbnailTest, ClearImageResetsTheCountButNotTheFiles)
{
    WriteReferenceTiff(Path("two.tif"), {{1, 1, 1}, {2, 2, 2}}, 8, 8, COMPRESSION_LZW);
    ASSERT_TRUE(Create(Path("two.tif"), 10, 10));
    Call("ClearImage");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Name(1), Folder() + "/0001.bmp");
}

TEST_F(ThumbnailTest, UnusablePathsTouchNothing)
{
    WriteReferenceTiff(Path("fine.tif"), {{1, 1, 1}}, 8, 8, COMPRESSION_LZW);
    ASSERT_TRUE(Create(Path("fine.tif"), 10, 10));
    std::ofstream(Path("garbage.tif")) << "not a tiff";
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
    EXPECT_FALSE(Create(Path("two.tif"), 0, 80));
    EXPECT_FALSE(FileExists(Folder()));
    EXPECT_FALSE(FileExists(ImageFilesAccess::ThumbnailTifPath(Control())));
    // The count was already taken.
    EXPECT_EQ(Count(), 2);
}

TEST(ThumbnailNameTest, PageNumbersGetLeadingZerosToFourDigits)
{
    struct Row {
        std::int32_t page;
        const char* name;
    };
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
