// A private temporary directory: created with mode 0700 under $TMPDIR (or
// /tmp), removed with everything in it when the object goes.
//
// Each directory has a lock file beside it, "kestrin-XXXXXX.lock", with the
// owner's process id, locked (flock) for the directory's whole life (beside
// and not inside, so the directory holds only what its users put there). A
// process that ends in any way, KILL included, releases the lock, so a
// directory whose lock can be taken has no owner any more: creating a
// directory first removes such stale ones (RemoveStaleTempDirectories),
// along with the sockets their office left (listed in the lock file).
#pragma once

#include <string>
#include <string_view>

namespace kestrin {

class PrivateTempDirectory {
public:
    PrivateTempDirectory();
    ~PrivateTempDirectory();
    PrivateTempDirectory(const PrivateTempDirectory&) = delete;
    PrivateTempDirectory& operator=(const PrivateTempDirectory&) = delete;

    // Empty when the directory could not be created.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_lock = -1;
};

// The folder private directories are made in: $TMPDIR, else /tmp.
std::string TempDirectoryBase();

// Removes the private directories (kestrin-XXXXXX) in `base` that belong to
// the current user and whose lock can be taken, their lock files and the
// office sockets these list. Entries that are not directories of ours
// (symbolic links, other users' folders, directories without a lock file)
// are left alone, and nothing is followed out of them. Returns the number
// of lock files removed.
int RemoveStaleTempDirectories(const std::string& base);

// Records a socket an office working in `directory` (a private directory
// or a folder inside one) creates, a path in /tmp or /var/tmp, so that a
// stale directory's sockets go with it.
void RecordTempDirectorySocket(const std::string& directory, const std::string& socketPath);

}  // namespace kestrin
