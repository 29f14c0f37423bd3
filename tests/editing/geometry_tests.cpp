// Crop, Resize, the quarter turns and Flip through the control.
#include <random>

#include "editing/resample.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

// A w x h image whose pixel (x, y) has red x, green y and blue 7.
Bitmap Gradient(PixelFormat format, int width, int height)
{
    // The colour records where a pixel came from, so a test can tell which source pixel ended up
    // at a given place. Coordinates must stay below 256, or the casts wrap and positions repeat.
    std::vector<Argb> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(Rgb(std::uint8_t(x), std::uint8_t(y), 7));
    return MakeBitmap(format, width, height, pixels);
}

// The requested 100 x 100 rectangle starts inside the image but runs past it, so what remains is
// 100 - 60 = 40 wide and 80 - 50 = 30 high. The last pixel kept, (39, 29), is therefore the
// source's own corner (99, 79).
TEST_F(EditingTest, CropIsCutAtTheRightAndBottomEdges)
{
    SetImage(Gradient(PixelFormat::Rgb24, 100, 80));
    EditingAccess::RelativeScale(*control) = 2.5;
    control->Crop(60, 50, 100, 100);
    EXPECT_EQ(control->GetWidth(), 40);
    EXPECT_EQ(control->GetHeight(), 30);
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 40);
    EXPECT_EQ(EditingAccess::DisplayHeight(*control), 30);
    EXPECT_EQ(EditingAccess::RelativeScale(*control), 2.5) << "the zoom factors stay";
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(60, 50, 7));
    EXPECT_EQ(Image().PixelAt(39, 29), Rgb(99, 79, 7));
    EXPECT_EQ(control->GetUndo(), 1);
    control->Undo();
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 100) << "undo shows the size before the crop";
}

TEST_F(EditingTest, CropKeepsTheFormat)
{
    // The crop takes columns 3 to 11, which start in the middle of one byte and end in the next,
    // so the packed bits have to be shifted and not just copied bytewise.
    SetImage(MakeIndexed(PixelFormat::Indexed1, 20, 2, {Rgb(0, 0, 0), Rgb(255, 255, 255)},
                         std::vector<unsigned>(40, 1)));
    control->Crop(3, 1, 9, 1);
    EXPECT_EQ(Image().Format(), PixelFormat::Indexed1);
    EXPECT_EQ(control->GetWidth(), 9);
    EXPECT_EQ(Image().PixelAt(8, 0), Rgb(255, 255, 255));
}

// Nothing visible changes, yet an undo step is recorded: a valid rectangle counts as an edit
// without comparing the result to the image before.
TEST_F(EditingTest, CropOfTheWholeImageIsStillAnEdit)
{
    SetImage(Gradient(PixelFormat::Rgb24, 10, 8));
    const std::vector<Argb> before = PixelsOf(Image());
    control->Crop(0, 0, 10, 8);
    EXPECT_EQ(PixelsOf(Image()), before);
    EXPECT_EQ(control->GetUndo(), 1);
}

TEST_F(EditingTest, CropRectanglesThatDescribeNoImageChangeNothing)
{
    struct Row {
        const char* name;
        int left, top, width, height;
    };
    // The last two rows sit at the limits of int: 2147483647 + 5 does not fit in 32 bits, and the
    // smallest int plus 2147483647 is -1, so that rectangle ends left of the image. The smallest
    // int is written as a subtraction because 2147483648 is itself too large for an int.
    const Row rows[] = {
        {"negative left", -1, 0, 5, 5},        {"negative top", 0, -3, 5, 5},
        {"left at the width", 10, 0, 5, 5},    {"top at the height", 0, 8, 5, 5},
        {"zero width", 2, 2, 0, 5},            {"negative height", 2, 2, 5, -4},
        {"huge left", 2147483647, 0, 5, 5},    {"huge negative left", -2147483647 - 1, 0, 2147483647, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetImage(Gradient(PixelFormat::Rgb24, 10, 8));
        control->Crop(row.left, row.top, row.width, row.height);
        EXPECT_EQ(control->GetWidth(), 10);
        EXPECT_EQ(control->GetHeight(), 8);
        EXPECT_EQ(EditingAccess::DisplayWidth(*control), 10);
        EXPECT_EQ(EditingAccess::DisplayHeight(*control), 8);
        EXPECT_EQ(control->GetUndo(), 0);
        // SetImage ends with a paint, so a paint still pending here would have been asked for by
        // the rejected Crop.
        EXPECT_FALSE(window.PaintPending());
    }
}

// One side doubles while the other halves, so a resize that kept the proportions could not give
// both expected sizes.
TEST_F(EditingTest, ResizeIgnoresTheAspectRatio)
{
    SetImage(Filled(PixelFormat::Rgb24, 100, 100, Rgb(10, 200, 30)));
    control->Resize(200, 50);
    EXPECT_EQ(control->GetWidth(), 200);
    EXPECT_EQ(control->GetHeight(), 50);
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 200);
    EXPECT_EQ(EditingAccess::DisplayHeight(*control), 50);
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    EXPECT_EQ(Image().PixelAt(150, 20), Rgb(10, 200, 30)) << "a flat image stays flat";
    EXPECT_EQ(control->GetUndo(), 1);
}

TEST_F(EditingTest, ResizeKeepsTransparencyAndIndexedBecomesRgb)
{
    SetImage(Filled(PixelFormat::Argb32, 4, 4, MakeArgb(100, 1, 2, 3)));
    control->Resize(2, 2);
    EXPECT_EQ(Image().Format(), PixelFormat::Argb32);
    EXPECT_EQ(imaging::AlphaOf(Image().PixelAt(1, 1)), 100);
    // Blending neighbours can yield colours that a palette lacks, so the indexed source comes back
    // as 24-bit. With a single palette entry the expected colour is exact whatever the filter
    // weights are.
    SetImage(MakeIndexed(PixelFormat::Indexed8, 2, 2, {Rgb(9, 9, 9)}, {0, 0, 0, 0}));
    control->Resize(3, 3);
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    EXPECT_EQ(Image().PixelAt(2, 2), Rgb(9, 9, 9));
}

// The direct path for opaque 24- and 32-bit images uses the filter of
// Bitmap::ScaledCopy; the general path is the oracle, within one level.
TEST(Resample, DirectPathMatchesTheGeneralFilter)
{
    // The fixed seed gives the same noise on every run. Noise suits this comparison because
    // neighbouring pixels differ strongly, so a wrong weight or a shifted sample shows up, which a
    // smooth image could hide.
    std::mt19937 random(11);
    std::vector<Argb> pixels;
    for (int i = 0; i < 37 * 23; ++i)
        pixels.push_back(Rgb(std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())));
    for (const PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Rgb32}) {
        const Bitmap image = MakeBitmap(format, 37, 23, pixels);
        // From 37 x 23 these sizes shrink both sides, shrink one while enlarging the other in both
        // combinations, and finally fold the whole image into a single pixel.
        for (const auto& [width, height] : {std::pair {18, 11}, std::pair {5, 40}, std::pair {80, 9}, std::pair {1, 1}}) {
            SCOPED_TRACE(std::string(imaging::PixelFormatName(format)) + " to " + std::to_string(width) + "x"
                         + std::to_string(height));
            auto direct = editing::Resample(image, width, height);
            auto general = image.ScaledCopy(width, height);
            ASSERT_TRUE(direct.ok());
            ASSERT_TRUE(general.ok());
            EXPECT_EQ(direct->Format(), PixelFormat::Rgb24);
            const std::vector<Argb> a = PixelsOf(*direct), b = PixelsOf(*general);
            ASSERT_EQ(a.size(), b.size());
            // The worst difference over the three low bytes is gathered first and checked once, so
            // a mismatch yields one failure per size instead of one per pixel. One level of slack
            // allows the two paths to round differently.
            int largest = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                for (const int shift : {0, 8, 16})
                    largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
            EXPECT_LE(largest, 1);
        }
    }
}

TEST_F(EditingTest, ResizeBelowOnePixelChangesNothing)
{
    // Zero width, zero height and a negative width are tried separately, each beside a valid other
    // side, so both arguments have to be checked.
    for (const auto& [width, height] : {std::pair {0, 5}, std::pair {5, 0}, std::pair {-3, 5}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        SetImage(Gradient(PixelFormat::Rgb24, 10, 8));
        control->Resize(width, height);
        EXPECT_EQ(control->GetWidth(), 10);
        EXPECT_EQ(EditingAccess::DisplayWidth(*control), 10);
        EXPECT_EQ(control->GetUndo(), 0);
    }
}

TEST_F(EditingTest, Rotate90TurnsClockwiseAndSwapsTheDisplayedSize)
{
    SetImage(Gradient(PixelFormat::Rgb24, 5, 3));
    // The displayed size is set to ten times the pixel size, so swapping the displayed sides can
    // be told apart from resetting them to the new pixel size of 3 x 5.
    EditingAccess::DisplayWidth(*control) = 50;
    EditingAccess::DisplayHeight(*control) = 30;
    control->Rotate90();
    EXPECT_EQ(control->GetWidth(), 3);
    EXPECT_EQ(control->GetHeight(), 5);
    // The top-left pixel goes to the top-right corner, the bottom-left to the top-left.
    EXPECT_EQ(Image().PixelAt(2, 0), Rgb(0, 0, 7));
    // A clockwise turn sends source (x, y) to (height - 1 - y, x): with height 3, (0, 2) lands on
    // (0, 0).
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(0, 2, 7));
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 30);
    EXPECT_EQ(EditingAccess::DisplayHeight(*control), 50);
    control->Rotate180();
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 30) << "a half turn keeps the displayed size";
    control->Rotate270();
    // The turns add up to 540 degrees, which is 180, so the first pixel is the opposite corner (4,
    // 2) of the 5 x 3 source.
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(4, 2, 7)) << "270 after 90 and 180 is a half turn from the start";
    EXPECT_EQ(control->GetUndo(), 3);
}

TEST_F(EditingTest, TurnsAndFlipsGiveBackTheImageInEveryFormat)
{
    // The entries are functions, so each image is built when its turn comes. The indexed widths
    // leave part of the last byte unused: 13 one-bit pixels fill two bytes but for three bits, and
    // 3 four-bit pixels leave half a byte. Reversing whole bytes would pull that padding into the
    // picture.
    const std::vector<std::pair<const char*, Bitmap (*)()>> images = {
        {"Rgb24", [] { return Gradient(PixelFormat::Rgb24, 7, 5); }},
        {"Argb32", [] { return Gradient(PixelFormat::Argb32, 7, 5); }},
        {"Indexed1", [] {
             std::vector<unsigned> indices;
             // Since 13 leaves remainder 1 when divided by 3, the set pixels move one column per
             // row and form diagonals, which a flip or half turn visibly changes.
             for (int i = 0; i < 13 * 3; ++i)
                 indices.push_back(unsigned(i % 3 == 0));
             return MakeIndexed(PixelFormat::Indexed1, 13, 3, {Rgb(0, 0, 0), Rgb(255, 255, 255)}, indices);
         }},
        {"Indexed4", [] {
             return MakeIndexed(PixelFormat::Indexed4, 3, 2, {Rgb(0, 0, 0), Rgb(1, 1, 1), Rgb(2, 2, 2)}, {0, 1, 2, 2, 1, 0});
         }},
    };
    for (const auto& [name, make] : images) {
        SCOPED_TRACE(name);
        SetImage(make());
        const std::vector<Argb> before = PixelsOf(Image());
        const PixelFormat format = Image().Format();
        const int width = EditingAccess::DisplayWidth(*control);
        control->Rotate90();
        EXPECT_EQ(Image().Format(), format);
        control->Rotate270();
        EXPECT_EQ(PixelsOf(Image()), before);
        EXPECT_EQ(EditingAccess::DisplayWidth(*control), width);
        control->Rotate180();
        control->Rotate180();
        EXPECT_EQ(PixelsOf(Image()), before);
        control->Flip(true);
        control->Flip(true);
        control->Flip(false);
        control->Flip(false);
        EXPECT_EQ(PixelsOf(Image()), before);
        // Two quarter turns, two half turns and four flips make eight steps, recorded although
        // pairs of them cancel out.
        EXPECT_EQ(control->GetUndo(), 8);
    }
}

TEST_F(EditingTest, FlipMirrorsRowsOrColumns)
{
    const Argb red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), green = Rgb(0, 255, 0);
    // Both pixels of a row are equal, so this image can reveal a reversal of rows but not of
    // columns. The second image below is built the other way round.
    SetImage(MakeBitmap(PixelFormat::Rgb24, 2, 3, {red, red, green, green, blue, blue}));
    EditingAccess::DisplayWidth(*control) = 20;
    control->Flip(true);
    EXPECT_EQ(PixelsOf(Image()), (std::vector<Argb> {blue, blue, green, green, red, red}));
    EXPECT_EQ(EditingAccess::DisplayWidth(*control), 20) << "the displayed size stays";
    SetImage(MakeBitmap(PixelFormat::Rgb24, 2, 2, {red, blue, red, blue}));
    control->Flip(false);
    EXPECT_EQ(PixelsOf(Image()), (std::vector<Argb> {blue, red, blue, red}));
}

TEST_F(EditingTest, EmptyImageEditsStillCount)
{
    // An image object with no pixels differs from having no image: turns, flips and a resize are
    // recorded as edits, while with no image at all the undo count stays at 0.
    SetImage(Bitmap());
    control->Rotate90();
    control->Rotate180();
    control->Rotate270();
    control->Flip(true);
    control->Resize(10, 10);
    EXPECT_EQ(control->GetWidth(), 0);
    EXPECT_EQ(control->GetUndo(), 5);
    control->Crop(0, 0, 1, 1);
    EXPECT_EQ(control->GetUndo(), 5) << "no rectangle lies inside an empty image";
}

TEST_F(EditingTest, GeometryWithoutAnImageDoesNothing)
{
    control->Crop(0, 0, 1, 1);
    control->Resize(5, 5);
    control->Rotate90();
    control->Flip(false);
    EXPECT_FALSE(HasImage());
    EXPECT_EQ(control->GetUndo(), 0);
}

}  // namespace
}  // namespace kestrin
