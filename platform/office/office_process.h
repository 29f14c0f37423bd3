// The private soffice process behind the presentation application: found on
// PATH or through KESTRIN_SOFFICE, started from an argument vector in a
// process group and a network namespace of its own, and always reaped.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrin::office {

// The soffice program to run: KESTRIN_SOFFICE when set (a path, or a name
// looked up on PATH), otherwise "soffice" on PATH; only PATH's absolute
// entries are searched. nullopt when that names no executable file.
std::optional<std::string> FindSoffice();

// The program LibreOffice's start script `soffice` runs in the end:
// soffice.bin beside the script's real path, when that holds LibreOffice's
// program folder (the script and its oosplash with it). The script and
// oosplash cost a shell, a handful of small programs and a second process
// at every start; an office whose profile has done its first-start work
// (a copy of the profile template) needs neither, since the restart oosplash
// is there for only comes with a first start. nullopt for any other program.
std::optional<std::string> OfficeBinary(const std::string& soffice);

// How long the office gets for starting and for each call, in seconds:
// KESTRIN_OFFICE_TIMEOUT when it holds a positive number, otherwise the
// given default.
std::chrono::seconds OfficeTimeout(std::chrono::seconds fallback);

// The arguments of a headless office with its own profile that listens on
// the named pipe (without the program itself).
std::vector<std::string> SofficeArguments(const std::string& profileUrl, const std::string& pipeName);

// Makes a fresh office profile folder with the settings a private office
// needs (ProfileSettings unless others are given): no lock files beside the
// documents it only reads, no recovery data, no first-start work. False
// (with the reason) when it cannot be written.
bool PrepareProfile(const std::string& profile, std::string& reason, std::string_view settings = {});

// One setting of the office's configuration, as its value is written in a
// profile ("true", "3").
struct OfficeSetting {
    std::string_view path;   // the configuration node
    std::string_view name;
    std::string_view value;
    bool sealing = false;    // keeps a deck from running code or reaching beyond itself
};

// The settings PrepareProfile writes (the profile's registrymodifications.xcu),
// which a profile made from them keeps.
std::string_view ProfileSettings();

// ProfileSettings for the office `program` (the soffice found), with the
// version that installation last started as, which is its own: an office
// whose profile records none takes every start for the first one of a new
// version and runs its graphics self-tests, about a second of work, before
// it answers. ProfileSettings alone when the installation's version cannot
// be read.
std::string ProfileSettingsFor(const std::string& program);

// The settings that seal the office against the decks it opens: an office
// whose configuration does not hold each of them must not be used.
std::span<const OfficeSetting> SealingSettings();

// A file URL for an absolute or relative local path (made absolute against
// the current directory), with everything but unreserved characters and "/"
// percent-encoded.
std::string FileUrlFromPath(const std::string& path);

// Offices can be started in a network namespace of their own here (see
// OfficeProcess::Start); false where the system forbids new namespaces.
bool NetworkIsolationAvailable();

class OfficeProcess {
public:
    // Starts `program` with `arguments`; standard input reads /dev/null,
    // standard output and error go to `logPath`, and TMPDIR is `tempFolder`
    // when that is given. The process has no network where
    // NetworkIsolationAvailable() says so, and none of the host's open files.
    // False when it cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& logPath,
               const std::string& tempFolder = {});

    // The process has been started and has not ended.
    bool Running();

    // Waits up to `grace` for the process to end by itself, then ends its
    // whole group (TERM, then KILL) and reaps it. Safe to call repeatedly.
    void Stop(std::chrono::milliseconds grace);

    // Ends the whole group at once without waiting (for a watchdog thread;
    // Stop still reaps afterwards).
    void Kill();

    // The process was reaped after it had exited by itself with status 0.
    bool EndedCleanly() const { return m_endedCleanly; }
    // The process was reaped after it had exited by itself asking to be
    // started again (LibreOffice's restart statuses, which its oosplash
    // answers by starting the office once more).
    bool AskedForRestart() const { return m_askedForRestart; }

    pid_t Pid() const { return m_pid; }

    OfficeProcess() = default;
    ~OfficeProcess() { Stop(std::chrono::milliseconds(0)); }
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

private:
    // True once the leader has exited (left as a zombie until reaped).
    bool LeaderExited();
    void Reap();
    // A small forked process that ends the office's group when this process
    // ends without stopping it (a crash, an abort, SIGKILL): it waits on a
    // pipe whose other end only this process holds. Stopping the office in
    // order ends the sentinel first.
    void StartSentinel();
    void StopSentinel();

    pid_t m_pid = -1;
    bool m_reaped = true;
    bool m_endedCleanly = false;
    bool m_askedForRestart = false;
    pid_t m_sentinel = -1;
    int m_sentinelPipe = -1;
};

}  // namespace kestrin::office
