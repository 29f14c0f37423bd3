#include "platform/office/office_process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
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
        std::string folder(rest.substr(0, colon));
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Settings of the private profile: no lock files beside the documents it
// opens (the office only reads them), no recovery data, no start-up checks.
constexpr const char* kProfileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
</oor:items>
)";

}  // namespace

std::string_view ProfileSettings()
{
    return kProfileSettings;
}

bool PrepareProfile(const std::string& profile, std::string& reason)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(profile) / "user", error);
    if (error) {
        reason = "cannot create the office profile " + profile + ": " + error.message();
        return false;
    }
    std::ofstream settings(std::filesystem::path(profile) / "user" / "registrymodifications.xcu");
    settings << kProfileSettings;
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

bool OfficeProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& logPath, const std::string& tempFolder)
{
    Stop(std::chrono::milliseconds(0));

    // The office's own temporary files (media and fonts it extracts from a
    // document, its lock files) go where the caller says, so they go with it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (tempFolder.empty() || std::string_view(*entry).substr(0, 7) != "TMPDIR=")
            environment.emplace_back(*entry);
    }
    if (!tempFolder.empty())
        environment.push_back("TMPDIR=" + tempFolder);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    // A group of its own, so the whole office (the launcher and soffice.bin)
    // can be ended together; default signal handling and an empty mask, so
    // whatever the host blocks or ignores does not reach the office.
    sigset_t defaults;
    sigset_t empty;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGTERM);
    ::sigaddset(&defaults, SIGINT);
    ::sigaddset(&defaults, SIGHUP);
    ::sigaddset(&defaults, SIGCHLD);
    ::sigemptyset(&empty);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return false;
    m_pid = pid;
    m_reaped = false;
    m_endedCleanly = false;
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
