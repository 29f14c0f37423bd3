// kestrin tiff2pdf IN.tif OUT.pdf [--title T --author A --subject S
//                  --keywords K --creator C --producer P --date D]
//
// Converts a TIFF file (one or more pages) into a PDF file. Texts not given
// are written empty; without --date the current date is written.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/cli/commands.h"
#include "pdf/tiff_to_pdf.h"

namespace kestrin::cli {
namespace {

void PrintUsage()
{
    std::fputs("usage: kestrin tiff2pdf IN.tif OUT.pdf [--title T] [--author A] [--subject S]\n"
               "                        [--keywords K] [--creator C] [--producer P] [--date D]\n",
               stderr);
}

}  // namespace

int RunTiff2Pdf(int argc, char** argv)
{
    pdf::DocumentInfo info;
    struct Option {
        const char* name;
        std::string* text;
    };
    std::string date;
    const Option options[] = {
        {"--title", &info.title},       {"--author", &info.author},     {"--subject", &info.subject},
        {"--keywords", &info.keywords}, {"--creator", &info.creator},   {"--producer", &info.producer},
        {"--date", &date},
    };
    bool dateGiven = false;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strncmp(argument, "--", 2) != 0) {
            paths.emplace_back(argument);
            continue;
        }
        const Option* match = nullptr;
        for (const Option& option : options) {
            if (std::strcmp(argument, option.name) == 0)
                match = &option;
        }
        if (!match) {
            std::fprintf(stderr, "kestrin tiff2pdf: unknown option %s\n", argument);
            PrintUsage();
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kestrin tiff2pdf: %s needs a value\n", argument);
            PrintUsage();
            return 2;
        }
        *match->text = argv[++i];
        if (match->text == &date)
            dateGiven = true;
    }
    if (paths.size() != 2) {
        std::fputs("kestrin tiff2pdf: expected an input TIFF and an output PDF\n", stderr);
        PrintUsage();
        return 2;
    }
    if (dateGiven)
        info.creationDate = date;

    pdf::TiffToPdfConverter converter;
    const std::int32_t result = converter.convertTiffToPdf(paths[0], paths[1], info);
    std::fflush(stdout);
    if (result != pdf::kConversionSucceeded) {
        std::fprintf(stderr, "kestrin tiff2pdf: %s: %s\n", paths[0].c_str(), converter.Message());
        return 1;
    }
    return 0;
}

}  // namespace kestrin::cli
