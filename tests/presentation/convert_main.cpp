// The convert subcommand on its own, so its tests run the command's code
// exactly as `kestrin convert` does.
#include "hosts/cli/commands.h"

namespace kestrin::cli {
int RunConvert(int argc, char** argv);
}

int main(int argc, char** argv)
{
    return kestrin::cli::RunConvert(argc - 1, argv + 1);
}
