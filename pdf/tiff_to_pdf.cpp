#include "pdf/tiff_to_pdf.h"

#include <cerrno>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/stop_request.h"
#include "platform/work/work_pool.h"

namespace kestrin::pdf {
namespace {

// The longest input path whose temporary name (path + ".tmp") still fits
// the converter's 255-character path limit.
constexpr std::size_t kMaxReencodedInputPath = 250;

// Removes the temporary file and closes the page record whichever way the
// conversion ends.
struct ConversionCleanup {
    TiffPageInfo& page;
    std::string temporaryPath;
    bool temporaryMade = false;
    ~ConversionCleanup()
    {
        page.CloseTiff();
        if (temporaryMade)
            std::remove(temporaryPath.c_str());
    }
};

// Decodes every row of the input's current page and encodes them as the one
// strip of the output's page. A row that cannot be decoded would be written
// as garbage; the file is damaged then, and the copy fails.
PdfError CopyRows(TiffPageInfo& input, TiffPageInfo& output, std::uint64_t maxBytes)
{
    TIFF* in = input.tiff.get();
    TIFF* out = output.tiff.get();
    const tmsize_t scanline = TIFFScanlineSize(in);
    if (scanline <= 0)
        return PdfError::InvalidFaxFormat;
    const std::uint64_t pageBytes = static_cast<std::uint64_t>(scanline) * input.imageLength;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
    if (planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(in) && pageBytes <= maxBytes) {
        // Whole strips in, one strip out: the same rows through the same
        // codecs as row by row, without a library call per row.
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(pageBytes));
        std::uint64_t used = 0;
        for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(in) && used < pageBytes; ++strip) {
            const tmsize_t read = TIFFReadEncodedStrip(in, strip, rows.data() + used,
                                                       static_cast<tmsize_t>(pageBytes - used));
            if (read <= 0)
                return PdfError::InvalidFaxFormat;
            used += static_cast<std::uint64_t>(read);
        }
        if (used != pageBytes ||
            TIFFWriteEncodedStrip(out, 0, rows.data(), static_cast<tmsize_t>(pageBytes)) < 0)
            return PdfError::InvalidFaxFormat;
        return PdfError::Ok;
    }
    if (static_cast<std::uint64_t>(scanline) > maxBytes)
        return PdfError::InvalidFaxFormat;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(scanline));
    for (std::uint32_t y = 0; y < input.imageLength; ++y) {
        if (TIFFReadScanline(in, row.data(), y, 0) < 0 || TIFFWriteScanline(out, row.data(), y, 0) < 0)
            return PdfError::InvalidFaxFormat;
    }
    return PdfError::Ok;
}

}  // namespace

bool NeedsFaxReencoding(TiffPageInfo& page)
{
    if (!page.tiff || page.currentPage != 0 || !page.IsFax() || TIFFNumberOfStrips(page.tiff.get()) <= 1 ||
        page.samplesPerPixel == 0 || page.bitsPerSample == 0)
        return false;
    bool allFax = true;
    for (std::int32_t k = 1; k < page.pageCount && allFax; ++k)
        allFax = page.SelectPage(k) && page.IsFax();
    // Back to the first page, whose tags the conversion reads next.
    return page.SelectPage(0) && allFax;
}

void TiffToPdfConverter::SetMessage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_message.data(), m_message.size(), format, arguments);
    va_end(arguments);
}

namespace {

// The tags of the one-strip page made from `page`.
void SetOneStripTags(TIFF* out, const TiffPageInfo& page)
{
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(page.tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(out, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.imageWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, page.imageLength);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, page.imageLength);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, page.photometric);
    if (page.orientation != 0)
        TIFFSetField(out, TIFFTAG_ORIENTATION, page.orientation);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, page.xResolution);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, page.yResolution);
}

using StripBytes = Result<std::vector<std::uint8_t>, PdfError>;

// Page k of the source's file decoded and encoded again as one strip of a
// TIFF file of its own held in memory (a handle serves one thread): the
// strip's bytes, the same as the page would get in the common temporary
// file.
// `input` is the thread's own handle of the source's file, opened by the
// first page it re-encodes; it goes on from page to page.
StripBytes ReencodePage(const TiffPageInfo& source, std::int32_t k, TiffPageInfo& input)
{
    if (!input.tiff) {
        input.options = source.options;
        input.tiff = OpenTiffForReading(source.filePath);
        if (!input.tiff)
            return PdfError::InvalidFaxFormat;
        input.pageOffsets = source.pageOffsets;
        input.pageCount = source.pageCount;
        input.currentPage = 0;
        input.LoadPageTags();
    }
    if (!input.SelectPage(k) || !input.PlausibleForFile())
        return PdfError::InvalidFaxFormat;
    const std::uint64_t maxBytes = source.options.limits.maxPageBytes;
    MemoryTiff memory;
    // The strip, its directory and the header.
    memory.limit = maxBytes + (std::uint64_t{1} << 20);
    TiffPageInfo output;
    output.tiff = OpenMemoryTiff(memory, "w");
    if (!output.tiff)
        return PdfError::InvalidFaxFormat;
    SetOneStripTags(output.tiff.get(), input);
    if (CopyRows(input, output, maxBytes) != PdfError::Ok || TIFFWriteDirectory(output.tiff.get()) != 1)
        return PdfError::InvalidFaxFormat;
    output.CloseTiff();
    const TiffHandle written = OpenMemoryTiff(memory, "r");
    std::uint64_t* counts = nullptr;
    if (!written || TIFFNumberOfStrips(written.get()) != 1 ||
        TIFFGetField(written.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !counts || counts[0] > maxBytes)
        return PdfError::InvalidFaxFormat;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(counts[0]));
    if (TIFFReadRawStrip(written.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) !=
        static_cast<tmsize_t>(strip.size()))
        return PdfError::InvalidFaxFormat;
    return strip;
}

}  // namespace

// Every failure is InvalidFaxFormat: the pages cannot be re-encoded. Pages
// are re-encoded a batch at a time on the work pool, each in memory, and
// written in order, so the file is the same for any number of
// processors.
PdfError TiffToPdfConverter::ReencodeFax(TiffPageInfo& page, const std::string& tiffPath,
                                         const std::string& temporaryPath)
{
    if (tiffPath.size() > kMaxReencodedInputPath)
        return PdfError::InvalidFaxFormat;
    TiffPageInfo output;
    const auto fail = [&] {
        output.CloseTiff();
        std::remove(temporaryPath.c_str());
        return PdfError::InvalidFaxFormat;
    };
    if (output.OpenTiffForWriting(temporaryPath) != PdfError::Ok)
        return fail();
    const bool parallel = work::ProcessorCount() > 1;
    const auto batch = static_cast<std::int32_t>(parallel ? 4 * work::ProcessorCount() : 1);
    for (std::int32_t first = 0; first < page.pageCount; first += batch) {
        if (StopRequested()) {
            // The stop, not the removal's InvalidFaxFormat, is what happened.
            static_cast<void>(fail());
            return PdfError::Stopped;
        }
        const auto count = static_cast<std::size_t>(std::min(batch, page.pageCount - first));
        std::vector<std::optional<StripBytes>> strips(count);
        if (parallel) {
            work::WorkPool::Shared().ParallelFor(count, 1, [&](std::size_t begin, std::size_t end) {
                TiffPageInfo input;
                for (std::size_t i = begin; i < end; ++i) {
                    const auto k = first + static_cast<std::int32_t>(i);
                    try {
                        strips[i] = ReencodePage(page, k, input);
                    } catch (...) {
                        strips[i] = PdfError::InvalidFaxFormat;
                    }
                }
            });
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Each page is decoded whole: one its file cannot hold is
            // refused before its rows are allocated.
            if (!page.SelectPage(first + static_cast<std::int32_t>(i)) || !page.PlausibleForFile())
                return fail();
            TIFF* out = output.tiff.get();
            SetOneStripTags(out, page);
            const bool written =
                strips[i] ? strips[i]->ok() && TIFFWriteRawStrip(out, 0, (*strips[i])->data(),
                                                                  static_cast<tmsize_t>((*strips[i])->size())) >= 0
                          : CopyRows(page, output, page.options.limits.maxPageBytes) == PdfError::Ok;
            if (!written || TIFFWriteDirectory(out) != 1)
                return fail();
        }
    }
    output.CloseTiff();
    page.CloseTiff();
    if (page.OpenTiff(temporaryPath) != PdfError::Ok) {
        std::remove(temporaryPath.c_str());
        return PdfError::InvalidFaxFormat;
    }
    return PdfError::Ok;
}

PdfError TiffToPdfConverter::Convert(const std::string& tiffPath, const std::string& pdfPath,
                                     const DocumentInfo& info)
{
    TiffPageInfo page;
    page.options = m_options.image;
    ConversionCleanup cleanup{page, tiffPath + ".tmp"};
    if (page.OpenTiff(tiffPath) != PdfError::Ok)
        return PdfError::CannotOpenInput;
    if (NeedsFaxReencoding(page)) {
        KESTRIN_TRY(ReencodeFax(page, tiffPath, cleanup.temporaryPath));
        cleanup.temporaryMade = true;
    }
    if (m_options.write.progress)
        m_options.write.progress("Opended Image!\n");
    if (page.photometric == PHOTOMETRIC_SEPARATED)
        return PdfError::CmykNotAccepted;
    // The document replaces pdfPath only when complete: a failure leaves
    // no partial PDF and keeps a file that was there before.
    return WritePdfDocument(pdfPath, info, page, m_options.write, &m_writeError);
}

std::int32_t TiffToPdfConverter::convertTiffToPdf(const std::string& tiffPath, const std::string& pdfPath,
                                                  const DocumentInfo& info)
{
    ClearMessage();
    m_writeError = 0;
    try {
        m_error = Convert(tiffPath, pdfPath, info);
    } catch (...) {
        // Memory running out outside the image streams, whose readers
        // report it themselves.
        m_error = PdfError::Unexpected;
    }
    if (m_error == PdfError::Ok)
        return kConversionSucceeded;
    if (m_writeError == ENOSPC || m_writeError == EDQUOT)
        SetMessage("Unable to write file: %s", WriteErrorMessage(m_writeError).c_str());
    else
        SetMessage("%s", ErrorMessage(m_error));
    return m_error == PdfError::CannotOpenInput || m_error == PdfError::InvalidFaxFormat ? kConversionCannotOpen
                                                                                         : kConversionFailed;
}

}  // namespace kestrin::pdf
