// The undo history and the drawing-target rule of the working image.
#include <gtest/gtest.h>

#include "editing/working_image.h"

namespace kestrin::editing {
namespace {

// A failed creation is recorded as a test failure and an empty bitmap is returned, so the caller
// still gets an object. ASSERT_TRUE would not compile here because the function returns a value.
imaging::Bitmap Solid(int width, int height, imaging::PixelFormat format = imaging::PixelFormat::Rgb24)
{
    auto image = imaging::Bitmap::Create(width, height, format);
    EXPECT_TRUE(image);
    return image ? std::move(*image) : imaging::Bitmap();
}

TEST(UndoHistory, KeepsTheBaseAndTheNineNewestSteps)
{
    UndoHistory undo;
    const imaging::Bitmap base = Solid(1, 1);
    undo.SetBase(&base);
    // Each pushed image is one pixel wider than its step number, so a width identifies the step.
    // The widths run from 2 to 13; with ten slots left, slot 0 holds step 3 (width 4) and slot 9
    // holds step 12 (width 13).
    for (int step = 1; step <= 12; ++step) {
        const imaging::Bitmap image = Solid(step + 1, 1);
        undo.Push(image);
    }
    // Twelve steps: the three oldest (and the base) were dropped, one a step.
    EXPECT_EQ(undo.Top(), 9);
    EXPECT_EQ(undo.Size(9), (ImageSize {13, 1}));
    EXPECT_EQ(undo.Size(0), (ImageSize {4, 1}));
    ASSERT_NE(undo.Snapshot(0), nullptr);
    EXPECT_EQ(undo.Snapshot(0)->Width(), 4);

    // Undoing moves the top from 9 down to 0 and releases the slot just above it. At 0 there is
    // nothing left to undo, so one more StepBack returns false.
    for (int expected = 8; expected >= 0; --expected) {
        ASSERT_TRUE(undo.StepBack());
        EXPECT_EQ(undo.Top(), expected);
        EXPECT_EQ(undo.Snapshot(expected + 1), nullptr) << "the undone step is released";
    }
    EXPECT_FALSE(undo.StepBack());
}

TEST(UndoHistory, SnapshotsAreCopiesAndClearingKeepsTheBaseSize)
{
    UndoHistory undo;
    imaging::Bitmap image = Solid(3, 2);
    // No base has been set, yet the first step still lands in slot 1, because slot 0 belongs to
    // the base.
    undo.Push(image);
    image.Row(0)[0] = 0x7F;
    ASSERT_NE(undo.Snapshot(1), nullptr);
    EXPECT_EQ(undo.Snapshot(1)->Row(0)[0], 0) << "the step shares no pixels with the image";

    // Clear drops the snapshot in slot 0 but leaves its size at 3 x 2; it takes ClearBaseSize to
    // reset that to an empty size.
    undo.SetBase(&image);
    undo.Clear();
    EXPECT_EQ(undo.Top(), 0);
    EXPECT_EQ(undo.Snapshot(0), nullptr);
    EXPECT_EQ(undo.Size(0), (ImageSize {3, 2}));
    undo.ClearBaseSize();
    EXPECT_EQ(undo.Size(0), ImageSize {});
    undo.SetBase(nullptr);
    EXPECT_EQ(undo.Snapshot(0), nullptr);
}

TEST(WorkingImage, DrawsOnTheImageItselfOrOnA24BitCopy)
{
    WorkingImage working;
    std::unique_ptr<imaging::Bitmap> copy;
    // With no image loaded there is nothing to draw on, so the result is null.
    EXPECT_EQ(working.BeginDrawing(copy), nullptr);

    working.image = std::make_unique<imaging::Bitmap>(Solid(4, 4));
    const imaging::Bitmap* own = working.image.get();
    EXPECT_EQ(working.BeginDrawing(copy), own);
    EXPECT_EQ(copy, nullptr);

    // An indexed image cannot be drawn on directly, so the target is a separate Rgb24 bitmap owned
    // by `copy`. Until EndDrawing the working image is still the indexed one.
    working.image = std::make_unique<imaging::Bitmap>(Solid(4, 4, imaging::PixelFormat::Indexed8));
    ASSERT_FALSE(working.CanDrawOnImage());
    imaging::Bitmap* target = working.BeginDrawing(copy);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target, copy.get());
    EXPECT_EQ(target->Format(), imaging::PixelFormat::Rgb24);
    // EndDrawing makes the copy the working image. The address equals `target`, which shows that
    // the bitmap itself was handed over and not duplicated.
    working.EndDrawing(copy);
    EXPECT_EQ(working.image.get(), target);
    EXPECT_EQ(working.Width(), 4);
}

}  // namespace
}  // namespace kestrin::editing
