// The tiff2pdf command as its own program, for the benchmark: the same
// arguments as `kestrin tiff2pdf`, without the start of the whole command.
#include "hosts/cli/commands.h"

int main(int argc, char** argv)
{
    return kestrin::cli::RunTiff2Pdf(argc - 1, argv + 1);
}
