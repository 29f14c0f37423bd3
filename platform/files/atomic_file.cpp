#include "platform/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without setting it (umask(2) would change it
// for every thread for a moment).
mode_t CurrentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!status)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = mode_t(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

thread_local int t_lastWriteError = 0;

// Closes `descriptor`, syncing it first when `sync`: fsync reports the
// delayed write errors (ENOSPC on most file systems) that write did not;
// close can report them on network file systems. The errno of the first
// failure, 0 when none.
int SyncAndClose(const FileWriter& writer, int descriptor, bool sync)
{
    int error = 0;
    if (sync && writer.Sync(descriptor) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    return error;
}

struct ScratchFolders {
    std::mutex mutex;
    std::vector<std::string> folders;
};

ScratchFolders& Scratch()
{
    static auto* scratch = new ScratchFolders;  // used until the very end of the process
    return *scratch;
}

}  // namespace

ssize_t FileWriter::Write(int descriptor, const void* data, std::size_t size) const
{
    return ::write(descriptor, data, size);
}

int FileWriter::Sync(int descriptor) const
{
    return ::fsync(descriptor);
}

const FileWriter& FileWriter::System()
{
    static const FileWriter system;
    return system;
}

void AddScratchFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return;
    std::lock_guard lock(Scratch().mutex);
    Scratch().folders.push_back(folder.back() == '/' ? folder : folder + "/");
}

void RemoveScratchFolder(const std::string& folder)
{
    const std::string key = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    std::lock_guard lock(Scratch().mutex);
    auto& folders = Scratch().folders;
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (*it == key) {
            folders.erase(it);
            return;
        }
    }
}

bool InScratchFolder(const std::string& path)
{
    if (path.find("/..") != std::string::npos)
        return false;
    std::lock_guard lock(Scratch().mutex);
    for (const std::string& folder : Scratch().folders)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
}

int SyncFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    return SyncAndClose(FileWriter::System(), descriptor, true);
}

int LastWriteError()
{
    return t_lastWriteError;
}

AtomicFile::AtomicFile(std::string target, const FileWriter& writer) : m_writer(&writer), m_target(std::move(target))
{
    if (m_target.empty() || m_target.back() == '/') {
        Keep(EISDIR);
        return;
    }
    // A hidden name next to the target, ".~XXXXXX.name": never a name a
    // writer of that folder would use for a real file, and it keeps the
    // extension for writers that choose a format by it.
    std::string name = NameOf(m_target);
    if (name.size() > 200) {
        const std::size_t dot = name.rfind('.');
        name = dot != std::string::npos && name.size() - dot < 20 ? "output" + name.substr(dot) : "output";
    }
    std::string pattern = FolderOf(m_target) + "/.~XXXXXX." + name;
    m_descriptor = ::mkostemps(pattern.data(), int(name.size() + 1), O_CLOEXEC);
    if (m_descriptor < 0) {
        Keep(errno);
        return;
    }
    m_temporary = pattern;
    struct stat existing {};
    const mode_t mode = ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
        ? (existing.st_mode & 07777)
        : (0666 & ~CurrentUmask());
    ::fchmod(m_descriptor, mode);
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        Discard();
}

void AtomicFile::Keep(int error)
{
    if (m_error == 0) {
        m_error = error != 0 ? error : EIO;
        t_lastWriteError = m_error;
    }
}

void AtomicFile::Fail(int error)
{
    Keep(error);
}

bool AtomicFile::Write(const void* data, std::size_t size)
{
    if (!Ok())
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = m_writer->Write(m_descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Keep(errno);
            return false;
        }
        if (written == 0) {
            Keep(ENOSPC);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (m_committed)
        return true;
    if (!Ok()) {
        Discard();
        return false;
    }
    if (const int error = SyncAndClose(*m_writer, m_descriptor, !InScratchFolder(m_target)); error != 0)
        Keep(error);
    m_descriptor = -1;
    if (m_error == 0 && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        Keep(errno);
    if (m_error != 0) {
        Discard();
        return false;
    }
    // The folder is not synced: after a crash the target is either the old
    // file or the whole new one, which is all the rename promises; waiting
    // for the folder as well only made the result durable sooner, at a few
    // milliseconds a file.
    m_committed = true;
    return true;
}

void AtomicFile::Discard()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty() && !m_committed) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

std::string AtomicFile::ErrorMessage() const
{
    return WriteErrorMessage(m_error);
}

std::string WriteErrorMessage(int error)
{
    if (error == 0)
        return {};
    if (error == ENOSPC || error == EDQUOT)
        return "No space left on device";
    return std::strerror(error);
}

bool WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes, int* error,
                         const FileWriter& writer)
{
    AtomicFile file(target, writer);
    const bool ok = file.Write(bytes) && file.Commit();
    if (!ok)
        file.Discard();
    if (error)
        *error = ok ? 0 : file.Error();
    return ok;
}

bool WriteFileAtomically(const std::string& target, std::string_view text, int* error)
{
    return WriteFileAtomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

bool ProduceFileAtomically(const std::string& target, const std::function<bool(const std::string& path)>& produce,
                           int* error)
{
    AtomicFile file(target);
    bool ok = file.Ok();
    if (ok) {
        errno = 0;
        if (!produce(file.TemporaryPath())) {
            file.Fail(errno);
            ok = false;
        }
    }
    ok = ok && file.Commit();
    if (!ok)
        file.Discard();
    if (error)
        *error = ok ? 0 : file.Error();
    return ok;
}

}  // namespace kestrin
