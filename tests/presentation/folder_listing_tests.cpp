#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "control/control_parts.h"
#include "platform/files/stop_request.h"
#include "tests/control/control_fixture.h"

namespace kestrin {
namespace {

class FolderListing : public ControlTest {
protected:
    FolderListing() : root(control->HostFolder() + "/listing") { std::filesystem::create_directories(root); }

    void Touch(const std::string& relative)
    {
        const std::filesystem::path path = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    std::int32_t Count(const std::string& folder, const std::string& type)
    {
        return control->GetImgCountFromFolder(folder, type);
    }

    std::string root;
};

TEST_F(FolderListing, TypesAreExactUpperCaseNamesAndBothEndingsMatch)
{
    for (const char* name : {"a.JPG", "b.jpg", "c.Jpg", "d.jpeg", "xjpg", "e.png", "f.JPG.txt"})
        Touch(name);
    struct Row {
        const char* type;
        std::int32_t count;
    };
    const Row rows[] = {
        {"JPG", 3},  // a.JPG, b.jpg and xjpg: the last three letters decide
        {"jpg", 0},  // only the upper-case names select a row
        {"Jpg", 0},
        {"JPEG", 0},
        {"PNG", 1},
        {"BMP", 0},
        {"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(Count(root, row.type), row.count);
    }
}

TEST_F(FolderListing, EveryTypeOfTheTable)
{
    for (const char* type : {"BMP", "EMF", "GIF", "JPG", "PNG", "TIF", "WMF"}) {
        std::string lower = type;
        for (char& c : lower)
            c = char(c - 'A' + 'a');
        Touch(std::string("Slide1.") + type);
        Touch("Slide2." + lower);
    }
    for (const char* type : {"BMP", "EMF", "GIF", "JPG", "PNG", "TIF", "WMF"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Count(root, type), 2);
    }
}

TEST_F(FolderListing, TrailingSlashGivesTheSameCountAndPaths)
{
    Touch("Slide1.png");
    Touch("Slide2.png");
    EXPECT_EQ(Count(root, "PNG"), 2);
    EXPECT_EQ(Count(root + "/", "PNG"), 2);
    for (const std::string& folder : {root, root + "/"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(control->GetImgNameFromFolder(folder, "PNG", 1), root + "/Slide1.png");
        EXPECT_EQ(control->GetImgNameFromFolder(folder, "PNG", 2), root + "/Slide2.png");
    }
}

TEST_F(FolderListing, SubfoldersCountDepthFirstAtTheirPlace)
{
    // Sorted in natural order: "a" (a folder) comes before "b.png" and
    // "Slide1.png" before "sub"; a folder's files take its place in the
    // sequence.
    Touch("a/Slide1.png");
    Touch("a/sub/Slide1.png");
    Touch("b.png");
    Touch("c/Slide1.png");
    EXPECT_EQ(Count(root, "PNG"), 4);
    EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", 1), root + "/a/Slide1.png");
    EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", 2), root + "/a/sub/Slide1.png");
    EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", 3), root + "/b.png");
    EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", 4), root + "/c/Slide1.png");
}

TEST_F(FolderListing, PositionsFollowSlideOrder)
{
    for (int slide = 1; slide <= 12; ++slide)
        Touch("Slide" + std::to_string(slide) + ".emf");
    ASSERT_EQ(Count(root, "EMF"), 12);
    for (int slide = 1; slide <= 12; ++slide)
        EXPECT_EQ(control->GetImgNameFromFolder(root, "EMF", slide), root + "/Slide" + std::to_string(slide) + ".emf");
}

// The one scan of a conversion gives what the lookups of every position
// give, in the same order, on a tree with subfolders and odd names.
TEST_F(FolderListing, OneScanListsWhatTheLookupsOfEveryPositionFind)
{
    for (const char* name : {"Slide10.emf", "Slide2.EMF", "Slide1.emf", "slide3.Emf", "xemf", ".emf", "emf",
                             "a b.emf", "\xc3\xa9t\xc3\xa9.emf", "#1 [x] *?.emf", "Slide1.emf.bak", "sub/Slide1.emf",
                             "sub/deeper/Slide01.EMF", "sub/deeper/Slide1.png", "empty.emf/Slide5.emf", "z/Slide1.emf"})
        Touch(name);
    std::filesystem::create_directories(std::filesystem::path(root) / "nothing" / "here");
    std::filesystem::create_symlink(root + "/z", root + "/linked.emf");
    presentation::PresentationDriver& driver = control->Internals().presentation;
    for (const std::string& folder : {root, root + "/", root + "/sub", root + "/missing"}) {
        for (const char* type : {"EMF", "PNG", "emf", ""}) {
            SCOPED_TRACE(folder + " " + type);
            const std::int32_t count = Count(folder, type);
            std::vector<std::string> lookups;
            for (std::int32_t position = 1; position <= count; ++position)
                lookups.push_back(control->GetImgNameFromFolder(folder, type, position));
            EXPECT_EQ(driver.ListImagesInFolder(folder, type), lookups);
            // The lookups still answer as before once the one scan ran.
            EXPECT_EQ(Count(folder, type), count);
            if (count > 0) {
                EXPECT_EQ(control->GetImgNameFromFolder(folder, type, count), lookups.back());
            }
        }
    }
    // 14 names end in EMF or emf: the link to a folder counts as a file (it
    // is not followed), the folder empty.emf is walked and does not count.
    EXPECT_EQ(Count(root, "EMF"), 14);
}

// A listing asked to stop ends at once; GetImgCountFromFolder then counts
// what it met, here nothing.
TEST_F(FolderListing, AStoppedListingEndsAtOnce)
{
    Touch("Slide1.emf");
    Touch("sub/Slide2.emf");
    RequestStop();
    const std::int32_t stopped = Count(root, "EMF");
    const std::vector<std::string> listed = control->Internals().presentation.ListImagesInFolder(root, "EMF");
    ClearStopRequest();
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(Count(root, "EMF"), 2);
}

TEST_F(FolderListing, MissingFolderAndPositionsWithoutAFile)
{
    Touch("Slide1.png");
    EXPECT_EQ(Count(root + "/missing", "PNG"), 0);
    EXPECT_EQ(Count("", "PNG"), 0);
    EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", 1), root + "/Slide1.png");
    // No file at the position: empty, not the name an earlier lookup found.
    for (const std::int32_t position : {0, -1, 2}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(control->GetImgNameFromFolder(root, "PNG", position), "");
    }
}

TEST_F(FolderListing, ShowsTheWaitCursorOnlyWhileScanning)
{
    Touch("a/b/Slide1.png");
    EXPECT_EQ(Count(root, "PNG"), 1);
    EXPECT_EQ(services.WaitDepth(), 0);
}

TEST_F(FolderListing, ThroughTheDispatcher)
{
    Touch("Slide1.gif");
    Variant count;
    ASSERT_EQ(Call("GetImgCountFromFolder", InvokeKind::Method,
                   {Variant::FromString(root), Variant::FromString("GIF")}, &count), S_OK);
    EXPECT_EQ(count, Variant::FromLong(1));
    Variant name;
    ASSERT_EQ(Call("GetImgNameFromFolder", InvokeKind::Method,
                   {Variant::FromString(root), Variant::FromString("GIF"), Variant::FromLong(1)}, &name), S_OK);
    EXPECT_EQ(name, Variant::FromString(root + "/Slide1.gif"));
}

}  // namespace
}  // namespace kestrin
