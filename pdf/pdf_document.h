// The PDF 1.2 document writer: one page per page of a page source, each page
// showing one image at the page's full size.
//
// The small objects are built as text first (the *ObjectBody functions,
// which tests compare as exact strings) and then sent through the counting
// sink; the image objects are streamed by the page source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_error.h"
#include "pdf/pdf_output.h"

namespace kestrin::pdf {

// The document information. Texts are UTF-8; see EncodeTextString for how
// they reach the file. An absent creation date is replaced by the current
// local date.
struct DocumentInfo {
    std::string creator;
    std::optional<std::string> creationDate;
    std::string author;
    std::string producer;
    std::string title;
    std::string subject;
    std::string keywords;
};

// What the page source tells about its current page.
struct PageDescription {
    std::int32_t pageIndex = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float xResolution = 200.0f;  // pixels per inch, never 0
    float yResolution = 200.0f;
    bool colour = false;
    bool fax = false;
};

// Page size in points: the width truncated, the height rounded to nearest.
struct PageGeometry {
    long width = 0;
    long height = 0;
};
PageGeometry ComputePageGeometry(const PageDescription& page);

// File positions just after the image's "stream" line and just after its
// last data byte.
struct StreamMarkers {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Object numbers of a document of n pages.
struct ObjectNumbers {
    static constexpr std::uint32_t kInformation = 1;
    static constexpr std::uint32_t kCatalog = 2;
    static constexpr std::uint32_t kPages = 3;
    static constexpr std::uint32_t Page(std::int32_t k) { return 4 + 5 * static_cast<std::uint32_t>(k); }
    static constexpr std::uint32_t Contents(std::int32_t k) { return Page(k) + 1; }
    static constexpr std::uint32_t ProcSet(std::int32_t k) { return Page(k) + 2; }
    static constexpr std::uint32_t Image(std::int32_t k) { return Page(k) + 3; }
    static constexpr std::uint32_t Length(std::int32_t k) { return Page(k) + 4; }
    static constexpr std::uint32_t Last(std::int32_t n) { return 3 + 5 * static_cast<std::uint32_t>(n); }
};

// The pages of a document. The writer selects each page in turn, reads its
// description and asks for its image object.
class PageSource {
public:
    virtual ~PageSource() = default;

    virtual std::int32_t PageCount() const = 0;
    // Makes page k current; selecting the current page does nothing. False
    // when the page cannot be read.
    virtual bool SelectPage(std::int32_t k) = 0;
    virtual PageDescription CurrentPage() const = 0;
    // Writes the current page's image object from its "<<" line through its
    // "endobj" line, its dictionary naming lengthObjectNumber as /Length, and
    // fills in the stream markers. Returns Ok, or the error that ended the
    // object (ImageObject, or CompressionFailed when the stream could not
    // be compressed).
    virtual PdfError WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber,
                                      StreamMarkers& markers) = 0;
};

// Everything that varies from run to run, so tests can pin it.
// Receives each progress line of a conversion, its newline included.
using ProgressSink = std::function<void(std::string_view line)>;

struct WriteOptions {
    // Progress lines go here; without a sink (the default) the writer is silent.
    ProgressSink progress;
    // The local time used when the creation date is absent; empty means the
    // system clock.
    std::function<std::tm()> localTime;
};

// Object bodies: the text that follows each object's "N 0 obj\r" line.
std::string InformationObjectBody(const DocumentInfo& info, const std::string& creationDate);
std::string CatalogObjectBody();
std::string PagesObjectBody(std::int32_t pageCount);
std::string PageObjectBody(std::int32_t pageIndex, const PageGeometry& geometry);
std::string ContentText(std::int32_t pageIndex, const PageGeometry& geometry);
std::string ContentsObjectBody(std::int32_t pageIndex, const PageGeometry& geometry);
std::string ProcSetObjectBody(const PageDescription& page);
std::string LengthObjectBody(std::uint64_t streamLength);
std::string ObjectLine(std::uint32_t number);
// "xref\r" through the last entry; offsets[i] is the offset of object i + 1.
std::string CrossReferenceTable(const std::vector<std::uint32_t>& offsets);
std::string Trailer(std::uint32_t size, std::uint64_t crossReferenceOffset);

// Writes the whole document into the sink. An object that cannot be
// written ends the document with the page source's error (ImageObject,
// CompressionFailed, ...) or else that object's code; before the
// cross-reference table is written every object must have been recorded
// where the table will say (ObjectLayout) and must start within the table's
// 32-bit offsets (DocumentTooLarge, raised as soon as one does not). A stop
// request (platform/files/stop_request.h) seen before a page ends it with
// Stopped.
PdfError WritePdfDocument(CountingSink& sink, const DocumentInfo& info, PageSource& pages,
                          const WriteOptions& options = {});
// Writes the document into the file at path, all or nothing: it replaces
// an existing file only once complete. When the file cannot be created
// CannotCreateOutput is returned; on any error an existing file stays as it
// was and nothing new is left. writeError, when given, receives the errno
// of a failed write (ENOSPC when the disk is full), else 0.
PdfError WritePdfDocument(const std::string& path, const DocumentInfo& info, PageSource& pages,
                          const WriteOptions& options = {}, int* writeError = nullptr);

}  // namespace kestrin::pdf
