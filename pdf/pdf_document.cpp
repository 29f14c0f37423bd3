#include "pdf/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>

#include "pdf/pdf_text.h"
#include "platform/files/stop_request.h"

namespace kestrin::pdf {
namespace {

// Points from pixels, kept inside the range of a long so that damaged
// resolutions cannot push the conversion out of range.
long ClampToPoints(double points)
{
    if (!(points > 0.0))
        return 0;
    if (points >= 2147483647.0)
        return 2147483647L;
    return static_cast<long>(points);
}

void Progress(const WriteOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Progress(const WriteOptions& options, const char* format, ...)
{
    if (!options.progress)
        return;
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0)
        options.progress(std::string_view(line, std::min(static_cast<std::size_t>(length), sizeof line - 1)));
}

std::tm CurrentLocalTime(const WriteOptions& options)
{
    if (options.localTime)
        return options.localTime();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Offsets of the objects written so far, indexed by object number.
class OffsetTable {
public:
    explicit OffsetTable(std::int32_t pageCount)
        : m_offsets(ObjectNumbers::Last(pageCount) + 1, 0), m_recorded(m_offsets.size(), false)
    {
    }
    // The table's entries hold 32-bit offsets: an object that starts beyond
    // them could not be found.
    PdfError Record(std::uint32_t number, std::uint64_t offset)
    {
        if (number == 0 || number >= m_offsets.size())
            return PdfError::ObjectLayout;
        if (offset > std::numeric_limits<std::uint32_t>::max())
            return PdfError::DocumentTooLarge;
        m_offsets[number] = static_cast<std::uint32_t>(offset);
        m_recorded[number] = true;
        return PdfError::Ok;
    }
    // The entries of objects 1 to the last, once every one was recorded.
    Result<std::vector<std::uint32_t>, PdfError> Entries() const
    {
        for (std::size_t number = 1; number < m_recorded.size(); ++number) {
            if (!m_recorded[number])
                return PdfError::ObjectLayout;
        }
        return std::vector<std::uint32_t>(m_offsets.begin() + 1, m_offsets.end());
    }

private:
    std::vector<std::uint32_t> m_offsets;
    std::vector<bool> m_recorded;
};

// Writes one object: records its offset, writes its object line, then lets
// writeBody write the rest. An error of the body or of the table is
// returned as it is; a refused write, or an exception out of the body (a
// page source's, or memory running out), becomes the object's code.
template <typename Body>
PdfError WriteObject(CountingSink& sink, OffsetTable& offsets, std::uint32_t number, PdfError code,
                     Body&& writeBody)
{
    try {
        KESTRIN_TRY(offsets.Record(number, sink.Count()));
        sink.Write(ObjectLine(number));
        KESTRIN_TRY(writeBody());
    } catch (...) {
        return code;
    }
    return sink.Failed() ? code : PdfError::Ok;
}

}  // namespace

PageGeometry ComputePageGeometry(const PageDescription& page)
{
    // The product is formed in 32 bits, as the page geometry has always been.
    const std::uint32_t widthTimes72 = page.width * 72u;
    const std::uint32_t heightTimes72 = page.height * 72u;
    const float width = static_cast<float>(widthTimes72) / page.xResolution;
    const float height = static_cast<float>(heightTimes72) / page.yResolution;
    PageGeometry geometry;
    geometry.width = ClampToPoints(width);
    geometry.height = ClampToPoints(static_cast<double>(height) + 0.5);
    return geometry;
}

std::string ObjectLine(std::uint32_t number)
{
    return FormatText("%lu 0 obj\r", static_cast<unsigned long>(number));
}

std::string InformationObjectBody(const DocumentInfo& info, const std::string& creationDate)
{
    std::string body = "<<\r";
    const auto entry = [&](const char* key, const std::string& value) {
        body += key;
        body += " (";
        body += EncodeTextString(value);
        body += ")\r";
    };
    entry("/Creator", info.creator);
    entry("/CreationDate", creationDate);
    entry("/Author", info.author);
    entry("/Producer", info.producer);
    entry("/Title", info.title);
    entry("/Subject", info.subject);
    entry("/Keywords", info.keywords);
    body += ">>\r";
    body += "endobj\r";
    return body;
}

std::string CatalogObjectBody()
{
    return "<<\r/Type /Catalog\r" +
           FormatText("/Pages %lu 0 R\r", static_cast<unsigned long>(ObjectNumbers::kPages)) + ">>\rendobj\r";
}

std::string PagesObjectBody(std::int32_t pageCount)
{
    std::string body = "<<\r/Type /Pages\r";
    body += FormatText("/Kids [%lu 0 R ", static_cast<unsigned long>(ObjectNumbers::Page(0)));
    for (std::int32_t k = 1; k < pageCount; ++k)
        body += FormatText("%ld 0 R ", static_cast<long>(ObjectNumbers::Page(k)));
    body += "]\r";
    body += FormatText("/Count %lu\r", static_cast<unsigned long>(pageCount));
    // The page tree's own media box stays empty; every page carries its own.
    body += FormatText("/MediaBox [0 0 %ld %ld]\r", 0L, 0L);
    body += ">>\rendobj\r";
    return body;
}

std::string PageObjectBody(std::int32_t pageIndex, const PageGeometry& geometry)
{
    std::string body = "<<\r/Type /Page\r";
    body += FormatText("/Parent %lu 0 R\r", static_cast<unsigned long>(ObjectNumbers::kPages));
    body += FormatText("/MediaBox [0 0 %ld %ld]\r", geometry.width, geometry.height);
    body += "/Resources\r<<\r";
    body += FormatText("/XObject << /Im%lu %lu 0 R >>\r", static_cast<unsigned long>(pageIndex),
                       static_cast<unsigned long>(ObjectNumbers::Image(pageIndex)));
    body += FormatText("/ProcSet %lu 0 R \r", static_cast<unsigned long>(ObjectNumbers::ProcSet(pageIndex)));
    body += ">>\r";
    body += FormatText("/Contents [%lu 0 R]\r>>\r", static_cast<unsigned long>(ObjectNumbers::Contents(pageIndex)));
    body += "endobj\r";
    return body;
}

std::string ContentText(std::int32_t pageIndex, const PageGeometry& geometry)
{
    return "q\r" + FormatText("%ld 0 0 %ld %ld %ld cm\r", geometry.width, geometry.height, 0L, 0L) +
           FormatText("/Im%lu Do\r", static_cast<unsigned long>(pageIndex)) + "Q\r";
}

std::string ContentsObjectBody(std::int32_t pageIndex, const PageGeometry& geometry)
{
    const std::string content = ContentText(pageIndex, geometry);
    // The content's final CR is the line end before "endstream", so the
    // declared length leaves it out.
    std::string body = "<<\r" + FormatText("/Length %i\r", static_cast<int>(content.size()) - 1) + ">>\r";
    body += "stream\r\n";
    body += content;
    body += "endstream\r";
    body += "endobj\r";
    return body;
}

std::string ProcSetObjectBody(const PageDescription& page)
{
    std::string body;
    if (page.colour)
        body = "[ /PDF /ImageC ]\r";
    else if (page.fax)
        body = "[ /PDF /ImageB ]\r";
    else
        body = "[ /PDF /ImageI ]\r";
    return body + "endobj\r";
}

std::string LengthObjectBody(std::uint64_t streamLength)
{
    return FormatText("%lu\r", static_cast<unsigned long>(streamLength)) + "endobj\r";
}

std::string CrossReferenceTable(const std::vector<std::uint32_t>& offsets)
{
    std::string table = "xref\r";
    table += FormatText("0 %lu\r", static_cast<unsigned long>(offsets.size() + 1));
    table += "0000000000 65535 f \r";
    for (std::uint32_t offset : offsets)
        table += FormatText("%010lu 00000 n \r", static_cast<unsigned long>(offset));
    return table;
}

std::string Trailer(std::uint32_t size, std::uint64_t crossReferenceOffset)
{
    std::string trailer = "trailer\r<<\r";
    trailer += FormatText("/Size %lu\r", static_cast<unsigned long>(size));
    trailer += FormatText("/Root %lu 0 R\r", static_cast<unsigned long>(ObjectNumbers::kCatalog));
    trailer += FormatText("/Info %lu 0 R\r", static_cast<unsigned long>(ObjectNumbers::kInformation));
    trailer += ">>\rstartxref\r";
    trailer += FormatText("%lu\r", static_cast<unsigned long>(crossReferenceOffset));
    trailer += "%%EOF\r";
    return trailer;
}

namespace {

// An object whose body is the text makeBody returns.
template <typename MakeBody>
PdfError WriteTextObject(CountingSink& sink, OffsetTable& offsets, std::uint32_t number, PdfError code,
                         MakeBody&& makeBody)
{
    return WriteObject(sink, offsets, number, code, [&] {
        sink.Write(makeBody());
        return PdfError::Ok;
    });
}

// The header and the objects before the pages.
PdfError WriteDocumentHead(CountingSink& sink, OffsetTable& offsets, const DocumentInfo& info,
                           std::int32_t pageCount, const WriteOptions& options)
{
    Progress(options, "Writing PDF Header.\n");
    sink.Write("%PDF-1.2\r");
    KESTRIN_TRY(WriteObject(sink, offsets, ObjectNumbers::kInformation, PdfError::InformationObject, [&] {
        const std::string date = info.creationDate ? *info.creationDate
                                                   : FormatDefaultCreationDate(CurrentLocalTime(options));
        sink.Write(InformationObjectBody(info, date));
        return PdfError::Ok;
    }));
    Progress(options, "Writing PDF catalog object.\n");
    KESTRIN_TRY(WriteTextObject(sink, offsets, ObjectNumbers::kCatalog, PdfError::CatalogObject, [] { return CatalogObjectBody(); }));
    Progress(options, "Writing PDF pages object.\n");
    return WriteTextObject(sink, offsets, ObjectNumbers::kPages, PdfError::PagesObject,
                           [&] { return PagesObjectBody(pageCount); });
}

// The five objects of page k: the page, its contents, its procedure set,
// its image and the image's length.
PdfError WritePage(CountingSink& sink, OffsetTable& offsets, PageSource& pages, std::int32_t k,
                   const WriteOptions& options)
{
    PageDescription page;
    PageGeometry geometry;
    Progress(options, "Writing PDF page %i object.\n", static_cast<int>(k));
    KESTRIN_TRY(WriteObject(sink, offsets, ObjectNumbers::Page(k), PdfError::PageObject, [&] {
        if (!pages.SelectPage(k))
            return PdfError::PageObject;
        page = pages.CurrentPage();
        geometry = ComputePageGeometry(page);
        sink.Write(PageObjectBody(k, geometry));
        return PdfError::Ok;
    }));
    Progress(options, "Writing PDF contents object.\n");
    KESTRIN_TRY(WriteTextObject(sink, offsets, ObjectNumbers::Contents(k), PdfError::ContentsObject,
                                [&] { return ContentsObjectBody(k, geometry); }));
    Progress(options, "Writing PDF procset object.\n");
    KESTRIN_TRY(WriteTextObject(sink, offsets, ObjectNumbers::ProcSet(k), PdfError::ProcSetObject,
                                [&] { return ProcSetObjectBody(page); }));
    StreamMarkers markers;
    Progress(options, "Writing PDF XObject object.\n");
    KESTRIN_TRY(WriteObject(sink, offsets, ObjectNumbers::Image(k), PdfError::ImageObject,
                            [&] { return pages.WriteImageObject(sink, ObjectNumbers::Length(k), markers); }));
    // The length object has no code of its own; a failure here is the
    // image's, whose stream it measures.
    Progress(options, "Writing PDF XObject Length object.\n");
    return WriteObject(sink, offsets, ObjectNumbers::Length(k), PdfError::ImageObject, [&] {
        sink.Write(LengthObjectBody(markers.end - markers.start));
        return PdfError::Ok;
    });
}

}  // namespace

PdfError WritePdfDocument(CountingSink& sink, const DocumentInfo& info, PageSource& pages,
                          const WriteOptions& options)
{
    const std::int32_t pageCount = pages.PageCount();
    // A document needs a page, and the object numbers must fit in 32 bits.
    if (pageCount < 1 || pageCount > 800000000)
        return PdfError::PagesObject;
    OffsetTable offsets(pageCount);
    KESTRIN_TRY(WriteDocumentHead(sink, offsets, info, pageCount, options));
    for (std::int32_t k = 0; k < pageCount; ++k) {
        // A stopped document is left unfinished, so the file writer drops it.
        if (StopRequested())
            return PdfError::Stopped;
        // The pages before the last go towards the disk while it is made.
        if (k > 0 && k + 1 == pageCount)
            sink.StartWriteback();
        KESTRIN_TRY(WritePage(sink, offsets, pages, k, options));
    }
    // Every object has been written where the table says.
    KESTRIN_TRY_ASSIGN(const std::vector<std::uint32_t> entries, offsets.Entries());
    Progress(options, "Writing PDF Xref object.\n");
    const std::uint64_t crossReferenceOffset = sink.Count();
    sink.Write(CrossReferenceTable(entries));
    sink.Write(Trailer(ObjectNumbers::Last(pageCount) + 1, crossReferenceOffset));
    return sink.Failed() ? PdfError::CannotCompleteOutput : PdfError::Ok;
}

PdfError WritePdfDocument(const std::string& path, const DocumentInfo& info, PageSource& pages,
                          const WriteOptions& options, int* writeError)
{
    if (writeError)
        *writeError = 0;
    std::unique_ptr<FileOutput> file = FileOutput::Create(path);
    if (!file) {
        if (writeError)
            *writeError = LastWriteError();
        return PdfError::CannotCreateOutput;
    }
    CountingSink sink(*file);
    const PdfError error = WritePdfDocument(sink, info, pages, options);
    if (error != PdfError::Ok) {
        file->Discard();
        if (writeError)
            *writeError = file->Error();
        return error;
    }
    const bool closed = file->Close();
    if (writeError)
        *writeError = file->Error();
    return closed ? PdfError::Ok : PdfError::CannotCompleteOutput;
}

}  // namespace kestrin::pdf
