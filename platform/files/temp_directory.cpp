#include "platform/files/temp_directory.h"

#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace kestrin {

namespace {

constexpr char kPrefix[] = "kestrin-";
constexpr char kLockSuffix[] = ".lock";

// mkdtemp's names: the prefix and six characters of [A-Za-z0-9].
bool PrivateName(std::string_view name)
{
    constexpr std::size_t prefix = sizeof kPrefix - 1;
    if (name.size() != prefix + 6 || name.substr(0, prefix) != kPrefix)
        return false;
    for (const char c : name.substr(prefix)) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric)
            return false;
    }
    return true;
}

// Sockets an office left, listed in the lock file after the pid: only
// sockets of ours, directly in the system's temporary folders, under the
// names the office gives them.
void RemoveListedSockets(int lock)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    ::lseek(lock, 0, SEEK_SET);
    while (text.size() < 65536 && (got = ::read(lock, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    const std::string uidPrefix = "OSL_PIPE_" + std::to_string(::geteuid()) + "_";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string path = text.substr(start, end - start);
        start = end + 1;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            continue;
        const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
        if ((folder != "/tmp" && folder != "/var/tmp") || name.rfind(uidPrefix, 0) != 0)
            continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
}

// Removes base/name (a directory) and its lock file base/name.lock when the
// lock can be taken, or the lock file alone when its directory is gone.
bool RemoveIfStale(const std::string& base, const std::string& name)
{
    const std::string path = base + "/" + name;
    const std::string lockPath = path + kLockSuffix;
    struct stat info {};
    const bool directoryThere = ::lstat(path.c_str(), &info) == 0;
    if (directoryThere && (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()))
        return false;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        // No lock file: a directory being made this moment, or not ours to judge.
        return false;
    }
    struct stat lockInfo {};
    const bool ours = ::fstat(lock, &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) && lockInfo.st_uid == ::geteuid();
    // The owner holds the lock for the directory's whole life; taking it
    // means the owner is gone.
    if (!ours || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    RemoveListedSockets(lock);
    std::error_code failed;
    if (directoryThere) {
        // remove_all does not follow symbolic links out of the directory.
        std::filesystem::remove_all(path, failed);
    }
    if (!failed)
        ::unlink(lockPath.c_str());
    ::close(lock);
    return !failed;
}

}  // namespace

std::string TempDirectoryBase()
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base && *base) ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

int RemoveStaleTempDirectories(const std::string& base)
{
    DIR* folder = ::opendir(base.c_str());
    if (!folder)
        return 0;
    std::vector<std::string> candidates;
    constexpr std::size_t suffix = sizeof kLockSuffix - 1;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        // Each directory is judged by its lock file, which also finds the
        // lock files whose directory is already gone.
        if (name.size() > suffix && name.substr(name.size() - suffix) == kLockSuffix) {
            name.remove_suffix(suffix);
            if (PrivateName(name))
                candidates.emplace_back(name);
        }
    }
    ::closedir(folder);
    int removed = 0;
    for (const std::string& name : candidates)
        removed += RemoveIfStale(base, name) ? 1 : 0;
    return removed;
}

void RecordTempDirectorySocket(const std::string& directory, const std::string& socketPath)
{
    // The list is kept in the lock file of the private directory: that of
    // `directory` or of the nearest folder above it that has one.
    std::filesystem::path folder(directory);
    for (int level = 0; level < 4 && folder.has_filename(); ++level, folder = folder.parent_path()) {
        const std::string lockPath = folder.string() + kLockSuffix;
        struct stat info {};
        if (PrivateName(folder.filename().string()) && ::lstat(lockPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            std::ofstream file(lockPath, std::ios::app);
            file << socketPath << '\n';
            return;
        }
    }
}

PrivateTempDirectory::PrivateTempDirectory()
{
    const std::string base = TempDirectoryBase();
    RemoveStaleTempDirectories(base);
    // The lock is taken on a file of another name first and renamed next to
    // the directory only once held, so no sweep ever finds it unlocked.
    std::string lockPattern = base + "/.kestrin-lock-XXXXXX";
    const int lock = ::mkostemp(lockPattern.data(), O_CLOEXEC);
    if (lock < 0)
        return;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        ::unlink(lockPattern.c_str());
        return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::write(lock, pid.data(), pid.size()) < 0) {
        // The pid is for people; the lock alone tells the sweep.
    }
    std::string pattern = base + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()) || ::rename(lockPattern.c_str(), (pattern + kLockSuffix).c_str()) != 0) {
        ::unlink(lockPattern.c_str());
        if (pattern.find("XXXXXX") == std::string::npos)
            ::rmdir(pattern.c_str());
        ::close(lock);
        return;
    }
    m_lock = lock;
    m_path = pattern;
    AddScratchFolder(m_path);
}

PrivateTempDirectory::~PrivateTempDirectory()
{
    if (!m_path.empty()) {
        RemoveScratchFolder(m_path);
        // remove_all does not follow symbolic links out of the directory.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        ::unlink((m_path + kLockSuffix).c_str());
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

}  // namespace kestrin
