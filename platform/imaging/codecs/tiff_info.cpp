/*
 * Opens a TIFF with message handlers set for that handle alone and reads the compression tag of
 * its first directory, with 0 standing for a failed allocation, open or lookup.
 */
#include <tiffio.h>

#include <memory>

#include "platform/imaging/decoders.h"

namespace kestrin::imaging {

namespace {

// libtiff's messages for this one handle; the callers only need the result.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list)
{
    // Nonzero tells libtiff to stop here instead of passing the message on to the process-wide
    // handler.
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

std::uint16_t ReadTiffCompressionTag(const std::string& path)
{
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return 0;
    // Set before the open, so that messages raised while opening are silenced too.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiffHandler, nullptr);
    const std::unique_ptr<TIFF, TiffDeleter> tiff(TIFFOpenExt(path.c_str(), "r", options.get()));
    // TIFFGetField writes through an unchecked variadic pointer, so this must stay 16 bits wide.
    std::uint16_t compression = 0;
    if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression) != 1)
        return 0;
    return compression;
}

}  // namespace kestrin::imaging
