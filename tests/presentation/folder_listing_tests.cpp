#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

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
