/*
 * Runs a private CUPS scheduler for printing tests and reads back the PDF it produces. Start
 * builds a folder tree under Root(), launches cupsd on a loopback port, points this process's
 * environment at it and adds a default queue; Shared does so once per process. Queues print into
 * files, so a test clears the file, submits a job, waits until the scheduler is idle and then
 * opens the file. The free functions run pdftoppm, pdfinfo and pdfimages on it and parse their
 * output. Failures come back as a null, false or empty result, in many cases with a text in the
 * error parameter.
 */
#include "tests/printing/cups_test_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// RunProgram hands this environment to its children, which is how they see the CUPS variables that
// Start sets.
extern char** environ;

namespace kestrin::testing {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The scheduler comes up in well under a second; a loaded CI machine gets more.
constexpr auto kStartTimeout = 20s;
// Limits one whole WaitUntilIdle call, however many jobs are pending, not each job.
constexpr auto kJobTimeout = 30s;

// A PDF printer: the spooler's pdftopdf prepares the job and the device
// receives PDF. The margins differ on each side so a misplaced page shows.
std::string TestPpd(const std::string& defaultMedia)
{
    // Sizes are in points, 72 to the inch, and an imageable area is left, bottom, right, top
    // measured from the lower left corner. Letter's "18 36 594 756" on 612 x 792 leaves 18 points
    // (0.25 inch) at the left and right and 36 points (0.5 inch) at the top and bottom. The tests
    // compare ink positions with these numbers. defaultMedia must be Letter or A4, the two sizes
    // defined here.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"KESTRIN.PPD\"\n"
           "*Manufacturer: \"Kestrin\"\n"
           "*Product: \"(Kestrin test printer)\"\n"
           "*ModelName: \"Kestrin test printer\"\n"
           "*ShortNickName: \"Kestrin test printer\"\n"
           "*NickName: \"Kestrin test printer, PDF\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: True\n"
           "*DefaultColorSpace: RGB\n"
           "*FileSystem: False\n"
           "*Throughput: \"1\"\n"
           "*LandscapeOrientation: Plus90\n"
           "*TTRasterizer: Type42\n"
           "*cupsFilter: \"application/vnd.cups-pdf 0 -\"\n"
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageSize\n"
           "*DefaultPageSize: " + defaultMedia + "\n"
           "*PageSize Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
           "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n"
           "*OpenUI *PageRegion: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageRegion\n"
           "*DefaultPageRegion: " + defaultMedia + "\n"
           "*PageRegion Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
           "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
           "*CloseUI: *PageRegion\n"
           "*DefaultImageableArea: " + defaultMedia + "\n"
           "*ImageableArea Letter/US Letter: \"18 36 594 756\"\n"
           "*ImageableArea A4/A4: \"18 36 577 806\"\n"
           "*DefaultPaperDimension: " + defaultMedia + "\n"
           "*PaperDimension Letter/US Letter: \"612 792\"\n"
           "*PaperDimension A4/A4: \"595 842\"\n";
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the state is read matters: a full disk may show up only when the buffered
    // text is really written.
    return static_cast<bool>(out.flush());
}

// Binds to port 0 so that the system picks an unused port, then reads the number back. The socket
// is closed again, so the port is not reserved for the caller. Returns 0 on failure.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A completed connection shows that something listens on the port, not that it is our scheduler;
// Launch therefore also watches its child process.
bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Looks in the administration folders first because an ordinary user's search path often lacks
// them. The first executable match wins.
std::string FindProgram(const std::string& name)
{
    for (const char* folder : {"/usr/sbin/", "/usr/local/sbin/", "/usr/bin/", "/sbin/"}) {
        std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return name;  // left to the search path
}

}  // namespace

// Runs a program and returns its standard output and error as one text. Without exitCode, a
// non-zero exit gives no value; with it, the output comes back for every exit and the caller
// checks the code. A program that could not be started gives no value either way and leaves
// exitCode untouched.
std::optional<std::string> RunProgram(const std::vector<std::string>& arguments, int* exitCode)
{
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2
    // below do not carry the flag and survive.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Reports failure through its return value, not errno, and searches PATH when the name has no
    // slash.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            // Returns 0 only when every write end is closed, which is why the parent closes its
            // own copy before this loop; otherwise the read would hang after the child's exit.
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close(pipeFds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    // Comes after the pipe is drained: a child with more output than the pipe holds would block on
    // writing and never exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell convention for signals, so a child ended by SIGKILL (9) reports 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exitCode)
        *exitCode = code;
    if (code != 0 && !exitCode)
        return std::nullopt;
    return output;
}

// Each step needs the one before: folders, then the scheduler, then the client environment, then
// the queues. On a later failure the local pointer's destructor stops a scheduler that is already
// running.
std::unique_ptr<CupsTestServer> CupsTestServer::Start(std::string& error)
{
    std::unique_ptr<CupsTestServer> server(new CupsTestServer());
    if (server->Root().empty()) {
        error = "cannot create a private temporary directory";
        return nullptr;
    }
    // As root the scheduler runs filters as its unprivileged user, which must
    // be able to pass through the private directory (not list it).
    if (::geteuid() == 0)
        ::chmod(server->Root().c_str(), 0711);
    for (const char* folder : {"conf", "spool", "cache", "state", "tmp", "log", "out", "home", "client"})
        fs::create_directory(server->Root() + "/" + folder);
    // Filters write their temporary files as the scheduler's group (lp when
    // the scheduler runs as root), as in the system's own /var/spool/cups/tmp.
    if (const struct group* lp = ::getgrnam("lp"); lp && ::geteuid() == 0) {
        const std::string temporary = server->Root() + "/tmp";
        // Group write lets the filters create files here; the sticky bit keeps them from removing
        // files that belong to other users.
        if (::chown(temporary.c_str(), 0, lp->gr_gid) != 0 || ::chmod(temporary.c_str(), 01770) != 0) {
            error = "cannot prepare " + temporary;
            return nullptr;
        }
    }
    ::chmod((server->Root() + "/out").c_str(), 0777);

    // A fresh port for each try: another test process may take a free port
    // between the look-up and the scheduler's bind.
    bool launched = false;
    // The text of a failed try stays in error even when a later one succeeds, so callers must
    // judge by the returned pointer and not by an empty error.
    for (int attempt = 0; attempt < 3 && !launched; ++attempt)
        launched = server->Launch(error);
    if (!launched)
        return nullptr;

    // The client side of this process and its children: this server only,
    // no user or system lpoptions, no default from the environment.
    ::setenv("CUPS_SERVER", server->Address().c_str(), 1);
    ::setenv("CUPS_SERVERROOT", (server->Root() + "/client").c_str(), 1);
    ::setenv("HOME", (server->Root() + "/home").c_str(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    ::unsetenv("IPP_PORT");
    cupsSetServer(nullptr);  // forget anything libcups read before

    if (!server->AddQueue(kDefaultQueue, "Letter", error))
        return nullptr;
    // Makes the queue the server's default, so that a job which names no printer has somewhere to
    // go.
    if (!server->RunTool({FindProgram("lpadmin"), "-h", server->Address(), "-d", kDefaultQueue}, error))
        return nullptr;
    return server;
}

// The static initialiser runs once, so a failed start is not tried again: later callers get null
// and the same error text. The server stays owned here and is shut down when the process ends
// normally.
CupsTestServer* CupsTestServer::Shared(std::string& error)
{
    static std::string startError;
    static std::unique_ptr<CupsTestServer> shared = Start(startError);
    error = startError;
    return shared.get();
}

// Writes both configuration files, forks the scheduler and polls until its port answers. After a
// failure past the fork the child has been reaped and m_pid is -1, so Start can simply call again
// for a new port.
bool CupsTestServer::Launch(std::string& error)
{
    m_port = FreePort();
    if (m_port == 0) {
        error = "no free port on 127.0.0.1";
        return false;
    }
    const std::string& root = Root();
    const std::string cupsdConf = root + "/conf/cupsd.conf";
    const std::string filesConf = root + "/conf/cups-files.conf";
    // Requests are accepted from the loopback address without a login, so lpadmin and cupsreject
    // work unattended. ErrorPolicy abort-job drops a failing job instead of stopping the queue for
    // the tests that follow. MaxLogSize 0 turns log rotation off, which keeps everything
    // ErrorLogTail may need in one file.
    std::ostringstream conf;
    conf << "Listen 127.0.0.1:" << m_port << "\n"
         << "Browsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
         << "DefaultAuthType None\nLogLevel info\nMaxLogSize 0\nErrorPolicy abort-job\n"
         << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
         << "<Policy default>\n"
         << "  JobPrivateAccess all\n  JobPrivateValues none\n"
         << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
         << "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
         << "</Policy>\n";
    // FileDevice Yes is required: without it the scheduler refuses the file: device addresses that
    // AddDriverQueue sets up.
    std::ostringstream files;
    files << "ServerRoot " << root << "/conf\n"
          << "RequestRoot " << root << "/spool\n"
          << "CacheDir " << root << "/cache\n"
          << "StateDir " << root << "/state\n"
          << "TempDir " << root << "/tmp\n"
          << "AccessLog " << root << "/log/access_log\n"
          << "ErrorLog " << root << "/log/error_log\n"
          << "PageLog " << root << "/log/page_log\n"
          << "Printcap " << root << "/state/printcap\n"
          << "FileDevice Yes\n"
          << "Sandboxing Relaxed\n";
    if (!WriteText(cupsdConf, conf.str()) || !WriteText(filesConf, files.str())) {
        error = "cannot write the scheduler's configuration";
        return false;
    }

    // These strings are built before the fork, so the child needs no allocation of its own before
    // the exec; that matters if the test process has other threads.
    const std::string cupsd = FindProgram("cupsd");
    const std::string output = root + "/log/cupsd.out";
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The scheduler ends with this test process even when it crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The scheduler's own messages go to a file, which the parent quotes if the scheduler
        // exits during start.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        // "-f" keeps cupsd in the foreground. Otherwise it would detach, and m_pid would name a
        // process that has already ended. If the exec fails, _exit leaves with 127 without running
        // the test process's exit handlers, and the parent sees an early exit.
        const char* argv[] = {cupsd.c_str(), "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The exit is checked before the port, so a scheduler that has already died is reported
        // even if another process answers there.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child has been reaped and its number may be reused, so the destructor must not
            // signal it.
            m_pid = -1;
            std::ifstream in(output);
            std::stringstream text;
            text << in.rdbuf();
            error = "cupsd (" + cupsd + ") exited at start: " + text.str() + ErrorLogTail();
            return false;
        }
        if (Accepts(m_port))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    error = "cupsd did not listen on port " + std::to_string(m_port) + ErrorLogTail();
    // Another process may have taken the port; stop this one before a retry.
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return false;
}

// Asks the scheduler to end and allows it 10 seconds before killing it. The body finishes only
// after the child is reaped, so the scheduler is gone before the members are destroyed.
CupsTestServer::~CupsTestServer()
{
    // This guard is vital: kill with -1 would signal every process this user may signal, and with
    // 0 the whole process group.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    // With WNOHANG, 0 means still running; any other result ends the loop.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string CupsTestServer::Address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

// AddDriverQueue uses this same path as the queue's device, so the two have to stay in step. There
// is one file per queue, not one per job.
std::string CupsTestServer::OutputPath(const std::string& queue) const
{
    return Root() + "/out/" + queue + ".out";
}

// Writes the test PPD into the root folder under the queue's name, so queues with different
// default media do not overwrite each other's.
bool CupsTestServer::AddQueue(const std::string& queue, const std::string& defaultMedia, std::string& error)
{
    const std::string ppd = Root() + "/tmp-" + queue + ".ppd";
    if (!WriteText(ppd, TestPpd(defaultMedia))) {
        error = "cannot write " + ppd;
        return false;
    }
    return AddDriverQueue(queue, ppd, error);
}

// The place of "-E" matters: after "-p" it enables the queue and lets it accept jobs, while before
// it the option would ask for encryption.
bool CupsTestServer::AddDriverQueue(const std::string& queue, const std::string& ppd, std::string& error)
{
    return RunTool({FindProgram("lpadmin"), "-h", Address(), "-p", queue, "-E", "-v", "file://" + OutputPath(queue),
                    "-P", ppd},
                   error);
}

// The queue remains set up but turns new jobs away, which lets a test see a refused print.
bool CupsTestServer::RejectJobs(const std::string& queue, std::string& error)
{
    return RunTool({FindProgram("cupsreject"), "-h", Address(), queue}, error);
}

bool CupsTestServer::RunTool(const std::vector<std::string>& arguments, std::string& error) const
{
    int code = 0;
    // Passing the code makes RunProgram return the output of a failed tool too, so the message can
    // quote it. If the tool never started, the code in the message is still 0.
    const std::optional<std::string> output = RunProgram(arguments, &code);
    if (output && code == 0)
        return true;
    error = arguments[0] + " failed (" + std::to_string(code) + "): " + output.value_or("could not start");
    return false;
}

// Polls every 20 ms until no job is active. Returns false if jobs are still active at the
// deadline, after asking for them to be cancelled.
bool CupsTestServer::WaitUntilIdle()
{
    const auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
    for (;;) {
        cups_job_t* jobs = nullptr;
        // The null name and the 0 ask for the jobs of all queues and all users.
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        // Taken once per round, so the cancelling and the return below agree; jobs are cancelled
        // in exactly the round that returns false.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        // A job that never ends is cancelled, so one failure does not make
        // every later wait of the test process time out as well.
        for (int i = 0; late && i < count; ++i)
            cupsCancelJob2(CUPS_HTTP_DEFAULT, jobs[i].dest, jobs[i].id, 0);
        cupsFreeJobs(count, jobs);
        if (count <= 0)
            return true;
        if (late)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// CUPS counts cancelled and aborted jobs as completed here too; the last field tells which of them
// really printed.
std::vector<SpooledJob> CupsTestServer::FinishedJobs()
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_COMPLETED);
    std::vector<SpooledJob> finished;
    for (int i = 0; i < count; ++i) {
        // A std::string must not be built from a null pointer, so a missing queue name or title
        // becomes an empty text.
        finished.push_back({jobs[i].id, jobs[i].dest ? jobs[i].dest : "", jobs[i].title ? jobs[i].title : "",
                            jobs[i].state == IPP_JSTATE_COMPLETED});
    }
    cupsFreeJobs(count, jobs);
    // Job ids rise with each submission, so tests can rely on the order in which they printed.
    std::sort(finished.begin(), finished.end(), [](const SpooledJob& a, const SpooledJob& b) { return a.id < b.id; });
    return finished;
}

void CupsTestServer::ClearOutput(const std::string& queue) const
{
    // A missing file is the normal case before the first job, so the result of the removal is not
    // looked at.
    std::error_code ignored;
    fs::remove(OutputPath(queue), ignored);
}

std::string CupsTestServer::ErrorLogTail() const
{
    std::ifstream in(Root() + "/log/error_log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Keeps the last 2000 bytes: a log of 5000 is quoted from offset 3000, a shorter one in full.
    // A missing or empty log adds nothing to the message.
    return all.empty() ? std::string() : "\nerror_log:\n" + all.substr(all.size() > 2000 ? all.size() - 2000 : 0);
}

// Renders page 1 to scratchFolder/page.ppm and returns the smallest box around its non-white
// pixels, in pixels at the given dpi with the origin at the top left. A second call with the same
// folder overwrites the picture.
std::optional<InkBox> RenderInk(const std::string& pdfPath, int dpi, const std::string& scratchFolder,
                                std::string& error)
{
    const std::string prefix = scratchFolder + "/page";
    int code = 0;
    const auto output = RunProgram({"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile",
                                    pdfPath, prefix},
                                   &code);
    if (!output || code != 0) {
        error = "pdftoppm failed: " + output.value_or("could not start");
        return std::nullopt;
    }
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // One whitespace byte separates the header from the pixels and the extraction above stops in
    // front of it. Left unread, it would shift every colour by one byte.
    in.get();
    // Also catches a file that could not be opened, because magic is then still empty.
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) {
        error = "pdftoppm wrote no 8-bit PPM";
        return std::nullopt;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // Starts inside out, with left and top at their maximum and right and bottom at 0, so the
    // first ink pixel sets all four. On a blank page the values stay that way and only the empty
    // flag is meaningful.
    InkBox box {width, height, 0, 0, true};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // One channel below 250 is enough, so pure yellow (255, 255, 0) counts as ink, while
            // near-white such as (252, 252, 252) does not.
            if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
                box.empty = false;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // Right and bottom lie one past the last ink pixel, so right - left is the width:
                // ink in columns 25 to 424 gives 425 - 25 = 400.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

// Picks the page count and the page size in points out of pdfinfo's text. A line that is absent
// leaves its field at the PdfPages default.
std::optional<PdfPages> ReadPdfPages(const std::string& pdfPath)
{
    const auto output = RunProgram({"pdfinfo", pdfPath});
    if (!output)
        return std::nullopt;
    PdfPages pages;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test. The offsets 6 and 10 are the lengths of "Pages:"
        // and "Page size:", and the number parsers skip the blanks that follow.
        if (line.rfind("Pages:", 0) == 0)
            pages.count = std::atoi(line.c_str() + 6);
        else if (line.rfind("Page size:", 0) == 0)
            std::sscanf(line.c_str() + 10, "%lf x %lf", &pages.width, &pages.height);
    }
    return pages;
}

// An empty list can mean a PDF without images or a pdfimages run that failed, so tests should
// check the size before using an element.
std::vector<PdfImage> ListPdfImages(const std::string& pdfPath)
{
    std::vector<PdfImage> images;
    const auto output = RunProgram({"pdfimages", "-list", pdfPath});
    if (!output)
        return images;
    std::istringstream lines(*output);
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        if (row++ < 2)
            continue;  // the heading and its rule
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string word; fields >> word;)
            field.push_back(word);
        // Fields 12 and 13, the horizontal and vertical pixels per inch, are read below, so a row
        // needs at least 14 words.
        if (field.size() < 14)
            continue;
        images.push_back({field[2], std::atoi(field[3].c_str()), std::atoi(field[4].c_str()),
                          std::atof(field[12].c_str()), std::atof(field[13].c_str())});
    }
    return images;
}

}  // namespace kestrin::testing
