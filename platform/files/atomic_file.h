// All-or-nothing output files. The bytes go into a temporary file in the
// target's own folder (so the final rename never crosses file systems); only
// Commit, after everything was written and synced, renames it over the
// target. Any failure, or an AtomicFile dropped without Commit, removes the
// temporary and leaves an existing target exactly as it was.
//
//   kestrin::AtomicFile file(path);
//   if (!file.Write(bytes) || !file.Commit())
//       report(file.ErrorMessage());   // "No space left on device", ...
//
// Writers that open files by name (libtiff, Cairo, stdio) write to
// TemporaryPath() instead of the target, then call Commit. The created file
// gets the target's permissions when it exists, else 0666 less the umask.
// Depends on nothing but POSIX, so every library (the PDF converter too)
// can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kestrin {

// How AtomicFile puts bytes on the disk: write(2) and fsync(2), or a stand-in
// with which a test sees a full disk or a failing device without one.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // As write(2): the bytes written, or -1 with errno set.
    virtual ssize_t Write(int descriptor, const void* data, std::size_t size) const;
    // As fsync(2): 0, or -1 with errno set.
    virtual int Sync(int descriptor) const;

    // The system calls themselves.
    static const FileWriter& System();
};

class AtomicFile {
public:
    // Creates the temporary file; Ok() tells whether that worked. `writer`
    // must outlive the file.
    explicit AtomicFile(std::string target, const FileWriter& writer = FileWriter::System());
    ~AtomicFile();  // Discard() unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Ok() const { return m_descriptor >= 0 && m_error == 0; }
    const std::string& Target() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // The temporary file's descriptor (-1 once committed or discarded).
    int Descriptor() const { return m_descriptor; }

    // Appends bytes to the temporary file; false (and the error kept) when
    // they could not all be written.
    bool Write(const void* data, std::size_t size);
    bool Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }

    // Records a failure a writer of TemporaryPath() saw (an errno value); the
    // file can then no longer be committed.
    void Fail(int error);

    // Syncs and closes the temporary and renames it over the target. False,
    // with the temporary removed and the target untouched, when any step or
    // an earlier write failed.
    bool Commit();
    // Removes the temporary; the target is untouched. Safe to call twice.
    void Discard();

    bool Committed() const { return m_committed; }
    // The errno of the first failure (ENOSPC, EACCES, ...), 0 when none.
    int Error() const { return m_error; }
    // strerror of Error(): "No space left on device" for ENOSPC and EDQUOT.
    std::string ErrorMessage() const;

private:
    void Keep(int error);

    const FileWriter* m_writer;
    std::string m_target;
    std::string m_temporary;
    int m_descriptor = -1;
    int m_error = 0;
    bool m_committed = false;
};

// Writes the whole file at once. On failure `error` (when given) receives the
// errno, and any existing target is left as it was.
bool WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes, int* error = nullptr,
                         const FileWriter& writer = FileWriter::System());
bool WriteFileAtomically(const std::string& target, std::string_view text, int* error = nullptr);

// For writers that take a path: `produce` writes the complete file at the
// path it is given (a temporary next to the target) and returns true on
// success; the result is then committed. When it returns false, or the
// commit fails, the temporary is removed. `error` as above (errno as
// `produce` left it when it gave no better reason).
bool ProduceFileAtomically(const std::string& target, const std::function<bool(const std::string& path)>& produce,
                           int* error = nullptr);

// Folders whose files last no longer than this process (its private
// temporary directories): a file committed inside one is renamed into place
// without waiting for the disk, since nothing outside the process ever reads
// it and a crash takes the folder away anyway. Write errors are still seen
// by write and close. A target with a ".." part is always synced.
void AddScratchFolder(const std::string& folder);
void RemoveScratchFolder(const std::string& folder);
bool InScratchFolder(const std::string& path);
// Waits until the file at `path` is on the disk, for a file of a scratch
// folder that is about to be renamed out of it: 0, or the errno.
int SyncFile(const std::string& path);

// The errno of this thread's last failed AtomicFile (0 when none failed
// yet), for callers that see only a status from a layer in between.
int LastWriteError();

// The message for an errno value from these functions: "No space left on
// device" for ENOSPC and EDQUOT, strerror otherwise.
std::string WriteErrorMessage(int error);

}  // namespace kestrin
