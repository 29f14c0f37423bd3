// The view through `kestrin call`: window messages, painted colours and
// snapshots of the client surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "hosts/cli/call_script.h"
#include "tests/support/call_runner.h"
#include "tests/view/view_fixture.h"

namespace kestrin::cli {
namespace {

using viewtest::Ole;

using Output = testing::CallOutput;

Output RunCall(const std::vector<std::string>& arguments)
{
    return testing::RunKestrinCall(arguments);
}

// A file that cannot be opened gives an empty string, so callers must check the size themselves.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh fixture, and with it a directory of its own for images and snapshots.
class CallViewTest : public ::testing::Test {
protected:
    // The file name comes from the size alone, as in i100x50.bmp, so a second image of the same
    // size in one test overwrites the first.
    std::string Image(int width, int height, const viewtest::PixelRule& rule)
    {
        std::string path = directory.Path() + "/i" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
        viewtest::WriteBmp(path, width, height, rule);
        return path;
    }
    PrivateTempDirectory directory;
};

// Centred in 400x300, the 100x50 image covers x 150 to 249 and y 125 to 174. So (200, 150) hits
// the image, while (149, 130) lies one pixel to its left and is expected to be white, not the back
// colour. (10, 10) shows the back colour, and x 400 is one past the last column, which gives -1.
TEST_F(CallViewTest, PixelColoursWhereTheAlignmentPutsThem)
{
    const std::string file = Image(100, 50, viewtest::Solid(Ole(200, 30, 40)));
    const Output result = RunCall({"--client", "400x300", "LoadImage", file, "--", "XAlign=4", "--",
                                   "BackColor=" + std::to_string(Ole(0, 160, 0)), "--", "!paint", "--",
                                   "GetPixelColor", "200", "150", "--", "GetPixelColor", "149", "130", "--",
                                   "GetPixelColor", "10", "10", "--", "GetPixelColor", "400", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::to_string(Ole(200, 30, 40)) + "\n" + std::to_string(0xFFFFFF) + "\n"
                              + std::to_string(Ole(0, 160, 0)) + "\n-1\n");
}

// Two zooms by 2 take the width from 100 to 400. Fitting 400x200 into a 200x200 client is limited
// by the width, so the scale is 0.5 and the height becomes 100.
TEST_F(CallViewTest, ZoomsThroughTheCommandLine)
{
    const std::string small = Image(100, 50, viewtest::Solid(Ole(1, 2, 3)));
    Output result = RunCall({"LoadImage", small, "--", "XZoomValue=2", "--", "Zoom", "--", "Zoom", "--",
                             "GetCurrentImageWidth"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "400\n");

    const std::string wide = Image(400, 200, viewtest::Solid(Ole(1, 2, 3)));
    result = RunCall({"--client", "200x200", "LoadImage", wide, "--", "ZoomToFit", "--", "GetCurrentImageWidth", "--",
                      "GetCurrentImageHeight"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "200\n100\n");
}

// The drag spans 100 by 50 client pixels, but the selection is reported in image pixels: at zoom 2
// that is 50 by 25, and the left edge at client x 20 becomes 10.
TEST_F(CallViewTest, ScriptedSelectionDrag)
{
    const std::string file = Image(100, 100, viewtest::Solid(Ole(1, 2, 3)));
    const Output result = RunCall({"--client", "400x300", "LoadImage", file, "--", "XZoomValue=2", "--",
                                   "ZoomByOriginal", "--", "XSelectionMode=1", "--", "!lbuttondown", "20", "20", "--",
                                   "!mousemove", "120", "70", "1", "--", "!lbuttonup", "120", "70", "--",
                                   "GetSelectionWidth", "--", "GetSelectionHeight", "--", "GetSelectionLeft"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "50\n25\n10\n");
}

TEST_F(CallViewTest, SnapshotsOfTheBackStylesAreDistinct)
{
    const std::string file = Image(100, 50, viewtest::Solid(Ole(200, 30, 40)));
    // Holds whole files as keys, so two styles that paint the same picture collapse into one entry
    // and the final count falls below 54, the number of styles from 0 to 53.
    std::set<std::string> snapshots;
    for (int style = 0; style <= 53; ++style) {
        SCOPED_TRACE(style);
        const std::string png = directory.Path() + "/style" + std::to_string(style) + ".png";
        const Output result = RunCall({"--client", "200x150", "--snapshot", png, "LoadImage", file, "--", "XAlign=4",
                                       "--", "BackColor=" + std::to_string(Ole(0, 0, 0)), "--",
                                       "ForeColor=" + std::to_string(Ole(255, 255, 255)), "--",
                                       "XBackStyle=" + std::to_string(style)});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = ReadAll(png);
        // A PNG signature is 8 bytes long with the letters at offsets 1 to 3. Stopping here on a
        // short file also keeps substr from throwing on an empty one.
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        snapshots.insert(bytes);
    }
    EXPECT_EQ(snapshots.size(), 54u);
}

}  // namespace
}  // namespace kestrin::cli
