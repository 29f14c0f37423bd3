#include "platform/modules/lazy_module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// From each installed folder that holds code linking this loader, the way
// to lib/kestrin, ':' after each (cmake/KestrinInstall.cmake).
#ifndef KESTRIN_MODULE_RELATIVE_DIRS
#define KESTRIN_MODULE_RELATIVE_DIRS ".:../lib/kestrin:"
#endif

namespace kestrin::modules {

namespace {

struct Loaded {
    void* handle = nullptr;
    std::string reason;  // why it did not load
};

struct Registry {
    std::mutex mutex;
    std::string folder;  // the test's folder, or empty
    std::map<std::string, Loaded, std::less<>> modules;
};

// Never destroyed: a module may be asked for while the process ends.
Registry& Modules()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The folder of the object this code is linked into. For the executable the
// dynamic loader knows no name of its own (dladdr would give argv[0], which
// the caller chooses), so /proc/self/exe names it.
std::string FolderOfThisObject()
{
    Dl_info info {};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&FolderOfThisObject), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) == 0)
        return {};
    const bool executable = !map || !map->l_name || !*map->l_name;
    return FolderOf(RealPath(executable ? "/proc/self/exe" : map->l_name));
}

std::vector<std::string> Candidates(const std::string& fileName, const std::string& testFolder)
{
    if (!testFolder.empty())
        return {testFolder + "/" + fileName};
    const std::string folder = FolderOfThisObject();
    if (folder.empty())
        return {};
    std::vector<std::string> paths;
    const std::string_view relatives = KESTRIN_MODULE_RELATIVE_DIRS;
    for (std::size_t start = 0, end; (end = relatives.find(':', start)) != std::string_view::npos; start = end + 1) {
        // The folder is a real path already, so ".." can be taken lexically.
        const std::string path =
            (std::filesystem::path(folder) / relatives.substr(start, end - start) / fileName).lexically_normal();
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
#ifdef KESTRIN_BUILD_TREE
    // Code that runs from the build tree finds the modules as built; an
    // installed copy never lies below the build folder, so it never looks
    // there.
    const std::string tree = RealPath(KESTRIN_BUILD_TREE);
    if (!tree.empty() && (folder + "/").rfind(tree + "/", 0) == 0)
        paths.push_back(tree + "/lib/kestrin/" + fileName);
#endif
    return paths;
}

Loaded Load(const std::string& fileName, const std::string& testFolder)
{
    Loaded loaded;
    for (const std::string& path : Candidates(fileName, testFolder)) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        loaded.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded.handle) {
            loaded.reason.clear();
            return loaded;
        }
        const char* error = ::dlerror();
        loaded.reason = error ? error : "cannot load " + path;
    }
    if (loaded.reason.empty())
        loaded.reason = fileName + " is not installed";
    return loaded;
}

}  // namespace

void* FindModuleSymbol(std::string_view fileName, const char* symbol, std::string& reason)
{
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    auto found = registry.modules.find(fileName);
    if (found == registry.modules.end())
        found = registry.modules.emplace(std::string(fileName), Load(std::string(fileName), registry.folder)).first;
    if (!found->second.handle) {
        reason = found->second.reason;
        return nullptr;
    }
    void* address = ::dlsym(found->second.handle, symbol);
    if (!address)
        reason = std::string(fileName) + " has no " + symbol;
    return address;
}

void SetModuleFolder(std::string folder)
{
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    registry.folder = std::move(folder);
    // The handles are not closed: objects of the modules may still be alive.
    registry.modules.clear();
}

}  // namespace kestrin::modules
