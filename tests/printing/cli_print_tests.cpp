// Printing and the clipboard through kestrin call, as a shell uses them.
#include <gtest/gtest.h>

#include <cstdio>

#include "hosts/cli/call_script.h"
#include "tests/support/call_runner.h"
#include "platform/imaging/decoders.h"
#include "tests/printing/printing_fixture.h"

namespace kestrin {
namespace {

using testing::CupsTestServer;
using testing::SolidBitmap;

using Output = testing::CallOutput;

Output KestrinCall(const std::vector<std::string>& arguments)
{
    return testing::RunKestrinCall(arguments);
}

// Each test gets an idle server, an empty output slot for the default queue and a fresh PNG in its
// own scratch folder, although the server itself is shared by the whole test process.
class CallPrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue must be idle before its output is removed; a job left over from an earlier
        // test could otherwise write the file again after the removal.
        std::string error;
        server = CupsTestServer::Shared(error);
        ASSERT_NE(server, nullptr) << error;
        ASSERT_TRUE(server->WaitUntilIdle());
        server->ClearOutput(CupsTestServer::kDefaultQueue);
        // All three colour channels of 0x2040C0 lie below the 250 that RenderInk takes as white,
        // so the whole picture counts as ink.
        image = testing::WritePng(SolidBitmap(200, 150, 0xFF2040C0), scratch.Path() + "/image.png");
    }
    // Borrowed from CupsTestServer::Shared, which keeps ownership, so the fixture never deletes
    // it.
    CupsTestServer* server = nullptr;
    PrivateTempDirectory scratch;
    std::string image;
};

// Zoom 2 turns 200 x 150 pixels into 400 x 300, which at 100 pixels per inch makes 4 x 3 inches on
// paper.
TEST_F(CallPrinting, ZoomedImagePrintsFourByThreeInchesAtTheTopLeft)
{
    const Output call = KestrinCall(
        {"LoadImage", image, "--", "XZoomValue=2", "--", "ZoomByOriginal", "--", "PrintToDefaultPrinter"});
    ASSERT_EQ(call.status, 0) << call.err;
    EXPECT_EQ(call.out, "-1\n");
    ASSERT_TRUE(server->WaitUntilIdle());
    const std::string printed = server->OutputPath(CupsTestServer::kDefaultQueue);
    const auto pages = testing::ReadPdfPages(printed);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
    const auto images = testing::ListPdfImages(printed);
    ASSERT_EQ(images.size(), 1u);
    // Pixels divided by pixels per inch give the printed size in inches, whatever resolution the
    // image was embedded at.
    EXPECT_NEAR(images[0].width / images[0].xPpi, 4.0, 0.05);
    EXPECT_NEAR(images[0].height / images[0].yPpi, 3.0, 0.05);
    std::string error;
    // At 100 dpi one rendered pixel is a hundredth of an inch, so the 4 x 3 inch picture must
    // measure 400 x 300.
    const auto ink = testing::RenderInk(printed, 100, scratch.Path(), error);
    ASSERT_TRUE(ink) << error;
    // The printable area of the test queue starts 0.25 inch from the left
    // and 0.5 inch from the top.
    EXPECT_NEAR(ink->left, 25, 1);
    EXPECT_NEAR(ink->top, 50, 1);
    EXPECT_NEAR(ink->right - ink->left, 400, 2);
    EXPECT_NEAR(ink->bottom - ink->top, 300, 2);
}

TEST_F(CallPrinting, PrintServerAndDialogResults)
{
    const std::string queue = CupsTestServer::kDefaultQueue;
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* printed;
    };
    // A refused or cancelled print still ends with status 0; the difference shows in the printed
    // result, "-1" against "0".
    const Row rows[] = {
        {"local print server", {"LoadImage", image, "--", "PrintToPrintServer", "localhost", queue}, "-1\n"},
        {"made-up queue", {"LoadImage", image, "--", "PrintToPrintServer", "localhost", "MadeUpQueue"}, "0\n"},
        {"cancelled dialog", {"--print-dialog", "cancel", "LoadImage", image, "--", "PrintImage"}, "0\n"},
        {"printer picked in the dialog", {"--print-dialog", queue, "LoadImage", image, "--", "PrintImage"}, "-1\n"},
        {"no image", {"PrintToDefaultPrinter"}, "0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Output call = KestrinCall(row.arguments);
        EXPECT_EQ(call.status, 0) << call.err;
        EXPECT_EQ(call.out, row.printed);
    }
}

TEST(CallClipboard, TransparentAreasAreWhiteInTheClipboardFile)
{
    PrivateTempDirectory scratch;
    imaging::Bitmap picture = SolidBitmap(30, 20, 0xFFC00000);
    // Byte 3 of a 4-byte pixel is its alpha. Columns 15 to 29 become transparent but keep their
    // red, so a copy that merely dropped the alpha would show red there.
    for (int y = 0; y < 20; ++y)
        for (int x = 15; x < 30; ++x)
            picture.Row(y)[4 * x + 3] = 0;
    const std::string input = testing::WritePng(picture, scratch.Path() + "/transparent.png");
    const std::string output = scratch.Path() + "/clipboard.png";
    const Output call = KestrinCall({"--clipboard-out", output, "LoadImage", input, "--", "CopyToClipboard"});
    ASSERT_EQ(call.status, 0) << call.err;
    auto clip = imaging::DecodeFile(output);
    ASSERT_TRUE(clip.ok());
    EXPECT_EQ(clip->Width(), 30);
    EXPECT_EQ(clip->Height(), 20);
    // The mask drops the alpha byte, so the check does not depend on whether the file stores one.
    EXPECT_EQ(clip->PixelAt(5, 10) & 0xFFFFFF, 0xC00000u);
    EXPECT_EQ(clip->PixelAt(25, 10) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace kestrin
