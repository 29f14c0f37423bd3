#include "imagefiles/imagefiles_internal.h"

#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace kestrin::imagefiles {

namespace {

using imaging::EncoderValue;

constexpr std::array<TiffCompressionRow, 5> kCompressionTable {{
    {0, EncoderValue::CompressionLZW, COMPRESSION_LZW, false},
    {1, EncoderValue::CompressionCCITT3, COMPRESSION_CCITTFAX3, true},
    {2, EncoderValue::CompressionCCITT4, COMPRESSION_CCITTFAX4, true},
    {3, EncoderValue::CompressionRle, COMPRESSION_CCITTRLE, true},
    {4, EncoderValue::CompressionNone, COMPRESSION_NONE, false},
}};

// libtiff's messages for this one handle; the callers only need the result.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

}  // namespace

TiffCompressionRow CompressionRowFor(std::int32_t tiffCompression)
{
    for (const TiffCompressionRow& row : kCompressionTable) {
        if (row.tiffCompression == tiffCompression)
            return row;
    }
    return kCompressionTable[0];
}

std::string ThumbnailFileName(std::int32_t page)
{
    std::string prefix;
    if (page <= 9)
        prefix = "000";
    else if (page <= 99)
        prefix = "00";
    else if (page <= 999)
        prefix = "0";
    return prefix + std::to_string(page) + ".bmp";
}

Guid EncoderClassFor(std::string_view mimeType)
{
    Guid classId {};
    (void)imaging::FindEncoder(mimeType, &classId);
    return classId;
}

bool SaveBitmap(const imaging::Bitmap& image, const std::string& target, std::string_view mimeType,
                std::span<const imaging::EncoderParameter> parameters)
{
    return imaging::SaveToFile(image, target, EncoderClassFor(mimeType), parameters) == imaging::Status::Ok;
}

std::uint16_t ReadTiffCompressionTag(const std::string& path)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return 0;
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffHandler, nullptr);
    std::uint16_t compression = 0;
    if (TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options)) {
        if (TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) != 1)
            compression = 0;
        TIFFClose(tiff);
    }
    TIFFOpenOptionsFree(options);
    return compression;
}

bool CopyFileReplacing(const std::string& source, const std::string& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat sourceStat {};
    if (::fstat(in, &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        ::close(in);
        return false;
    }
    AtomicFile out(target);
    bool ok = out.Ok();
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = out.Write(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(in);
    // An existing target keeps its permission bits (AtomicFile sees to it).
    return ok && out.Commit();
}

}  // namespace kestrin::imagefiles
