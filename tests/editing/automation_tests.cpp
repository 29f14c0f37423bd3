// The editing methods called by name through the dispatcher, as a host
// calls them: the bindings pass every argument in its declared place.
#include "platform/automation/dispatch.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

// Sends calls through name lookup and Invoke, then judges them by their effect: the image size,
// the pixels or the undo count read back from the control. Call is the common path, turning a name
// and a list of variants into a dispatch id, an invocation and a result. The tests set an image
// first, because the edits work on the current one, and choose arguments whose swap or loss would
// change the outcome.
class EditingAutomationTest : public EditingTest {
protected:
    Variant Call(std::string_view name, std::vector<Variant> arguments = {})
    {
        DispId id = 0;
        // A fatal ASSERT needs a function returning void, so a failed lookup is only recorded here
        // and Invoke still runs with whatever id holds.
        EXPECT_EQ(GetIDOfName(*control, name, id), S_OK) << name;
        Variant result;
        EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, nullptr, nullptr), S_OK) << name;
        return result;
    }
};

TEST_F(EditingAutomationTest, GeometryByName)
{
    SetImage(Filled(PixelFormat::Rgb24, 100, 80, Rgb(1, 2, 3)));
    // The rectangle reaches past the 100 by 80 image and is cut at its edges, leaving 100 - 60 =
    // 40 by 80 - 50 = 30. Swapped x and y would give 50 by 20.
    Call("Crop", {Variant::FromLong(60), Variant::FromLong(50), Variant::FromLong(100), Variant::FromLong(100)});
    EXPECT_EQ(Call("GetWidth").AsLong(), 40);
    EXPECT_EQ(Call("GetHeight").AsLong(), 30);
    Call("Resize", {Variant::FromLong(20), Variant::FromLong(10)});
    EXPECT_EQ(control->GetWidth(), 20);
    EXPECT_EQ(control->GetHeight(), 10);
    Call("Rotate90");
    EXPECT_EQ(control->GetWidth(), 10);
    // The second quarter turn brings 10 by 20 back to 20 by 10; the half turn and the flip keep
    // that size.
    Call("Rotate270");
    Call("Rotate180");
    Call("Flip", {Variant::FromBool(true)});
    EXPECT_EQ(control->GetWidth(), 20);
    // Crop, Resize, three rotations and Flip make six; the size getters in between record nothing.
    EXPECT_EQ(Call("GetUndo").AsLong(), 6);
}

TEST_F(EditingAutomationTest, ColourAdjustmentsByName)
{
    struct Row {
        const char* name;
        std::vector<Variant> arguments;
        Argb expected;  // for pure red
    };
    // Recolor takes red in the lowest byte, so 0x0000FF is the pure red of the image and 0x00FF00
    // is green.
    const Row rows[] = {
        {"Invert", {}, Rgb(0, 255, 255)},
        {"Recolor", {Variant::FromLong(0x0000FF), Variant::FromLong(0x00FF00)}, Rgb(0, 255, 0)},
        {"SetRed", {Variant::FromShort(-55)}, Rgb(200, 0, 0)},
        {"SetGreen", {Variant::FromShort(10)}, Rgb(255, 10, 0)},
        {"SetBlue", {Variant::FromShort(20)}, Rgb(255, 0, 20)},
        {"SetContrast", {Variant::FromDouble(0)}, Rgb(128, 128, 128)},
        {"SetLightness", {Variant::FromDouble(0.2)}, Rgb(255, 51, 51)},
        {"SetSaturation", {Variant::FromDouble(0)}, Rgb(79, 79, 79)},
        {"SetGamma", {Variant::FromDouble(2)}, Rgb(255, 0, 0)},
        {"SetThreshold", {Variant::FromDouble(0.5)}, Rgb(255, 0, 0)},
        {"ImgToGrayScaled", {}, Rgb(76, 76, 76)},
        {"ImgToBlackWhite", {}, Rgb(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh image per row keeps one adjustment from feeding the next.
        SetImage(Filled(PixelFormat::Rgb24, 2, 2, Rgb(255, 0, 0)));
        Call(row.name, row.arguments);
        EXPECT_EQ(Describe(Image().PixelAt(1, 1)), Describe(row.expected));
    }
}

TEST_F(EditingAutomationTest, TextAndFontsByName)
{
    SetImage(Filled(PixelFormat::Rgb24, 120, 40, Rgb(255, 255, 255)));
    const std::vector<Argb> blank = PixelsOf(Image());
    control->SetXTextSize(16);
    Call("DrawText", {Variant::FromShort(2), Variant::FromShort(2), Variant::FromString("Text")});
    EXPECT_NE(PixelsOf(Image()), blank);
    for (const char* name : {"DrawOutlineText", "DrawWaterMarkText"})
        Call(name, {Variant::FromLong(2), Variant::FromLong(2), Variant::FromString("Text")});
    // These two take a fourth argument after the text.
    for (const char* name : {"DrawFillOutlineText", "DrawShadowText"})
        Call(name, {Variant::FromLong(2), Variant::FromLong(2), Variant::FromString("Text"), Variant::FromLong(0xFF)});
    // One DrawText, then two calls from each loop.
    EXPECT_EQ(control->GetUndo(), 5);
    EXPECT_GT(Call("GetTextFontCount").AsLong(), 0);
    EXPECT_EQ(Call("GetTextFont", {Variant::FromShort(0)}).AsString(), control->GetTextFont(0));
    EXPECT_FALSE(control->GetTextFont(0).empty());
}

TEST_F(EditingAutomationTest, OverlaysByNameStopAtAMissingFile)
{
    SetImage(Filled(PixelFormat::Rgb24, 4, 4, Rgb(0, 0, 0)));
    const Variant path = Variant::FromString("/nonexistent/overlay.png");
    const Variant zero = Variant::FromLong(0), four = Variant::FromLong(4);
    Call("DrawImage", {path, zero, zero, four, four, zero});
    Call("DrawTransparencyImage", {path, zero, zero, four, four, zero, zero});
    Call("DrawWaterMarkImage", {path, zero, zero, four, four});
    // Call has already required S_OK, so a file that cannot be loaded is no dispatch error; it
    // shows only in the absence of a snapshot.
    EXPECT_EQ(control->GetUndo(), 0);
}

}  // namespace
}  // namespace kestrin
