#include "platform/files/temp_directory.h"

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
constexpr char kLockName[] = "kestrin.lock";
constexpr char kSocketsName[] = "kestrin.sockets";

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

// Sockets an office leaves: only sockets of ours, directly in the system's
// temporary folders, under the names the office gives them.
void RemoveListedSockets(int directory)
{
    const int file = ::openat(directory, kSocketsName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while (text.size() < 65536 && (got = ::read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    ::close(file);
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
        if ((folder != "/tmp" && folder != "/var/tmp") || name.rfind(uidPrefix, 0) != 0
            || name.find("..") != std::string::npos)
            continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
}

// Removes base/name when it is a stale private directory of ours.
bool RemoveIfStale(const std::string& base, const std::string& name)
{
    const std::string path = base + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        return false;
    struct stat opened {};
    // The directory opened is the one examined, not something swapped in.
    if (::fstat(directory, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        ::close(directory);
        return false;
    }
    const int lock = ::openat(directory, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        // No lock file: a directory being made this moment, or not ours to judge.
        ::close(directory);
        return false;
    }
    struct stat lockInfo {};
    const bool ours = ::fstat(lock, &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) && lockInfo.st_uid == ::geteuid();
    // The owner holds the lock for the directory's life; taking it means
    // the owner is gone.
    if (!ours || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        ::close(directory);
        return false;
    }
    RemoveListedSockets(directory);
    ::close(directory);
    // remove_all does not follow symbolic links out of the directory.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ::close(lock);
    return !ignored;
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
    while (const dirent* entry = ::readdir(folder)) {
        if (PrivateName(entry->d_name))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    int removed = 0;
    for (const std::string& name : candidates)
        removed += RemoveIfStale(base, name) ? 1 : 0;
    return removed;
}

void RecordTempDirectorySocket(const std::string& directory, const std::string& socketPath)
{
    // The list is kept by the private directory itself: `directory` or the
    // nearest folder above it that holds the lock file.
    std::filesystem::path folder(directory);
    for (int level = 0; level < 4 && !folder.empty(); ++level, folder = folder.parent_path()) {
        struct stat info {};
        if (::lstat((folder / kLockName).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            std::ofstream file(folder / kSocketsName, std::ios::app);
            file << socketPath << '\n';
            return;
        }
        if (folder == folder.root_path())
            return;
    }
}

PrivateTempDirectory::PrivateTempDirectory()
{
    const std::string base = TempDirectoryBase();
    RemoveStaleTempDirectories(base);
    std::string pattern = base + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    const std::string lockPath = pattern + "/" + kLockName;
    m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        ::unlink(lockPath.c_str());
        ::rmdir(pattern.c_str());
        return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::write(m_lock, pid.data(), pid.size()) < 0) {
        // The pid is for people; the lock alone tells the sweep.
    }
    m_path = pattern;
}

PrivateTempDirectory::~PrivateTempDirectory()
{
    if (!m_path.empty()) {
        // remove_all does not follow symbolic links out of the directory.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

}  // namespace kestrin
