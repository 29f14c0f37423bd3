// The page list, page BMPs and the multipage TIFF writer, read back with libtiff.
#include <sys/stat.h>

#include <tiffio.h>

#include <cstring>
#include <fstream>

#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/files/stop_request.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

using Paths = std::vector<std::string>;

// Works on the page list and the TIFF writer below the interface, through the control's internals,
// so that indexes and settings reach them without the checks of the interface members.
class PageListTest : public ImageFileTest {
protected:
    // Replaces the list. The list takes any string, so tests that deal only with order pass bare
    // letters and need no files.
    void Fill(const Paths& paths)
    {
        Control().Internals().files.Pages().Clear();
        for (const std::string& path : paths)
            Control().Internals().files.Pages().Append(path);
    }
    Paths List() const { return ImageFilesAccess::PageFiles(*control); }

    // A BMP page file written by ConvertToPageBmp from a generated image.
    std::string MakePage(const std::string& base, const imaging::Bitmap& image, bool bilevel)
    {
        // ConvertToPageBmp takes the target without its extension and appends ".bmp". The PNG
        // source stays in the test's folder, and a second call with the same base writes over both
        // files.
        const std::string source = WriteImage(base + "-source.png", image);
        EXPECT_TRUE(Control().Internals().files.ConvertToPageBmp(source, Path(base), bilevel));
        return Path(base) + ".bmp";
    }
};

// Move counts from zero, and the target is the index that the entry has afterwards. For 0 to 2,
// taking A out leaves B C D, and putting it back at 2 gives B C A D. An index outside the list on
// either side returns false and leaves the order alone, while a move onto itself succeeds.
TEST_F(PageListTest, MovePageFileEndsTheEntryAtTheTargetIndex)
{
    struct Row {
        const char* name;
        int from;
        int to;
        bool result;
        Paths expected;
    };
    const Row rows[] = {
        {"first to third", 0, 2, true, {"B", "C", "A", "D"}},
        {"last to second", 3, 1, true, {"A", "D", "B", "C"}},
        {"first to last", 0, 3, true, {"B", "C", "D", "A"}},
        {"last to first", 3, 0, true, {"D", "A", "B", "C"}},
        {"onto itself", 2, 2, true, {"A", "B", "C", "D"}},
        {"target beyond the list", 0, 9, false, {"A", "B", "C", "D"}},
        {"source beyond the list", 4, 0, false, {"A", "B", "C", "D"}},
        {"negative source", -1, 0, false, {"A", "B", "C", "D"}},
        {"negative target", 1, -1, false, {"A", "B", "C", "D"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fill({"A", "B", "C", "D"});
        EXPECT_EQ(Control().Internals().files.Pages().Move(row.from, row.to), row.result);
        EXPECT_EQ(List(), row.expected);
    }
}

TEST_F(PageListTest, InsertionsNeedAnExistingEntryAndMarkTheLastEntry)
{
    Fill({"A", "C"});
    EXPECT_TRUE(Control().Internals().files.Pages().InsertBefore("B", 1));
    // Last() is the entry that was added most recently, not the one at the end: the list is now A
    // B C, yet it gives B.
    EXPECT_EQ(ImageFilesAccess::LastPageFile(Control())->path, "B");
    // Index 2 is C after the first insertion, so D goes to the end.
    EXPECT_TRUE(Control().Internals().files.Pages().InsertAfter("D", 2));
    EXPECT_EQ(List(), (Paths {"A", "B", "C", "D"}));
    // The list holds four entries, so index 4 is one past the end. Even InsertBefore refuses it;
    // adding at the end is left to Append or InsertAfter.
    EXPECT_FALSE(Control().Internals().files.Pages().InsertBefore("X", 4));
    EXPECT_FALSE(Control().Internals().files.Pages().InsertAfter("X", -1));
    // Refused insertions do not change which entry is the last one.
    EXPECT_EQ(ImageFilesAccess::LastPageFile(Control())->path, "D");
    Control().Internals().files.Pages().Clear();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(ImageFilesAccess::LastPageFile(Control()), nullptr);
    // With no entries, index 0 names nothing to insert before.
    EXPECT_FALSE(Control().Internals().files.Pages().InsertBefore("X", 0));
}

// The threshold applies to each component, not to brightness: 128, 255, 255 is a light colour but
// turns black because its red is not above 128. The rows at 128 and 129 pin the limit from both
// sides.
TEST_F(PageListTest, BilevelPagesAreWhiteOnlyAbove128)
{
    struct Row {
        const char* name;
        std::uint8_t r, g, b;
        imaging::Argb expected;
    };
    const imaging::Argb black = imaging::MakeArgb(255, 0, 0, 0);
    const imaging::Argb white = imaging::MakeArgb(255, 255, 255, 255);
    const Row rows[] = {
        {"mid grey 128", 128, 128, 128, black},
        {"grey 129", 129, 129, 129, white},
        {"one component at 128", 128, 255, 255, black},
        {"white", 255, 255, 255, white},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string page = MakePage("grey", SolidRgb(10, 3, row.r, row.g, row.b), true);
        const auto decoded = imaging::DecodeFile(page);
        ASSERT_TRUE(decoded.ok());
        // The page must really be stored with one bit per pixel; black and white pixels in a
        // colour format would not do for the fax compressions.
        EXPECT_EQ(decoded->Format(), imaging::PixelFormat::Indexed1);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(decoded->PixelAt(x, y), row.expected) << x << "," << y;
        }
    }
}

TEST_F(PageListTest, PageBmpsKeepAOneBitSourceAndColourWithoutBilevel)
{
    // A width of 13 ends in the middle of the second byte of a row, so bit order and row padding
    // are covered as well as the pixels.
    const imaging::Bitmap checker = Checker1Bit(13, 5);
    const std::string bilevel = MakePage("checker", checker, true);
    const auto decoded = imaging::DecodeFile(bilevel);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->Format(), imaging::PixelFormat::Indexed1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(decoded->PixelAt(x, y), checker.PixelAt(x, y)) << x << "," << y;
    }
    // With bilevel off, the unequal components 10, 20, 30 would show a swap of red and blue as
    // well as a loss of colour.
    const auto colour = imaging::DecodeFile(MakePage("colour", SolidRgb(4, 4, 10, 20, 30), false));
    ASSERT_TRUE(colour.ok());
    EXPECT_EQ(colour->PixelAt(1, 1), imaging::MakeArgb(255, 10, 20, 30));
}

TEST_F(PageListTest, ConvertToPageBmpRefusesUnusableArguments)
{
    const std::string png = WriteImage("fine.png", SolidRgb(3, 3, 1, 1, 1));
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the conversion reads it.
    std::ofstream(Path("garbage.png")) << "no image";
    EXPECT_FALSE(Control().Internals().files.ConvertToPageBmp("", Path("a"), false));
    EXPECT_FALSE(Control().Internals().files.ConvertToPageBmp(png, "", false));
    EXPECT_FALSE(Control().Internals().files.ConvertToPageBmp(Path("missing.png"), Path("b"), false));
    EXPECT_FALSE(Control().Internals().files.ConvertToPageBmp(Path("garbage.png"), Path("c"), true));
    // Beyond the results, no a.bmp, b.bmp or c.bmp may be left behind, not even an empty one.
    // Path("") is the test's folder itself.
    EXPECT_EQ(FolderNames(Path("")), (Paths {"fine.png", "garbage.png"}));
}

TEST_F(PageListTest, AnEmptyListWritesNothing)
{
    // Writing an empty list counts as success, so a caller cannot take true to mean that a file
    // exists.
    EXPECT_TRUE(Control().Internals().files.WritePageList(Path("out.tif"), 0));
    EXPECT_FALSE(FileExists(Path("out.tif")));
}

TEST_F(PageListTest, EachCompressionGivesItsTagOnEveryPage)
{
    struct Row {
        const char* name;
        std::int32_t compression;
        bool bilevel;
        std::uint16_t tag;
    };
    // The second value is the control's setting and the last is the Compression value expected in
    // the file. For example, setting 3 is stored as 2, and an unknown setting such as 9 falls back
    // to LZW, stored as 5. The third value says how the pages are prepared, since the fax settings
    // need one-bit pages.
    const Row rows[] = {
        {"LZW", 0, false, 5},  {"CCITT3", 1, true, 3}, {"CCITT4", 2, true, 4},
        {"Rle", 3, true, 2},   {"None", 4, false, 1},  {"any other value", 9, false, 5},
    };
    for (const Row& row : rows) {
        for (int pages : {1, 2, 3}) {
            SCOPED_TRACE(std::string(row.name) + ", pages " + std::to_string(pages));
            Paths files;
            for (int i = 0; i < pages; ++i)
                files.push_back(MakePage("p" + std::to_string(i), NoiseRgb(24, 16, i + 1), row.bilevel));
            Fill(files);
            // The name depends on the page count alone, so from the second row on each write also
            // has to replace the file left by the row before.
            const std::string target = Path(std::string("out-") + std::to_string(pages) + ".tif");
            ASSERT_TRUE(Control().Internals().files.WritePageList(target, row.compression));
            const std::vector<TiffPage> read = ReadTiffPages(target);
            ASSERT_EQ(read.size(), static_cast<std::size_t>(pages));
            // All pages are checked because the compression is a field of each directory and could
            // differ between them.
            for (const TiffPage& page : read) {
                EXPECT_EQ(page.compression, row.tag);
                EXPECT_EQ(page.bitsPerSample, row.bilevel ? 1 : 8);
                EXPECT_EQ(page.width, 24u);
            }
        }
    }
}

// With the colour page last, two good pages come before the one that fails, so this covers giving
// up in the middle of a file. A page that cannot be decoded is treated in the same way.
TEST_F(PageListTest, AColourPageMakesABilevelWriteFailWithoutATarget)
{
    const std::string bilevel = MakePage("bw", NoiseRgb(8, 8), true);
    const std::string colour = MakePage("colour", NoiseRgb(8, 8), false);
    struct Row {
        const char* name;
        Paths pages;
    };
    const Row rows[] = {
        {"colour page alone", {colour}},
        {"colour page first", {colour, bilevel}},
        {"colour page last", {bilevel, bilevel, colour}},
        {"undecodable page", {bilevel, Path("missing.bmp")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fill(row.pages);
        EXPECT_FALSE(Control().Internals().files.WritePageList(Path("fax.tif"), 2));
        EXPECT_FALSE(FileExists(Path("fax.tif")));
        EXPECT_FALSE(FileExists(Path("fax.tif*")));
    }
}

TEST_F(PageListTest, PendingTagsGoIntoTheFirstPageOnlyAndAreEmptied)
{
    ImageFilesAccess::MultipagePath(Control()) = Path("deck.tif");
    // texts, setters and kPageTags are matched by index: entry 0 is "Jane", SetTiffArtist and tag
    // 315. A change to the order of one needs the same change in the other two.
    const char* texts[] = {"Jane", "(c) Jane", "2006:01:31 10:00:00", "a deck", "Maker", "Model 1",
                           "deck.ppt", "host", "Kestrin"};
    const char* setters[] = {"SetTiffArtist", "SetTiffCopyright", "SetTiffDateTime", "SetTiffDescription",
                             "SetTiffEquipMake", "SetTiffEquipModel", "SetTiffDocumentName",
                             "SetTiffHostComputer", "SetTiffSoftwareUsed"};
    for (int i = 0; i < 9; ++i)
        Call(setters[i], {Variant::FromString(texts[i])});
    Call("SetTiffTitle", {Variant::FromString("title")});

    Fill({MakePage("a", NoiseRgb(8, 8, 1), false), MakePage("b", NoiseRgb(8, 8, 2), false)});
    ASSERT_TRUE(Control().Internals().files.WritePageList(Path("tagged.tif"), 0));

    const auto first = ReadTiffTextTags(Path("tagged.tif"), 0);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(setters[i]);
        const auto found = first.find(kPageTags[i]);
        ASSERT_NE(found, first.end());
        // Type 2 is ASCII in the TIFF standard.
        EXPECT_EQ(found->second.type, 2);
        // The stored count includes the closing NUL, so "host" counts 5.
        EXPECT_EQ(found->second.count, std::strlen(texts[i]) + 1);
        EXPECT_EQ(found->second.text, texts[i]);
        // A written text is emptied at once, which keeps it out of any later file.
        EXPECT_EQ(ImageFilesAccess::Pending(Control(), kPageTags[i]), "");
    }
    // The title is pending like the others, but the page writer neither writes nor clears it.
    EXPECT_EQ(first.count(kTitleTag), 0u);
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), kTitleTag), "title");
    // The second page is directory 1 and carries none of the texts.
    EXPECT_TRUE(ReadTiffTextTags(Path("tagged.tif"), 1).empty());

    // The next write has nothing pending.
    ASSERT_TRUE(Control().Internals().files.WritePageList(Path("again.tif"), 0));
    EXPECT_TRUE(ReadTiffTextTags(Path("again.tif"), 0).empty());
}

// Adds the state that SaveAsMultipageTiff works from. Tests call Begin before a save.
class MultipageTiffTest : public PageListTest {
protected:
    // Begins an output the way the presentation conversion does: page files
    // in the temporary page folder, the list filled, the output path set.
    void Begin(int pages, const std::string& output)
    {
        // The folder has to exist before the first page is converted into it. Saving removes it
        // again, so the tests check afterwards that it is gone.
        const std::string folder = ImageFilesAccess::TempTiffFolder(Control());
        ::mkdir(folder.c_str(), 0700);
        Control().Internals().files.Pages().Clear();
        for (int i = 0; i < pages; ++i) {
            // The sources go to the test's own folder and outlive the save; the page BMPs go to
            // the control's temporary folder and do not. The seed i + 5 gives each page different
            // noise.
            const std::string source = WriteImage("slide" + std::to_string(i) + ".png", NoiseRgb(16, 12, i + 5));
            const std::string base = folder + "/page" + std::to_string(i);
            ASSERT_TRUE(Control().Internals().files.ConvertToPageBmp(source, base, false));
            Control().Internals().files.Pages().Append(base + ".bmp");
        }
        ImageFilesAccess::MultipagePath(Control()) = output;
    }
};

TEST_F(MultipageTiffTest, BeforeAnyBeginThereIsNothingToSave)
{
    // Begin is not called here, so neither pages nor an output path have been set by the test.
    EXPECT_EQ(Call("SaveAsMultipageTiff").AsBool(), false);
}

TEST_F(MultipageTiffTest, WritesTheListAndRemovesTheTemporaryFiles)
{
    Begin(3, Path("deck.tif"));
    EXPECT_EQ(Call("SaveAsMultipageTiff").AsBool(), true);
    EXPECT_EQ(ReadTiffPages(Path("deck.tif")).size(), 3u);
    // The page folder, the intermediate TIFF and anything else below the host folder must be gone
    // after a successful save.
    EXPECT_FALSE(FileExists(ImageFilesAccess::TempTiffFolder(Control())));
    EXPECT_FALSE(FileExists(ImageFilesAccess::TempTifDestPath(Control())));
    EXPECT_EQ(FolderNames(Control().HostFolder()), Paths {});

    // The page files are gone, so a second save fails and keeps the output.
    const auto written = ReadBytes(Path("deck.tif"));
    EXPECT_EQ(Call("SaveAsMultipageTiff").AsBool(), false);
    EXPECT_EQ(ReadBytes(Path("deck.tif")), written);
    // A save deletes the page files but leaves their three entries in the list. That is why the
    // second call finds pages that it can no longer read.
    EXPECT_EQ(List().size(), 3u);
}

TEST_F(MultipageTiffTest, ASingleListEntryGivesAOnePageFile)
{
    Begin(1, Path("one.tif"));
    Put("XTiffCompression", Variant::FromLong(4));
    ASSERT_EQ(Call("SaveAsMultipageTiff").AsBool(), true);
    const std::vector<TiffPage> pages = ReadTiffPages(Path("one.tif"));
    ASSERT_EQ(pages.size(), 1u);
    // Setting 4 means no compression, which the file stores as 1.
    EXPECT_EQ(pages[0].compression, 1);
}

TEST_F(MultipageTiffTest, AFailedWriteCopiesNothing)
{
    Begin(2, Path("fail.tif"));
    // Colour pages cannot be written with a fax compression.
    Put("XTiffCompression", Variant::FromLong(2));
    EXPECT_EQ(Call("SaveAsMultipageTiff").AsBool(), false);
    EXPECT_FALSE(FileExists(Path("fail.tif")));
    // The clean-up also has to run when the write fails.
    EXPECT_FALSE(FileExists(ImageFilesAccess::TempTiffFolder(Control())));
    EXPECT_EQ(FolderNames(Control().HostFolder()), Paths {});
}

// Asked to stop, the writer gives up before its next page: nothing at the
// output, no temporary file or page left.
TEST_F(MultipageTiffTest, AStopRequestWritesNothing)
{
    Begin(5, Path("stopped.tif"));
    RequestStop();
    const bool saved = Call("SaveAsMultipageTiff").AsBool();
    // The request outlives the call that it stopped, so it is cleared right away, before any
    // check, to keep it from stopping later work in the process.
    ClearStopRequest();
    EXPECT_FALSE(saved);
    // The slide PNGs are still in this folder, so the loop looks for names containing "stopped",
    // which also finds a temporary file named after the output.
    for (const std::string& name : FolderNames(Path("")))
        EXPECT_EQ(name.find("stopped"), std::string::npos) << name;
    EXPECT_FALSE(FileExists(ImageFilesAccess::TempTiffFolder(Control())));
    EXPECT_EQ(FolderNames(Control().HostFolder()), Paths {});
}

TEST_F(MultipageTiffTest, MoveTiffPageNeedsPageEditing)
{
    Begin(4, Path("deck.tif"));
    // Saves a real file of four pages first, so that the multipage path names an existing TIFF;
    // the list is then replaced by letters that make the order easy to compare.
    ASSERT_EQ(Call("SaveAsMultipageTiff").AsBool(), true);
    Fill({"A", "B", "C", "D"});
    // The move itself is valid, so page editing being off is what makes it fail.
    EXPECT_EQ(Call("MoveTiffPage", {Variant::FromLong(1), Variant::FromLong(3)}).AsBool(), false);
    EXPECT_EQ(List(), (Paths {"A", "B", "C", "D"}));

    ImageFilesAccess::PageEditEnabled(Control()) = true;
    struct Row {
        const char* name;
        int from;
        int to;
        bool result;
        Paths expected;
    };
    // Pages count from one here, unlike Move: pages 1 and 3 are the indexes 0 and 2 and give the
    // same B C A D. Moving a page onto itself returns false here although Move accepts it.
    const Row rows[] = {
        {"first to third", 1, 3, true, {"B", "C", "A", "D"}},
        {"fourth to second", 4, 2, true, {"A", "D", "B", "C"}},
        {"same page", 2, 2, false, {"A", "B", "C", "D"}},
        {"page zero", 0, 2, false, {"A", "B", "C", "D"}},
        {"beyond the file", 5, 1, false, {"A", "B", "C", "D"}},
        {"target beyond the list", 1, 9, false, {"A", "B", "C", "D"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fill({"A", "B", "C", "D"});
        EXPECT_EQ(Call("MoveTiffPage", {Variant::FromLong(row.from), Variant::FromLong(row.to)}).AsBool(),
                  row.result);
        EXPECT_EQ(List(), row.expected);
    }
    // Page editing is still on and pages 1 and 2 exist, so the empty path alone causes the
    // refusal.
    ImageFilesAccess::MultipagePath(Control()).clear();
    EXPECT_EQ(Call("MoveTiffPage", {Variant::FromLong(1), Variant::FromLong(2)}).AsBool(), false);
}

TEST_F(PageListTest, CompressionNamesComeFromTheCompressionTag)
{
    const std::string corpus = std::string(KESTRIN_CORPUS_DIR) + "/tiff/";
    WriteReferenceTiff(Path("packbits.tif"), {{1, 2, 3}}, 8, 8, COMPRESSION_PACKBITS);
    WriteReferenceTiff(Path("lzw.tif"), {{1, 2, 3}}, 8, 8, COMPRESSION_LZW);
    WriteReferenceTiff(Path("none.tif"), {{1, 2, 3}}, 8, 8, COMPRESSION_NONE);
    WriteReferenceTiff(Path("deflate.tif"), {{1, 2, 3}}, 8, 8, COMPRESSION_ADOBE_DEFLATE);
    // Settings 1 and 3 are fax compressions and fail on colour pages, hence the one-bit page.
    Fill({MakePage("bw", NoiseRgb(8, 8), true)});
    ASSERT_TRUE(Control().Internals().files.WritePageList(Path("g3.tif"), 1));
    ASSERT_TRUE(Control().Internals().files.WritePageList(Path("rle.tif"), 3));
    const std::string png = WriteImage("png-inside.tif", SolidRgb(2, 2, 0, 0, 0));
    struct Row {
        const char* name;
        std::string path;
        const char* expected;
    };
    // The names follow the stored tag, not the setting that wrote it. PackBits is reported as
    // "CompressionRle", while a file written with setting 3 has tag 2 and is "Unknown". A file
    // that exists but is no TIFF gives "Unknown" too; one that does not exist gives an empty
    // string.
    const Row rows[] = {
        {"PackBits", Path("packbits.tif"), "CompressionRle"},
        {"LZW", Path("lzw.tif"), "CompressionLZW"},
        {"none", Path("none.tif"), "CompressionNone"},
        {"Deflate", Path("deflate.tif"), "Unknown"},
        {"CCITT3", Path("g3.tif"), "CompressionCCITT3"},
        {"CCITT4 from the corpus", corpus + "hopper_g4.tif", "CompressionCCITT4"},
        {"run length (tag 2)", Path("rle.tif"), "Unknown"},
        {"a PNG under a TIFF name", png, "Unknown"},
        {"missing file", Path("missing.tif"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(imagefiles::ImageFiles::GetTiffCompressionName(row.path), row.expected);
    }
}

TEST(CompressionNameTest, NamesMapToTheirValuesAndAnythingElseToLzw)
{
    struct Row {
        const char* name;
        std::int32_t value;
    };
    // The match is exact: a different case or a trailing space is enough to fall back to 0. LZW
    // and an unrecognised name therefore give the same value, and a caller cannot tell them apart.
    const Row rows[] = {{"CompressionCCITT3", 1}, {"CompressionCCITT4", 2}, {"CompressionLZW", 0},
                        {"CompressionRle", 3},    {"CompressionNone", 4},   {"Unknown", 0},
                        {"", 0},                  {"compressionrle", 0},    {"CompressionRle ", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(imagefiles::ImageFiles::CompressionNameToValue(row.name), row.value);
    }
}

TEST(CompressionNameTest, OnlyTheFaxCompressionsAreBilevel)
{
    // Runs from below the lowest setting to above the highest, so values outside the table are
    // covered. The function and the table must agree, or pages would be prepared in a form that
    // the chosen compression cannot write.
    for (std::int32_t value = -1; value <= 6; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(imagefiles::ImageFiles::IsBilevelCompression(value), value >= 1 && value <= 3);
        EXPECT_EQ(imagefiles::CompressionRowFor(value).bilevel, value >= 1 && value <= 3);
    }
}

TEST(CompressionTableTest, EachValueHasItsEncoderValueAndTag)
{
    struct Row {
        std::int32_t value;
        std::uint32_t encoderValue;
        std::uint16_t tag;
    };
    // For settings 0 to 4 the encoder value is the setting plus 2, but the tag follows no such
    // pattern: setting 3 has encoder value 5 and tag 2. Anything outside that range, negative
    // values included, gets the row of setting 0.
    const Row rows[] = {{0, 2, 5}, {1, 3, 3}, {2, 4, 4}, {3, 5, 2}, {4, 6, 1}, {5, 2, 5}, {-7, 2, 5}, {99, 2, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const imagefiles::TiffCompressionRow found = imagefiles::CompressionRowFor(row.value);
        EXPECT_EQ(static_cast<std::uint32_t>(found.encoderValue), row.encoderValue);
        EXPECT_EQ(found.compressionTag, row.tag);
    }
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

TEST(CopyFileTest, ReplacesTheTargetWholeOrNotAtAll)
{
    PrivateTempDirectory folder;
    const std::string source = folder.Path() + "/source";
    const std::string target = folder.Path() + "/target";
    std::ofstream(source) << "new contents";
    std::ofstream(target) << "old";
    // Gives the target a mode of its own, so the check after the copy can tell whether the
    // replaced file keeps it.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    ASSERT_TRUE(imagefiles::CopyFileReplacing(source, target));
    EXPECT_EQ(ReadBytes(target), ReadBytes(source));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A source that cannot be read must leave the target as it was, so its contents are compared
    // again after the refusal.
    EXPECT_FALSE(imagefiles::CopyFileReplacing(folder.Path() + "/missing", target));
    EXPECT_EQ(ReadBytes(target), ReadBytes(source));
    EXPECT_FALSE(imagefiles::CopyFileReplacing(source, folder.Path() + "/no/such/folder"));
    // A folder can be opened on some systems but is not a file to copy, so it has to be refused as
    // a source.
    EXPECT_FALSE(imagefiles::CopyFileReplacing(folder.Path(), target));
    // Neither the successful copy nor the three refused ones may leave a temporary file beside the
    // target.
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string> {"source", "target"}));
}

}  // namespace
}  // namespace kestrin
