// The tiff2pdf command as its own program, for the benchmark. With
// --libdeflate first, the same conversion runs with libdeflate as the Flate
// encoder instead of zlib.
#include <cstdio>
#include <cstring>

#include "hosts/cli/commands.h"
#include "pdf/tiff_to_pdf.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--libdeflate") == 0) {
        kestrin::pdf::ConversionOptions options;
        options.image.flateEncoder = kestrin::pdf::FlateEncoder::LibDeflate;
        kestrin::pdf::TiffToPdfConverter converter(options);
        const auto result = converter.convertTiffToPdf(argv[2], argv[3], kestrin::pdf::DocumentInfo{});
        if (result != kestrin::pdf::kConversionSucceeded) {
            std::fprintf(stderr, "%s\n", converter.Message());
            return 1;
        }
        return 0;
    }
    return kestrin::cli::RunTiff2Pdf(argc - 1, argv + 1);
}
