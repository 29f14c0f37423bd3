// The kestrin command's side of the commands module: RunCall and RunConvert
// load libkestrin-commands.so, which holds the control with its imaging,
// office and printing libraries, and run the command there. The command
// itself links only the TIFF-to-PDF converter, the interface's tables (for
// `kestrin members`) and the grammars of `kestrin call` and `kestrin
// convert`, so that tiff2pdf, members, every --help and a malformed call or
// conversion start without loading any of those libraries.
//
// The module is looked for where platform/modules/lazy_module.h says (the
// installation the command belongs to, or the build tree it was built in).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hosts/cli/call_script.h"
#include "hosts/cli/commands.h"
#include "hosts/cli/convert_command_line.h"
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

int RunCall(int argc, char** argv)
{
    // The module parses the same words again; what is settled here is only
    // whether there is anything for the control to do.
    std::string error;
    const auto script = ParseCallArguments(std::vector<std::string>(argv, argv + argc), error);
    if (!script) {
        std::fprintf(stderr, "kestrin call: %s (see kestrin call --help)\n", error.c_str());
        return 2;
    }
    if (script->options.help) {
        std::fputs(kCallUsage, stdout);
        return 0;
    }
    return RunInModule("call", argc, argv);
}

int RunConvert(int argc, char** argv)
{
    // As with call, the module reads the command line again; a conversion on
    // a server is left to it whole, usage errors included.
    if (!RemoteServer(argc, argv)) {
        ConvertPlan plan;
        if (const std::optional<int> status = PlanConvertCommandLine(argc, argv, plan))
            return *status;
        // One presentation that cannot be read, or an output that cannot be
        // written, fails here with the line the module would print, before
        // any office starts. (The module reads a password file first, and a
        // batch goes on past a refused presentation: those are left to it.)
        if (!plan.batch && !plan.options.passwordFile) {
            const ConvertJob& job = plan.jobs.front();
            std::string refused = CheckPresentation(job.presentation);
            if (refused.empty())
                refused = CheckOutput(job.output, plan.options.settings.format->multipage, job.derived);
            if (!refused.empty()) {
                std::fprintf(stderr, "kestrin convert: %s\n", refused.c_str());
                return 1;
            }
        }
    }
    return RunInModule("convert", argc, argv);
}

int RunServe(int argc, char** argv)
{
    if (const std::optional<int> status = AnswerServeCommandLine(argc, argv))
        return *status;
    return RunInModule("serve", argc, argv);
}

}  // namespace kestrin::cli
