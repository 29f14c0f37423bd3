// The kestrin command's side of the commands module: RunMembers, RunCall and
// RunConvert load libkestrin-commands.so, which holds the control with its
// imaging, office and printing libraries, and run the command there. The
// command itself links only the TIFF-to-PDF converter, so `kestrin tiff2pdf`
// and `kestrin --help` start without loading any of those libraries.
//
// The module is looked up beside the executable only: in the installed
// layout (KESTRIN_COMMANDS_MODULE_DIR, relative to the executable's folder)
// and in the build tree (../lib/kestrin).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/cli/commands.h"

#ifndef KESTRIN_COMMANDS_MODULE_DIR
#define KESTRIN_COMMANDS_MODULE_DIR "../lib/kestrin"
#endif

namespace kestrin::cli {
namespace {

constexpr char kModuleName[] = "libkestrin-commands.so";

std::string ExecutableFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

using RunFunction = int (*)(const char*, int, char**);

int RunInModule(const char* command, int argc, char** argv)
{
    const std::string folder = ExecutableFolder();
    std::string errors;
    for (const char* relative : {KESTRIN_COMMANDS_MODULE_DIR, "../lib/kestrin"}) {
        const std::string path = folder + "/" + relative + "/" + kModuleName;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            errors = error ? error : path;
            continue;
        }
        const auto run = reinterpret_cast<RunFunction>(dlsym(module, "kestrin_commands_run"));
        if (!run) {
            errors = path + ": no kestrin_commands_run";
            continue;
        }
        // The module stays loaded until the process ends.
        return run(command, argc, argv);
    }
    std::fprintf(stderr, "kestrin %s: cannot load %s: %s\n", command, kModuleName,
                 errors.empty() ? "not installed beside the kestrin command" : errors.c_str());
    return 1;
}

}  // namespace

int RunMembers(int argc, char** argv)
{
    return RunInModule("members", argc, argv);
}

int RunCall(int argc, char** argv)
{
    return RunInModule("call", argc, argv);
}

int RunConvert(int argc, char** argv)
{
    return RunInModule("convert", argc, argv);
}

}  // namespace kestrin::cli
