// kestrin: the component's jobs from a shell.
#include <cstdio>
#include <cstring>

#include "hosts/cli/commands.h"

namespace {

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: kestrin COMMAND [ARGS]\n"
               "\n"
               "commands:\n"
               "  members                 list the automation interface, one member a line\n"
               "  call [OPTIONS] STEP [-- STEP]...\n"
               "                          run automation calls on one control in a headless window\n"
               "  convert PRESENTATION OUTPUT [--format F] [--compression C]\n"
               "                          convert a presentation into a PDF, a multipage TIFF or slide images\n"
               "  tiff2pdf IN.tif OUT.pdf [--title T ...]\n"
               "                          convert a TIFF file into a PDF file\n"
               "\n"
               "Run 'kestrin COMMAND --help' for a command's options.\n",
               out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") || !std::strcmp(command, "help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (!std::strcmp(command, "members"))
        return kestrin::cli::RunMembers(argc - 2, argv + 2);
    if (!std::strcmp(command, "call"))
        return kestrin::cli::RunCall(argc - 2, argv + 2);
    if (!std::strcmp(command, "convert"))
        return kestrin::cli::RunConvert(argc - 2, argv + 2);
#ifdef KESTRIN_HAVE_TIFF2PDF
    if (!std::strcmp(command, "tiff2pdf"))
        return kestrin::cli::RunTiff2Pdf(argc - 2, argv + 2);
#endif
    std::fprintf(stderr, "kestrin: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return 2;
}
