/*
 * Runs programs as child processes, reads /proc to find processes and tell whether they are gone,
 * sets environment variables for a scope, and imitates a presentation application over IDispatch.
 * The two spawning functions differ in who waits: StartProgram hands the child to its caller, who
 * must collect it, as MakePptx does, while RunProgram drains the output and collects the child
 * itself. The objects of the imitation all refer to one FakeOffice, appending to its calls and
 * reading its settings at each Invoke, so it must outlive them.
 */
#include "tests/presentation/presentation_support.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "control/interface.h"
#include "platform/automation/type_info.h"
#include "platform/office/office_process.h"

// Passed to each spawn explicitly, so children see the changes a ScopedEnvironment made.
extern char** environ;

namespace kestrin::testing {

std::string MakePptx(const std::string& name, const std::string& folder)
{
    const auto program = office::FindSoffice();
    if (!program)
        return {};
    // A bare name is one of the examples; a path is relative to the sources.
    const bool example = name.find('/') == std::string::npos;
    const std::string source =
        std::string(KESTRIN_SOURCE_DIR) + (example ? "/examples/" : "/") + name + ".fodp";
    // soffice names its output after the source's base name, so "tests/presentation/decks/rich" is
    // looked for as <folder>/rich.pptx.
    const std::string stem = std::filesystem::path(name).filename().string();
    // With a profile that is already in use, soffice would hand the request to the running
    // instance, and waiting for this child would say nothing about the conversion.
    std::vector<std::string> arguments = {
        *program,
        "--headless",
        "--norestore",
        "-env:UserInstallation=" + office::FileUrlFromPath(folder + "/convert-profile"),
        "--convert-to",
        "pptx",
        "--outdir",
        folder,
        source,
    };
    const pid_t pid = StartProgram(arguments);
    if (pid < 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const std::string target = folder + "/" + stem + ".pptx";
    // soffice can exit with 0 without having written anything, so the file must exist too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(target) ? target : "";
}

pid_t StartProgram(std::vector<std::string> arguments)
{
    // The pointers lead into the strings of `arguments`, which must stay unchanged until the spawn
    // returns. There must be at least one argument, since argv[0] is the program.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, and does not search PATH.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

ProgramResult RunProgram(std::vector<std::string> arguments, bool withErrors)
{
    ProgramResult result;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return result;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipe[0]);
    if (withErrors)
        ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The parent's write end is closed right after the spawn: while it stayed open, the read loop
    // below would never see the end of the output.
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error == 0) {
        // The output is read to its end before waiting, because a program that fills the pipe
        // blocks until someone reads and would never exit.
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, std::size_t(got));
    }
    ::close(pipe[0]);
    if (error != 0)
        return result;
    result.pid = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A program ended by a signal keeps status -1, but has its pid and output set, unlike one that
    // did not start.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

bool OfficeInstalled()
{
    return office::FindSoffice().has_value();
}

bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    // The state letter stands two past the last parenthesis: in "42 (a) b) S 1" that is the S.
    if (close == std::string::npos || close + 2 >= line.size())
        return true;
    if (line[close + 2] != 'Z' && line[close + 2] != 'X')
        return false;
    // The main thread has its own entry under task, so a count above one means other threads are
    // still ending. If the process vanishes meanwhile, the count stays low and it is taken as
    // ended.
    std::error_code error;
    std::size_t threads = 0;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && task != end; task.increment(error))
        ++threads;
    return threads <= 1;
}

namespace {

// Killed, or already on its way out: SIGKILL is pending (kill marks every
// process it reaches before it returns) or the kernel is ending the process
// (PF_EXITING). Such a process keeps its command line until the kernel has
// run its exit far enough, which on a busy machine can take a while.
bool Ending(const std::string& pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            // The mask is hexadecimal with signal n at bit n - 1, so SIGKILL, 9, is 0x100. SigPnd
            // is the thread's own mask and ShdPnd the one shared by the process, where kill puts
            // it.
            const unsigned long long pending = std::strtoull(line.c_str() + 7, nullptr, 16);
            if (pending & (1ull << (SIGKILL - 1)))
                return true;
        }
    }
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // "pid (name) state ppid pgrp session tty_nr tpgid flags ...": the name
    // may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return true;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Seven reads leave the flags in `field`: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    // Flags of 4194564 (0x400104) have the exiting bit set; a line that is too short counts as not
    // ending.
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    return !fields.fail() && (std::strtoul(field.c_str(), nullptr, 10) & kExiting) != 0;
}

}  // namespace

std::vector<pid_t> ProcessesMentioning(const std::string& text)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" are not numbers throughout and drop out here, as does the calling
        // process.
        if (*end != '\0' || pid <= 0 || pid == ::getpid())
            continue;
        // A process may end while it is read; it then simply does not count,
        // and neither does a zombie, which has no command line left.
        const int file = ::open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        // Arguments are separated by null bytes, so the text is appended by length, and a `text`
        // that spans two arguments is not found.
        std::string commandLine;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(file, buffer, sizeof buffer)) > 0)
            commandLine.append(buffer, std::size_t(got));
        ::close(file);
        if (commandLine.find(text) != std::string::npos && !Ending(entry->d_name))
            found.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return found;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name)
{
    // Copied, since setenv may invalidate the pointer. An empty m_previous means the variable was
    // unset, which differs from set to an empty string.
    if (const char* previous = std::getenv(name))
        m_previous = previous;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

namespace {

// Every object of the double: records the call, answers by DISPID.
class FakeObject final : public RefCounted<IDispatch> {
public:
    FakeObject(FakeOffice& office, std::string name) : m_office(office), m_name(std::move(name)) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch});
    }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) override { return E_NOTIMPL; }
    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned*) override
    {
        // Recorded before any failure is decided, so failing calls are listed too. The arguments
        // are copied because the span need not outlive the call.
        m_office.calls.push_back({m_name, id, kind, std::vector<Variant>(arguments.begin(), arguments.end())});
        const auto fail = [&] {
            if (exception)
                *exception = ExceptionInfo {E_FAIL, "Fake Office", m_office.failure};
            return DISP_E_EXCEPTION;
        };
        if (m_office.failAt == id)
            return fail();
        Variant value;
        switch (id) {
        case 2001: value = Variant::FromDispatch(MakeCom<FakeObject>(m_office, "presentations")); break;
        // The counter is raised first, so the first object is "presentation1", and each call
        // yields a new one.
        case 2005:
            value = Variant::FromDispatch(
                MakeCom<FakeObject>(m_office, "presentation" + std::to_string(++m_office.presentations)));
            break;
        case 2027: value = Variant::FromFloat(m_office.width); break;
        case 2028: value = Variant::FromFloat(m_office.height); break;
        case 2038:
            // The callback runs before the filter is checked, so its effects remain even when the
            // call then fails. With a callback or a failFilter set, the caller must pass two
            // arguments.
            if (m_office.onExport)
                m_office.onExport(arguments[0].AsString(), arguments[1].AsString());
            if (!m_office.failFilter.empty() && arguments[1].AsString() == m_office.failFilter)
                return fail();
            break;
        // Other members succeed with an empty value, yet still appear in the record.
        default: break;
        }
        if (result)
            *result = value;
        return S_OK;
    }

private:
    FakeOffice& m_office;
    std::string m_name;
};

}  // namespace

ComPtr<IDispatch> FakeOffice::CreateApplication()
{
    ++created;
    return MakeCom<FakeObject>(*this, "application");
}

std::vector<DispId> FakeOffice::CallIds() const
{
    std::vector<DispId> ids;
    for (const FakeCall& call : calls)
        ids.push_back(call.id);
    return ids;
}

}  // namespace kestrin::testing
