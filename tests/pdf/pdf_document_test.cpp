// The document writer driven from a page source in memory, its bytes
// compared exactly; and two whole-file goldens made from TIFFs written here.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "pdf/pdf_document.h"
#include "pdf/tiff_page.h"
#include "pdf/tiff_to_pdf.h"
#include "pdf_test_support.h"

namespace kestrin::pdf {
namespace {

using test::MatchesGolden;
using test::ScanObjectOffsets;
using test::WithoutFlateBytes;

// Pages held in memory; each image stream holds the given bytes.
class MemoryPageSource final : public PageSource {
public:
    // No page is selected yet: m_current stays at -1 until SelectPage succeeds, and CurrentPage
    // would throw from at() before that.
    explicit MemoryPageSource(std::vector<PageDescription> pages) : m_pages(std::move(pages)) {}

    std::int32_t PageCount() const override { return static_cast<std::int32_t>(m_pages.size()); }
    bool SelectPage(std::int32_t k) override
    {
        // A refused selection leaves the previous page current.
        if (k == failSelectAt)
            return false;
        m_current = k;
        return true;
    }
    PageDescription CurrentPage() const override { return m_pages.at(static_cast<std::size_t>(m_current)); }
    // Writes the dictionary, the stream and the closing lines, but not the object line. The length
    // is given as a reference to a later object because it is known only once the stream has been
    // written; the two markers let the caller work it out.
    PdfError WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber, StreamMarkers& markers) override
    {
        if (m_current == failImageAt)
            return PdfError::ImageObject;
        // An exception is the second way an image can fail, and the writer has to turn it into the
        // same code as a returned error.
        if (m_current == throwImageAt)
            throw std::runtime_error("image failed");
        sink.Print("<<\r/Length %lu 0 R\r>>\rstream\r\n", static_cast<unsigned long>(lengthObjectNumber));
        // The count is taken after the line feed that follows the stream keyword and again before
        // the carriage return that precedes endstream, so end minus start is exactly the data: for
        // page 0, "pixels0", 7 bytes.
        markers.start = sink.Count();
        sink.Write(streamBytes + std::to_string(m_current));
        markers.end = sink.Count();
        sink.Write("\rendstream\rendobj\r");
        return PdfError::Ok;
    }

    std::string streamBytes = "pixels";
    // Page indexes start at 0, so -1 in these three switches matches no page and leaves that
    // failure turned off.
    std::int32_t failSelectAt = -1;
    std::int32_t failImageAt = -1;
    std::int32_t throwImageAt = -1;

private:
    std::vector<PageDescription> m_pages;
    std::int32_t m_current = -1;
};

// Refuses every write once a number of bytes has been accepted.
class FailingOutput final : public OutputTarget {
public:
    explicit FailingOutput(std::size_t limit) : m_limit(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        // A write that would pass the limit is refused whole and nothing of it is kept. With a
        // limit of 10 and 8 bytes held, a write of 3 bytes fails and the 8 remain.
        if (m_bytes.size() + size > m_limit)
            return false;
        m_bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }

private:
    std::size_t m_limit;
    std::string m_bytes;
};

// Builds fax pages that differ only in their index. At 200 dpi, 1700 by 2200 pixels come to 612 by
// 792 points, a letter page.
std::vector<PageDescription> Pages(int count)
{
    std::vector<PageDescription> pages;
    for (int k = 0; k < count; ++k) {
        PageDescription page;
        page.pageIndex = k;
        page.width = 1700;
        page.height = 2200;
        page.xResolution = 200.0f;
        page.yResolution = 200.0f;
        page.fax = true;
        pages.push_back(page);
    }
    return pages;
}

// The creation date is set, so the writer has no need of the clock and the output can be compared
// byte for byte.
DocumentInfo PinnedInfo()
{
    DocumentInfo info;
    info.creator = "Kestrin";
    info.creationDate = "D:20261218141000";
    info.author = "A. Author";
    info.producer = "kestrin tests";
    info.title = "Title";
    info.subject = "Subject";
    info.keywords = "k1 k2";
    return info;
}

WriteOptions Silent()
{
    WriteOptions options;
    options.progress = nullptr;
    return options;
}

// Writes a whole document and returns its bytes. The checks are EXPECT and not ASSERT because
// gtest's ASSERT macros need a function returning void; after a failure the caller therefore still
// receives whatever was written.
std::string WriteToMemory(PageSource& source, const DocumentInfo& info, const WriteOptions& options = Silent())
{
    MemoryOutput output;
    CountingSink sink(output);
    EXPECT_EQ(WritePdfDocument(sink, info, source, options), PdfError::Ok);
    // The offsets in the table come from the sink's count, so the count has to agree with the
    // bytes that reached the output.
    EXPECT_EQ(sink.Count(), output.Bytes().size());
    return output.Bytes();
}

// Takes the last match, since the keyword stands at the end of a document. The keyword and its
// carriage return are 10 characters, and stoull stops at the carriage return after the digits. The
// document must be complete, as a missing keyword is not handled.
std::uint64_t StartXref(const std::string& pdf)
{
    const std::size_t at = pdf.rfind("startxref\r");
    return std::stoull(pdf.substr(at + 10));
}

// The size counts the free entry 0, the three document objects and five objects for each page: 1 +
// 3 + 5 = 9 for one page and 1 + 3 + 15 = 19 for three.
struct NumberingCase {
    const char* name;
    int pages;
    const char* kids;
    std::uint32_t size;
};

TEST(DocumentWriter, NumbersObjectsAndIndexesThemExactly)
{
    const NumberingCase cases[] = {
        {"one page", 1, "/Kids [4 0 R ]\r/Count 1\r", 9},
        {"three pages", 3, "/Kids [4 0 R 9 0 R 14 0 R ]\r/Count 3\r", 19},
    };
    for (const NumberingCase& row : cases) {
        SCOPED_TRACE(row.name);
        MemoryPageSource source(Pages(row.pages));
        const std::string pdf = WriteToMemory(source, PinnedInfo());

        EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.2\r");
        EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\r");
        EXPECT_NE(pdf.find(row.kids), std::string::npos);
        EXPECT_NE(pdf.find("/Size " + std::to_string(row.size) + "\r"), std::string::npos);

        // Every object is where the table says, in number order.
        const std::vector<std::uint64_t> offsets = ScanObjectOffsets(pdf);
        // The scan returns one slot more than the highest object number, which is what /Size has
        // to state. The assertion also guards the indexing in the loop below.
        ASSERT_EQ(offsets.size(), row.size);
        const std::uint64_t xref = StartXref(pdf);
        EXPECT_EQ(pdf.substr(xref, 5), "xref\r");
        // The subsection line is "0 ", the size and a carriage return, hence three characters more
        // than the digits of the size.
        EXPECT_EQ(pdf.substr(xref + 5, 3 + std::to_string(row.size).size()), "0 " + std::to_string(row.size) + "\r");
        // This is the start of the free entry for object 0. Entries are 20 bytes wide, so object
        // n's entry starts 20 * n bytes further on, and the trailer must start where the entry
        // after the last would be.
        const std::size_t entries = pdf.find("0000000000 65535 f \r", xref);
        for (std::uint32_t number = 1; number < row.size; ++number) {
            SCOPED_TRACE("object " + std::to_string(number));
            const std::string entry = pdf.substr(entries + 20 * number, 20);
            char expected[32];
            std::snprintf(expected, sizeof expected, "%010lu 00000 n \r", static_cast<unsigned long>(offsets[number]));
            EXPECT_EQ(entry, expected);
            // Object 0 has no place in the file, so the comparison of neighbours starts with
            // objects 1 and 2.
            if (number > 1) {
                EXPECT_GT(offsets[number], offsets[number - 1]);
            }
        }
        EXPECT_EQ(pdf.substr(entries + 20 * row.size, 8), "trailer\r");

        // Each image is named by its page index and its length object holds
        // the stream's length.
        for (int k = 0; k < row.pages; ++k) {
            const std::string name = "/Im" + std::to_string(k);
            EXPECT_NE(pdf.find("/XObject << " + name + " " + std::to_string(ObjectNumbers::Image(k)) + " 0 R >>"),
                      std::string::npos);
            EXPECT_NE(pdf.find(name + " Do\r"), std::string::npos);
            // The stream is "pixels" and the page index, 7 bytes as long as the index has one
            // digit. A row with more than ten pages would need another length here.
            const std::string length = ObjectLine(ObjectNumbers::Length(k)) + "7\rendobj\r";
            EXPECT_NE(pdf.find(length), std::string::npos);
        }
    }
}

TEST(DocumentWriter, WritesTheGivenInformationAndTheLocalDateWhenAbsent)
{
    MemoryPageSource source(Pages(1));
    DocumentInfo info = PinnedInfo();
    // The first two parentheses match and are written as they are; the last one has no partner and
    // would end the PDF string early, so it is expected with a backslash.
    info.title = "Scan (page 1) of 3)";
    // With no date given, the writer falls back on options.localTime, which is fixed here in place
    // of the real clock.
    info.creationDate.reset();
    WriteOptions options = Silent();
    options.localTime = [] {
        std::tm time{};
        time.tm_year = 2026 - 1900;
        // Months in std::tm count from 0, so 11 is December; weekdays count from Sunday as 0, so 5
        // is Friday.
        time.tm_mon = 11;
        time.tm_mday = 18;
        time.tm_wday = 5;
        return time;
    };
    const std::string pdf = WriteToMemory(source, info, options);
    EXPECT_NE(pdf.find("1 0 obj\r<<\r/Creator (Kestrin)\r/CreationDate (Friday, December 18, 2026)\r"
                       "/Author (A. Author)\r/Producer (kestrin tests)\r/Title (Scan (page 1) of 3\\))\r"
                       "/Subject (Subject)\r/Keywords (k1 k2)\r>>\rendobj\r"),
              std::string::npos);
}

// Both ways of reaching the option are checked: directly, and nested in the conversion options.
TEST(DocumentWriter, IsSilentWithoutASink)
{
    EXPECT_FALSE(WriteOptions {}.progress);
    EXPECT_FALSE(ConversionOptions {}.write.progress);
}

TEST(DocumentWriter, PrintsProgressLines)
{
    MemoryPageSource source(Pages(2));
    std::string lines;
    WriteOptions options = Silent();
    // The pieces are joined without a separator, so the line feeds in the expected text must come
    // from the writer itself.
    options.progress = [&lines](std::string_view line) { lines += line; };
    WriteToMemory(source, PinnedInfo(), options);
    const std::string page = "Writing PDF contents object.\nWriting PDF procset object.\n"
                             "Writing PDF XObject object.\nWriting PDF XObject Length object.\n";
    // The information object has no line of its own, and the four lines held in page repeat after
    // each page line, in the order in which the objects are written.
    EXPECT_EQ(lines, "Writing PDF Header.\nWriting PDF catalog object.\nWriting PDF pages object.\n"
                     "Writing PDF page 0 object.\n" +
                         page + "Writing PDF page 1 object.\n" + page + "Writing PDF Xref object.\n");
}

// The offsets of a document written without trouble serve as the limits for failing ones. This
// works because both are made from the same pages and information, so their bytes agree up to the
// point of failure.
TEST(DocumentWriter, AFailureInsideAnObjectRaisesThatObjectsCode)
{
    // Where each object starts in an undisturbed two-page document.
    MemoryPageSource reference(Pages(2));
    const std::string pdf = WriteToMemory(reference, PinnedInfo());
    const std::vector<std::uint64_t> offsets = ScanObjectOffsets(pdf);
    struct Row {
        const char* name;
        std::uint32_t object;
        PdfError code;
    };
    const Row rows[] = {
        {"information", 1, PdfError::InformationObject}, {"catalog", 2, PdfError::CatalogObject},
        {"pages", 3, PdfError::PagesObject},             {"page", 4, PdfError::PageObject},
        {"contents", 5, PdfError::ContentsObject},       {"procedure set", 6, PdfError::ProcSetObject},
        {"image", 7, PdfError::ImageObject},             {"second page's page", 9, PdfError::PageObject},
        {"second page's image", 12, PdfError::ImageObject},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryPageSource source(Pages(2));
        // The object's opening line, such as "7 0 obj\r", is longer than 3 bytes. A limit 3 bytes
        // into it lets all the earlier objects through and refuses the first write of this one.
        FailingOutput output(offsets.at(row.object) + 3);
        CountingSink sink(output);
        EXPECT_EQ(WritePdfDocument(sink, PinnedInfo(), source, Silent()), row.code);
        // The sink must not count the refused write, so the count stays at the object's start.
        EXPECT_EQ(sink.Count(), offsets.at(row.object));
    }
    MemoryPageSource source(Pages(2));
    // Ten bytes past the start of the cross-reference table every object is already written, so
    // the failure has no object's code and is reported as an output that cannot be completed.
    FailingOutput output(StartXref(pdf) + 10);
    CountingSink sink(output);
    EXPECT_EQ(WritePdfDocument(sink, PinnedInfo(), source, Silent()), PdfError::CannotCompleteOutput);
}

// Each row switches on one of the three failures of MemoryPageSource and leaves the others at -1.
// The first and last rows fail on the second page, after the first has been written.
TEST(DocumentWriter, PageSourceFailuresRaiseThePageAndImageCodes)
{
    struct Row {
        const char* name;
        int failSelect;
        int failImage;
        int throwImage;
        PdfError code;
    };
    const Row rows[] = {
        {"page cannot be selected", 1, -1, -1, PdfError::PageObject},
        {"image writer reports failure", -1, 0, -1, PdfError::ImageObject},
        {"image writer throws", -1, -1, 1, PdfError::ImageObject},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryPageSource source(Pages(2));
        source.failSelectAt = row.failSelect;
        source.failImageAt = row.failImage;
        source.throwImageAt = row.throwImage;
        MemoryOutput output;
        CountingSink sink(output);
        EXPECT_EQ(WritePdfDocument(sink, PinnedInfo(), source, Silent()), row.code);
        // What was written stays; the document is not completed.
        EXPECT_EQ(output.Bytes().substr(0, 9), "%PDF-1.2\r");
        // The search also covers "startxref", so neither the table nor the ending may be present.
        EXPECT_EQ(output.Bytes().find("xref"), std::string::npos);
    }
}

// One page whose image stream is `streamLength` zero bytes, sent in pieces.
class LongStreamSource final : public PageSource {
public:
    // The length is 64 bits wide because the test asks for streams close to 4 GiB.
    explicit LongStreamSource(std::uint64_t streamLength) : m_streamLength(streamLength) {}

    std::int32_t PageCount() const override { return 1; }
    bool SelectPage(std::int32_t) override { return true; }
    PageDescription CurrentPage() const override { return Pages(1).front(); }
    PdfError WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber, StreamMarkers& markers) override
    {
        // One buffer of 1 MiB is shared by all the writes, so a stream of 4 GiB needs no more
        // memory than a short one.
        static const std::vector<std::uint8_t> zeros(1 << 20, 0);
        sink.Print("<<\r/Length %lu 0 R\r>>\rstream\r\n", static_cast<unsigned long>(lengthObjectNumber));
        markers.start = sink.Count();
        for (std::uint64_t left = m_streamLength; left > 0;) {
            // The last piece is whatever remains. A length of 0 skips the loop and leaves both
            // markers equal.
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
            sink.Write(std::span<const std::uint8_t>(zeros.data(), piece));
            left -= piece;
        }
        markers.end = sink.Count();
        sink.Write("\rendstream\rendobj\r");
        return PdfError::Ok;
    }

private:
    std::uint64_t m_streamLength;
};

// Accepts everything and keeps only the short writes: the object text.
class TextOnlyOutput final : public OutputTarget {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        // The large pieces of the stream are accepted but dropped, so the test can look at the
        // object text without holding gigabytes. Anything of 4096 bytes or more counts as image
        // data.
        if (size < 4096)
            text.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string text;
};

// The test moves the last object to a chosen offset by lengthening the stream before it, then
// checks both sides of the largest offset that 32 bits can hold.
TEST(DocumentWriter, AnObjectBeyondTheTablesOffsetsEndsTheDocument)
{
    // Where the length object, the last one, starts after an empty stream.
    LongStreamSource empty(0);
    // An empty stream gives the smallest offset of the length object, and each byte of stream
    // moves it by one. A stream of wanted offset minus this offset therefore puts the object
    // exactly where the row asks.
    const std::uint64_t lastObject = ScanObjectOffsets(WriteToMemory(empty, PinnedInfo())).at(ObjectNumbers::Length(0));

    struct Row {
        const char* name;
        std::uint64_t lastObjectAt;
        PdfError error;
    };
    const Row rows[] = {
        {"the last offset the table holds", 0xFFFFFFFFu, PdfError::Ok},
        {"one byte beyond", 0x100000000u, PdfError::DocumentTooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LongStreamSource source(row.lastObjectAt - lastObject);
        TextOnlyOutput output;
        CountingSink sink(output);
        EXPECT_EQ(WritePdfDocument(sink, PinnedInfo(), source, Silent()), row.error);
        if (row.error == PdfError::Ok) {
            // The entry is the last one in the table, so the trailer has to follow it directly.
            EXPECT_NE(output.text.find("4294967295 00000 n \rtrailer\r"), std::string::npos);
        } else {
            // Nothing follows the stream: neither the length object nor the table.
            EXPECT_EQ(output.text.substr(output.text.size() - 18), "\rendstream\rendobj\r");
            EXPECT_EQ(output.text.find("xref"), std::string::npos);
        }
    }
}

TEST(DocumentWriter, RefusesAnEmptySourceAndAnUncreatableFile)
{
    // A source without pages is refused with the code of the page tree, not with one for a page.
    MemoryPageSource empty({});
    MemoryOutput output;
    CountingSink sink(output);
    EXPECT_EQ(WritePdfDocument(sink, PinnedInfo(), empty, Silent()), PdfError::PagesObject);

    MemoryPageSource source(Pages(1));
    // This overload opens the file itself. The parent folder does not exist, so creation fails
    // before any page is asked for.
    EXPECT_EQ(WritePdfDocument("/nonexistent-folder/out.pdf", PinnedInfo(), source, Silent()),
              PdfError::CannotCreateOutput);
}

// Whole-file goldens: TIFFs written here with libtiff, converted with every
// varying input pinned and zlib as the Flate encoder (the bytes of earlier
// versions). Regenerate with KESTRIN_REGENERATE_GOLDENS=1.
std::string ConvertToMemory(const std::string& tiffPath, FlateEncoder encoder = FlateEncoder::Zlib)
{
    // These handlers are global to libtiff, so its messages stay off for the rest of the test
    // process and not only for this call.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffPageInfo page;
    // The encoder has to be chosen before WriteToMemory, which is where the image streams are
    // produced.
    page.options.flateEncoder = encoder;
    EXPECT_EQ(page.OpenTiff(tiffPath), PdfError::Ok);
    return WriteToMemory(page, PinnedInfo());
}

// The table and the trailer say where the objects are, and every image's
// length object holds its stream's length.
void ExpectLayoutOfTheBytesWritten(const std::string& pdf, int pages)
{
    const std::vector<std::uint64_t> offsets = ScanObjectOffsets(pdf);
    // The loop below indexes by object number, so a missing last object has to stop the check
    // here.
    ASSERT_EQ(offsets.size(), ObjectNumbers::Last(pages) + 1);
    // Slot 0 is dropped because CrossReferenceTable adds the free entry itself.
    const std::vector<std::uint32_t> entries(offsets.begin() + 1, offsets.end());
    // Adding 1 steps over the carriage return before the keyword. If the search fails, npos + 1
    // wraps to 0, which is the value the next line rejects.
    const std::size_t xref = pdf.rfind("\rxref\r") + 1;
    ASSERT_NE(xref, 0u);
    // Comparing everything from the table to the end of the file also proves that startxref holds
    // the table's own offset and that nothing follows the ending.
    EXPECT_EQ(pdf.substr(xref), CrossReferenceTable(entries) + Trailer(ObjectNumbers::Last(pages) + 1, xref));
    for (int k = 0; k < pages; ++k) {
        // The search starts at the image object, so the page's contents stream before it is not
        // taken by mistake. The 8 skips "stream\r\n" and lands on the first data byte.
        const std::size_t start = pdf.find("stream\r\n", offsets[ObjectNumbers::Image(k)]) + 8;
        const std::size_t end = pdf.find("\rendstream", start);
        const std::string lengthObject = ObjectLine(ObjectNumbers::Length(k)) + LengthObjectBody(end - start);
        EXPECT_EQ(pdf.substr(offsets[ObjectNumbers::Length(k)], lengthObject.size()), lengthObject);
    }
}

TEST(Golden, OnePixelGroup4Page)
{
    test::TempDir folder;
    test::TiffPage page;
    page.width = 1;
    page.height = 1;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_CCITTFAX4;
    page.xResolution = 72.0f;
    page.yResolution = 72.0f;
    // The one pixel is set to 1, which is black when the photometric says that zero is white.
    page.sample = [](std::uint32_t, std::uint32_t, std::uint16_t) { return 1u; };
    ASSERT_TRUE(test::WriteTiff(folder.Path("g4.tif"), {page}));
    EXPECT_TRUE(MatchesGolden("one_pixel_g4.pdf", ConvertToMemory(folder.Path("g4.tif"))));
}

TEST(Golden, TwoPages)
{
    test::TempDir folder;
    // The two pages differ in size, depth, photometric and compression, so one file takes the
    // writer through a bilevel fax page and an 8-bit grey one. The grey page sets no resolution of
    // its own.
    test::TiffPage fax;
    fax.width = 16;
    fax.height = 4;
    fax.bitsPerSample = 1;
    fax.photometric = PHOTOMETRIC_MINISWHITE;
    fax.compression = COMPRESSION_CCITTFAX4;
    fax.xResolution = 204.0f;
    fax.yResolution = 98.0f;
    test::TiffPage grey;
    grey.width = 4;
    grey.height = 2;
    grey.bitsPerSample = 8;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.compression = COMPRESSION_NONE;
    ASSERT_TRUE(test::WriteTiff(folder.Path("two.tif"), {fax, grey}));
    EXPECT_TRUE(MatchesGolden("two_pages.pdf", ConvertToMemory(folder.Path("two.tif"))));

    // libdeflate changes the Flate stream's bytes and what follows from
    // them (its length, the offsets after it), nothing else.
    const std::string libdeflate = ConvertToMemory(folder.Path("two.tif"), FlateEncoder::LibDeflate);
    // The golden is read after MatchesGolden, so a run that regenerates it compares against the
    // new file.
    const std::string golden = test::ReadFile(std::string(KESTRIN_SOURCE_DIR) + "/tests/pdf/golden/two_pages.pdf");
    // Different bytes show that the encoder option took effect; without this the next comparison
    // could pass trivially.
    EXPECT_NE(libdeflate, golden);
    EXPECT_EQ(WithoutFlateBytes(libdeflate), WithoutFlateBytes(golden));
    ExpectLayoutOfTheBytesWritten(libdeflate, 2);
    // The golden goes through the same check, which shows that the check fits output from either
    // encoder.
    ExpectLayoutOfTheBytesWritten(golden, 2);
}

}  // namespace
}  // namespace kestrin::pdf
