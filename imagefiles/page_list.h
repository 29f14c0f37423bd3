// The page list of multipage output: an ordered list of page-file paths
// (0-based), and the document the pages go into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::imagefiles {

// One file of the page list.
struct PageFileEntry {
    std::string path;
};

class PageList {
public:
    // Each insertion makes Last() refer to the new entry.
    // Appends an entry for `path`; always true.
    bool Append(const std::string& path);
    // Inserts an entry next to the entry at `index`; false (nothing created)
    // when `index` is outside 0 .. count - 1.
    bool InsertBefore(const std::string& path, std::int32_t index);
    bool InsertAfter(const std::string& path, std::int32_t index);
    // Moves the entry at `from` so that it ends at index `to` (A B C D:
    // 0 -> 2 gives B C A D, 3 -> 1 gives A D B C). False and no change when
    // either index has no entry.
    bool Move(std::int32_t from, std::int32_t to);
    // Releases every entry; Last() becomes null. The files stay.
    void Clear();

    std::size_t Count() const { return m_entries.size(); }
    const std::string& Path(std::size_t index) const { return m_entries[index]->path; }
    std::vector<std::string> Paths() const;
    const PageFileEntry* Last() const { return m_last; }

    // The document under construction ("" when none) and whether its pages
    // may be rearranged.
    std::string multipagePath;
    bool pageEditEnabled = false;

private:
    std::vector<std::unique_ptr<PageFileEntry>> m_entries;
    PageFileEntry* m_last = nullptr;
};

}  // namespace kestrin::imagefiles
