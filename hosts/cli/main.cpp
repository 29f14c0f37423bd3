// kestrin: the component's jobs from a shell.
//
// Conventions of every command: results on standard output and nothing else;
// errors as one line on standard error; --help on standard output with
// status 0; status 2 for a usage error, 1 for a failure.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "hosts/cli/commands.h"

namespace {

// Turns the first argument into a command and hands the rest to that command's own function, whose
// return value becomes the exit status. Help and version requests are answered here before any
// dispatch; a bare call and an unknown name end with status 2. The usage text goes to whichever
// stream the caller passes, since it is a result when asked for and an error message when not.
void PrintUsage(std::FILE* out)
{
    std::fputs("usage: kestrin COMMAND [ARGS]\n"
               "       kestrin --help | --version\n"
               "\n"
               "commands:\n"
               "  members                 list the automation interface, one member a line\n"
               "  call [OPTIONS] STEP [-- STEP]...\n"
               "                          run automation calls on one control in a headless window\n"
               "  convert PRESENTATION OUTPUT [--format F] [--compression C]\n"
               "                          convert a presentation into a PDF, a multipage TIFF or slide images\n"
               "  serve [--listen HOST:PORT] [--offices N] [OPTIONS]\n"
               "                          a conversion service over HTTP with a pool of warm offices\n"
               "  tiff2pdf [-v] IN.tif OUT.pdf|- [--title T ...]\n"
               "                          convert a TIFF file into a PDF file\n"
               "\n"
               "Run 'kestrin COMMAND --help' for a command's options.\n"
               "Exit status: 0 on success, 1 when the job failed, 2 for a usage error.\n",
               out);
}

}  // namespace

// Each command gets the arguments after its own name, so its argv[0] is a real argument and not a
// program name: for "kestrin convert a.pptx a.pdf" argc goes from 4 to 2 and argv[0] is "a.pptx".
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
    // "kestrin COMMAND --version" too, for the commands there are.
    bool known = false;
    for (const char* name : {"members", "call", "convert", "serve", "tiff2pdf"})
        known = known || !std::strcmp(command, name);
    // The count must be exactly 3, so "--version" among further arguments is left for the command
    // to judge.
    if (!std::strcmp(command, "--version") || (known && argc == 3 && !std::strcmp(argv[2], "--version"))) {
        std::printf("kestrin %s\n", KESTRIN_VERSION);
        return 0;
    }
    if (!std::strcmp(command, "members"))
        return kestrin::cli::RunMembers(argc - 2, argv + 2);
    if (!std::strcmp(command, "call"))
        return kestrin::cli::RunCall(argc - 2, argv + 2);
    if (!std::strcmp(command, "convert"))
        return kestrin::cli::RunConvert(argc - 2, argv + 2);
    if (!std::strcmp(command, "serve"))
        return kestrin::cli::RunServe(argc - 2, argv + 2);
#ifdef KESTRIN_HAVE_TIFF2PDF
    // Built without KESTRIN_HAVE_TIFF2PDF, the name falls through to the unknown command error
    // below.
    if (!std::strcmp(command, "tiff2pdf"))
        return kestrin::cli::RunTiff2Pdf(argc - 2, argv + 2);
#endif
    std::fprintf(stderr, "kestrin: unknown command '%s' (see kestrin --help)\n", command);
    return 2;
}
