// The TIFF side of the PDF writer: the page record of one open TIFF file,
// which is the page source the document writer walks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/decode_limits.h"

#include "pdf/flate.h"
#include "pdf/pdf_document.h"

typedef struct tiff TIFF;

namespace kestrin::pdf {

// Limits that keep a damaged file from asking for more memory than its
// pictures can need.
struct ImageLimits {
    // Largest single buffer a reader may allocate for one page.
    std::uint64_t maxPageBytes = imaging::kMaximumPageBuffer;
};

// How image streams are written.
struct ImageOptions {
    // See pdf/flate.h; FlateEncoder::Zlib gives the bytes of earlier
    // versions of this writer.
    FlateEncoder flateEncoder = kDefaultFlateEncoder;
    // Off: Flate-encoded images are written uncompressed (no /Filter), to
    // read the pixels in a text editor. CCITT data is passed through anyway.
    bool compressStreams = true;
    ImageLimits limits;
    // Threads that read and encode the Flate streams of the pages ahead of
    // the writer; 0: one per processor the process may run on, 1: none (the
    // writer does every page itself). The document is the same either way.
    unsigned threads = 0;
    // Pages held at once by those threads, each with its decoded data and
    // its encoded stream, stay within about this many bytes (at least one
    // page is always in hand).
    std::uint64_t maxBytesInFlight = std::uint64_t{1} << 30;
};

class StreamPipeline;
struct ImagePlan;

// An open libtiff handle, closed with TIFFClose.
struct TiffCloser {
    void operator()(TIFF* tiff) const;
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's errors and warnings about a handle opened here stay with the
// handle and go nowhere: the process-wide handlers are neither used nor
// changed, so conversions may run on several threads at once.

// Opens a TIFF for reading under the allocation limit every reader shares;
// null when libtiff cannot open it.
TiffHandle OpenTiffForReading(const std::string& path);
// Creates a new TIFF file for writing; null when libtiff cannot create it.
TiffHandle OpenTiffForWriting(const std::string& path);
// A TIFF file held in memory, for libtiff's codecs without a file; at most
// `limit` bytes.
struct MemoryTiff {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::uint64_t limit = UINT64_MAX;
};
// Opens the file (mode "w" to make it anew, "r" to read it); `file` must
// outlive the handle.
TiffHandle OpenMemoryTiff(MemoryTiff& file, const char* mode);
// The bytes of the file a handle of OpenTiffForReading reads, as mapped;
// empty when the file is not mapped.
std::span<const std::uint8_t> MappedFileBytes(TIFF* tiff);

// The page record of one open TIFF file. Tag fields hold 0 when the page
// does not carry the tag; the resolutions are 200 then.
class TiffPageInfo final : public PageSource {
public:
    TiffPageInfo();
    ~TiffPageInfo() override;
    TiffPageInfo(const TiffPageInfo&) = delete;
    TiffPageInfo& operator=(const TiffPageInfo&) = delete;

    // Opens path for reading, counts its pages and loads page 0.
    // CannotOpenInput when the file cannot be opened or its first directory
    // cannot be read.
    PdfError OpenTiff(const std::string& path);
    // Creates a new TIFF file at path for writing; no pages, no tags.
    // CannotCreateOutput when libtiff cannot create it.
    PdfError OpenTiffForWriting(const std::string& path);
    // Reads the tag fields of the current directory.
    void LoadPageTags();
    // Whether the current page is no larger than the file could hold for
    // its compression; pages that are not are refused before any reading.
    bool PlausibleForFile() const;
    // PageSource: pages are the file's directories.
    bool SelectPage(std::int32_t k) override;
    void CloseTiff();

    std::int32_t PageCount() const override { return pageCount; }
    PageDescription CurrentPage() const override;
    PdfError WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber,
                              StreamMarkers& markers) override;

    bool IsFax() const { return compression == 3 || compression == 4; }

    TiffHandle tiff;
    std::uint32_t imageLength = 0;
    std::uint32_t imageWidth = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t photometric = 0;
    std::uint16_t compression = 0;
    std::uint16_t orientation = 0;
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    std::int32_t pageCount = -1;
    std::int32_t currentPage = 0;
    bool colour = false;

    ImageOptions options;
    // The file OpenTiff opened.
    std::string filePath;
    // Where each page's directory starts, found once by OpenTiff: a page
    // behind the current one is selected by its offset, where selecting it by
    // number would walk the chain of directories from the first.
    std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets;

private:
    // The image stream of the current page (see ReadImageStream), taken from
    // the worker threads when they made it.
    Result<std::vector<std::uint8_t>, PdfError> ImageStream(const ImagePlan& plan);

    std::unique_ptr<StreamPipeline> m_pipeline;
    void ResetFields();
};

}  // namespace kestrin::pdf
