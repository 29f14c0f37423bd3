// The working image, the undo base and the newest undo step share one pixel
// buffer until an edit changes the image, so an edit of a large photo holds
// at most two copies of it.
#include <algorithm>
#include <set>
#include <utility>

#include "tests/editing/editing_fixture.h"

namespace kestrin::editing_test {
namespace {

const std::uint8_t* PixelsAt(const Bitmap& bitmap)
{
    return std::as_const(bitmap).Pixels().data();
}

class PixelSharingTest : public EditingTest {
protected:
    const Bitmap& Base() { return *control->Internals().working.undo.Snapshot(0); }
    const Bitmap& Newest()
    {
        const auto& undo = control->Internals().working.undo;
        return *undo.Snapshot(undo.Top());
    }
    // The distinct pixel buffers of the image and every snapshot.
    std::size_t Buffers()
    {
        const auto& undo = control->Internals().working.undo;
        std::set<const std::uint8_t*> buffers {PixelsAt(Image())};
        for (int slot = 0; slot <= undo.Top(); ++slot)
            if (undo.Snapshot(slot))
                buffers.insert(PixelsAt(*undo.Snapshot(slot)));
        return buffers.size();
    }
};

TEST_F(PixelSharingTest, AnEditCopiesTheImageOnceAndUndoCopiesNothing)
{
    SetImage(Filled(PixelFormat::Rgb24, 64, 48, Rgb(10, 20, 30)));
    EXPECT_EQ(PixelsAt(Image()), PixelsAt(Base())) << "a loaded image and its base are one buffer";

    control->Invert();
    ASSERT_EQ(control->GetUndo(), 1);
    EXPECT_EQ(PixelsAt(Image()), PixelsAt(Newest())) << "the step recorded is the image itself";
    EXPECT_NE(PixelsAt(Image()), PixelsAt(Base()));
    EXPECT_EQ(Buffers(), 2u);
    EXPECT_EQ(Image().PixelAt(5, 5), Rgb(245, 235, 225));
    EXPECT_EQ(Base().PixelAt(5, 5), Rgb(10, 20, 30));

    control->Invert();
    EXPECT_EQ(Buffers(), 3u) << "two edits, three different images";
    control->Undo();
    control->Undo();
    EXPECT_EQ(control->GetUndo(), 0);
    EXPECT_EQ(PixelsAt(Image()), PixelsAt(Base())) << "undoing to the base shares its pixels again";
    EXPECT_EQ(Image().PixelAt(5, 5), Rgb(10, 20, 30));
    // The image undone to is still the image's own: editing it again
    // leaves the base as loaded.
    control->Invert();
    EXPECT_EQ(Base().PixelAt(5, 5), Rgb(10, 20, 30));
    EXPECT_EQ(Image().PixelAt(5, 5), Rgb(245, 235, 225));
}

// Images large enough for their pixels to be faulted in ahead keep the
// rules of every bitmap: new pixels are zero, a copy is independent once
// either side writes, replaced pixels are zero.
TEST(LargePixels, AreZeroAndCopiedOnWrite)
{
    for (const auto& [width, height] : {std::pair {3000, 1000}, std::pair {4099, 2051}}) {
        SCOPED_TRACE(width);
        Bitmap image = Bitmap::Create(width, height, PixelFormat::Rgb24).value();
        const auto pixels = std::as_const(image).Pixels();
        ASSERT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
        std::fill(image.Pixels().begin(), image.Pixels().end(), std::uint8_t {0x5A});

        Bitmap copy = image.Clone().value();
        copy.Row(height - 1)[0] = 0x01;
        EXPECT_EQ(std::as_const(image).Row(height - 1)[0], 0x5A);
        EXPECT_EQ(std::as_const(copy).Row(height - 1)[1], 0x5A) << "the copy holds the old pixels";
        EXPECT_EQ(std::as_const(copy).Pixels().size(), std::as_const(image).Pixels().size());

        Bitmap replaced = image.Clone().value();
        ASSERT_EQ(replaced.ReplaceSharedPixels(), imaging::Status::Ok);
        const auto fresh = std::as_const(replaced).Pixels();
        EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(std::as_const(image).Row(0)[0], 0x5A);
    }
}

}  // namespace
}  // namespace kestrin::editing_test
