// The registry file that stands for the platform's class registry: text, one
// key path and value a line, as
//
//     CLSID/{6f1c2a43-8d5e-4b7a-9e31-520c7d84a110}/InprocServer32 = /usr/lib/libkestrin.so
//     CLSID/{6f1c2a43-8d5e-4b7a-9e31-520c7d84a110}/InprocServer32:ThreadingModel = Apartment
//
// A key path is a "/"-separated path below the classes root; ":name" after it
// addresses a named value, without it the key's default value. Values escape
// "\" as "\\" and line breaks as "\n" and "\r", so each entry stays one line.
// Key paths and value names compare without regard to ASCII case. Lines that
// are not entries (comments starting with "#", blank lines) are kept as they are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/module_error.h"

namespace kestrin::registry {

// The message when RegistryPath() finds no place for the file.
inline constexpr const char* kNoRegistryPath =
    "no registry file: neither KESTRIN_REGISTRY, XDG_CONFIG_HOME nor HOME is set";

struct Entry {
    std::string key;
    std::string name;  // empty: the key's default value
    std::string value;
};

// The registry file's path: $KESTRIN_REGISTRY, else
// $XDG_CONFIG_HOME/kestrin/registry, else ~/.config/kestrin/registry.
// Empty when none of these can be formed.
std::string RegistryPath();

class RegistryText {
public:
    static RegistryText Parse(std::string_view text);
    std::string Serialize() const;

    const std::string* Find(std::string_view key, std::string_view name = {}) const;
    // Sets a value, replacing an existing line in place or appending one;
    // true when the text changed.
    bool Set(std::string_view key, std::string_view name, std::string_view value);
    bool Set(const Entry& entry) { return Set(entry.key, entry.name, entry.value); }
    // Removes the key, its values and every key below it; true when anything went.
    bool RemoveTree(std::string_view key);
    // True when the key or any key below it holds a value.
    bool HasTree(std::string_view key) const;
    // True when a key below `key` holds a value.
    bool HasSubkeys(std::string_view key) const;
    // The entries in file order.
    std::vector<Entry> Entries() const;

private:
    struct Line {
        std::string text;
        std::optional<Entry> entry;
    };
    std::vector<Line> m_lines;
};

// Reads the file; a file that does not exist reads as empty. An error when it
// exists but cannot be read.
Result<RegistryText, ModuleError> ReadRegistryFile(const std::string& path);

// Changes the file under an exclusive lock on "<path>.lock": reads it, lets
// `edit` change the text (edit returns whether it did), and when it did,
// writes a temporary file in the same folder, flushes it to disk and renames
// it over the file, so readers see the old or the new file whole. Missing
// folders are created (mode 0700). On failure the file is unchanged, no
// temporary file stays behind, and the error says why.
Result<void, ModuleError> UpdateRegistryFile(const std::string& path,
                                               const std::function<bool(RegistryText&)>& edit);

}  // namespace kestrin::registry
