// Image overlays through the control, with real PNG files written by the
// library's own encoder and decoded again.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "platform/files/temp_directory.h"
#include "platform/imaging/encoders.h"
#include "tests/editing/editing_fixture.h"

namespace kestrin {
namespace {

using namespace editing_test;

const Argb kBlack = Rgb(0, 0, 0);
const Argb kWhite = Rgb(255, 255, 255);

// The overlay calls take a file path, so an overlay has to be on disk before it can be drawn.
// Tests write it with Write, set the target with Black or SetImage, then draw and inspect the
// working image.
class OverlayTest : public EditingTest {
protected:
    std::string Write(const std::string& name, const Bitmap& bitmap)
    {
        std::string path = directory.Path() + "/" + name;
        Guid png {};
        // The encoder is chosen by MIME type and not by the file name, so a file called
        // picture.ico still holds PNG data. The checks do not stop the test, and the path is
        // returned even if saving failed.
        EXPECT_GE(imaging::FindEncoder("image/png", &png), 0);
        EXPECT_EQ(imaging::SaveToFile(bitmap, path, png, {}), imaging::Status::Ok);
        return path;
    }
    void Black(int width = 40, int height = 40) { SetImage(Filled(PixelFormat::Rgb24, width, height, kBlack)); }

    PrivateTempDirectory directory;
};

// 0.3 x 255 is 76.5, which rounds up to 77. The 10 x 10 file is stretched over columns and rows 10
// to 29, so (29, 29) is the last pixel covered and (30, 30) the first one beyond the corner.
TEST_F(OverlayTest, WatermarkOfWhiteOnBlackIsGrey77)
{
    const std::string white = Write("white.png", Filled(PixelFormat::Rgb24, 10, 10, kWhite));
    Black();
    control->DrawWaterMarkImage(white, 10, 10, 20, 20);
    EXPECT_EQ(Image().PixelAt(15, 15), Rgb(77, 77, 77)) << "0.3 x 255";
    EXPECT_EQ(Image().PixelAt(29, 29), Rgb(77, 77, 77));
    EXPECT_EQ(Image().PixelAt(9, 15), kBlack);
    EXPECT_EQ(Image().PixelAt(30, 30), kBlack);
    EXPECT_EQ(control->GetUndo(), 1);
}

TEST_F(OverlayTest, UnscaledDrawCopiesThePixels)
{
    // Red climbs from 0 to 220 while green falls from 255 to 35, so the twelve pixels all differ
    // and a shifted or blended one cannot pass.
    std::vector<Argb> pixels;
    for (int i = 0; i < 12; ++i)
        pixels.push_back(Rgb(std::uint8_t(20 * i), std::uint8_t(255 - 20 * i), 9));
    const std::string path = Write("grid.png", MakeBitmap(PixelFormat::Rgb24, 4, 3, pixels));
    Black(10, 10);
    control->DrawImage(path, 5, 6, 4, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Image().PixelAt(5 + x, 6 + y), pixels[static_cast<std::size_t>(y * 4 + x)]) << x << "," << y;
    EXPECT_EQ(Image().PixelAt(4, 6), kBlack);
}

TEST_F(OverlayTest, ScaledExactlyIntoTheRectangle)
{
    // A 7 x 3 file fills 50 x 20 without keeping its proportions. The last covered column is 5 +
    // 50 - 1 = 54 and the last row 10 + 20 - 1 = 29, so the checks sit on both sides of the
    // border.
    const std::string path = Write("flat.png", Filled(PixelFormat::Rgb24, 7, 3, Rgb(10, 100, 200)));
    Black(60, 60);
    control->DrawImage(path, 5, 10, 50, 20, 0);
    EXPECT_EQ(Image().PixelAt(5, 10), Rgb(10, 100, 200));
    EXPECT_EQ(Image().PixelAt(54, 29), Rgb(10, 100, 200));
    EXPECT_EQ(Image().PixelAt(55, 29), kBlack);
    EXPECT_EQ(Image().PixelAt(54, 30), kBlack);
    EXPECT_EQ(Image().PixelAt(4, 10), kBlack);
}

TEST_F(OverlayTest, TransparencyArgumentOfDrawImageHasNoEffect)
{
    const std::string path = Write("half.png", Filled(PixelFormat::Argb32, 8, 8, MakeArgb(128, 255, 255, 255)));
    Black(20, 20);
    control->DrawImage(path, 0, 0, 8, 8, 0);
    const std::vector<Argb> none = PixelsOf(Image());
    // The target is rebuilt because a second half-transparent draw over the first would come out
    // brighter, whatever the argument does.
    Black(20, 20);
    control->DrawImage(path, 0, 0, 8, 8, 100);
    EXPECT_EQ(PixelsOf(Image()), none);
    EXPECT_EQ(Image().PixelAt(3, 3), Rgb(128, 128, 128)) << "the overlay's own alpha composites";
}

TEST_F(OverlayTest, ColourKeyRemovesOnlyOpaqueMatches)
{
    // Red opaque, red at alpha 200, green opaque.
    const Argb red = Rgb(255, 0, 0);
    const std::string path =
        Write("keyed.png", MakeBitmap(PixelFormat::Argb32, 3, 1, {red, MakeArgb(200, 255, 0, 0), Rgb(0, 255, 0)}));
    SetImage(Filled(PixelFormat::Rgb24, 3, 1, Rgb(0, 0, 100)));
    // The key holds red in its lowest byte, so 0x0000FF means pure red, the reverse of the Argb
    // order.
    control->DrawTransparencyImage(path, 0, 0, 3, 1, 0x0000FF, 0);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(0, 0, 100)) << "the key colour leaves the target as it was";
    // Alpha 200 leaves 55 / 255 of the target: red is 200, and blue is 100 x 55 / 255 = 21.6,
    // rounded to 22.
    EXPECT_EQ(Describe(Image().PixelAt(1, 0)), Describe(Rgb(200, 0, 22))) << "red at alpha 200 is drawn";
    EXPECT_EQ(Image().PixelAt(2, 0), Rgb(0, 255, 0));
}

TEST_F(OverlayTest, TransparencyLevels)
{
    const std::string white = Write("white.png", Filled(PixelFormat::Rgb24, 4, 4, kWhite));
    struct Row {
        const char* name;
        std::int32_t level;
        Argb result;
    };
    // The level is the percentage taken away, so 70 leaves 30 percent of 255, or 76.5, rounded to
    // 77, and 50 leaves 127.5, rounded to 128. Levels outside 0 to 100 behave like the nearer end.
    const Row rows[] = {
        {"0: own opacity", 0, kWhite},
        {"50: half", 50, Rgb(128, 128, 128)},
        {"70", 70, Rgb(77, 77, 77)},
        {"100: not at all", 100, kBlack},
        {"above 100 clamps to nothing", 250, kBlack},
        {"below 0 clamps to opaque", -80, kWhite},
        {"extreme values do not overflow", -2147483647 - 1, kWhite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Black(8, 8);
        // The key 0x123456 does not occur in the white overlay, so the level alone decides the
        // result.
        control->DrawTransparencyImage(white, 2, 2, 4, 4, 0x123456, row.level);
        EXPECT_EQ(Describe(Image().PixelAt(3, 3)), Describe(row.result));
        EXPECT_EQ(Image().PixelAt(0, 0), kBlack);
        EXPECT_EQ(control->GetUndo(), 1) << "every level counts as an edit";
    }
}

TEST_F(OverlayTest, TransparencyWithAnAbsentKeyEqualsDrawImage)
{
    std::vector<Argb> pixels;
    // Green is 80 throughout, while the key 0x010203 used below has 2 as its middle byte, so no
    // pixel can match it. The varying alpha and the scaling from 6 x 6 to 17 x 11 make the two
    // calls agree on blending and filtering too.
    for (int i = 0; i < 36; ++i)
        pixels.push_back(MakeArgb(std::uint8_t(7 * i), std::uint8_t(i * 5), 80, std::uint8_t(255 - i)));
    const std::string path = Write("varied.png", MakeBitmap(PixelFormat::Argb32, 6, 6, pixels));
    SetImage(Filled(PixelFormat::Rgb24, 30, 30, Rgb(40, 50, 60)));
    control->DrawImage(path, 3, 4, 17, 11, 0);
    const std::vector<Argb> plain = PixelsOf(Image());
    SetImage(Filled(PixelFormat::Rgb24, 30, 30, Rgb(40, 50, 60)));
    control->DrawTransparencyImage(path, 3, 4, 17, 11, 0x010203, 0);
    EXPECT_EQ(PixelsOf(Image()), plain);
}

TEST_F(OverlayTest, FilesThatAreNotDrawnChangeNothing)
{
    const Bitmap white = Filled(PixelFormat::Rgb24, 4, 4, kWhite);
    const std::string ico = Write("picture.ico", white);
    const std::string garbage = directory.Path() + "/garbage.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // draw opens the file.
    std::ofstream(garbage) << "this is not an image";
    // Gives the pattern row a file that *.png would match, and the row without an extension a
    // neighbour that differs from it only by .png. Neither may be drawn in its place.
    Write("match.png", white);
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"empty path", ""},
        {"extension .ico, decodable", ico},
        {"missing file", directory.Path() + "/missing.png"},
        {"undecodable", garbage},
        {"a pattern matches but is no file", directory.Path() + "/*.png"},
        {"no extension", directory.Path() + "/match"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Black(8, 8);
        control->DrawImage(row.path, 0, 0, 4, 4, 0);
        control->DrawTransparencyImage(row.path, 0, 0, 4, 4, 0, 0);
        control->DrawWaterMarkImage(row.path, 0, 0, 4, 4);
        EXPECT_EQ(PixelsOf(Image()), std::vector<Argb>(64, kBlack));
        EXPECT_EQ(control->GetUndo(), 0);
        EXPECT_FALSE(window.PaintPending());
    }
}

// The process's address space is held to a little more than it uses, so the
// 24-bit copy an indexed image needs as its drawing target cannot be made.
TEST_F(OverlayTest, ADrawingWithoutMemoryChangesNothingAndRecordsNoEdit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than any limit leaves";
#else
    // Written before the limit is lowered, so that encoding the file cannot be what runs out of
    // memory.
    const std::string path = Write("white.png", Filled(PixelFormat::Rgb24, 4, 4, kWhite));
    constexpr int kSide = 6000;  // 36 MB indexed, 108 MB as the 24-bit copy
    SetImage(MakeIndexed(PixelFormat::Indexed8, kSide, kSide, {kBlack, kWhite}, std::vector<unsigned>(kSide * kSide, 0)));
    const std::size_t colours = Image().Palette().size();

    long pages = 0;
    // The first number in statm is the total size of the address space in pages, the same quantity
    // RLIMIT_AS restricts.
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit tight = before;
    // The extra 48 MiB leaves room to decode a 4 x 4 file but not for the 108 MB copy. Lowering
    // just the soft limit allows it to be raised again afterwards.
    tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (48u << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    control->DrawImage(path, 0, 0, 4, 4, 0);
    control->DrawWaterMarkImage(path, 0, 0, 4, 4);
    // Restored before the results are checked, since failure messages and later tests in this
    // process need memory too. Nothing between the two setrlimit calls may leave the test early,
    // or the tight limit would stay.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);

    // Format and palette size would give away a conversion that was begun and then abandoned.
    EXPECT_EQ(Image().Format(), PixelFormat::Indexed8);
    EXPECT_EQ(Image().Width(), kSide);
    EXPECT_EQ(Image().Palette().size(), colours);
    EXPECT_EQ(control->GetUndo(), 0);
#endif
}

TEST_F(OverlayTest, ExtensionTestIgnoresCase)
{
    const std::string path = Write("UPPER.PNG", Filled(PixelFormat::Rgb24, 4, 4, kWhite));
    Black(8, 8);
    control->DrawImage(path, 0, 0, 4, 4, 0);
    EXPECT_EQ(Image().PixelAt(1, 1), kWhite);
}

TEST_F(OverlayTest, RectanglesThatShowNothingStillCount)
{
    const std::string white = Write("white.png", Filled(PixelFormat::Rgb24, 4, 4, kWhite));
    struct Row {
        const char* name;
        int left, top, width, height;
    };
    // The first row starts at column 8 of an 8-pixel image, and the second covers rows -4 to -1.
    // In the last, 2147483000 + 2000 exceeds the largest int, so the far edge cannot be computed
    // in 32 bits.
    const Row rows[] = {
        {"right of the image", 8, 0, 4, 4},   {"above the image", 0, -4, 4, 4},     {"zero width", 0, 0, 0, 4},
        {"negative height", 0, 0, 4, -4},     {"far away", 2147483000, 2147483000, 2000, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Black(8, 8);
        control->DrawImage(white, row.left, row.top, row.width, row.height, 0);
        EXPECT_EQ(PixelsOf(Image()), std::vector<Argb>(64, kBlack));
        // The file was readable, so the draw counts although no pixel changed; a file that cannot
        // be drawn records nothing.
        EXPECT_EQ(control->GetUndo(), 1);
    }
}

TEST_F(OverlayTest, IndexedTargetBecomesRgb24)
{
    const std::string white = Write("white.png", Filled(PixelFormat::Rgb24, 2, 2, kWhite));
    // A palette of black and white has no entry for the grey 77 the watermark produces, so the
    // target has to change format to hold it.
    SetImage(MakeIndexed(PixelFormat::Indexed1, 8, 1, {kBlack, kWhite}, std::vector<unsigned>(8, 0)));
    control->DrawWaterMarkImage(white, 0, 0, 4, 1);
    EXPECT_EQ(Image().Format(), PixelFormat::Rgb24);
    EXPECT_EQ(Image().PixelAt(0, 0), Rgb(77, 77, 77));
    EXPECT_EQ(Image().PixelAt(7, 0), kBlack);
}

// A readable overlay does not become the working image when there is none to draw on.
TEST_F(OverlayTest, WithoutAnImageNothingHappens)
{
    const std::string white = Write("white.png", Filled(PixelFormat::Rgb24, 2, 2, kWhite));
    control->DrawImage(white, 0, 0, 2, 2, 0);
    control->DrawWaterMarkImage(white, 0, 0, 2, 2);
    EXPECT_FALSE(HasImage());
}

}  // namespace
}  // namespace kestrin
