// File-system helpers with the semantics the control relies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// False for an empty path; otherwise true when a directory search for the
// path finds at least one entry, so a folder path or a pattern with the
// wildcards "*" and "?" counts when anything matches.
bool FileExists(std::string_view path);

// Deletes every file directly inside the folder (sub-folders stay), then
// removes the folder itself. Failures are ignored; always true.
bool DeleteFolder(std::string_view path);

// Names of the entries directly inside a folder (no "." or ".."), sorted in
// natural order. Empty when the folder cannot be read.
struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};
std::vector<DirectoryEntry> ListDirectory(std::string_view folder);

// Natural order: runs of digits compare by value, so "Slide2" < "Slide10";
// otherwise byte order, ignoring ASCII case first.
bool NaturalLess(std::string_view a, std::string_view b);

// Removes a file; true when it is gone afterwards.
bool RemoveFile(std::string_view path);

}  // namespace kestrin
