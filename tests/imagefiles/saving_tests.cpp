// Saving the working image as BMP, GIF, JPEG, PNG, EMF and WMF, and ImgToBmp,
// read back by the reference libraries.
#include <sys/stat.h>

#include <fstream>

#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

// Pairs a save method, by the name Call takes, with the extension that save appends. The loops
// over these rows run one body per format and put the method name in the trace, so a failure tells
// which format broke.
struct SaveRow {
    const char* method;
    const char* extension;
};

// Four tests run over the whole table, and each row has to pass them all: the extension is
// appended, a missing image and an empty path give false, and saving keeps the same working image
// with no undo step. A method that replaces the working image does not fit here.
const SaveRow kSaveRows[] = {
    {"SaveAsBmp", ".bmp"}, {"SaveAsGif", ".gif"}, {"SaveAsJpeg", ".jpg"},
    {"SaveAsPng", ".png"}, {"SaveAsEmf", ".emf"}, {"SaveAsWmf", ".wmf"},
};

// Looks at the header's record type and signature, not at the drawing records after it. True means
// that the file starts as an enhanced metafile, not that its picture is right.
bool IsEnhancedMetafile(const std::string& path)
{
    // The size test has to come first in the condition: it makes an empty or short file return
    // false before a byte is indexed. The four leading bytes are the record type 1, stored low
    // byte first.
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    // EMR_HEADER first, with the " EMF" signature at offset 40.
    return bytes.size() >= 88 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0
        && std::string(bytes.begin() + 40, bytes.begin() + 44) == " EMF";
}

TEST_F(ImageFileTest, EverySaveAppendsItsExtensionEvenWhenThePathHasIt)
{
    // One small flat image serves all six formats, as this test looks at file names and leaves the
    // contents to the others.
    LoadGenerated("source.png", SolidRgb(12, 10, 200, 30, 40));
    for (const SaveRow& row : kSaveRows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(Call(row.method, {Variant::FromString(Path("pic"))}).AsBool(), true);
        EXPECT_TRUE(IsRegularFile(Path("pic") + row.extension));
        // The second path already ends in the extension. For the first row "pic" gives "pic.bmp",
        // and saving to "pic.bmp" has to give "pic.bmp.bmp" instead of writing over the first
        // file.
        const std::string already = Path("pic") + row.extension;
        EXPECT_EQ(Call(row.method, {Variant::FromString(already)}).AsBool(), true);
        EXPECT_TRUE(IsRegularFile(already + row.extension));
    }
}

TEST_F(ImageFileTest, ReferenceLibrariesReadTheSavedFiles)
{
    // An odd width exercises row padding: 33 pixels of 3 bytes are 99 bytes, which a 24-bit BMP
    // row fills up to 100. The unequal sides would also show a swapped width and height.
    LoadGenerated("source.png", NoiseRgb(33, 21));
    const Dimensions size {33, 21};
    // The four saves share one base path, and the appended extensions keep their files apart.
    ASSERT_TRUE(Control().SaveAsPng(Path("out")));
    ASSERT_TRUE(Control().SaveAsJpeg(Path("out")));
    ASSERT_TRUE(Control().SaveAsGif(Path("out")));
    ASSERT_TRUE(Control().SaveAsBmp(Path("out")));
    EXPECT_EQ(ReadPngWithLibpng(Path("out.png")), size);
    EXPECT_EQ(ReadJpegWithLibjpeg(Path("out.jpg")), size);
    EXPECT_EQ(ReadGifWithGiflib(Path("out.gif")), size);
    // The BMP goes through the platform's own decoder, so the result has to be checked before it
    // is dereferenced.
    const auto bmp = imaging::DecodeFile(Path("out.bmp"));
    ASSERT_TRUE(bmp.ok());
    EXPECT_EQ(bmp->Width(), 33);
    EXPECT_EQ(bmp->Height(), 21);
}

TEST_F(ImageFileTest, LosslessSavesKeepEveryPixel)
{
    // At 17 pixels a 24-bit row takes 51 bytes and needs one byte of padding in a BMP, so a wrong
    // stride would shift the noise from the second row on.
    LoadGenerated("source.png", NoiseRgb(17, 9, 7));
    ASSERT_TRUE(Control().SaveAsPng(Path("out")));
    ASSERT_TRUE(Control().SaveAsBmp(Path("out")));
    for (const char* name : {"out.png", "out.bmp"}) {
        SCOPED_TRACE(name);
        const auto decoded = imaging::DecodeFile(Path(name));
        ASSERT_TRUE(decoded.ok());
        // The working image is the reference, which works because these saves leave it in place.
        // The assertion ends the test at the first wrong pixel, so a broken codec does not print
        // up to 153 failures.
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 17; ++x)
                ASSERT_EQ(decoded->PixelAt(x, y), Control().Image()->PixelAt(x, y)) << x << "," << y;
        }
    }
}

TEST_F(ImageFileTest, JpegQualityThirtyGivesASmallerFileThanTheDefault)
{
    // Noise gives the quality setting something to discard. A flat image would compress to almost
    // the same size at 30 as at 100.
    LoadGenerated("source.png", NoiseRgb(64, 64, 3));
    EXPECT_EQ(Control().XJpegQuality(), 100);
    ASSERT_TRUE(Control().SaveAsJpeg(Path("q100")));
    // The setting changes between two saves of the same working image, so the quality is the one
    // thing that differs between the files.
    Put("XJpegQuality", Variant::FromLong(30));
    ASSERT_TRUE(Control().SaveAsJpeg(Path("q30")));
    EXPECT_LT(FileSize(Path("q30.jpg")), FileSize(Path("q100.jpg")));
    // The parentheses around the braced value keep its comma from splitting the macro's arguments.
    EXPECT_EQ(ReadJpegWithLibjpeg(Path("q30.jpg")), (Dimensions {64, 64}));
}

TEST_F(ImageFileTest, WithoutAnImageEverySaveFails)
{
    for (const SaveRow& row : kSaveRows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(Call(row.method, {Variant::FromString(Path("none"))}).AsBool(), false);
    }
    // Nothing was loaded, so not even a source image lies in the folder. Listing the whole folder
    // also catches a leftover under an unexpected name.
    EXPECT_TRUE(FolderNames(Path("")).empty());
}

TEST_F(ImageFileTest, AnEmptyPathFails)
{
    // With an image loaded, the empty path is the one reason left for the saves to fail. If it
    // were accepted, the appended extension alone would become the name, such as ".bmp".
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    for (const SaveRow& row : kSaveRows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(Call(row.method, {Variant::FromString("")}).AsBool(), false);
    }
}

TEST_F(ImageFileTest, AfterClearImageEncodersFailButMetafilesHoldAnEmptyDrawing)
{
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    // A cleared control differs from one that has had no image loaded: there the metafile saves
    // fail too, while here they succeed and write a drawing.
    Call("ClearImage");
    for (const char* method : {"SaveAsBmp", "SaveAsGif", "SaveAsJpeg", "SaveAsPng"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Call(method, {Variant::FromString(Path("cleared"))}).AsBool(), false);
    }
    EXPECT_TRUE(Control().SaveAsEmf(Path("cleared")));
    EXPECT_TRUE(Control().SaveAsWmf(Path("cleared")));
    EXPECT_TRUE(IsEnhancedMetafile(Path("cleared.emf")));
    EXPECT_TRUE(IsEnhancedMetafile(Path("cleared.wmf")));
    // The comparison covers order as well as names. It shows that the four refused saves left
    // nothing behind, "source.png" being the input written by LoadGenerated.
    EXPECT_EQ(FolderNames(Path("")), (std::vector<std::string> {"cleared.emf", "cleared.wmf", "source.png"}));
}

TEST_F(ImageFileTest, MetafilesHoldTheImageAtItsPixelSize)
{
    LoadGenerated("source.png", SolidRgb(40, 30, 10, 200, 10));
    ASSERT_TRUE(Control().SaveAsEmf(Path("drawing")));
    ASSERT_TRUE(Control().SaveAsWmf(Path("drawing")));
    // The ".wmf" file is an enhanced metafile under another name.
    EXPECT_TRUE(IsEnhancedMetafile(Path("drawing.wmf")));
    // As the two files are equal byte for byte, decoding the ".emf" below covers the ".wmf" as
    // well.
    EXPECT_EQ(ReadBytes(Path("drawing.emf")), ReadBytes(Path("drawing.wmf")));
    const auto decoded = imaging::DecodeFile(Path("drawing.emf"));
    ASSERT_TRUE(decoded.ok()) << static_cast<int>(decoded.error());
    EXPECT_EQ(decoded->Width(), 40);
    EXPECT_EQ(decoded->Height(), 30);
    // The middle of the 40 by 30 picture lies away from edge effects. The tolerance of 8 accepts
    // green from 192 to 208 and red from 2 to 18.
    const imaging::Argb centre = decoded->PixelAt(20, 15);
    EXPECT_NEAR(imaging::GreenOf(centre), 200, 8);
    EXPECT_NEAR(imaging::RedOf(centre), 10, 8);
}

TEST_F(ImageFileTest, AFailedSaveLeavesNoFileBehind)
{
    LoadGenerated("source.png", NoiseRgb(20, 20));
    // The target is a folder: the encoder writes, then cannot rename.
    ASSERT_EQ(::mkdir(Path("taken.png").c_str(), 0700), 0);
    EXPECT_FALSE(Control().SaveAsPng(Path("taken")));
    // A temporary file left beside the target would show up in this listing, and one left inside
    // the folder in the next.
    EXPECT_EQ(FolderNames(Path("")), (std::vector<std::string> {"source.png", "taken.png"}));
    EXPECT_TRUE(FolderNames(Path("taken.png")).empty());
    // A missing folder.
    EXPECT_FALSE(Control().SaveAsJpeg(Path("missing/pic")));
    EXPECT_FALSE(Control().SaveAsEmf(Path("missing/pic")));
    // The save must not create the folder its path asks for.
    EXPECT_FALSE(FileExists(Path("missing")));
}

TEST_F(ImageFileTest, AnExistingTargetIsReplaced)
{
    {
        // The inner scope closes the stream, so the old text is on disk before the save replaces
        // it.
        std::ofstream old(Path("pic.png"));
        old << "old contents";
    }
    LoadGenerated("source.png", SolidRgb(6, 5, 1, 2, 3));
    ASSERT_TRUE(Control().SaveAsPng(Path("pic")));
    EXPECT_EQ(ReadPngWithLibpng(Path("pic.png")), (Dimensions {6, 5}));
}

TEST_F(ImageFileTest, SavingLeavesTheControlUnchanged)
{
    LoadGenerated("source.png", SolidRgb(8, 8, 9, 9, 9));
    // This pointer is compared and not dereferenced, so an image replaced by a save shows up as a
    // plain mismatch.
    const imaging::Bitmap* before = Control().Image();
    // The results are ignored because other tests check them. GIF matters most here: it holds at
    // most 256 colours, so reducing the working image in place would change the format checked
    // below.
    for (const SaveRow& row : kSaveRows)
        Call(row.method, {Variant::FromString(Path("same"))});
    EXPECT_EQ(Control().Image(), before);
    EXPECT_EQ(Control().Image()->Format(), imaging::PixelFormat::Rgb24);
    EXPECT_EQ(Call("GetUndo").AsLong(), 0);
}

TEST_F(ImageFileTest, ImgToBmpConvertsAFileWithoutTouchingTheWorkingImage)
{
    LoadGenerated("shown.png", SolidRgb(5, 5, 1, 1, 1));
    const imaging::Bitmap* shown = Control().Image();
    const std::string gif = std::string(KESTRIN_CORPUS_DIR) + "/misc/hopper.gif";
    // The destination follows the rule of the saves: "converted" becomes "converted.bmp".
    EXPECT_EQ(Call("ImgToBmp", {Variant::FromString(gif), Variant::FromString(Path("converted"))}).AsBool(), true);
    const auto bmp = imaging::DecodeFile(Path("converted.bmp"));
    ASSERT_TRUE(bmp.ok());
    const auto original = imaging::DecodeFile(gif);
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(bmp->Width(), original->Width());
    EXPECT_EQ(bmp->PixelAt(10, 10), original->PixelAt(10, 10));
    // The same pointer and the width of 5 show that the converted file did not become the working
    // image.
    EXPECT_EQ(Control().Image(), shown);
    EXPECT_EQ(Control().Image()->Width(), 5);
}

TEST_F(ImageFileTest, ImgToBmpRefusesUnusableSources)
{
    const std::string png = WriteImage("real.png", SolidRgb(3, 3, 0, 0, 0));
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before it is used as a source.
    std::ofstream(Path("garbage.png")) << "not an image at all, just text";
    const std::string renamed = Path("real.dat");
    // The renamed file still holds a valid PNG, so its refusal below rests on the extension and
    // not on the contents.
    ASSERT_EQ(std::rename(WriteImage("copy.png", SolidRgb(3, 3, 0, 0, 0)).c_str(), renamed.c_str()), 0);
    struct Row {
        const char* name;
        std::string source;
        std::string destination;
    };
    const Row rows[] = {
        {"empty source", "", Path("a")},
        {"empty destination", png, ""},
        {"extension outside the list", renamed, Path("b")},
        {"missing file", Path("missing.png"), Path("c")},
        {"undecodable file", Path("garbage.png"), Path("d")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Control().ImgToBmp(row.source, row.destination));
    }
    // Each name is what a row would have written, ".bmp" being the one for the empty destination.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", ".bmp"})
        EXPECT_FALSE(FileExists(Path(name))) << name;
    // Works without any working image.
    EXPECT_TRUE(Control().ImgToBmp(png, Path("fine")));
    EXPECT_EQ(Control().Image(), nullptr);
}

TEST(FindEncoderTest, FindsEachInstalledEncoderByItsExactMimeType)
{
    struct Row {
        const char* mimeType;
        int position;
    };
    // The position is the index in the list of installed encoders, and -1 means not found.
    // "image/PNG" misses while "image/png" is found at 4, so the match depends on case.
    const Row rows[] = {{"image/bmp", 0}, {"image/jpeg", 1}, {"image/gif", 2}, {"image/tiff", 3},
                        {"image/png", 4}, {"image/PNG", -1}, {"image/x-emf", -1}, {"", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mimeType);
        Guid classId {};
        EXPECT_EQ(imagefiles::ImageFiles::FindEncoder(row.mimeType, &classId), row.position);
        // The class id is compared for found rows alone. The guard also keeps -1 from turning into
        // a huge index when cast to size_t.
        if (row.position >= 0) {
            EXPECT_EQ(classId, imaging::InstalledEncoders()[static_cast<std::size_t>(row.position)].classId);
        }
    }
}

}  // namespace
}  // namespace kestrin
