#include "pdf/tiff_page.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>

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

// The handlers of every handle opened here: libtiff's messages end here
// (returning 1 keeps them from the process-wide handlers).
int QuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Open options that keep libtiff's messages with the handle.
struct OpenOptions {
    OpenOptions() : options(TIFFOpenOptionsAlloc())
    {
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
    }
    ~OpenOptions()
    {
        if (options)
            TIFFOpenOptionsFree(options);
    }
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;

    TIFFOpenOptions* options;
};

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
    pageOffsets.reset();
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

void TiffCloser::operator()(TIFF* tiff) const
{
    TIFFClose(tiff);
}

TiffHandle OpenTiffForReading(const std::string& path)
{
    OpenOptions open;
    if (!open.options)
        return nullptr;
    // libtiff refuses single allocations above the limit every reader
    // shares, instead of asking for what a damaged directory declares.
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.options, tmsize_t(imaging::kMaximumSingleAllocation));
    // Read, not mapped: every handle of the file (the writer's and each
    // stream worker's) would otherwise keep each page it touched resident,
    // so a long document made the process grow by its size per handle.
    return TiffHandle(TIFFOpenExt(path.c_str(), "rm", open.options));
}

TiffHandle OpenTiffForWriting(const std::string& path)
{
    OpenOptions open;
    if (!open.options)
        return nullptr;
    return TiffHandle(TIFFOpenExt(path.c_str(), "w", open.options));
}

PdfError TiffPageInfo::OpenTiff(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath = path;
    tiff = OpenTiffForReading(path);
    if (!tiff)
        return PdfError::CannotOpenInput;
    // The page count is the first directory index that cannot be selected:
    // the directories are read one after another, each from the one before,
    // recording where each starts.
    auto offsets = std::make_shared<std::vector<std::uint64_t>>();
    std::int32_t count = 0;
    if (TIFFSetDirectory(tiff.get(), 0) == 1) {
        do {
            offsets->push_back(TIFFCurrentDirOffset(tiff.get()));
            ++count;
        } while (count < 65535 && TIFFReadDirectory(tiff.get()) == 1);
    }
    pageCount = count;
    pageOffsets = std::move(offsets);
    if (TIFFSetDirectory(tiff.get(), 0) != 1) {
        CloseTiff();
        return PdfError::CannotOpenInput;
    }
    currentPage = 0;
    LoadPageTags();
    return PdfError::Ok;
}

PdfError TiffPageInfo::OpenTiffForWriting(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath.clear();
    tiff = pdf::OpenTiffForWriting(path);
    return tiff ? PdfError::Ok : PdfError::CannotCreateOutput;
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
    TIFF* const handle = tiff.get();
    imageLength = GetTag<std::uint32_t>(handle, TIFFTAG_IMAGELENGTH);
    imageWidth = GetTag<std::uint32_t>(handle, TIFFTAG_IMAGEWIDTH);
    bitsPerSample = GetTag<std::uint16_t>(handle, TIFFTAG_BITSPERSAMPLE);
    samplesPerPixel = GetTag<std::uint16_t>(handle, TIFFTAG_SAMPLESPERPIXEL);
    rowsPerStrip = GetTag<std::uint32_t>(handle, TIFFTAG_ROWSPERSTRIP);
    photometric = GetTag<std::uint16_t>(handle, TIFFTAG_PHOTOMETRIC);
    compression = GetTag<std::uint16_t>(handle, TIFFTAG_COMPRESSION);
    orientation = GetTag<std::uint16_t>(handle, TIFFTAG_ORIENTATION);
    xResolution = ResolutionOrDefault(GetTag<float>(handle, TIFFTAG_XRESOLUTION));
    yResolution = ResolutionOrDefault(GetTag<float>(handle, TIFFTAG_YRESOLUTION));
    colour = (bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) || photometric == PHOTOMETRIC_SEPARATED ||
             photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGLUV;
}

bool TiffPageInfo::SelectPage(std::int32_t k)
{
    if (k == currentPage)
        return tiff != nullptr;
    if (!tiff || k < 0)
        return false;
    const bool known = pageOffsets && static_cast<std::size_t>(k) < pageOffsets->size();
    if ((known ? TIFFSetSubDirectory(tiff.get(), (*pageOffsets)[static_cast<std::size_t>(k)])
               : TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(k))) != 1)
        return false;
    LoadPageTags();
    currentPage = k;
    return true;
}

bool TiffPageInfo::PlausibleForFile() const
{
    if (!tiff)
        return false;
    const std::uint64_t fileSize = TIFFGetSizeProc(tiff.get())(TIFFClientdata(tiff.get()));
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
    tiff.reset();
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
