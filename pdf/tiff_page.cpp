#include "pdf/tiff_page.h"

#include <tiffio.h>

#include <cmath>

#include "pdf/stream_pipeline.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::pdf {
namespace {

template <typename T>
T GetTag(TIFF* tiff, ttag_t tag)
{
    T value{};
    if (TIFFGetField(tiff, tag, &value) != 1)
        return T{};
    return value;
}

// Absent resolutions are 200 pixels per inch. Values no reader could lay a
// page out by (negative, infinite, not a number) count as absent too.
float ResolutionOrDefault(float resolution)
{
    if (!(resolution > 0.0f) || !std::isfinite(resolution))
        return 200.0f;
    return resolution;
}

}  // namespace

TiffPageInfo::TiffPageInfo() = default;

TiffPageInfo::~TiffPageInfo()
{
    CloseTiff();
}

void TiffPageInfo::ResetFields()
{
    imageLength = 0;
    imageWidth = 0;
    bitsPerSample = 0;
    samplesPerPixel = 0;
    rowsPerStrip = 0;
    photometric = 0;
    compression = 0;
    orientation = 0;
    xResolution = 0.0f;
    yResolution = 0.0f;
    pageCount = -1;
    currentPage = 0;
    colour = false;
}

TIFF* OpenTiffForReading(const std::string& path)
{
    // libtiff refuses single allocations above the limit every reader
    // shares, instead of asking for what a damaged directory declares.
    TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
    if (!openOptions)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions, tmsize_t(imaging::kMaximumSingleAllocation));
    TIFF* tiff = TIFFOpenExt(path.c_str(), "rb", openOptions);
    TIFFOpenOptionsFree(openOptions);
    return tiff;
}

bool TiffPageInfo::OpenTiff(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath = path;
    tiff = OpenTiffForReading(path);
    if (!tiff)
        return false;
    // The page count is the first directory index that cannot be selected.
    std::int32_t count = 0;
    while (count < 65535 && TIFFSetDirectory(tiff, static_cast<tdir_t>(count)) == 1)
        ++count;
    pageCount = count;
    if (TIFFSetDirectory(tiff, 0) != 1) {
        CloseTiff();
        return false;
    }
    currentPage = 0;
    LoadPageTags();
    return true;
}

bool TiffPageInfo::OpenTiffForWriting(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath.clear();
    tiff = TIFFOpen(path.c_str(), "w");
    return tiff != nullptr;
}

void TiffPageInfo::LoadPageTags()
{
    imageLength = 0;
    imageWidth = 0;
    bitsPerSample = 0;
    samplesPerPixel = 0;
    rowsPerStrip = 0;
    photometric = 0;
    compression = 0;
    orientation = 0;
    xResolution = 0.0f;
    yResolution = 0.0f;
    if (!tiff)
        return;
    imageLength = GetTag<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
    imageWidth = GetTag<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
    bitsPerSample = GetTag<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    samplesPerPixel = GetTag<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
    rowsPerStrip = GetTag<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP);
    photometric = GetTag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC);
    compression = GetTag<std::uint16_t>(tiff, TIFFTAG_COMPRESSION);
    orientation = GetTag<std::uint16_t>(tiff, TIFFTAG_ORIENTATION);
    xResolution = ResolutionOrDefault(GetTag<float>(tiff, TIFFTAG_XRESOLUTION));
    yResolution = ResolutionOrDefault(GetTag<float>(tiff, TIFFTAG_YRESOLUTION));
    colour = (bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) || photometric == PHOTOMETRIC_SEPARATED ||
             photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGLUV;
}

bool TiffPageInfo::SelectPage(std::int32_t k)
{
    if (k == currentPage)
        return tiff != nullptr;
    if (!tiff || k < 0 || TIFFSetDirectory(tiff, static_cast<tdir_t>(k)) != 1)
        return false;
    LoadPageTags();
    currentPage = k;
    return true;
}

bool TiffPageInfo::PlausibleForFile() const
{
    if (!tiff)
        return false;
    const std::uint64_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
    imaging::Packing packing = imaging::Packing::General;
    switch (compression) {
    case COMPRESSION_NONE:
        // Subsampled YCbCr stores fewer bytes than it shows.
        packing = photometric == PHOTOMETRIC_YCBCR ? imaging::Packing::General : imaging::Packing::Stored;
        break;
    case COMPRESSION_PACKBITS: packing = imaging::Packing::PackBits; break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: packing = imaging::Packing::Fax; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: packing = imaging::Packing::Deflate; break;
    case COMPRESSION_LZW: packing = imaging::Packing::Lzw; break;
    default: break;
    }
    const std::uint64_t bits = std::uint64_t(bitsPerSample == 0 ? 1 : bitsPerSample) * (samplesPerPixel == 0 ? 1 : samplesPerPixel);
    return imaging::PlausibleForFile(imageWidth, imageLength, bits, fileSize, packing);
}

void TiffPageInfo::CloseTiff()
{
    m_pipeline.reset();
    if (tiff)
        TIFFClose(tiff);
    tiff = nullptr;
}

PageDescription TiffPageInfo::CurrentPage() const
{
    PageDescription page;
    page.pageIndex = currentPage;
    page.width = imageWidth;
    page.height = imageLength;
    page.xResolution = xResolution;
    page.yResolution = yResolution;
    page.colour = colour;
    page.fax = IsFax();
    return page;
}

}  // namespace kestrin::pdf
