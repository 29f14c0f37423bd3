// A private CUPS scheduler for the printing tests: its own configuration,
// spool, cache, state and log folders inside a private temporary directory,
// listening on a free port of 127.0.0.1 only, with PDF queues that write each
// job's output to a file. The client side of this process is pointed at it
// (CUPS_SERVER and friends), so the tests never see or touch a user's printers.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/temp_directory.h"

namespace kestrin::testing {

// A finished (or given-up) job as the spooler lists it.
struct SpooledJob {
    int id = 0;
    std::string queue;
    std::string title;
    bool completed = false;  // false: aborted, cancelled or still pending
};

class CupsTestServer {
public:
    // The name of the queue Start makes the default.
    static constexpr const char* kDefaultQueue = "KestrinPDF";

    // Starts cupsd and adds the default queue; on failure returns null and
    // says why in `error`. The environment of this process (CUPS_SERVER,
    // CUPS_SERVERROOT, HOME; LPDEST and PRINTER unset) then points libcups
    // and child processes at this server.
    static std::unique_ptr<CupsTestServer> Start(std::string& error);
    // The one server of this test process, started on first use; null when it
    // could not start (`error` says why).
    static CupsTestServer* Shared(std::string& error);

    ~CupsTestServer();
    CupsTestServer(const CupsTestServer&) = delete;
    CupsTestServer& operator=(const CupsTestServer&) = delete;

    int Port() const { return m_port; }
    // "127.0.0.1:PORT", a print-server name for this scheduler.
    std::string Address() const;
    // Where the queue's device writes the last job's output (PDF for the
    // queues of AddQueue).
    std::string OutputPath(const std::string& queue) const;

    // Adds a PDF queue (US Letter by default, 0.25 inch left and 0.5 inch top
    // margins) whose jobs land in OutputPath(queue).
    bool AddQueue(const std::string& queue, const std::string& defaultMedia, std::string& error);
    // Adds a queue with an installed printer driver (PPD file) whose output,
    // in the driver's language, lands in OutputPath(queue).
    bool AddDriverQueue(const std::string& queue, const std::string& ppd, std::string& error);
    // Stops a queue from accepting jobs.
    bool RejectJobs(const std::string& queue, std::string& error);

    // Waits until the spooler has no active job left; false on time-out.
    bool WaitUntilIdle();
    // Jobs that are no longer active, oldest first.
    std::vector<SpooledJob> FinishedJobs();
    // Removes OutputPath(queue) so the next job's output can be told apart.
    void ClearOutput(const std::string& queue) const;

    const std::string& Root() const { return m_directory.Path(); }

private:
    CupsTestServer() = default;
    bool Launch(std::string& error);
    bool RunTool(const std::vector<std::string>& arguments, std::string& error) const;
    std::string ErrorLogTail() const;

    PrivateTempDirectory m_directory;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Pixel bounding box of what is not white on a page rendered by pdftoppm.
struct InkBox {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    bool empty = true;
};

// Renders page 1 of a PDF at `dpi` with pdftoppm and finds the ink.
std::optional<InkBox> RenderInk(const std::string& pdfPath, int dpi, const std::string& scratchFolder,
                                std::string& error);

// Size of page 1 in points and the page count, from pdfinfo.
struct PdfPages {
    int count = 0;
    double width = 0;
    double height = 0;
};
std::optional<PdfPages> ReadPdfPages(const std::string& pdfPath);

// One embedded image as pdfimages -list shows it.
struct PdfImage {
    std::string type;  // "image", "smask", ...
    int width = 0;
    int height = 0;
    double xPpi = 0;
    double yPpi = 0;
};
std::vector<PdfImage> ListPdfImages(const std::string& pdfPath);

// Runs a program with an argument vector and returns its standard output;
// nullopt when it could not be started or did not exit with 0.
std::optional<std::string> RunProgram(const std::vector<std::string>& arguments, int* exitCode = nullptr);

}  // namespace kestrin::testing
