// Platform services: colours, scroll-bar clamping, the headless window and
// the file-system helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/control/colors.h"
#include "platform/files/file_system.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_window.h"

namespace kestrin {
namespace {

// Tests the platform layer without a control: colour conversion, the limits on scroll positions,
// the headless window and the file helpers. For the window tests SizeRecorder takes the control's
// place as client and notes each size and each painted area it is told of, so a test can compare
// the whole history afterwards. The file tests create what they need in a temporary folder of
// their own.
TEST(Colors, TranslationResolvesSystemAndPaletteColours)
{
    EXPECT_EQ(TranslateColor(0x000000FF), 0x000000FFu);
    EXPECT_EQ(TranslateColor(kSystemWindow), 0x00FFFFFFu);
    EXPECT_EQ(TranslateColor(kSystemWindowText), 0x00000000u);
    EXPECT_EQ(TranslateColor(0x8000000F), 0x00F0F0F0u);  // button face
    // The high bit marks a system colour index; one outside the table gives black instead of an
    // error.
    EXPECT_EQ(TranslateColor(0x800000FF), 0u);           // no such system colour
    EXPECT_EQ(TranslateColor(0x02123456), 0x00123456u);
    // The top byte is ignored here, not read as a system colour mark. The rest is blue FF, green
    // 80, red 40, which becomes red first behind a full alpha: FF 40 80 FF.
    EXPECT_EQ(OleColorToOpaqueArgb(0x80FF8040), 0xFF4080FFu);
}

// The first three numbers of info are the minimum, the maximum and the page size.
struct ClampCase {
    const char* name;
    ScrollInfo info;
    int requested;
    int expected;
};

TEST(ScrollBars, PositionStaysWithinRangeLessPage)
{
    // The highest position is max - page + 1: 100 - 50 + 1 = 51. A page of 1 gives 100, and a page
    // of 0 is also held to 100, not 101. A page of 101 leaves only position 0.
    const ClampCase cases[] = {
        {"inside", {0, 100, 50, 0}, 20, 20},
        {"below the minimum", {0, 100, 50, 0}, -5, 0},
        {"beyond max - page + 1", {0, 100, 50, 0}, 80, 51},
        {"no page", {0, 100, 0, 0}, 150, 100},
        {"page of one", {0, 100, 1, 0}, 150, 100},
        {"page covers all", {0, 100, 101, 0}, 10, 0},
    };
    for (const ClampCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClampScrollPos(row.info, row.requested), row.expected);
    }
}

// Overrides the whole client interface, mostly with empty bodies, and keeps only sizes and invalid
// areas.
class SizeRecorder final : public WindowClient {
public:
    int OnCreate(WindowHost&, const CreateParams& params) override
    {
        // The size at creation becomes the first entry, so expected lists begin with it.
        sizes.push_back({params.width, params.height});
        return 0;
    }
    void OnDestroy() override {}
    void OnSize(int width, int height) override { sizes.push_back({width, height}); }
    void OnPaint(Surface&, const RectI&, const RectI& invalid) override { painted.push_back(invalid); }
    void OnHScroll(ScrollRequest, int) override {}
    void OnVScroll(ScrollRequest, int) override {}
    void OnMouseWheel(unsigned, int, Point) override {}
    void OnLButtonDown(unsigned, Point) override {}
    void OnLButtonUp(unsigned, Point) override {}
    void OnLButtonDblClk(unsigned, Point) override {}
    void OnRButtonDown(unsigned, Point) override {}
    void OnRButtonUp(unsigned, Point) override {}
    void OnMouseMove(unsigned, Point) override {}
    std::vector<Size> sizes;
    std::vector<RectI> painted;
};

TEST(HeadlessWindow, ScrollBarsTakeClientSpaceAndClamp)
{
    SizeRecorder client;  // outlives the window, which tells it of its destruction
    HeadlessWindow window({200, 100});
    ASSERT_TRUE(window.Create(client));
    window.ShowScrollBar(ScrollBar::Horizontal, true);
    window.ShowScrollBar(ScrollBar::Horizontal, true);  // no change, no message
    window.ShowScrollBar(ScrollBar::Vertical, true);
    window.ShowScrollBar(ScrollBar::Horizontal, false);
    // The bar takes 17 pixels: 100 - 17 = 83 in height, then 200 - 17 = 183 in width, and the
    // height returns to 100 once the horizontal bar goes. The repeated call adds no entry.
    EXPECT_EQ(client.sizes, (std::vector<Size> {{200, 100}, {200, 83}, {183, 83}, {183, 100}}));
    EXPECT_EQ(window.ClientSurface().Width(), 183);

    // The requested position 500 is cut to 300 - 100 + 1 = 201, and that is returned.
    EXPECT_EQ(window.SetScrollInfo(ScrollBar::Vertical, {0, 300, 100, 500}, kScrollAll, true), 201);
    // SetScrollPos returns the position before the call, still 201; the new one, -3 raised to 0,
    // is read back below.
    EXPECT_EQ(window.SetScrollPos(ScrollBar::Vertical, -3, true), 201);
    EXPECT_EQ(window.GetScrollPos(ScrollBar::Vertical), 0);
}

TEST(HeadlessWindow, InvalidationsMergeIntoOnePaint)
{
    SizeRecorder client;
    HeadlessWindow window({100, 100});
    ASSERT_TRUE(window.Create(client));
    // A new window already has a paint pending, which would swallow the small areas that follow.
    window.Paint();
    window.Invalidate({10, 10, 20, 20}, false);
    window.Invalidate({50, 5, 200, 30}, false);
    EXPECT_FALSE(window.PendingErase());
    EXPECT_TRUE(window.Paint());
    EXPECT_FALSE(window.Paint());
    // The smallest rectangle around both areas is (10, 5) to (200, 30), and its right edge is then
    // cut to the client width, 100.
    EXPECT_EQ(client.painted.back(), (RectI {10, 5, 100, 30}));
}

class FileSystemTest : public ::testing::Test {
protected:
    void Touch(const std::string& name) { std::ofstream(folder.Path() + "/" + name) << "x"; }
    PrivateTempDirectory folder;
};

TEST_F(FileSystemTest, FileExistsMatchesPathsFoldersAndWildcards)
{
    // The brackets must count as plain characters: read as a pattern, "scan[1].tif" would match
    // scan1.tif and miss this file. Only * and ? act as wildcards.
    Touch("scan[1].tif");
    Touch("Slide1.png");
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(FileExists(folder.Path()));
    EXPECT_TRUE(FileExists(folder.Path() + "/scan[1].tif"));
    EXPECT_TRUE(FileExists(folder.Path() + "/*.png"));
    EXPECT_TRUE(FileExists(folder.Path() + "/Slide?.png"));
    EXPECT_FALSE(FileExists(folder.Path() + "/*.jpg"));
    EXPECT_FALSE(FileExists(folder.Path() + "/scan1.tif"));
}

TEST_F(FileSystemTest, DeleteFolderRemovesFilesButNotSubfolders)
{
    const std::string inner = folder.Path() + "/work";
    ::mkdir(inner.c_str(), 0700);
    ::mkdir((inner + "/keep").c_str(), 0700);
    std::ofstream(inner + "/a.bmp") << "x";
    std::ofstream(inner + "/b.bmp") << "x";
    // Returns true although the folder itself remains, so the result does not tell whether it is
    // gone. A folder that never existed also gives true.
    EXPECT_TRUE(DeleteFolder(inner));
    EXPECT_FALSE(FileExists(inner + "/a.bmp"));
    EXPECT_TRUE(FileExists(inner + "/keep"));  // a folder with a sub-folder stays
    EXPECT_TRUE(DeleteFolder(folder.Path() + "/missing"));
}

TEST_F(FileSystemTest, ListingIsInNaturalOrder)
{
    for (const char* name : {"Slide10.png", "Slide2.png", "slide1.png", "Slide02.png", "a"})
        Touch(name);
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(folder.Path()))
        names.push_back(entry.name);
    // Digits compare as numbers, so 2 comes before 10, and case is ignored, or the capital S names
    // would come first. Where the numbers are equal, the one with the leading zero goes first.
    EXPECT_EQ(names, (std::vector<std::string> {"a", "slide1.png", "Slide02.png", "Slide2.png", "Slide10.png"}));
}

}  // namespace
}  // namespace kestrin
