// Points the loader of the shared modules (platform/modules/lazy_module.h)
// at one folder for a scope: an empty one makes every module missing.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/modules/lazy_module.h"

namespace kestrin::testing {

class ScopedModuleFolder {
public:
    explicit ScopedModuleFolder(const std::string& folder) { modules::SetModuleFolder(folder); }
    ~ScopedModuleFolder() { modules::SetModuleFolder({}); }
    ScopedModuleFolder(const ScopedModuleFolder&) = delete;
    ScopedModuleFolder& operator=(const ScopedModuleFolder&) = delete;
};

// The folders a module can be missing from: one without it, and one where a
// file of its name is no shared object (dlopen refuses it).
inline std::vector<std::string> FoldersWithoutModule(const std::string& scratch, const char* moduleName)
{
    const std::string empty = scratch + "/no-modules";
    const std::string broken = scratch + "/broken-modules";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(broken);
    std::ofstream(broken + "/" + moduleName) << "not a shared object\n";
    return {empty, broken};
}

}  // namespace kestrin::testing
