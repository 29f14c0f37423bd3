/*
 * Looks up compression rows and encoders, builds thumbnail names, saves bitmaps and copies files
 * for the image-file code. SaveBitmap gets its encoder from EncoderClassFor and reduces the save
 * status to a bool. The two lookups return a fallback value when nothing matches instead of
 * reporting an error, so a caller that cares must test for it.
 */
#include "imagefiles/imagefiles_internal.h"

#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <random>
#include <vector>

namespace kestrin::imagefiles {

TiffCompressionRow CompressionRowFor(std::int32_t tiffCompression)
{
    for (const TiffCompressionRow& row : kTiffCompressions) {
        if (row.tiffCompression == tiffCompression)
            return row;
    }
    // An unlisted value takes the first row, so callers get a row for any number.
    return kTiffCompressions[0];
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
    // A type without an encoder leaves the zero class, which every caller
    // reads as "no encoder".
    (void)imaging::FindEncoder(mimeType, &classId);
    return classId;
}

bool SaveBitmap(const imaging::Bitmap& image, const std::string& target, std::string_view mimeType,
                std::span<const imaging::EncoderParameter> parameters)
{
    return imaging::SaveToFile(image, target, EncoderClassFor(mimeType), parameters) == imaging::Status::Ok;
}

namespace {

// The resolution a BMP file records (whole pixels per metre) and what a
// reader makes of it.
double DpiThroughBmp(double dpi)
{
    // The negated test also catches NaN, which a plain dpi <= 0 would let through.
    if (!(dpi > 0) || dpi > 1e6)
        return 96.0;
    // 96 dpi is 3779.53 pixels per metre, rounds to 3780 and comes back as 96.012.
    const double back = static_cast<double>(std::lround(dpi / 0.0254)) * 0.0254;
    return (back >= 1.0 && back <= 100000.0) ? back : 96.0;
}

}  // namespace

void KeepOnlyWhatBmpHolds(imaging::Bitmap& image)
{
    // Taking the front item until none is left avoids walking a list while it shrinks.
    while (!image.PropertyItems().empty())
        image.RemovePropertyItem(image.PropertyItems().front().tag);
    image.SetFrameSource(nullptr, 0);
    image.SetResolution(DpiThroughBmp(image.DpiX()), DpiThroughBmp(image.DpiY()));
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
        // Zero is the end of the file and counts as success; a negative result leaves ok false, so
        // Commit is not reached.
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
