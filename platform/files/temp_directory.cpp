#include "platform/files/temp_directory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kestrin {

PrivateTempDirectory::PrivateTempDirectory()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base) ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/kestrin-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

PrivateTempDirectory::~PrivateTempDirectory()
{
    if (m_path.empty())
        return;
    // remove_all does not follow symbolic links out of the directory.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace kestrin
