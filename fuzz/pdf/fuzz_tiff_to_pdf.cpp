// Feeds arbitrary bytes to the converter as a TIFF file and writes the PDF
// into memory. Every input must end with a result, never a crash.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "pdf/pdf_document.h"
#include "pdf/tiff_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    char path[] = "/tmp/kestrin-fuzz-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
        return 0;
    const bool written = write(descriptor, data, size) == static_cast<ssize_t>(size);
    close(descriptor);
    if (written) {
        kestrin::pdf::TiffPageInfo page;
        // Small pages only: the limit, not the fuzzer's memory, ends big ones.
        page.options.limits.maxPageBytes = 64u << 20;
        if (page.OpenTiff(path) == kestrin::pdf::PdfError::Ok) {
            kestrin::pdf::MemoryOutput output;
            kestrin::pdf::CountingSink sink(output);
            kestrin::pdf::WriteOptions options;
            options.progress = nullptr;
            static_cast<void>(kestrin::pdf::WritePdfDocument(sink, kestrin::pdf::DocumentInfo{}, page, options));
        }
    }
    std::remove(path);
    return 0;
}
