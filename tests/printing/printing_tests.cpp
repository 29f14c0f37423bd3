// The six print methods of the control, on a private CUPS scheduler.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <cups/cups.h>

#include "platform/printing/print_service.h"
#include "platform/printing/print_spooler.h"
#include "tests/printing/printing_fixture.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/module_folder.h"

namespace kestrin {
namespace {

using testing::CupsTestServer;
using testing::InkBox;
using testing::SolidBitmap;

// Calls the control's print methods by name, as a host does, and checks both the returned boolean
// and what reached the scheduler. The printer comes from a simulated dialog, from the spooler's
// default or from the arguments. The scheduler and its job history are shared by all tests of the
// process, so new jobs are counted as a difference from the number at set-up. Tests that redirect
// CUPS_SERVER must restore it before they ask the real server anything.
constexpr imaging::Argb kBlue = 0xFF0000FF;

// Joins a control in a headless window with the shared scheduler. A failed assertion in SetUp
// keeps the test body from running, so the bodies use the server pointer without checking it.
class PrintMethods : public testing::ControlFixture {
protected:
    void SetUp() override
    {
        std::string error;
        server = CupsTestServer::Shared(error);
        ASSERT_NE(server, nullptr) << error;
        ASSERT_TRUE(server->WaitUntilIdle());
        server->ClearOutput(CupsTestServer::kDefaultQueue);
        // Counted after the wait, so that a job still active from an earlier test is part of the
        // old total and not taken for a new one.
        jobsBefore = server->FinishedJobs().size();
    }

    // A 200 x 150 image drawn at 400 x 300, as ZoomByOriginal with
    // XZoomValue 2 leaves it.
    void SetZoomedImage() { SetImage(SolidBitmap(200, 150, kBlue, imaging::PixelFormat::Rgb24), 400, 300); }

    // Jobs the spooler finished since the test began.
    std::size_t NewJobs()
    {
        EXPECT_TRUE(server->WaitUntilIdle());
        // Aborted and cancelled jobs count too, so 0 means that nothing was queued at all, not
        // merely that nothing came out.
        return server->FinishedJobs().size() - jobsBefore;
    }

    // The ink of the default queue's last page at 100 dpi, in hundredths of
    // an inch from the sheet's corner.
    InkBox PrintedInk()
    {
        EXPECT_TRUE(server->WaitUntilIdle());
        const std::string printed = server->OutputPath(CupsTestServer::kDefaultQueue);
        const auto pages = testing::ReadPdfPages(printed);
        EXPECT_TRUE(pages) << "nothing printed at " << printed;
        // EXPECT does not stop the function, so the value is read only when there is one.
        if (pages) {
            EXPECT_EQ(pages->count, 1);
        }
        std::string error;
        const auto ink = testing::RenderInk(printed, 100, scratch.Path(), error);
        EXPECT_TRUE(ink) << error;
        // A failed rendering also gives an empty box here. Tests that want a blank page rely on
        // the expectations above to fail when there was no page at all.
        return ink.value_or(InkBox {});
    }

    CupsTestServer* server = nullptr;
    std::size_t jobsBefore = 0;
};

// The default queue's Letter sheet has its printable area 0.25 inch from the
// left and 0.5 inch from the top edge.
void ExpectPrintedAt(const InkBox& ink, int width, int height)
{
    ASSERT_FALSE(ink.empty);
    EXPECT_NEAR(ink.left, 25, 1);
    EXPECT_NEAR(ink.top, 50, 1);
    // The sheet cuts what passes its edge: for a width of 850, 25 + 850 = 875 is limited to 850,
    // and for a height of 1100, 50 + 1100 = 1150 is limited to 1100.
    EXPECT_NEAR(ink.right, std::min(25 + width, 850), 1);
    EXPECT_NEAR(ink.bottom, std::min(50 + height, 1100), 1);
}

TEST_F(PrintMethods, EveryVariantIsFalseWithoutAnImageAndShowsNoDialog)
{
    // The chooser would pick a working printer if asked, so a false result here cannot come from a
    // cancelled dialog.
    services.SetPrinterChooser([] { return std::optional<std::string>(CupsTestServer::kDefaultQueue); });
    const std::string queue = CupsTestServer::kDefaultQueue;
    struct Row {
        const char* method;
        std::vector<Variant> arguments;
    };
    // Every row names a usable printer or none, which leaves the absent image as the reason for
    // the false result.
    const Row rows[] = {
        {"PrintImage", {}},
        {"PrintImageBySize", {Variant::FromLong(850), Variant::FromLong(1100)}},
        {"PrintToDefaultPrinter", {}},
        {"PrintToDefaultPrinterBySize", {Variant::FromLong(850), Variant::FromLong(1100)}},
        {"PrintToPrintServer", {Variant::FromString(""), Variant::FromString(queue)}},
        {"PrintToPrintServerBySize",
         {Variant::FromString(""), Variant::FromString(queue), Variant::FromLong(100), Variant::FromLong(100)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(Call(row.method, row.arguments), Variant::FromBool(false));
    }
    // The image is checked before the user is asked, so even the two dialog variants open nothing.
    EXPECT_EQ(services.PrintDialogCount(), 0);
    EXPECT_EQ(NewJobs(), 0u);
}

TEST_F(PrintMethods, DefaultPrinterPrintsTheDrawnSizeAtThePrintableCorner)
{
    SetZoomedImage();
    EXPECT_EQ(Call("PrintToDefaultPrinter"), Variant::FromBool(true));
    // The expected box is the drawn size of 400 x 300, not the bitmap's 200 x 150 pixels.
    ExpectPrintedAt(PrintedInk(), 400, 300);
    // The ink check above has already waited for the queue, so this list includes the new job. The
    // assertion on the next line also guarantees that it is not empty.
    const auto jobs = server->FinishedJobs();
    ASSERT_EQ(NewJobs(), 1u);
    EXPECT_EQ(jobs.back().title, "GdiplusPrint");
    EXPECT_EQ(jobs.back().queue, CupsTestServer::kDefaultQueue);
}

TEST_F(PrintMethods, GivenSizeStretchesTheImage)
{
    SetZoomedImage();
    // The size replaces the drawn one and ignores its proportions: an image of 4 to 3 is stretched
    // to 850 by 1100.
    EXPECT_EQ(Call("PrintToDefaultPrinterBySize", {Variant::FromLong(850), Variant::FromLong(1100)}),
              Variant::FromBool(true));
    // 8.5 x 11 inches from the printable corner: cut only by the sheet.
    ExpectPrintedAt(PrintedInk(), 850, 1100);
}

TEST_F(PrintMethods, DialogVariantsPrintOnTheChosenPrinter)
{
    SetZoomedImage();
    services.SetPrinterChooser([] { return std::optional<std::string>(CupsTestServer::kDefaultQueue); });
    EXPECT_EQ(Call("PrintImage"), Variant::FromBool(true));
    ExpectPrintedAt(PrintedInk(), 400, 300);
    // Both calls write to the same path, so the first page is removed before the second is
    // measured.
    server->ClearOutput(CupsTestServer::kDefaultQueue);
    EXPECT_EQ(Call("PrintImageBySize", {Variant::FromLong(850), Variant::FromLong(1100)}), Variant::FromBool(true));
    ExpectPrintedAt(PrintedInk(), 850, 1100);
    EXPECT_EQ(services.PrintDialogCount(), 2);
    EXPECT_EQ(NewJobs(), 2u);
}

TEST_F(PrintMethods, DialogMayChooseAPrinterOfAPrintServer)
{
    SetZoomedImage();
    const std::string chosen = printing::NetworkPrinterName(server->Address(), CupsTestServer::kDefaultQueue);
    services.SetPrinterChooser([chosen] { return std::optional<std::string>(chosen); });
    EXPECT_EQ(Call("PrintImage"), Variant::FromBool(true));
    ExpectPrintedAt(PrintedInk(), 400, 300);
}

TEST_F(PrintMethods, CancelledDialogPrintsNothing)
{
    SetZoomedImage();
    // No chooser is set in this test, and the headless dialog then counts as cancelled.
    EXPECT_EQ(Call("PrintImage"), Variant::FromBool(false));
    EXPECT_EQ(Call("PrintImageBySize", {Variant::FromLong(100), Variant::FromLong(100)}), Variant::FromBool(false));
    // The dialogs were shown although nothing was printed, so the false results come from the
    // cancelled choice and not from an earlier check.
    EXPECT_EQ(services.PrintDialogCount(), 2);
    EXPECT_EQ(NewJobs(), 0u);
}

TEST_F(PrintMethods, PrintServerVariants)
{
    SetZoomedImage();
    const std::string queue = CupsTestServer::kDefaultQueue;
    struct Row {
        const char* name;
        std::string server;
        std::string printer;
        bool printed;
    };
    const Row rows[] = {
        {"local printer by name", "", queue, true},
        {"printer of a print server", server->Address(), queue, true},
        {"print server by host name", "localhost", queue, true},
        {"printer that does not exist", "", "NoSuchPrinter", false},
        {"printer that does not exist on the server", server->Address(), "NoSuchPrinter", false},
        {"print server that cannot be reached", "127.0.0.1:1", queue, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken again for each row, because the rows that print raise the total for those that
        // follow.
        const std::size_t before = NewJobs();
        EXPECT_EQ(Call("PrintToPrintServer", {Variant::FromString(row.server), Variant::FromString(row.printer)}),
                  Variant::FromBool(row.printed));
        EXPECT_EQ(NewJobs() - before, row.printed ? 1u : 0u);
    }
    // The rows above left a 400 x 300 page at this path, which must not be measured in place of
    // the resized one.
    server->ClearOutput(CupsTestServer::kDefaultQueue);
    EXPECT_EQ(Call("PrintToPrintServerBySize", {Variant::FromString(server->Address()), Variant::FromString(queue),
                                                Variant::FromLong(300), Variant::FromLong(600)}),
              Variant::FromBool(true));
    ExpectPrintedAt(PrintedInk(), 300, 600);
}

TEST_F(PrintMethods, ChosenPrinterThatDoesNotExistIsFalse)
{
    SetZoomedImage();
    services.SetPrinterChooser([] { return std::optional<std::string>("NoSuchPrinter"); });
    EXPECT_EQ(Call("PrintImage"), Variant::FromBool(false));
    EXPECT_EQ(NewJobs(), 0u);
}

TEST_F(PrintMethods, QueueThatRefusesJobsIsFalse)
{
    std::string error;
    ASSERT_TRUE(server->AddQueue("KestrinRefusing", "Letter", error)) << error;
    // Unlike a missing printer, this queue exists and can be looked up; the refusal comes only
    // when a job is offered to it.
    ASSERT_TRUE(server->RejectJobs("KestrinRefusing", error)) << error;
    SetZoomedImage();
    EXPECT_EQ(Call("PrintToPrintServer", {Variant::FromString(""), Variant::FromString("KestrinRefusing")}),
              Variant::FromBool(false));
}

TEST_F(PrintMethods, ZeroAndNegativeSizesReachTheDrawing)
{
    SetZoomedImage();
    // A zero width is no failure: the call returns true and a page without ink is printed.
    EXPECT_EQ(Call("PrintToDefaultPrinterBySize", {Variant::FromLong(0), Variant::FromLong(300)}),
              Variant::FromBool(true));
    EXPECT_TRUE(PrintedInk().empty);
    server->ClearOutput(CupsTestServer::kDefaultQueue);
    // Mirrored to the left of the printable corner, into the margin.
    EXPECT_EQ(Call("PrintToDefaultPrinterBySize", {Variant::FromLong(-20), Variant::FromLong(300)}),
              Variant::FromBool(true));
    const InkBox ink = PrintedInk();
    ASSERT_FALSE(ink.empty);
    // The image runs from the corner at 25 to 25 - 20 = 5, so its right edge lies where the left
    // edge normally is.
    EXPECT_NEAR(ink.left, 5, 1);
    EXPECT_NEAR(ink.right, 25, 1);
}

TEST_F(PrintMethods, EmptyImagePrintsABlankPage)
{
    // Clearing leaves an image that is empty, which prints a blank page and returns true. A
    // control that was never given an image returns false instead.
    Call("ClearImage");
    EXPECT_EQ(Call("PrintToDefaultPrinter"), Variant::FromBool(true));
    EXPECT_TRUE(PrintedInk().empty);
}

TEST_F(PrintMethods, NoDefaultPrinterIsFalse)
{
    SetZoomedImage();
    // A spooler that cannot be reached names no default printer.
    const std::string address = server->Address();
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    // libcups keeps the server name once it has read it. Passing null drops that name, so the
    // changed CUPS_SERVER takes effect; without this call the lookup would still reach the real
    // scheduler.
    cupsSetServer(nullptr);
    // The result is kept and checked only after the address is restored, since counting the jobs
    // needs the real scheduler.
    const Variant printed = Call("PrintToDefaultPrinter");
    ::setenv("CUPS_SERVER", address.c_str(), 1);
    cupsSetServer(nullptr);
    EXPECT_EQ(printed, Variant::FromBool(false));
    EXPECT_EQ(NewJobs(), 0u);
}

// A print server that takes connections and never answers them: a socket
// on 127.0.0.1 that listens but never accepts, so the system completes each
// connection and the requests wait in it unread, as with a server that was
// stopped.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = testing::ListenOnLoopback(m_port);
    }
    ~SilentServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    // The object owns the descriptor, and a copy would close the same one a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // The port stays 0 unless the helper fills it in, so it doubles as the sign that listening
    // succeeded.
    bool Listening() const { return m_port != 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(PrintMethods, PrintServerThatDoesNotAnswerIsFalseAndNamed)
{
    const SilentServer silent;
    ASSERT_TRUE(silent.Listening());
    ::setenv("KESTRIN_PRINT_TIMEOUT", "1", 1);
    // Removes the setting however the test is left, so that later tests do not run with a limit of
    // one second.
    struct Unset {
        ~Unset() { ::unsetenv("KESTRIN_PRINT_TIMEOUT"); }
    } unset;
    SetZoomedImage();
    const std::string queue = CupsTestServer::kDefaultQueue;
    // Builds the network form by hand, so the dialog's choice leads to the silent server as well.
    services.SetPrinterChooser([&] { return std::optional<std::string>("\\\\" + silent.Address() + "\\" + queue); });
    const std::string address = server->Address();
    struct Row {
        const char* method;
        std::vector<Variant> arguments;
        // These rows pass no server name, so the silent server is reached by redirecting the local
        // spooler for the length of one call.
        bool localSpooler;  // CUPS_SERVER names the silent server
    };
    const Row rows[] = {
        {"PrintToPrintServer", {Variant::FromString(silent.Address()), Variant::FromString(queue)}, false},
        {"PrintToPrintServerBySize",
         {Variant::FromString(silent.Address()), Variant::FromString(queue), Variant::FromLong(100),
          Variant::FromLong(100)},
         false},
        {"PrintImage", {}, false},
        {"PrintToDefaultPrinter", {}, true},
        {"PrintToPrintServer", {Variant::FromString(""), Variant::FromString(queue)}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.localSpooler ? " on the local spooler" : ""));
        if (row.localSpooler) {
            ::setenv("CUPS_SERVER", silent.Address().c_str(), 1);
            cupsSetServer(nullptr);
        }
        ::testing::internal::CaptureStderr();
        const Variant printed = Call(row.method, row.arguments);
        // The captured text is fetched before any check runs, so messages from failing
        // expectations go to the real stderr.
        const std::string said = ::testing::internal::GetCapturedStderr();
        ::setenv("CUPS_SERVER", address.c_str(), 1);
        // Restored after every row, including those that did not redirect it, so the next row and
        // the job count below see the real scheduler.
        cupsSetServer(nullptr);
        EXPECT_EQ(printed, Variant::FromBool(false));
        // The message must name the server that stayed silent, also when it was reached as the
        // local spooler, and the limit that was set to 1 above.
        EXPECT_NE(said.find("the print server " + silent.Address() + " did not answer within 1 s"), std::string::npos)
            << said;
    }
    EXPECT_EQ(NewJobs(), 0u);
    // The setting bounds the wait only: the real server still prints.
    EXPECT_EQ(Call("PrintToPrintServer", {Variant::FromString(address), Variant::FromString(queue)}),
              Variant::FromBool(true));
    EXPECT_EQ(NewJobs(), 1u);
}

TEST_F(PrintMethods, WithoutTheSpoolerModuleEveryVariantIsFalse)
{
    SetZoomedImage();
    services.SetPrinterChooser([] { return std::optional<std::string>(CupsTestServer::kDefaultQueue); });
    const std::string queue = CupsTestServer::kDefaultQueue;
    // One call for each way of finding a printer: the dialog, the spooler's default and a name in
    // the arguments.
    const std::pair<const char*, std::vector<Variant>> calls[] = {
        {"PrintImage", {}},
        {"PrintToDefaultPrinter", {}},
        {"PrintToPrintServer", {Variant::FromString(""), Variant::FromString(queue)}},
    };
    for (const std::string& folder : testing::FoldersWithoutModule(scratch.Path(), printing::kCupsModuleName)) {
        // In force for one pass of the outer loop, so every call in the inner loop runs without
        // the module.
        const testing::ScopedModuleFolder modules(folder);
        for (const auto& [method, arguments] : calls) {
            SCOPED_TRACE(folder + ": " + method);
            EXPECT_EQ(Call(method, arguments), Variant::FromBool(false));
        }
    }
    EXPECT_EQ(NewJobs(), 0u);
    // The same control prints again once the module is back, so an earlier failed load must not be
    // remembered.
    EXPECT_EQ(Call("PrintToDefaultPrinter"), Variant::FromBool(true));
    EXPECT_EQ(NewJobs(), 1u);
}

}  // namespace
}  // namespace kestrin
