// The undo history: ten slots, nine steps.
#include "control/control_parts.h"
#include "tests/loading/loading_fixture.h"

namespace kestrin {
namespace {

// Commits edits to a loaded bitmap and checks what undo brings back. The fixture's load fills slot
// 0, so its tests begin with zero steps; Edit then writes a number into the first pixel and
// commits, and Mark reads that pixel to tell which state is current. The last test builds its own
// control because it has to start without an image.
class UndoTest : public LoadedControlTest {
protected:
    void SetUp() override
    {
        LoadedControlTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the load would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        control->LoadImage(Corpus("bmp/g/pal8.bmp"));
        ASSERT_TRUE(LoadingAccess::Image(*control));
        ASSERT_EQ(Image().Format(), imaging::PixelFormat::Indexed8);
    }
    // An edit that marks the image with its number in the first pixel.
    void Edit(std::uint8_t mark)
    {
        // The pixel is written before the commit because the commit records the image as it stands
        // at that moment.
        Image().Row(0)[0] = mark;
        control->Internals().editor.CommitEdit();
    }
    std::uint8_t Mark() { return Image().Row(0)[0]; }
};

TEST_F(UndoTest, NineStepsAtMostAndTheOldestDrops)
{
    const std::uint8_t loaded = Mark();
    // The loaded image and ten edits make eleven states for ten slots. The tenth edit pushes out
    // the loaded image, and nine undos lead from mark 10 back to mark 1.
    for (std::uint8_t edit = 1; edit <= 10; ++edit) {
        Edit(edit);
        EXPECT_EQ(control->GetUndo(), std::min<int>(edit, 9));
    }
    for (int step = 0; step < 9; ++step)
        control->Undo();
    EXPECT_EQ(control->GetUndo(), 0);
    EXPECT_EQ(Mark(), 1) << "nine undos bring back the first edit, not the loaded image";
    control->Undo();
    EXPECT_EQ(Mark(), 1);
    // If the file's first pixel were already 1, the checks above could not tell the first edit
    // from the loaded image.
    EXPECT_NE(loaded, 1);
}

TEST_F(UndoTest, EditsWithUndoOffAreNotRecorded)
{
    const std::uint8_t loaded = Mark();
    Edit(201);
    control->SetXSumbitUndo(false);
    Edit(202);
    // Edit 202 changed the pixel but took no slot, so the one undo goes back past 201 to the
    // loaded pixel.
    EXPECT_EQ(control->GetUndo(), 1);
    control->SetXSumbitUndo(true);
    control->Undo();
    EXPECT_EQ(Mark(), loaded);
    EXPECT_EQ(control->GetUndo(), 0);
}

TEST_F(UndoTest, UndoKeepsFormatAndSetsTheDisplayedSize)
{
    // An edit that changes the format and the size.
    auto rgb = Image().CopyRect({0, 0, 50, 40}, imaging::PixelFormat::Rgb24);
    ASSERT_TRUE(rgb);
    LoadingAccess::Image(*control) = std::make_unique<imaging::Bitmap>(std::move(*rgb));
    control->Internals().editor.CommitEdit();
    EXPECT_EQ(LoadingAccess::UndoSize(*control, 1).width, 50);

    // The undo must overwrite this size with that of the restored bitmap, 127 by 64, but leave the
    // relative scale alone.
    LoadingAccess::DisplayWidth(*control) = 500;
    LoadingAccess::RelativeScale(*control) = 4.0;
    control->Undo();
    EXPECT_EQ(Image().Format(), imaging::PixelFormat::Indexed8);
    EXPECT_EQ(Image().Width(), 127);
    EXPECT_EQ(LoadingAccess::DisplayWidth(*control), 127);
    EXPECT_EQ(LoadingAccess::DisplayHeight(*control), 64);
    EXPECT_EQ(LoadingAccess::RelativeScale(*control), 4.0);
    // The snapshot stays in its slot as an independent copy.
    EXPECT_NE(LoadingAccess::Snapshot(*control, 0)->Pixels().data(), Image().Pixels().data());
}

TEST_F(UndoTest, UndoRightAfterALoadDoesNothing)
{
    const imaging::Bitmap* before = &Image();
    window.Paint();
    control->Undo();
    EXPECT_EQ(&Image(), before);
    EXPECT_FALSE(window.PaintPending());
}

TEST(UndoWithoutImage, ClearImageLeavesAnEmptyImage)
{
    HeadlessServices services(false);
    HeadlessWindow window({320, 240});
    auto control = CKestrinCtrl::Create(services);
    window.Create(*control);
    control->Undo();  // no image: nothing happens
    EXPECT_EQ(control->Image(), nullptr);
    EXPECT_EQ(control->GetWidth(), 0);

    control->ClearImage();
    ASSERT_NE(control->Image(), nullptr);
    EXPECT_TRUE(control->Image()->IsEmpty());
    EXPECT_EQ(control->GetUndo(), 0);

    // An edit of an empty image still counts, and undoing it gives an empty image.
    control->Internals().editor.CommitEdit();
    EXPECT_EQ(control->GetUndo(), 1);
    control->Undo();
    EXPECT_TRUE(control->Image()->IsEmpty());
    EXPECT_EQ(control->GetUndo(), 0);
    // Locals are destroyed in reverse order, so the control would go before the window; the window
    // is closed while both still exist.
    window.Destroy();
}

}  // namespace
}  // namespace kestrin
