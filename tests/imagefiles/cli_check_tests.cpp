// The image-file members through `kestrin call`, as a host script runs them.
#include <gtest/gtest.h>

#include <cstdio>

#include "hosts/cli/call_script.h"
#include "tests/support/call_runner.h"
#include "platform/files/temp_directory.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

using CallOutput = testing::CallOutput;

// A separate run starts with each call, so a test puts every step that depends on earlier state
// into one argument list.
CallOutput RunCall(const std::vector<std::string>& arguments)
{
    return testing::RunKestrinCall(arguments);
}

class CallCheckTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }
    const std::string kSource = std::string(KESTRIN_CORPUS_DIR) + "/misc/hopper.png";

private:
    PrivateTempDirectory m_folder;
};

TEST_F(CallCheckTest, CcittFourGivesAOneBitFileAndAOneBitImage)
{
    // A lone "--" ends one member call and starts the next. The load and the property assignment
    // print nothing, so the output is the -1 (true) of the save followed by the image line.
    const CallOutput run = RunCall({"LoadImage", kSource, "--", "XTiffCompression=2", "--", "SaveAsTiff",
                                    Path("OUT"), "--", "--image-info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-1\n128x128 Indexed1\n");
    const std::vector<TiffPage> pages = ReadTiffPages(Path("OUT.tif"));
    ASSERT_FALSE(pages.empty());
    // Setting 2 of the control is stored in the file as Compression value 4, the TIFF code for
    // CCITT group 4.
    EXPECT_EQ(pages[0].compression, 4);
    EXPECT_EQ(pages[0].bitsPerSample, 1);
}

TEST_F(CallCheckTest, AnArtistTagGoesIntoTheNextTiffOnly)
{
    const CallOutput run = RunCall({"LoadImage", kSource, "--", "SetTiffArtist", "Jane", "--", "SaveAsTiff",
                                    Path("first"), "--", "SaveAsTiff", Path("second")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto first = ReadTiffTextTags(Path("first.tif"));
    ASSERT_EQ(first.count(315), 1u);
    // The count of an ASCII entry takes in the closing NUL: four letters of "Jane" plus one gives
    // 5.
    EXPECT_EQ(first.at(315).count, 5u);
    EXPECT_EQ(first.at(315).text, "Jane");
    // The first save used up the pending artist, so the second file has no such entry.
    EXPECT_EQ(ReadTiffTextTags(Path("second.tif")).count(315), 0u);
}

TEST_F(CallCheckTest, SaveAsPngAndSaveAsEmfAppendTheirExtensions)
{
    const CallOutput run = RunCall({"LoadImage", kSource, "--", "SaveAsPng", Path("P"), "--", "SaveAsEmf", Path("E")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-1\n-1\n");
    EXPECT_EQ(ReadPngWithLibpng(Path("P.png")), (Dimensions {128, 128}));
    EXPECT_TRUE(IsRegularFile(Path("E.emf")));
}

TEST_F(CallCheckTest, ThreePageThumbnailsOfOneHundredByEighty)
{
    const std::string tiff = std::string(KESTRIN_CORPUS_DIR) + "/tiff/multipage.tiff";
    // "$3" stands for the result of the third call, the name of thumbnail 3, so the load opens the
    // very path that the control reported.
    const CallOutput run = RunCall({"CreateTiffThumbnail", tiff, "100", "80", "--", "GetTiffThumbnailCount", "--",
                                    "GetTiffThumbnailName", "3", "--", "GetTiffThumbnailName", "4", "--",
                                    "LoadImage", "$3", "--image-info"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The test knows just the tail of the path. The text searched for is 34 characters long with
    // its line end, so third + 34 is where the line of the fourth name begins.
    const std::string::size_type third = run.out.find("/TempTiffThumbnailFolder/0003.bmp\n");
    ASSERT_NE(third, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, 5), "-1\n3\n");
    // The fourth name is empty; the third thumbnail loads at 100 x 80.
    EXPECT_EQ(run.out.substr(third + 34), "\n100x80 Rgb24\n");
}

}  // namespace
}  // namespace kestrin
