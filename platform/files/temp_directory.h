// A private temporary directory: created with mode 0700 under $TMPDIR (or
// /tmp), removed with everything in it when the object goes.
#pragma once

#include <string>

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
};

}  // namespace kestrin
