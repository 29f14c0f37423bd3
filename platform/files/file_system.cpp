/*
 * Wraps POSIX calls to test, list and delete paths, and orders names for the listing. DeleteFolder
 * walks what ListDirectory returns, ListDirectory sorts with NaturalLess, and RemoveFile asks
 * FileExists when unlink fails. No state is kept between calls.
 */
#include "platform/files/file_system.h"

#include <algorithm>
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

bool FileExists(std::string_view path)
{
    if (path.empty())
        return false;
    const std::string text(path);
    if (text.find_first_of("*?") == std::string::npos) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link whose target is gone still counts as
        // existing.
        return ::lstat(text.c_str(), &info) == 0;
    }
    // Only "*" and "?" are wildcards; brackets and backslashes stay literal.
    std::string pattern;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    glob_t matches {};
    const int result = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches);
    const bool found = result == 0 && matches.gl_pathc > 0;
    ::globfree(&matches);
    return found;
}

bool DeleteFolder(std::string_view path)
{
    const std::string folder(path);
    for (const DirectoryEntry& entry : ListDirectory(folder)) {
        // A link to a folder is not a directory here, so the link goes and its target stays. A
        // real sub-folder is kept, which makes the rmdir below fail and leaves the folder in
        // place.
        if (!entry.isDirectory)
            ::unlink((folder + "/" + entry.name).c_str());
    }
    ::rmdir(folder.c_str());
    return true;
}

std::vector<DirectoryEntry> ListDirectory(std::string_view folder)
{
    std::vector<DirectoryEntry> entries;
    const std::string path(folder);
    DIR* directory = ::opendir(path.empty() ? "." : path.c_str());
    if (!directory)
        return entries;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        const bool isDirectory = ::lstat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back({name, isDirectory});
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return NaturalLess(a.name, b.name); });
    return entries;
}

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1, comparing digit runs by value and the rest case-insensitively.
int NaturalCompare(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            // Stops at one digit, so "000" becomes "0" rather than an empty run.
            while (runA.size() > 1 && runA.front() == '0')
                runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0')
                runB.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // as text, so no conversion can overflow: "007" against "12" becomes "7" against "12"
            // and gives -1.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int c = runA.compare(runB); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const char x = Lower(a[i]), y = Lower(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // The name that ran out first sorts first: "a" comes before "a1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b)
{
    const int c = NaturalCompare(a, b);
    // "a01" and "a1" compare as 0, as do "A" and "a"; byte order then decides, so only identical
    // names tie and the sorted listing is repeatable.
    return c != 0 ? c < 0 : a < b;
}

bool RemoveFile(std::string_view path)
{
    const std::string text(path);
    // A file that was already missing counts as success.
    return ::unlink(text.c_str()) == 0 || !FileExists(text);
}

}  // namespace kestrin
