// Loading image files and TIFF pages into the working image.
#include <fstream>

#include "platform/files/image_extensions.h"
#include "control/control_parts.h"
#include "platform/files/temp_directory.h"
#include "tests/loading/loading_fixture.h"

namespace kestrin {
namespace {

// Loads image files and TIFF pages into a control and compares the image, the view fields and the
// undo history with what they were before. The extension test is a plain table and needs no
// control; the others start from the LoadedControlTest fixture and its window. Several tests first
// put telling values into the view and call window.Paint(), so that a changed field or a newly
// pending paint must come from the load under test.
struct ExtensionCase {
    const char* path;
    bool image;
    bool tiff;
};

TEST(Extensions, WholePathLastDotUpperCased)
{
    // In "photo.jpeg.bak" the last dot gives "bak", and in "/my.pictures/scan" it belongs to a
    // folder, so neither has an image extension. The space in "x.tif " counts as part of the
    // extension and spoils the match.
    const ExtensionCase cases[] = {
        {"photo.JpEg", true, false},   {"scan.tif", true, true},       {"scan.TIFF", true, true},
        {"a.dib", true, false},        {"drawing.emf", true, false},   {"drawing.wmf", true, false},
        {"photo", false, false},       {"photo.jpeg.bak", false, false}, {"/my.pictures/scan", false, false},
        {"", false, false},            {"trailing.", false, false},    {"x.tif ", false, false},
    };
    for (const ExtensionCase& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(HasImageExtension(row.path), row.image);
        EXPECT_EQ(HasTiffExtension(row.path), row.tiff);
    }
}

TEST_F(LoadedControlTest, LoadResetsTheViewAndRestartsTheHistory)
{
    // These values differ from the ones expected after the load, for instance 999 against 128, so
    // a field the load forgets to reset shows up.
    LoadingAccess::DisplayWidth(*control) = 999;
    LoadingAccess::ImageLeft(*control) = -40;
    LoadingAccess::FitToWindow(*control) = true;
    LoadingAccess::RelativeScale(*control) = 3.0;
    LoadingAccess::UseAbsoluteScale(*control) = false;
    window.Paint();

    control->LoadImage(Corpus("misc/hopper.png"));
    ASSERT_EQ(control->GetWidth(), 128);
    EXPECT_EQ(control->GetHeight(), 128);
    EXPECT_EQ(control->GetUndo(), 0);
    EXPECT_EQ(LoadingAccess::DisplayWidth(*control), 128);
    EXPECT_EQ(LoadingAccess::DisplayHeight(*control), 128);
    EXPECT_EQ(LoadingAccess::ImageLeft(*control), 0);
    EXPECT_FALSE(LoadingAccess::FitToWindow(*control));
    EXPECT_EQ(LoadingAccess::RelativeScale(*control), 1.0);
    EXPECT_EQ(LoadingAccess::AbsoluteScale(*control), 1.0);
    EXPECT_TRUE(LoadingAccess::UseAbsoluteScale(*control));
    EXPECT_TRUE(LoadingAccess::AlignPending(*control));
    EXPECT_FALSE(LoadingAccess::EraseBackground(*control));
    EXPECT_TRUE(window.PaintPending());

    // Slot 0 holds the state as loaded. That is why a snapshot exists although GetUndo() is 0.
    const imaging::Bitmap* base = LoadingAccess::Snapshot(*control, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Format(), Image().Format());
    // Equal pixels at a different address prove a deep copy; with a shared buffer, the next edit
    // would alter the history as well.
    EXPECT_NE(base->Pixels().data(), Image().Pixels().data());
    EXPECT_TRUE(std::equal(base->Pixels().begin(), base->Pixels().end(), Image().Pixels().begin()));
    EXPECT_EQ(LoadingAccess::UndoSize(*control, 0).width, 128);
}

TEST_F(LoadedControlTest, UnusablePathsChangeNothing)
{
    control->LoadImage(Corpus("misc/hopper.gif"));
    ASSERT_EQ(control->GetWidth(), 128);
    // The address stands for the object's identity: a refused load must keep this very bitmap, not
    // replace it with an equal one.
    const imaging::Bitmap* before = &Image();

    PrivateTempDirectory folder;
    const std::string noExtension = folder.Path() + "/photo";
    {
        std::ifstream in(Corpus("misc/hopper.jpg"), std::ios::binary);
        // The content is a valid JPEG, so LoadImage can refuse the copy only for its name. The
        // temporary stream closes at the end of this statement, before the file is loaded.
        std::ofstream(noExtension, std::ios::binary) << in.rdbuf();
    }
    control->LoadImage("");
    control->LoadImage(noExtension);
    control->LoadImage(Corpus("misc/missing.png"));
    control->LoadTiffPage(Corpus("misc/hopper.png"), 1);      // not a TIFF name
    control->LoadTiffPage(Corpus("tiff/multipage.tiff"), 0);  // pages count from 1
    control->LoadTiffPage(Corpus("tiff/multipage.tiff"), 4);  // one past the last
    EXPECT_EQ(&Image(), before);

    // LoadTIF accepts any existing file the decoder reads, whatever its name.
    control->LoadTIF(noExtension);
    EXPECT_NE(&Image(), before);
    EXPECT_EQ(Image().Format(), imaging::PixelFormat::Rgb24);
}

TEST_F(LoadedControlTest, TiffPagesKeepTheirFormat)
{
    EXPECT_EQ(control->GetTiffPageCount(Corpus("tiff/multipage.tiff")), 3);
    EXPECT_EQ(control->GetTiffPageCount(Corpus("misc/hopper.jpg")), 0);
    EXPECT_EQ(control->GetTiffPageCount(""), 0);
    EXPECT_EQ(control->GetTiffPageCount(Corpus("tiff/missing.tif")), 0);

    const int pages = control->GetTiffPageCount(Corpus("tiff/g4-multi.tiff"));
    ASSERT_GE(pages, 2);
    // Pages count from 1, so the page count is itself the number of the last page.
    control->LoadTiffPage(Corpus("tiff/g4-multi.tiff"), pages);
    ASSERT_NE(control->Image(), nullptr);
    EXPECT_EQ(Image().Format(), imaging::PixelFormat::Indexed1);
    EXPECT_EQ(control->GetUndo(), 0);
    EXPECT_EQ(LoadingAccess::Snapshot(*control, 0)->Format(), imaging::PixelFormat::Indexed1);
}

TEST_F(LoadedControlTest, UndecodableFileLeavesAnEmptyImageAndTheOldView)
{
    control->LoadImage(Corpus("misc/hopper.png"));
    LoadingAccess::DisplayWidth(*control) = 256;
    window.Paint();

    control->LoadImage(Corpus("bmp/b/shortfile.bmp"));
    // An existing file that cannot be decoded replaces the image with an empty one, unlike a
    // missing path, which keeps the old image.
    ASSERT_NE(control->Image(), nullptr);
    EXPECT_TRUE(Image().IsEmpty());
    EXPECT_EQ(control->GetWidth(), 0);
    EXPECT_EQ(control->GetUndo(), 0);
    EXPECT_EQ(LoadingAccess::Snapshot(*control, 0), nullptr);
    // 256 is neither the 128 of the first load nor the 0 of the empty image, so it shows that the
    // view was not touched.
    EXPECT_EQ(LoadingAccess::DisplayWidth(*control), 256);
    EXPECT_FALSE(window.PaintPending());
}

TEST_F(LoadedControlTest, WritingXFileNameLoadsAndMarksModified)
{
    control->SetXFileName(Corpus("misc/missing.png"));
    // The name could not be loaded, yet setting it counts as a modification.
    EXPECT_EQ(control->Image(), nullptr);
    EXPECT_TRUE(control->IsModified());
    control->SetXFileName(Corpus("bmp/g/pal4.bmp"));
    ASSERT_NE(control->Image(), nullptr);
    EXPECT_EQ(Image().Format(), imaging::PixelFormat::Indexed4);
    EXPECT_EQ(control->XFileName(), Corpus("bmp/g/pal4.bmp"));
}

}  // namespace
}  // namespace kestrin
