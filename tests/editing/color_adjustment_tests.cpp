// The colour adjustments through the control: pixel values computed by hand
// from the matrices, the two target rules, and the black-and-white rule.
#include <functional>

#include "editing/black_white.h"
#include "editing/color_matrices.h"
#include "platform/imaging/color_matrix.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

using Edit = std::function<void(CKestrinCtrl&)>;

// Four known pixels: pure red, a dark colour, a mid colour, and grey 129.
const std::vector<Argb> kPixels = {Rgb(255, 0, 0), Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(129, 129, 129)};

// Runs the colour edits on tiny images with known pixels and compares the result with precomputed
// values. Three tables drive most of it: kAdjustments feeds the parameterised suite, while
// kAlphaRows and kFormatRows are walked in loops by single tests. In each, a row carries its edit
// as a callable on the control, so a test sets an image, runs the edit and reads the image back.
// Undo count and pending paint serve as the evidence that an edit was recorded or skipped. The
// last tests leave the control out and check the matrices and the order of the adjustment stages
// directly.
struct AdjustmentRow {
    // Also becomes the test name once punctuation is replaced, so names must still differ after
    // that: "SetRed -255" turns into SetRed__255.
    const char* name;
    // May make several calls, as the identities row does, so a test cannot assume one snapshot per
    // row.
    Edit edit;
    // Needs one entry per kPixels element in the same order, because the tests index it by pixel
    // number without checking its length.
    std::vector<Argb> expected;  // for kPixels, opaque
};

// Expected values: each channel v / 255 through the matrix (or gamma or
// threshold), clamped to 0..1, times 255, rounded to nearest.
const AdjustmentRow kAdjustments[] = {
    {"Invert", [](CKestrinCtrl& c) { c.Invert(); },
     {Rgb(0, 255, 255), Rgb(245, 235, 225), Rgb(55, 155, 205), Rgb(126, 126, 126)}},
    {"SetRed 128", [](CKestrinCtrl& c) { c.SetRed(128); },
     {Rgb(255, 0, 0), Rgb(138, 20, 30), Rgb(255, 100, 50), Rgb(255, 129, 129)}},
    {"SetRed -255", [](CKestrinCtrl& c) { c.SetRed(-255); },
     {Rgb(0, 0, 0), Rgb(0, 20, 30), Rgb(0, 100, 50), Rgb(0, 129, 129)}},
    {"SetGreen -20", [](CKestrinCtrl& c) { c.SetGreen(-20); },
     {Rgb(255, 0, 0), Rgb(10, 0, 30), Rgb(200, 80, 50), Rgb(129, 109, 129)}},
    {"SetBlue 1000 saturates", [](CKestrinCtrl& c) { c.SetBlue(1000); },
     {Rgb(255, 0, 255), Rgb(10, 20, 255), Rgb(200, 100, 255), Rgb(129, 129, 255)}},
    {"SetContrast 0.5", [](CKestrinCtrl& c) { c.SetContrast(0.5); },
     {Rgb(191, 64, 64), Rgb(69, 74, 79), Rgb(164, 114, 89), Rgb(128, 128, 128)}},
    {"SetContrast 0 is mid grey", [](CKestrinCtrl& c) { c.SetContrast(0); },
     {Rgb(128, 128, 128), Rgb(128, 128, 128), Rgb(128, 128, 128), Rgb(128, 128, 128)}},
    {"SetLightness 0.2", [](CKestrinCtrl& c) { c.SetLightness(0.2); },
     {Rgb(255, 51, 51), Rgb(61, 71, 81), Rgb(251, 151, 101), Rgb(180, 180, 180)}},
    {"SetSaturation 0", [](CKestrinCtrl& c) { c.SetSaturation(0); },
     {Rgb(79, 79, 79), Rgb(18, 18, 18), Rgb(127, 127, 127), Rgb(129, 129, 129)}},
    {"SetSaturation 2", [](CKestrinCtrl& c) { c.SetSaturation(2); },
     {Rgb(255, 0, 0), Rgb(2, 22, 42), Rgb(255, 73, 0), Rgb(129, 129, 129)}},
    {"ImgToGrayScaled", [](CKestrinCtrl& c) { c.ImgToGrayScaled(); },
     {Rgb(76, 76, 76), Rgb(18, 18, 18), Rgb(124, 124, 124), Rgb(129, 129, 129)}},
    {"SetGamma 2", [](CKestrinCtrl& c) { c.SetGamma(2); },
     {Rgb(255, 0, 0), Rgb(0, 2, 4), Rgb(157, 39, 10), Rgb(65, 65, 65)}},
    {"SetGamma 0.5", [](CKestrinCtrl& c) { c.SetGamma(0.5); },
     {Rgb(255, 0, 0), Rgb(50, 71, 87), Rgb(226, 160, 113), Rgb(181, 181, 181)}},
    {"SetGamma 0 changes nothing", [](CKestrinCtrl& c) { c.SetGamma(0); }, kPixels},
    {"SetThreshold 0.5", [](CKestrinCtrl& c) { c.SetThreshold(0.5); },
     {Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(255, 255, 255)}},
    {"Recolor", [](CKestrinCtrl& c) { c.Recolor(0x001E140A, 0x00030201); },
     {Rgb(255, 0, 0), Rgb(1, 2, 3), Rgb(200, 100, 50), Rgb(129, 129, 129)}},
    {"Recolor ignores the top byte", [](CKestrinCtrl& c) { c.Recolor(0x7F0000FF, 0x12FF0000); },
     {Rgb(0, 0, 255), Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(129, 129, 129)}},
    {"identities", [](CKestrinCtrl& c) {
         // Each argument is the neutral value of its adjustment. Running the four in sequence on
         // one image would also let small rounding errors add up and show.
         c.SetContrast(1);
         c.SetLightness(0);
         c.SetSaturation(1);
         c.SetGamma(1);
     },
     kPixels},
};

class AdjustmentTest : public EditingTest, public ::testing::WithParamInterface<AdjustmentRow> {};

// The pixels are opaque, so the adjusted colour fully replaces the old one and the premultiplied
// format needs no separate values. For contrast 0.5, channel 255 gives 127.5 + 127.5 * 0.5 =
// 191.25, stored as 191, and channel 0 gives 63.75, stored as 64.
TEST_P(AdjustmentTest, OpaqueFormatsTakeTheAdjustedValues)
{
    const AdjustmentRow& row = GetParam();
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Rgb32, PixelFormat::Argb32, PixelFormat::Pargb32}) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(format)));
        SetImage(MakeBitmap(format, 2, 2, kPixels));
        // Taken after SetImage, so that only the edit can raise it.
        const int undo = control->GetUndo();
        row.edit(*control);
        EXPECT_EQ(Image().Format(), format) << "redrawn in place";
        const std::vector<Argb> pixels = PixelsOf(Image());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(Describe(pixels[i]), Describe(row.expected[i])) << "pixel " << i;
        // Greater-than rather than plus one, because the identities row records four edits. A row
        // whose pixels stay the same, such as gamma 0, must count too.
        EXPECT_GT(control->GetUndo(), undo) << "each call is a recorded edit";
        EXPECT_TRUE(window.PaintPending());
    }
}

// The palette holds kPixels and the indices run 0 to 3, so the image shows the same four pixels
// and the same expected values apply. The format must change even for rows that leave the colours
// alone.
TEST_P(AdjustmentTest, EightBitIndexedBecomesRgb24WithTheSameValues)
{
    const AdjustmentRow& row = GetParam();
    SetImage(MakeIndexed(PixelFormat::Indexed8, 2, 2, kPixels, {0, 1, 2, 3}));
    row.edit(*control);
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    const std::vector<Argb> pixels = PixelsOf(Image());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(Describe(pixels[i]), Describe(row.expected[i])) << "pixel " << i;
    // Undoes all the way to zero, since a row may have recorded several edits; only the oldest
    // snapshot predates the conversion to 24-bit.
    while (control->GetUndo() > 0)
        control->Undo();
    EXPECT_EQ(Image().Format(), PixelFormat::Indexed8) << "the snapshot keeps the format";
}

INSTANTIATE_TEST_SUITE_P(Adjustments, AdjustmentTest, ::testing::ValuesIn(kAdjustments),
                         [](const auto& testInfo) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names. The cast to unsigned char is needed because
                             // isalnum is undefined for negative char values.
                             std::string name;
                             for (const char c : std::string(testInfo.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(EditingTest, ThresholdExample)
{
    // Channels are decided one by one, so a thresholded pixel can still be coloured: (230, 50,
    // 220) becomes (255, 0, 255).
    SetImage(MakeBitmap(PixelFormat::Rgb24, 3, 1, {Rgb(230, 50, 220), Rgb(178, 179, 0), Rgb(255, 255, 255)}));
    control->SetThreshold(0.7);
    // 178 / 255 is just below 0.7, 179 / 255 just above.
    EXPECT_EQ(PixelsOf(Image()), (std::vector<Argb> {Rgb(255, 0, 255), Rgb(0, 255, 0), Rgb(255, 255, 255)}));
}

TEST_F(EditingTest, ChannelOffsetsReachTheEnds)
{
    SetImage(MakeBitmap(PixelFormat::Rgb24, 2, 1, {Rgb(0, 0, 0), Rgb(255, 0, 0)}));
    // The offset is 255 * 0.003921569, a hair above 1, so the clamp is what lands exactly on 255.
    // The same excess goes below 0 for -255 on red.
    control->SetRed(255);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(255, 0, 0)) << "SetRed(255) on black";
    SetImage(MakeBitmap(PixelFormat::Rgb24, 1, 1, {Rgb(255, 0, 0)}));
    control->SetRed(-255);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(0, 0, 0)) << "SetRed(-255) on red";
}

TEST_F(EditingTest, LightnessIsInChannelUnits)
{
    SetImage(MakeBitmap(PixelFormat::Rgb24, 1, 1, {Rgb(0, 0, 0)}));
    // Lightness is a fraction of the full range, so 0.5 adds 127.5 levels, and the tolerance
    // allows rounding either way. SetRed below counts whole levels and must be exact.
    control->SetLightness(0.5);
    EXPECT_NEAR(imaging::RedOf(Image().PixelAt(0, 0)), 128, 1);
    SetImage(MakeBitmap(PixelFormat::Rgb24, 1, 1, {Rgb(0, 0, 0)}));
    control->SetRed(128);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(128, 0, 0));
}

TEST_F(EditingTest, InvertTwiceRestoresEveryLevel)
{
    std::vector<Argb> pixels;
    // The 256 values fill the 16 by 16 image row by row. The cast wraps v * 7 modulo 256; as 7 is
    // odd, blue also meets every level once, in another order.
    for (unsigned v = 0; v < 256; ++v)
        pixels.push_back(Rgb(std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v * 7)));
    SetImage(MakeBitmap(PixelFormat::Rgb24, 16, 16, pixels));
    control->Invert();
    // Pixel (3, 0) has v = 3 and starts as (3, 252, 21).
    EXPECT_EQ(Image().PixelAt(3, 0), Rgb(252, 3, 255 - 21));
    control->Invert();
    EXPECT_EQ(PixelsOf(Image()), pixels);
    // The second Invert is a new edit that happens to restore the pixels, not an undo, so the
    // count goes up again.
    EXPECT_EQ(control->GetUndo(), 2);
}

// Pixels that are not fully opaque end as the blend of their adjusted value
// over their old value (straight alpha, source-over).
struct AlphaRow {
    const char* name;
    Edit edit;
    // Straight alpha: the colour is not multiplied by it.
    Argb before;
    Argb after;
};

// For the first row the new alpha is 128 + 128 * (1 - 128 / 255) = 191.75, stored as 192. Red is
// the weighted mean (55 * 128 + 200 * 63.75) / 191.75, about 103. With alpha 0 nothing is drawn,
// so even the hidden colour stays.
const AlphaRow kAlphaRows[] = {
    // Invert: adjusted (55, 155, 205, 128) over (200, 100, 50, 128).
    {"Invert half alpha", [](CKestrinCtrl& c) { c.Invert(); }, MakeArgb(128, 200, 100, 50), MakeArgb(192, 103, 137, 153)},
    // Saturation 0: (79, 79, 79, 128) over (255, 0, 0, 128).
    {"SetSaturation 0 half alpha", [](CKestrinCtrl& c) { c.SetSaturation(0); }, MakeArgb(128, 255, 0, 0),
     MakeArgb(192, 138, 53, 53)},
    // Grey: (18, 18, 18, 64) over (10, 20, 30, 64).
    {"ImgToGrayScaled quarter alpha", [](CKestrinCtrl& c) { c.ImgToGrayScaled(); }, MakeArgb(64, 10, 20, 30),
     MakeArgb(112, 15, 19, 23)},
    {"Invert fully transparent stays", [](CKestrinCtrl& c) { c.Invert(); }, MakeArgb(0, 10, 20, 30), MakeArgb(0, 10, 20, 30)},
    {"Invert opaque takes the value", [](CKestrinCtrl& c) { c.Invert(); }, MakeArgb(255, 10, 20, 30),
     MakeArgb(255, 245, 235, 225)},
    // Not a match: the colour stays; drawn over itself its alpha becomes
    // 254 + 254 * (1 - 254 / 255), which rounds to 255.
    {"Recolor needs alpha 255", [](CKestrinCtrl& c) { c.Recolor(0x001E140A, 0x00FFFFFF); }, MakeArgb(254, 10, 20, 30),
     MakeArgb(255, 10, 20, 30)},
    {"Recolor opaque match", [](CKestrinCtrl& c) { c.Recolor(0x001E140A, 0x00FFFFFF); }, MakeArgb(255, 10, 20, 30),
     MakeArgb(255, 255, 255, 255)},
};

TEST_F(EditingTest, PartialAlphaBlendsOverTheOldPixel)
{
    for (const AlphaRow& row : kAlphaRows) {
        SCOPED_TRACE(row.name);
        SetImage(MakeBitmap(PixelFormat::Argb32, 1, 1, {row.before}));
        row.edit(*control);
        // The format has to stay, because the blend comes from drawing the adjusted pixel onto the
        // image that still holds the old one.
        EXPECT_EQ(Image().Format(), PixelFormat::Argb32);
        EXPECT_EQ(Describe(Image().PixelAt(0, 0)), Describe(row.after));
    }
}

TEST_F(EditingTest, TransparentPaletteEntriesBlendOverTheirOwnColour)
{
    // An 8-bit image whose second entry is half transparent: the 24-bit copy
    // holds its colour without alpha, and the adjusted entry is drawn over it.
    SetImage(MakeIndexed(PixelFormat::Indexed8, 2, 1, {Rgb(10, 20, 30), MakeArgb(128, 200, 100, 50)}, {0, 1}));
    control->Invert();
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    EXPECT_EQ(Describe(Image().PixelAt(0, 0)), Describe(Rgb(245, 235, 225)));
    // (55 * 128 + 200 * 127) / 255 and so on.
    EXPECT_EQ(Describe(Image().PixelAt(1, 0)), Describe(Rgb(127, 128, 128)));
}

// Which formats each rule redraws, copies to 24-bit, or leaves alone.
struct FormatRow {
    const char* name;
    // A function rather than a bitmap, so the image is built anew when the row runs.
    Bitmap (*make)();
    Edit edit;
    bool changes;           // false: nothing at all (no repaint, no snapshot)
    // For rows that do nothing this is the source format; an empty bitmap reports Undefined.
    PixelFormat formatAfter;
};

// Ten pixels make a one-bit row spill into a second byte.
Bitmap OneBit() { return MakeIndexed(PixelFormat::Indexed1, 10, 1, {Rgb(0, 0, 0), Rgb(255, 255, 255)}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}); }
Bitmap FourBit() { return MakeIndexed(PixelFormat::Indexed4, 3, 1, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255)}, {0, 1, 2}); }
Bitmap EightBit() { return MakeIndexed(PixelFormat::Indexed8, 3, 1, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255)}, {0, 1, 2}); }
Bitmap Grey16() { return MakeBitmap(PixelFormat::Gray16, 2, 1, {Rgb(10, 10, 10), Rgb(200, 200, 200)}); }
// The second pixel has its alpha bit clear but keeps a blue colour, which shows whether a copy
// preserves hidden colours.
Bitmap Argb1555() { return MakeBitmap(PixelFormat::Argb1555, 2, 1, {Rgb(248, 0, 0), MakeArgb(0, 0, 0, 248)}); }
Bitmap Rgb24() { return MakeBitmap(PixelFormat::Rgb24, 2, 1, {Rgb(248, 0, 0), Rgb(0, 0, 248)}); }
// An image that is set but has no pixels, which differs from having no image at all: Invert
// records an edit here, but not in NoImageNoEffect.
Bitmap Empty() { return Bitmap(); }

// Invert copies the formats it cannot redraw to 24-bit, whereas the channel offsets leave 1-bit,
// 4-bit and 16-bit grey alone and copy only 8-bit and ARGB 1555. ImgToGrayScaled skips 1-bit and
// empty images. ImgToBlackWhite skips an image that is already 1-bit, yet counts an empty one.
const FormatRow kFormatRows[] = {
    {"Invert 1-bit copies", OneBit, [](CKestrinCtrl& c) { c.Invert(); }, true, PixelFormat::Rgb24},
    {"Invert 4-bit copies", FourBit, [](CKestrinCtrl& c) { c.Invert(); }, true, PixelFormat::Rgb24},
    {"Invert 16-bit grey copies", Grey16, [](CKestrinCtrl& c) { c.Invert(); }, true, PixelFormat::Rgb24},
    {"Invert ARGB 1555 copies", Argb1555, [](CKestrinCtrl& c) { c.Invert(); }, true, PixelFormat::Rgb24},
    {"Invert empty stays empty but counts", Empty, [](CKestrinCtrl& c) { c.Invert(); }, true, PixelFormat::Undefined},
    {"SetRed 1-bit does nothing", OneBit, [](CKestrinCtrl& c) { c.SetRed(10); }, false, PixelFormat::Indexed1},
    {"SetGreen 4-bit does nothing", FourBit, [](CKestrinCtrl& c) { c.SetGreen(10); }, false, PixelFormat::Indexed4},
    {"SetBlue 16-bit grey does nothing", Grey16, [](CKestrinCtrl& c) { c.SetBlue(10); }, false, PixelFormat::Gray16},
    {"ImgToGrayScaled 1-bit does nothing", OneBit, [](CKestrinCtrl& c) { c.ImgToGrayScaled(); }, false, PixelFormat::Indexed1},
    {"ImgToGrayScaled empty does nothing", Empty, [](CKestrinCtrl& c) { c.ImgToGrayScaled(); }, false, PixelFormat::Undefined},
    {"SetRed 8-bit copies", EightBit, [](CKestrinCtrl& c) { c.SetRed(10); }, true, PixelFormat::Rgb24},
    {"SetRed ARGB 1555 copies", Argb1555, [](CKestrinCtrl& c) { c.SetRed(10); }, true, PixelFormat::Rgb24},
    {"SetRed 24-bit in place", Rgb24, [](CKestrinCtrl& c) { c.SetRed(10); }, true, PixelFormat::Rgb24},
    {"ImgToBlackWhite 1-bit does nothing", OneBit, [](CKestrinCtrl& c) { c.ImgToBlackWhite(); }, false, PixelFormat::Indexed1},
    {"ImgToBlackWhite 8-bit", EightBit, [](CKestrinCtrl& c) { c.ImgToBlackWhite(); }, true, PixelFormat::Indexed1},
    {"ImgToBlackWhite empty counts", Empty, [](CKestrinCtrl& c) { c.ImgToBlackWhite(); }, true, PixelFormat::Undefined},
};

TEST_F(EditingTest, TargetRulesByFormat)
{
    for (const FormatRow& row : kFormatRows) {
        SCOPED_TRACE(row.name);
        SetImage(row.make());
        const std::vector<Argb> before = PixelsOf(Image());
        const int undo = control->GetUndo();
        row.edit(*control);
        EXPECT_EQ(Image().Format(), row.formatAfter);
        EXPECT_EQ(control->GetUndo(), row.changes ? undo + 1 : undo);
        // Compared in both directions: a skipped edit must not ask for a repaint either, which
        // relies on SetImage leaving none pending.
        EXPECT_EQ(window.PaintPending(), row.changes);
        // Changed rows are checked only for format and bookkeeping here, as the pixel values have
        // their own tests.
        if (!row.changes) {
            EXPECT_EQ(PixelsOf(Image()), before);
        }
    }
}

TEST_F(EditingTest, ArgbOneBitAlphaBlendsOnTheCopy)
{
    // ARGB 1555 with a transparent pixel: the copy keeps that pixel's
    // colour, the fully transparent adjusted pixel leaves it so.
    SetImage(Argb1555());
    control->Invert();
    // Five-bit channels read back stretched to the full range, so the 248 stored by Argb1555
    // counts as 255 and inverts to 0, not 7.
    EXPECT_EQ(Describe(Image().PixelAt(0, 0)), Describe(Rgb(0, 255, 255)));
    EXPECT_EQ(Describe(Image().PixelAt(1, 0)), Describe(Rgb(0, 0, 255)));
}

// The calls must return quietly and leave no snapshot that Undo could later step back to.
TEST_F(EditingTest, NoImageNoEffect)
{
    control->Invert();
    control->SetRed(5);
    control->ImgToBlackWhite();
    control->ImgToGrayScaled();
    EXPECT_FALSE(HasImage());
    EXPECT_EQ(control->GetUndo(), 0);
}

TEST_F(EditingTest, BlackWhitePacksTenPixelsIntoTwoBytes)
{
    // Only pixels whose three channels all exceed 128 become white.
    const std::vector<Argb> row = {Rgb(129, 129, 129), Rgb(128, 255, 255), Rgb(255, 255, 255), Rgb(0, 0, 0),
                                   Rgb(255, 128, 255), Rgb(200, 200, 200), Rgb(255, 255, 128), Rgb(129, 130, 131),
                                   Rgb(255, 255, 255), Rgb(200, 200, 200)};
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Argb32}) {
        SCOPED_TRACE(std::string(imaging::PixelFormatName(format)));
        // The second row is the first one reversed, so the two rows pack to different bytes and a
        // mixed-up row or bit order shows.
        SetImage(MakeBitmap(format, 10, 2, [&] {
            std::vector<Argb> pixels = row;
            pixels.insert(pixels.end(), row.rbegin(), row.rend());
            return pixels;
        }()));
        // Deliberately unlike the image width of 10, so that resetting the display size to the
        // image would be noticed.
        EditingAccess::DisplayWidth(*control) = 30;
        control->ImgToBlackWhite();
        ASSERT_EQ(Image().Format(), PixelFormat::Indexed1);
        // The palette order gives the bits their meaning: 0 is black, 1 is white.
        EXPECT_EQ(Image().Palette(), (std::vector<Argb> {Rgb(0, 0, 0), Rgb(255, 255, 255)}));
        // The leftmost pixel is the highest bit. Pixels 0, 2, 5 and 7 are white; pixels 1, 4 and 6
        // fail because one channel is exactly 128.
        EXPECT_EQ(Image().Row(0)[0], 0b10100101);
        // The mask leaves out the six low bits, which lie beyond the tenth pixel.
        EXPECT_EQ(Image().Row(0)[1] & 0xC0, 0b11000000) << "pixels 8 and 9 are bits 7 and 6 of the second byte";
        EXPECT_EQ(Image().Row(1)[0], 0b11101001);
        EXPECT_EQ(Image().Row(1)[1] & 0xC0, 0b01000000);
        EXPECT_EQ(EditingAccess::DisplayWidth(*control), 30) << "the displayed size stays";
        // One in both passes, because SetImage starts the count again.
        EXPECT_EQ(control->GetUndo(), 1);
    }
}

TEST_F(EditingTest, BlackWhiteDropsAlpha)
{
    // A transparent white pixel reads as white: alpha is dropped, not blended.
    auto converted = editing::ToBlackWhite(
        MakeBitmap(PixelFormat::Argb32, 2, 1, {MakeArgb(0, 255, 255, 255), MakeArgb(255, 10, 10, 10)}));
    ASSERT_TRUE(converted.ok());
    // Two pixels use two bits: the first set for white, the second clear for the dark pixel.
    EXPECT_EQ(converted->Row(0)[0] & 0xC0, 0x80);
}

TEST(ColorMatrices, SetRedOffsetUsesTheFloatStep)
{
    // Row 4 of the matrix holds the offsets added to the channels. Exact comparison pins the
    // product of the float constant; computing -3 / 255 in another way could differ in the last
    // bit.
    const imaging::ColorMatrix m = editing::ChannelOffsetMatrix(editing::Channel::Red, -3);
    EXPECT_EQ(m[4][0], -3.0f * 0.003921569f);
    EXPECT_EQ(m[4][1], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(ColorMatrices, SaturationRows)
{
    // Rows are input channels and columns are outputs, so m[0][1] is how much red feeds green. The
    // diagonal adds the saturation itself, 0.25, to the weighted part. The weights sum to 1, which
    // keeps greys unchanged.
    const imaging::ColorMatrix m = editing::SaturationMatrix(0.25);
    EXPECT_FLOAT_EQ(m[0][0], 0.75f * 0.3086f + 0.25f);
    EXPECT_FLOAT_EQ(m[0][1], 0.75f * 0.3086f);
    EXPECT_FLOAT_EQ(m[1][1], 0.75f * 0.6094f + 0.25f);
    EXPECT_FLOAT_EQ(m[2][2], 0.75f * 0.0820f + 0.25f);
    EXPECT_EQ(m[4][0], 0.0f);
}

TEST(ColorAdjustmentStages, MapRunsBeforeTheMatrix)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetColorMap(Rgb(1, 2, 3), Rgb(10, 20, 30));
    adjustment.SetMatrix(editing::InvertMatrix());
    // Mapped to (10, 20, 30) first, then inverted. With the matrix first, the pixel would be (254,
    // 253, 252) and miss the key.
    EXPECT_EQ(adjustment.Apply(Rgb(1, 2, 3)), Rgb(245, 235, 225));
    // One level off in blue is no match, so only the inversion applies.
    EXPECT_EQ(adjustment.Apply(Rgb(1, 2, 4)), Rgb(254, 253, 251));
}

}  // namespace
}  // namespace kestrin
