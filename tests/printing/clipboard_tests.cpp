// CopyToClipboard and CopySelectionToClipboard, and the flattened picture
// they hand to the host's clipboard.
#include <gtest/gtest.h>

#include "editing/clipboard.h"
#include "tests/printing/printing_fixture.h"

namespace kestrin {
namespace {

using testing::SolidBitmap;

// Pixel (x, y) is opaque (x, y, 77): a copy shows where it came from.
imaging::Bitmap Gradient(int width, int height)
{
    // The callers stay at or below 200 x 150, so both coordinates fit in a byte; from 256 on the
    // values would wrap and positions would repeat.
    auto image = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    EXPECT_TRUE(image.ok());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image->Row(y);
        for (int x = 0; x < width; ++x) {
            // Rgb24 rows hold blue first, then green, then red, so x ends up in red and y in
            // green.
            row[3 * x + 0] = 77;
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            row[3 * x + 2] = static_cast<std::uint8_t>(x);
        }
    }
    return std::move(*image);
}

// Allows a difference of 1 in each channel, because blending may round either way; the position in
// the message tells which pixel failed.
void ExpectColor(const imaging::Bitmap& picture, int x, int y, int red, int green, int blue)
{
    const imaging::Argb pixel = picture.PixelAt(x, y);
    EXPECT_NEAR(imaging::RedOf(pixel), red, 1) << "at " << x << "," << y;
    EXPECT_NEAR(imaging::GreenOf(pixel), green, 1) << "at " << x << "," << y;
    EXPECT_NEAR(imaging::BlueOf(pixel), blue, 1) << "at " << x << "," << y;
}

TEST(FlattenOntoWhite, AlphaIsCompositedOverWhite)
{
    struct Row {
        const char* name;
        imaging::Argb color;
        int red, green, blue;
    };
    // The expected values are colour * a/255 + 255 * (1 - a/255). Alpha 0x80 is 128, so pure red
    // keeps 255 in red and gets 255 - 128 = 127 in green and blue; black at alpha 0x40 gives 255 -
    // 64 = 191.
    const Row rows[] = {
        {"opaque stays", 0xFF102030, 0x10, 0x20, 0x30},
        {"transparent becomes white", 0x00102030, 255, 255, 255},
        {"half transparent is blended", 0x80FF0000, 255, 127, 127},
        {"mostly transparent black", 0x40000000, 191, 191, 191},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto picture = FlattenOntoWhite(SolidBitmap(3, 2, row.color), {0, 0, 3, 2});
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture->Format(), imaging::PixelFormat::Rgb32);
        EXPECT_EQ(picture->Width(), 3);
        EXPECT_EQ(picture->Height(), 2);
        // (2, 1) is the last pixel of the 3 x 2 picture, so a result with only its first row or
        // column filled would fail.
        ExpectColor(*picture, 2, 1, row.red, row.green, row.blue);
    }
}

TEST(FlattenOntoWhite, EveryFormatGivesItsColours)
{
    for (const imaging::PixelFormat format :
         {imaging::PixelFormat::Rgb24, imaging::PixelFormat::Indexed8, imaging::PixelFormat::Argb32}) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(format)));
        imaging::Bitmap image = SolidBitmap(4, 4, 0xFF000000, imaging::PixelFormat::Argb32);
        // An indexed image takes its colour from a palette, so it is built by hand. No pixel is
        // written: the test relies on Create leaving index 0 everywhere, since the other 255
        // entries are black and would fail the colour check.
        if (format == imaging::PixelFormat::Indexed8) {
            auto indexed = imaging::Bitmap::Create(4, 4, format);
            ASSERT_TRUE(indexed.ok());
            std::vector<imaging::Argb> palette(256, 0xFF000000);
            palette[0] = 0xFF336699;
            indexed->SetPalette(palette);
            image = std::move(*indexed);
        } else {
            image = SolidBitmap(4, 4, 0xFF336699, format);
        }
        // The area is x, y, width, height: columns 1 to 2 and rows 1 to 3 of the 4 x 4 image. The
        // result starts at (0, 0) again, so its last pixel is (1, 2).
        const auto picture = FlattenOntoWhite(image, {1, 1, 2, 3});
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture->Width(), 2);
        EXPECT_EQ(picture->Height(), 3);
        ExpectColor(*picture, 1, 2, 0x33, 0x66, 0x99);
    }
}

TEST(FlattenOntoWhite, AreaMustLieInsideTheImage)
{
    const imaging::Bitmap image = SolidBitmap(10, 8, 0xFFFFFFFF);
    // The areas fail for one reason each: no width, a start left of the image, a right edge at 6 +
    // 5 = 11 past width 10, and a bottom edge at 4 + 5 = 9 past height 8. They must be refused,
    // not cut to fit.
    for (const imaging::Rect area : {imaging::Rect {0, 0, 0, 8}, imaging::Rect {-1, 0, 5, 5},
                                     imaging::Rect {6, 0, 5, 5}, imaging::Rect {0, 4, 5, 5}}) {
        EXPECT_FALSE(FlattenOntoWhite(image, area).ok());
    }
    // A default-constructed bitmap has no pixel to offer, so even a 1 x 1 area is refused.
    EXPECT_FALSE(FlattenOntoWhite(imaging::Bitmap(), {0, 0, 1, 1}).ok());
}

// Drives the control by method and property names and by window mouse events, then looks at the
// bitmap that reached the host's clipboard in services. The ASSERT checks inside these helpers
// leave only the helper, so a test carries on after such a failure.
class ClipboardCopies : public testing::ControlFixture {
protected:
    // Loads `image` from a PNG file, as a host would.
    void Load(const imaging::Bitmap& image)
    {
        Call("LoadImage", {Variant::FromString(testing::WritePng(image, scratch.Path() + "/image.png"))});
        ASSERT_NE(control->Image(), nullptr);
        ASSERT_EQ(control->Image()->Width(), image.Width());
    }
    // The factor has to be set before ZoomByOriginal, which applies it; a 200 pixel wide image is
    // then shown 400 wide.
    void ZoomTwice()
    {
        ASSERT_EQ(Put("XZoomValue", Variant::FromDouble(2.0)), S_OK);
        Call("ZoomByOriginal");
    }
    // Looks the name up first, then sends a PropertyPut with the value as its single argument, and
    // hands the result code back for the caller to judge.
    HRESULT Put(std::string_view name, Variant value)
    {
        DispId id = 0;
        EXPECT_EQ(GetIDOfName(*control, name, id), S_OK);
        Variant ignored;
        return control->Invoke(id, InvokeKind::PropertyPut, {&value, 1}, &ignored, nullptr, nullptr);
    }
    // Draws a selection with the mouse from one window point to another.
    void Select(Point from, Point to)
    {
        // Selection mode must be on before the button goes down for the drag to draw a selection.
        ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(true)), S_OK);
        window.LButtonDown(from);
        window.MouseMove(to, kMouseLeft);
        window.LButtonUp(to);
        ASSERT_TRUE(control->HasSelection());
    }
    std::int32_t Long(std::string_view name) { return Call(name).AsLong(); }
};

// The view is at scale 2, yet the clipboard must receive the 200 x 150 image itself, with the
// image, undo count and zoom left as they were.
TEST_F(ClipboardCopies, ZoomedViewCopiesThePixelSizeAndChangesNothing)
{
    Load(Gradient(200, 150));
    ZoomTwice();
    ASSERT_EQ(Long("GetCurrentImageWidth"), 400);
    const std::int32_t undo = Long("GetUndo");
    // The pointer shows later that the bitmap was not replaced, the saved bytes that it was not
    // changed in place; neither check covers the other.
    const imaging::Bitmap* image = control->Image();
    const std::vector<std::uint8_t> pixels(image->Pixels().begin(), image->Pixels().end());

    Call("CopyToClipboard");

    const imaging::Bitmap* clip = services.ClipboardBitmap();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Width(), 200);
    EXPECT_EQ(clip->Height(), 150);
    ExpectColor(*clip, 0, 0, 0, 0, 77);
    // The last pixel carries its own position, (199, 149), which rules out a scaled or shifted
    // copy.
    ExpectColor(*clip, 199, 149, 199, 149, 77);
    EXPECT_EQ(control->Image(), image);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->Pixels().begin(), image->Pixels().end()));
    EXPECT_EQ(Long("GetUndo"), undo);
    EXPECT_EQ(Long("GetCurrentImageWidth"), 400);
    EXPECT_EQ(Long("GetCurrentImageHeight"), 300);
}

TEST_F(ClipboardCopies, TransparentAreasBecomeWhite)
{
    // Left half transparent, right half opaque green.
    imaging::Bitmap image = SolidBitmap(20, 10, 0xFF00FF00);
    // Clears the alpha of columns 0 to 9 and leaves their green, so white in the copy can only
    // come from the blending.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.Row(y)[4 * x + 3] = 0;
    Load(image);
    Call("CopyToClipboard");
    const imaging::Bitmap* clip = services.ClipboardBitmap();
    ASSERT_NE(clip, nullptr);
    ExpectColor(*clip, 2, 5, 255, 255, 255);
    ExpectColor(*clip, 15, 5, 0, 255, 0);
}

// Covers a control that never had an image as well as one whose image was cleared.
TEST_F(ClipboardCopies, NothingIsCopiedWithoutAnImage)
{
    Call("CopyToClipboard");
    Call("CopySelectionToClipboard");
    EXPECT_EQ(services.ClipboardBitmap(), nullptr);
    Call("ClearImage");
    Call("CopyToClipboard");
    EXPECT_EQ(services.ClipboardBitmap(), nullptr);
}

TEST_F(ClipboardCopies, SelectionOfAZoomedViewCopiesImagePixels)
{
    Load(Gradient(200, 150));
    ZoomTwice();
    // Window (20, 20) to (120, 80) at scale 2: image pixels (10, 10), 50 x 30.
    Select({20, 20}, {120, 80});
    // 100 window pixels at scale 2 are 50 image pixels, so the width is reported in image pixels
    // and not in window pixels.
    ASSERT_EQ(Long("GetSelectionWidth"), 50);
    const std::int32_t undo = Long("GetUndo");

    Call("CopySelectionToClipboard");

    const imaging::Bitmap* clip = services.ClipboardBitmap();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Width(), 50);
    EXPECT_EQ(clip->Height(), 30);
    ExpectColor(*clip, 0, 0, 10, 10, 77);
    // The last copied pixel is (10 + 49, 10 + 29) = (59, 39) in the image, so both the start and
    // the extent are right.
    ExpectColor(*clip, 49, 29, 59, 39, 77);
    EXPECT_EQ(Long("GetUndo"), undo);
    EXPECT_EQ(control->Image()->Width(), 200);
    EXPECT_EQ(Long("GetCurrentImageWidth"), 400);
    EXPECT_TRUE(control->HasSelection());
}

// The selection is drawn once, before the loop, so the second round also needs the first copy to
// have left it in place.
TEST_F(ClipboardCopies, SelectionLeavesTheUndoCountWhateverXSumbitUndo)
{
    Load(Gradient(40, 30));
    Select({5, 5}, {25, 20});
    for (const bool submit : {true, false}) {
        SCOPED_TRACE(submit ? "XSumbitUndo TRUE" : "XSumbitUndo FALSE");
        ASSERT_EQ(Put("XSumbitUndo", Variant::FromBool(submit)), S_OK);
        const std::int32_t undo = Long("GetUndo");
        Call("CopySelectionToClipboard");
        EXPECT_EQ(Long("GetUndo"), undo);
        ASSERT_NE(services.ClipboardBitmap(), nullptr);
    }
}

TEST_F(ClipboardCopies, NoSelectionLeavesTheClipboardAsItWas)
{
    Load(Gradient(40, 30));
    Call("CopyToClipboard");
    // The same pointer afterwards means that the clipboard bitmap was not replaced, not even by an
    // equal one.
    const imaging::Bitmap* before = services.ClipboardBitmap();
    ASSERT_NE(before, nullptr);
    Call("CopySelectionToClipboard");
    EXPECT_EQ(services.ClipboardBitmap(), before);
    EXPECT_EQ(services.ClipboardBitmap()->Width(), 40);
}

TEST_F(ClipboardCopies, SelectionIsCutAtTheImageEdgesOrCopiesNothing)
{
    struct Row {
        const char* name;
        // Window corners and the orientation the mouse would record, at scale 1.
        std::int32_t ax, ay, cx, cy, orientation;
        int width, height;  // of the copy; 0: nothing copied
    };
    // The corner (150, 100) leaves 200 - 150 = 50 columns and 150 - 100 = 50 rows, so the overhang
    // is cut. A start at x = -10 copies nothing, although part of the area overlaps the image.
    // Column 200 and row 150 are the first ones outside.
    const Row rows[] = {
        {"inside", 10, 10, 30, 20, 1, 20, 10},
        {"past the right and bottom edges", 150, 100, 260, 190, 1, 50, 50},
        {"left of the image", -10, 10, 30, 20, 1, 0, 0},
        {"right of the image", 200, 10, 230, 20, 1, 0, 0},
        {"below the image", 10, 150, 30, 170, 1, 0, 0},
        {"no width", 10, 10, 10, 20, 1, 0, 0},
        {"negative height from a kept orientation", 10, 20, 30, 10, 1, 0, 0},
    };
    Load(Gradient(200, 150));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new 1 x 1 marker for each row makes "nothing copied" visible: the clipboard must still
        // hold this very bitmap. Without it, the copy from the row before could pass for a result.
        services.SetClipboardBitmap(SolidBitmap(1, 1, 0xFF000000));
        const imaging::Bitmap* marker = services.ClipboardBitmap();
        // Sets the corners directly instead of dragging the mouse, so zero widths and reversed
        // corners reach the copy exactly as listed.
        PrintingTestAccess::SetSelection(*control, row.ax, row.ay, row.cx, row.cy, row.orientation, 1.0);
        Call("CopySelectionToClipboard");
        const imaging::Bitmap* clip = services.ClipboardBitmap();
        ASSERT_NE(clip, nullptr);
        if (row.width == 0) {
            EXPECT_EQ(clip, marker);
            EXPECT_EQ(clip->Width(), 1);
        } else {
            EXPECT_EQ(clip->Width(), row.width);
            EXPECT_EQ(clip->Height(), row.height);
            // At scale 1 window and image pixels coincide, so the first copied pixel must show the
            // selection's own corner.
            ExpectColor(*clip, 0, 0, row.ax, row.ay, 77);
        }
    }
}

}  // namespace
}  // namespace kestrin
