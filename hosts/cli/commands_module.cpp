// The commands that need the control, as a module the kestrin command loads
// when one of them is called (see commands_loader.cpp). Its one entry point
// runs a command by name.
#include <cstring>

#include "hosts/cli/commands.h"

extern "C" __attribute__((visibility("default"))) int kestrin_commands_run(const char* command, int argc,
                                                                          char** argv)
{
    if (!std::strcmp(command, "members"))
        return kestrin::cli::RunMembers(argc, argv);
    if (!std::strcmp(command, "call"))
        return kestrin::cli::RunCall(argc, argv);
    if (!std::strcmp(command, "convert"))
        return kestrin::cli::RunConvert(argc, argv);
    if (!std::strcmp(command, "serve"))
        return kestrin::cli::RunServe(argc, argv);
    return 2;
}
