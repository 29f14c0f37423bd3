#include "platform/office/office_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrin::office {

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> SearchPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        // An empty or relative entry would name the current folder (or one
        // below it), where anyone who can put a file runs it: only absolute
        // entries count.
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Settings of the private profile: no lock files beside the documents it
// opens (the office only reads them), no recovery data, no start-up checks;
// and sealed, since decks are untrusted input: no macro ever runs, and links
// (pictures, objects and frames a document names by URL, on the network or
// in local files) are not followed, so the office reads nothing the deck
// does not hold and connects nowhere. It draws such a link as a placeholder
// frame with the link's address.
constexpr OfficeSetting kProfileSettings[] = {
    {"/org.openoffice.Office.Common/Misc", "UseLocking", "false", false},
    {"/org.openoffice.Office.Common/Misc", "FirstRun", "false", false},
    {"/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false", false},
    {"/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false", false},
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3", true},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true", true},
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true", true},
};

std::string ProfileSettingsDocument()
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    for (const OfficeSetting& setting : kProfileSettings) {
        text += "<item oor:path=\"" + std::string(setting.path) + "\"><prop oor:name=\"" + std::string(setting.name) +
                "\" oor:op=\"fuse\"><value>" + std::string(setting.value) + "</value></prop></item>\n";
    }
    text += "</oor:items>\n";
    return text;
}

}  // namespace

std::string_view ProfileSettings()
{
    static const std::string document = ProfileSettingsDocument();
    return document;
}

namespace {

// The version of the LibreOffice installation `program` belongs to ("7.4"),
// as its own configuration gives it; empty when it cannot be read.
std::string InstalledVersion(const std::string& program)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    if (error)
        return {};
    std::ifstream in(real.parent_path().parent_path() / "share" / "registry" / "main.xcd", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view kProperty = "<prop oor:name=\"ooSetupVersion\">";
    constexpr std::string_view kValue = "<value>";
    const std::size_t property = text.find(kProperty);
    const std::size_t value = property == std::string::npos ? property : text.find(kValue, property);
    if (value == std::string::npos || value > property + kProperty.size() + 64)
        return {};
    const std::size_t start = value + kValue.size();
    const std::size_t end = text.find('<', start);
    std::string version = end == std::string::npos ? std::string() : text.substr(start, end - start);
    // Only a plain "major.minor" is written into the profile.
    const std::size_t dot = version.find('.');
    if (version.empty() || version.size() > 16 || dot == 0 || dot == std::string::npos || dot + 1 == version.size() ||
        version.find_first_not_of("0123456789.") != std::string::npos ||
        version.find('.', dot + 1) != std::string::npos)
        return {};
    return version;
}

}  // namespace

std::string ProfileSettingsFor(const std::string& program)
{
    std::string settings(ProfileSettings());
    const std::string version = InstalledVersion(program);
    if (version.empty())
        return settings;
    const std::size_t end = settings.rfind("</oor:items>");
    settings.insert(end, "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                         "oor:op=\"fuse\"><value>" + version + "</value></prop></item>\n");
    return settings;
}

std::span<const OfficeSetting> SealingSettings()
{
    static const std::vector<OfficeSetting> sealing = [] {
        std::vector<OfficeSetting> settings;
        for (const OfficeSetting& setting : kProfileSettings)
            if (setting.sealing)
                settings.push_back(setting);
        return settings;
    }();
    return sealing;
}

bool PrepareProfile(const std::string& profile, std::string& reason, std::string_view settingsText)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(profile) / "user", error);
    if (error) {
        reason = "cannot create the office profile " + profile + ": " + error.message();
        return false;
    }
    std::ofstream settings(std::filesystem::path(profile) / "user" / "registrymodifications.xcu");
    settings << (settingsText.empty() ? ProfileSettings() : settingsText);
    if (!settings.flush()) {
        reason = "cannot write the office profile " + profile;
        return false;
    }
    return true;
}

std::optional<std::string> FindSoffice()
{
    const char* setting = std::getenv("KESTRIN_SOFFICE");
    const std::string name = (setting && *setting) ? setting : "soffice";
    if (name.find('/') != std::string::npos) {
        if (IsExecutableFile(name))
            return name;
        return std::nullopt;
    }
    return SearchPath(name);
}

std::optional<std::string> OfficeBinary(const std::string& soffice)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(soffice, error);
    if (error || real.filename() != "soffice")
        return std::nullopt;
    const std::filesystem::path folder = real.parent_path();
    const std::string binary = (folder / "soffice.bin").string();
    if (!IsExecutableFile(binary) || !IsExecutableFile((folder / "oosplash").string()))
        return std::nullopt;
    return binary;
}

std::chrono::seconds OfficeTimeout(std::chrono::seconds fallback)
{
    if (const char* setting = std::getenv("KESTRIN_OFFICE_TIMEOUT")) {
        char* end = nullptr;
        const long seconds = std::strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && seconds > 0)
            return std::chrono::seconds(seconds);
    }
    return fallback;
}

std::vector<std::string> SofficeArguments(const std::string& profileUrl, const std::string& pipeName)
{
    return {
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + profileUrl,
        "--accept=pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext",
    };
}

std::string FileUrlFromPath(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::string current;
        if (char* folder = ::getcwd(nullptr, 0)) {
            current = folder;
            std::free(folder);
        }
        absolute = current + "/" + absolute;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : absolute) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

namespace {

// Writes `text` to a file of /proc; async-signal-safe.
bool WriteProcFile(const char* path, const char* text, std::size_t length)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text, length) == ssize_t(length);
    ::close(fd);
    return written;
}

// The identity maps of a new user namespace: this process's user and group
// stand for themselves inside it, so the office reads and writes exactly the
// files it could outside.
struct IdentityMaps {
    char uid[64] = {};
    char gid[64] = {};
    IdentityMaps()
    {
        std::snprintf(uid, sizeof uid, "%lu %lu 1\n", (unsigned long)::getuid(), (unsigned long)::getuid());
        std::snprintf(gid, sizeof gid, "%lu %lu 1\n", (unsigned long)::getgid(), (unsigned long)::getgid());
    }
};

// Moves the calling process (a child about to exec) into a network namespace
// of its own, which has nothing but a loopback device that is down: nothing
// it runs can connect anywhere, though it still reaches the file system, so
// the pipe of the office's connection (a socket file) works as before.
// Without the privilege for that, a user namespace of its own with the same
// identity grants it. Async-signal-safe.
bool IsolateNetwork(const IdentityMaps& maps)
{
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    return WriteProcFile("/proc/self/setgroups", "deny", 4) &&
           WriteProcFile("/proc/self/uid_map", maps.uid, std::strlen(maps.uid)) &&
           WriteProcFile("/proc/self/gid_map", maps.gid, std::strlen(maps.gid));
}

// Whether IsolateNetwork works here: tried once in a child that does nothing
// else (containers and some systems forbid new namespaces).
bool ProbeNetworkIsolation()
{
    const IdentityMaps maps;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(IsolateNetwork(maps) ? 0 : 1);
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool NetworkIsolationAvailable()
{
    static const bool available = ProbeNetworkIsolation();
    return available;
}

namespace {

// The host's environment with TMPDIR set to `tempFolder` when that is given:
// the office's own temporary files (media and fonts it extracts from a
// document, its lock files) go where the caller says, so they go with it.
std::vector<std::string> OfficeEnvironment(const std::string& tempFolder)
{
    // What LibreOffice's start script sets before it runs the office, so the
    // office runs the same whether it is started through the script or not.
    constexpr std::string_view kFileLocking = "SAL_ENABLE_FILE_LOCKING=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if ((tempFolder.empty() || variable.substr(0, 7) != "TMPDIR=") &&
            variable.substr(0, kFileLocking.size()) != kFileLocking)
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kFileLocking) + "1");
    if (!tempFolder.empty())
        environment.push_back("TMPDIR=" + tempFolder);
    return environment;
}

// The null-terminated pointers an exec takes, into `strings`.
std::vector<char*> PointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// What the child of OfficeProcess::Start is given, ready before the fork.
struct ChildLaunch {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* logPath;
    bool isolate;
    IdentityMaps maps;
    int report;  // where a failure before the exec is written (its errno)
};

// Ends the child before its exec, telling the parent why.
[[noreturn]] void FailChild(int report, int error)
{
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The child's side of the start: only async-signal-safe calls, since the
// host may have threads.
[[noreturn]] void RunChild(const ChildLaunch& launch)
{
    const auto fail = [&](int error) { FailChild(launch.report, error); };
    // A group of its own, so the whole office (the launcher and soffice.bin)
    // can be ended together; default signal handling and an empty mask, so
    // whatever the host blocks or ignores does not reach the office.
    ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        ::sigaction(signal, &defaults, nullptr);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(launch.logPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(output, STDERR_FILENO) < 0)
        fail(errno);
    // Nothing of the host stays open in the office but the report pipe,
    // which the exec closes.
    ::close_range(3, unsigned(launch.report) - 1, 0);
    ::close_range(unsigned(launch.report) + 1, ~0u, 0);
    if (launch.isolate && !IsolateNetwork(launch.maps))
        fail(errno);
    ::execve(launch.program, launch.argv, launch.envp);
    FailChild(launch.report, errno);
}

}  // namespace

bool OfficeProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& logPath, const std::string& tempFolder)
{
    Stop(std::chrono::milliseconds(0));
    std::vector<std::string> environment = OfficeEnvironment(tempFolder);
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = PointersTo(command);
    const std::vector<char*> envp = PointersTo(environment);

    // The child reports a failure before exec through this pipe; a
    // successful exec closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const ChildLaunch launch {program.c_str(), argv.data(), envp.data(), logPath.c_str(),
                              NetworkIsolationAvailable(), IdentityMaps(), report[1]};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        RunChild(launch);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return false;
    }
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    m_pid = pid;
    m_reaped = false;
    m_endedCleanly = false;
    m_askedForRestart = false;
    StartSentinel();
    return true;
}

void OfficeProcess::StartSentinel()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t group = m_pid;
    const pid_t sentinel = ::fork();
    if (sentinel == 0) {
        // Only async-signal-safe calls from here on: the host may have
        // threads. Nothing of the host stays open here but the pipe.
        ::close_range(3, unsigned(ends[0]) - 1, 0);
        ::close_range(unsigned(ends[0]) + 1, ~0u, 0);
        char byte = 0;
        ssize_t got = 0;
        do {
            got = ::read(ends[0], &byte, 1);
        } while (got < 0 && errno == EINTR);
        // End of file: the host went away with the office still running.
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (sentinel < 0) {
        ::close(ends[1]);
        return;
    }
    m_sentinel = sentinel;
    m_sentinelPipe = ends[1];
}

void OfficeProcess::StopSentinel()
{
    if (m_sentinel < 0)
        return;
    // Ended before its pipe closes, so it never takes the closing for the
    // host going away.
    ::kill(m_sentinel, SIGKILL);
    int status = 0;
    while (::waitpid(m_sentinel, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(m_sentinelPipe);
    m_sentinel = -1;
    m_sentinelPipe = -1;
}

bool OfficeProcess::LeaderExited()
{
    if (m_reaped)
        return true;
    siginfo_t info {};
    info.si_pid = 0;
    while (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true;  // not our child any more: nothing left to wait for
    }
    return info.si_pid == m_pid;
}

bool OfficeProcess::Running()
{
    return !m_reaped && !LeaderExited();
}

void OfficeProcess::Kill()
{
    // The leader is not reaped before Reap, so its id (the group's id) cannot
    // have been reused.
    if (!m_reaped)
        ::kill(-m_pid, SIGKILL);
}

void OfficeProcess::Reap()
{
    StopSentinel();
    if (m_reaped)
        return;
    // Whatever is left of the group goes with the leader.
    const bool exited = LeaderExited();
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_endedCleanly = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    constexpr int kRestartAfterCrash = 79;
    constexpr int kRestart = 81;
    m_askedForRestart = exited && WIFEXITED(status) &&
                        (WEXITSTATUS(status) == kRestartAfterCrash || WEXITSTATUS(status) == kRestart);
    m_reaped = true;
    m_pid = -1;
}

void OfficeProcess::Stop(std::chrono::milliseconds grace)
{
    if (m_reaped)
        return;
    using Clock = std::chrono::steady_clock;
    const auto waitFor = [this](std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!LeaderExited()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    if (!waitFor(grace)) {
        ::kill(-m_pid, SIGTERM);
        waitFor(std::chrono::milliseconds(3000));
    }
    Reap();
}

}  // namespace kestrin::office
