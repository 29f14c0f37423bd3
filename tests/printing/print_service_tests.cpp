// The print service on its own: printer names, the drawn page, and jobs on a
// private CUPS scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "platform/printing/print_service.h"
#include "platform/printing/print_spooler.h"
#include "tests/printing/printing_fixture.h"
#include "tests/support/module_folder.h"

namespace kestrin::printing {
namespace {

using kestrin::testing::CupsTestServer;
using kestrin::testing::InkBox;
using kestrin::testing::SolidBitmap;

// Checks printing in three steps: printer names are split and joined as plain text, a page is
// rendered straight to PDF, and whole jobs go through a scheduler. Rendered and spooled pages are
// measured alike, by turning the PDF into pixels and comparing the box of ink with the expected
// one. The spooled tests share one scheduler for the whole process, so each begins by waiting for
// it to go idle and removing the default queue's output, and job counts are compared before and
// after.
constexpr imaging::Argb kRed = 0xFFFF0000;

TEST(PrinterNames, NetworkNameJoinsServerAndPrinter)
{
    struct Row {
        const char* name;
        const char* server;
        const char* printer;
        const char* expected;
    };
    // The literals are escaped, so the first expected name reads \\host1\laser. An empty server
    // adds no backslashes at all.
    const Row rows[] = {
        {"server and printer", "host1", "laser", "\\\\host1\\laser"},
        {"no server", "", "laser", "laser"},
        {"server with port", "print.example.org:8631", "Office", "\\\\print.example.org:8631\\Office"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NetworkPrinterName(row.server, row.printer), row.expected);
        // The joined name must split back into the same pair. A server with a port stays whole
        // because the split is at a backslash, not at the colon.
        EXPECT_EQ(ParsePrinterName(NetworkPrinterName(row.server, row.printer)),
                  (PrinterLocation {row.server, row.printer}));
    }
}

TEST(PrinterNames, OnlyTheNetworkFormNamesAServer)
{
    EXPECT_EQ(ParsePrinterName("laser"), (PrinterLocation {"", "laser"}));
    // Two leading backslashes are not enough: without a further one to end the server part, the
    // whole text stays a local printer name.
    EXPECT_EQ(ParsePrinterName("\\\\host1"), (PrinterLocation {"", "\\\\host1"}));
    // Here the separator is present, so the server is recognised even though the printer part is
    // empty.
    EXPECT_EQ(ParsePrinterName("\\\\host1\\"), (PrinterLocation {"host1", ""}));
    EXPECT_EQ(ParsePrinterName("\\host1\\laser"), (PrinterLocation {"", "\\host1\\laser"}));
}

// Renders a page with RenderPage, writes it and finds its ink at 100 dpi.
class RenderedPage : public ::testing::Test {
protected:
    // Each call overwrites page.pdf, so a caller must finish with one page before rendering the
    // next. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string Render(const imaging::Bitmap& image, float width, float height, const PageLayout& layout)
    {
        std::string pdf;
        EXPECT_EQ(RenderPage(image, width, height, layout, "GdiplusPrint", pdf), PrintStatus::Ok);
        std::string path = scratch.Path() + "/page.pdf";
        // The stream is a temporary that closes at the end of this statement, so the PDF is
        // complete on disk before another program opens the path.
        std::ofstream(path, std::ios::binary) << pdf;
        return path;
    }
    InkBox Ink(const std::string& path)
    {
        std::string error;
        const auto ink = kestrin::testing::RenderInk(path, 100, scratch.Path(), error);
        EXPECT_TRUE(ink) << error;
        // The fallback box counts as empty, just like a blank page. The expectation above is what
        // tells a failed rendering from a page without ink.
        return ink.value_or(InkBox {});
    }
    PrivateTempDirectory scratch;
};

// At 100 dpi one pixel is one hundredth of an inch, the printed unit.
void ExpectBox(const InkBox& ink, int left, int top, int right, int bottom)
{
    ASSERT_FALSE(ink.empty);
    // One pixel of tolerance allows for edges that fall between pixels when the page is
    // rasterised.
    EXPECT_NEAR(ink.left, left, 1);
    EXPECT_NEAR(ink.top, top, 1);
    EXPECT_NEAR(ink.right, right, 1);
    EXPECT_NEAR(ink.bottom, bottom, 1);
}

TEST_F(RenderedPage, ImageSitsAtThePrintableCornerInHundredthsOfAnInch)
{
    // Letter with 0.25 inch left and 0.5 inch top margins.
    const PageLayout layout {612, 792, 18, 36};
    struct Row {
        const char* name;
        float width;
        float height;
        int left, top, right, bottom;  // hundredths of an inch on the sheet
    };
    // The corner is 18 and 36 points, or 25 and 50 hundredths of an inch, so 400 x 300 ends at 425
    // and 350. In the third row 25 + 850 = 875 passes the 850 wide sheet, and the box ends at the
    // sheet's edge. A width of -20 runs from 25 back to 5.
    const Row rows[] = {
        {"drawn size 400 x 300 is 4 x 3 inches", 400, 300, 25, 50, 425, 350},
        {"stretched, proportions not kept", 300, 600, 25, 50, 325, 650},
        {"past the paper is left to the paper", 850, 1100, 25, 50, 850, 1100},
        {"negative width mirrors left of the corner", -20, 300, 5, 50, 25, 350},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The bitmap stays 200 x 150 in every row, so a changing box can come only from the
        // requested size and not from the pixel count.
        const std::string path = Render(SolidBitmap(200, 150, kRed), row.width, row.height, layout);
        const auto pages = kestrin::testing::ReadPdfPages(path);
        ASSERT_TRUE(pages);
        EXPECT_EQ(pages->count, 1);
        EXPECT_NEAR(pages->width, 612, 0.5);
        EXPECT_NEAR(pages->height, 792, 0.5);
        ExpectBox(Ink(path), row.left, row.top, row.right, row.bottom);
    }
}

TEST_F(RenderedPage, ImageIsEmbeddedAtItsPixelSize)
{
    // pdfimages lists a soft mask as an entry of its own. A format without alpha is used so that
    // exactly one entry is expected.
    const std::string path = Render(SolidBitmap(200, 150, kRed, imaging::PixelFormat::Rgb24), 400, 300, {});
    const auto images = kestrin::testing::ListPdfImages(path);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 200);
    EXPECT_EQ(images[0].height, 150);
    // 200 pixels over 4 inches.
    EXPECT_NEAR(images[0].xPpi, 50, 1);
    // 150 pixels over 3 inches give the same 50 pixels per inch as the width does.
    EXPECT_NEAR(images[0].yPpi, 50, 1);
}

TEST_F(RenderedPage, NothingIsDrawnForZeroSizesOrAnEmptyImage)
{
    struct Row {
        const char* name;
        imaging::Bitmap image;
        float width;
        float height;
    };
    // None of these is an error: Render expects the status Ok, and the result is still a one-page
    // PDF. The transparent colour keeps its red channel at 255, so ignoring the alpha would show
    // up as ink.
    Row rows[] = {
        {"zero width", SolidBitmap(20, 10, kRed), 0, 300},
        {"zero height", SolidBitmap(20, 10, kRed), 300, 0},
        {"empty image", imaging::Bitmap(), 300, 300},
        {"fully transparent image", SolidBitmap(20, 10, 0x00FF0000), 300, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Render(row.image, row.width, row.height, {});
        const auto pages = kestrin::testing::ReadPdfPages(path);
        ASSERT_TRUE(pages);
        EXPECT_EQ(pages->count, 1);
        EXPECT_TRUE(Ink(path).empty);
    }
}

// Jobs on the private scheduler.
class SpooledPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        server = CupsTestServer::Shared(error);
        ASSERT_NE(server, nullptr) << error;
        // The wait comes before the clearing, since a job still running from an earlier test could
        // write its file after the removal.
        ASSERT_TRUE(server->WaitUntilIdle());
        server->ClearOutput(CupsTestServer::kDefaultQueue);
    }
    // Waits for the spooler and returns the queue's last output.
    std::string PrintedFile(const std::string& queue = CupsTestServer::kDefaultQueue)
    {
        // The file belongs to the finished job only once the queue is idle, so the path is handed
        // out after the wait.
        EXPECT_TRUE(server->WaitUntilIdle());
        return server->OutputPath(queue);
    }
    // Not owned: the shared server is reused by the other tests of this process, so a test must
    // not delete it or leave the default queue changed.
    CupsTestServer* server = nullptr;
    PrivateTempDirectory scratch;
};

TEST_F(SpooledPrint, DefaultPrinterIsTheServersDefaultQueue)
{
    EXPECT_EQ(DefaultPrinterName(), std::optional<std::string>(CupsTestServer::kDefaultQueue));
}

TEST_F(SpooledPrint, JobIsOnePdfPageAtTheDefaultMediaNamedGdiplusPrint)
{
    // An empty server name means the local spooler, which the environment points at the private
    // scheduler.
    const PrintOutcome outcome =
        PrintPage({"", CupsTestServer::kDefaultQueue}, SolidBitmap(200, 150, kRed), 400, 300, "GdiplusPrint");
    ASSERT_EQ(outcome.status, PrintStatus::Ok) << PrintStatusMessage(outcome.status);
    EXPECT_GT(outcome.jobId, 0);
    // The queue's default media is Letter with 0.25 and 0.5 inch margins.
    EXPECT_NEAR(outcome.layout.pageWidth, 612, 0.5);
    EXPECT_NEAR(outcome.layout.pageHeight, 792, 0.5);
    // In points, 0.25 inch is 0.25 * 72 = 18 and 0.5 inch is 36.
    EXPECT_NEAR(outcome.layout.printableLeft, 18, 0.5);
    EXPECT_NEAR(outcome.layout.printableTop, 36, 0.5);

    // This has to come before the job list is read, because the call waits for the job to leave
    // the active state. The list is oldest first, so the new job is then its last entry.
    const std::string printed = PrintedFile();
    const auto jobs = server->FinishedJobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().id, outcome.jobId);
    EXPECT_EQ(jobs.back().title, "GdiplusPrint");
    EXPECT_TRUE(jobs.back().completed);

    const auto pages = kestrin::testing::ReadPdfPages(printed);
    ASSERT_TRUE(pages) << "no output at " << printed;
    EXPECT_EQ(pages->count, 1);
    EXPECT_NEAR(pages->width, 612, 0.5);
    EXPECT_NEAR(pages->height, 792, 0.5);
    std::string error;
    const auto ink = kestrin::testing::RenderInk(printed, 100, scratch.Path(), error);
    ASSERT_TRUE(ink) << error;
    ExpectBox(*ink, 25, 50, 425, 350);
}

TEST_F(SpooledPrint, PageFollowsTheQueuesDefaultMedia)
{
    std::string error;
    ASSERT_TRUE(server->AddQueue("KestrinA4", "A4", error)) << error;
    // The fixture clears only the default queue, so a test with its own queue removes that queue's
    // output itself.
    server->ClearOutput("KestrinA4");
    const PrintOutcome outcome = PrintPage({"", "KestrinA4"}, SolidBitmap(20, 20, kRed), 100, 100, "GdiplusPrint");
    ASSERT_EQ(outcome.status, PrintStatus::Ok) << PrintStatusMessage(outcome.status);
    const auto pages = kestrin::testing::ReadPdfPages(PrintedFile("KestrinA4"));
    ASSERT_TRUE(pages);
    // A4 is 210 x 297 mm: 210 / 25.4 * 72 = 595.3 points and 297 / 25.4 * 72 = 841.9 points.
    EXPECT_NEAR(pages->width, 595.3, 1);
    EXPECT_NEAR(pages->height, 841.9, 1);
}

TEST_F(SpooledPrint, PostScriptDriverOfTheCupsPdfPrinterPrintsThePage)
{
    // The driver the cups-pdf printer uses: the spooler turns the PDF into
    // PostScript for it. Its A4 sheet has no margins.
    const std::string ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    if (::access(ppd.c_str(), R_OK) != 0)
        GTEST_SKIP() << ppd << " is missing (Debian package printer-driver-cups-pdf)";
    std::string error;
    ASSERT_TRUE(server->AddDriverQueue("KestrinPostScript", ppd, error)) << error;
    server->ClearOutput("KestrinPostScript");
    const PrintOutcome outcome =
        PrintPage({"", "KestrinPostScript"}, SolidBitmap(200, 150, kRed), 400, 300, "GdiplusPrint");
    ASSERT_EQ(outcome.status, PrintStatus::Ok) << PrintStatusMessage(outcome.status);
    const std::string postscript = PrintedFile("KestrinPostScript");
    ASSERT_TRUE(server->FinishedJobs().back().completed);
    const std::string pdf = scratch.Path() + "/printed.pdf";
    // The driver's output is PostScript, which the PDF tools used below do not read, so it is
    // converted first.
    ASSERT_TRUE(kestrin::testing::RunProgram({"ps2pdf", postscript, pdf})) << "ps2pdf failed on " << postscript;
    const auto pages = kestrin::testing::ReadPdfPages(pdf);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
    EXPECT_NEAR(pages->width, 595, 1);
    EXPECT_NEAR(pages->height, 842, 1);
    const auto ink = kestrin::testing::RenderInk(pdf, 100, scratch.Path(), error);
    ASSERT_TRUE(ink) << error;
    // With no margins the printable corner is the sheet's corner, so the 4 x 3 inch image starts
    // at 0, 0 rather than at 25, 50.
    ExpectBox(*ink, 0, 0, 400, 300);
}

TEST_F(SpooledPrint, PrintServerIsReachedOverIpp)
{
    const std::string port = std::to_string(server->Port());
    // The last name carries no port, yet the page must still reach the private scheduler on the
    // free port it listens on.
    for (const std::string& name : {server->Address(), "localhost:" + port, std::string("localhost")}) {
        SCOPED_TRACE(name);
        // Cleared for each name; otherwise the file left by the previous name would satisfy the
        // check below.
        server->ClearOutput(CupsTestServer::kDefaultQueue);
        const PrintOutcome outcome =
            PrintPage({name, CupsTestServer::kDefaultQueue}, SolidBitmap(20, 20, kRed), 100, 100, "GdiplusPrint");
        EXPECT_EQ(outcome.status, PrintStatus::Ok) << PrintStatusMessage(outcome.status);
        EXPECT_TRUE(kestrin::testing::ReadPdfPages(PrintedFile()));
    }
}

TEST_F(SpooledPrint, FailuresAreReported)
{
    std::string error;
    // Nothing here removes the queue or opens it again, so it keeps refusing jobs in the shared
    // scheduler. Its name must not be reused by a test that wants to print.
    ASSERT_TRUE(server->AddQueue("KestrinClosed", "Letter", error)) << error;
    ASSERT_TRUE(server->RejectJobs("KestrinClosed", error)) << error;
    struct Row {
        const char* name;
        PrinterLocation printer;
        PrintStatus expected;
    };
    // The rows separate a name rejected for its form from a printer that is missing, a server that
    // cannot be reached and a queue that refuses. Port 99999 is malformed because ports end at
    // 65535, while port 1 is well formed but expected to have no listener.
    const Row rows[] = {
        {"missing printer", {"", "NoSuchPrinter"}, PrintStatus::PrinterNotFound},
        {"missing printer on a server", {server->Address(), "NoSuchPrinter"}, PrintStatus::PrinterNotFound},
        {"server that does not answer", {"127.0.0.1:1", CupsTestServer::kDefaultQueue},
         PrintStatus::ServerUnreachable},
        {"queue that rejects jobs", {"", "KestrinClosed"}, PrintStatus::JobRefused},
        {"empty printer name", {"", ""}, PrintStatus::InvalidPrinterName},
        {"printer name with a space", {"", "Kestrin PDF"}, PrintStatus::InvalidPrinterName},
        {"printer name with a query", {"", "KestrinPDF?x=1"}, PrintStatus::InvalidPrinterName},
        {"server name with a path", {"127.0.0.1/admin", "KestrinPDF"}, PrintStatus::InvalidPrinterName},
        {"server name with a user", {"me@127.0.0.1", "KestrinPDF"}, PrintStatus::InvalidPrinterName},
        {"server name with a bad port", {"127.0.0.1:99999", "KestrinPDF"}, PrintStatus::InvalidPrinterName},
    };
    const std::size_t before = server->FinishedJobs().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PrintOutcome outcome = PrintPage(row.printer, SolidBitmap(20, 20, kRed), 100, 100, "GdiplusPrint");
        EXPECT_EQ(outcome.status, row.expected) << PrintStatusMessage(outcome.status);
    }
    ASSERT_TRUE(server->WaitUntilIdle());
    // The list also holds aborted and cancelled jobs, so an equal count shows that no failure left
    // even a broken job behind.
    EXPECT_EQ(server->FinishedJobs().size(), before);
}

TEST_F(SpooledPrint, WithoutTheSpoolerModuleNothingIsPrinted)
{
    const std::size_t before = server->FinishedJobs().size();
    for (const std::string& folder : kestrin::testing::FoldersWithoutModule(scratch.Path(), kCupsModuleName)) {
        SCOPED_TRACE(folder);
        // It lasts for one pass of the loop and is undone at the closing brace. The lookup after
        // the loop needs that, and it also fails if one unsuccessful load is remembered for good.
        const kestrin::testing::ScopedModuleFolder modules(folder);
        EXPECT_EQ(DefaultPrinterName(), std::nullopt);
        const PrintOutcome outcome =
            PrintPage({"", CupsTestServer::kDefaultQueue}, SolidBitmap(20, 20, kRed), 100, 100, "GdiplusPrint");
        EXPECT_EQ(outcome.status, PrintStatus::NoPrintSupport);
        EXPECT_EQ(outcome.jobId, 0);
    }
    ASSERT_TRUE(server->WaitUntilIdle());
    EXPECT_EQ(server->FinishedJobs().size(), before);
    // Back in its place the module is loaded again.
    EXPECT_EQ(DefaultPrinterName(), std::optional<std::string>(CupsTestServer::kDefaultQueue));
}

}  // namespace
}  // namespace kestrin::printing
