// The kestrin command's side of the commands module: RunMembers, RunCall and
// RunConvert load libkestrin-commands.so, which holds the control with its
// imaging, office and printing libraries, and run the command there. The
// command itself links only the TIFF-to-PDF converter, so `kestrin tiff2pdf`
// and `kestrin --help` start without loading any of those libraries.
//
// The module is looked for where platform/modules/lazy_module.h says (the
// installation the command belongs to, or the build tree it was built in).
#include <cstdio>
#include <string>

#include "hosts/cli/commands.h"
#include "platform/modules/lazy_module.h"

namespace kestrin::cli {
namespace {

constexpr char kModuleName[] = "libkestrin-commands.so";

using RunFunction = int (*)(const char*, int, char**);

int RunInModule(const char* command, int argc, char** argv)
{
    std::string reason;
    const auto run = reinterpret_cast<RunFunction>(modules::FindModuleSymbol(kModuleName, "kestrin_commands_run", reason));
    if (!run) {
        std::fprintf(stderr, "kestrin %s: cannot load %s: %s\n", command, kModuleName, reason.c_str());
        return 1;
    }
    return run(command, argc, argv);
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

int RunServe(int argc, char** argv)
{
    return RunInModule("serve", argc, argv);
}

}  // namespace kestrin::cli
