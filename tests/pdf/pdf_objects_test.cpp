// The document writer's primitives as exact strings: page geometry, object
// bodies, the cross-reference table, the trailer and the information texts.
#include <gtest/gtest.h>

#include "pdf/pdf_document.h"
#include "pdf/pdf_text.h"

namespace kestrin::pdf {
namespace {

// Sizes go in as pixels and dots per inch and are expected in points, 72 to the inch: 1700 pixels
// at 200 dpi are 1700 * 72 / 200 = 612.
struct GeometryCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    float xResolution;
    float yResolution;
    long pageWidth;
    long pageHeight;
};

TEST(PageGeometry, WidthTruncatesAndHeightRounds)
{
    // Width and height are treated differently on purpose of the expected values: 1728 pixels at
    // 204 dpi are 609.88 points and give a width of 609, while 7915 pixels at 720 dpi are 791.5
    // and give a height of 792. A small image may come out as 0, since 1 pixel at 300 dpi is 0.24
    // points. A result too large is held at 2147483647, even where a long is wider.
    const GeometryCase cases[] = {
        {"letter at 200 dpi", 1700, 2200, 200.0f, 200.0f, 612, 792},
        {"width 611.9 truncates, height 791.5 rounds up", 6119, 7915, 720.0f, 720.0f, 611, 792},
        {"height 791.4 rounds down", 100, 7914, 72.0f, 720.0f, 100, 791},
        {"anisotropic fax resolution", 1728, 1100, 204.0f, 98.0f, 609, 808},
        {"one pixel at 72 dpi", 1, 1, 72.0f, 72.0f, 1, 1},
        {"one pixel at 300 dpi", 1, 1, 300.0f, 300.0f, 0, 0},
        {"a tiny resolution stays inside a long", 1000, 1000, 1e-30f, 1e-30f, 2147483647L, 2147483647L},
    };
    for (const GeometryCase& row : cases) {
        SCOPED_TRACE(row.name);
        PageDescription page;
        page.width = row.width;
        page.height = row.height;
        page.xResolution = row.xResolution;
        page.yResolution = row.yResolution;
        const PageGeometry geometry = ComputePageGeometry(page);
        EXPECT_EQ(geometry.width, row.pageWidth);
        EXPECT_EQ(geometry.height, row.pageHeight);
    }
}

TEST(ObjectBodies, ContentsOfALetterPage)
{
    const PageGeometry letter{612, 792};
    const std::string content = ContentText(0, letter);
    EXPECT_EQ(content, "q\r612 0 0 792 0 0 cm\r/Im0 Do\rQ\r");
    // The text has 31 bytes but the stream's /Length says 30. The carriage return after Q doubles
    // as the line end before endstream, and that is not part of the stream data. Changing the
    // ending of the text therefore means changing the length rule as well.
    EXPECT_EQ(content.size(), 31u);
    EXPECT_EQ(ContentsObjectBody(0, letter),
              "<<\r/Length 30\r>>\rstream\r\nq\r612 0 0 792 0 0 cm\r/Im0 Do\rQ\rendstream\rendobj\r");
}

// The bodies are compared without their object lines, which ObjectLine makes separately. Each of
// the bodies ends with endobj and a carriage return, so bodies can be joined without a separator.
TEST(ObjectBodies, ExactText)
{
    DocumentInfo info;
    info.creator = "creator";
    info.author = "author";
    info.producer = "producer";
    info.title = "Report (draft)";
    info.subject = "subject";
    info.keywords = "a, b";
    struct Row {
        const char* name;
        std::string written;
        std::string expected;
    };
    const Row rows[] = {
        {"object line", ObjectLine(14), "14 0 obj\r"},
        {"information, balanced parentheses kept", InformationObjectBody(info, "Friday, December 18, 2026"),
         "<<\r/Creator (creator)\r/CreationDate (Friday, December 18, 2026)\r/Author (author)\r"
         "/Producer (producer)\r/Title (Report (draft))\r/Subject (subject)\r/Keywords (a, b)\r>>\rendobj\r"},
        {"information, empty texts", InformationObjectBody(DocumentInfo{}, ""),
         "<<\r/Creator ()\r/CreationDate ()\r/Author ()\r/Producer ()\r/Title ()\r/Subject ()\r"
         "/Keywords ()\r>>\rendobj\r"},
        {"catalog", CatalogObjectBody(), "<<\r/Type /Catalog\r/Pages 3 0 R\r>>\rendobj\r"},
        {"pages of one", PagesObjectBody(1),
         "<<\r/Type /Pages\r/Kids [4 0 R ]\r/Count 1\r/MediaBox [0 0 0 0]\r>>\rendobj\r"},
        {"pages of three", PagesObjectBody(3),
         "<<\r/Type /Pages\r/Kids [4 0 R 9 0 R 14 0 R ]\r/Count 3\r/MediaBox [0 0 0 0]\r>>\rendobj\r"},
        {"third page", PageObjectBody(2, PageGeometry{612, 792}),
         "<<\r/Type /Page\r/Parent 3 0 R\r/MediaBox [0 0 612 792]\r/Resources\r<<\r"
         "/XObject << /Im2 17 0 R >>\r/ProcSet 16 0 R \r>>\r/Contents [15 0 R]\r>>\rendobj\r"},
        {"contents of the second page", ContentsObjectBody(1, PageGeometry{46, 46}),
         "<<\r/Length 28\r>>\rstream\r\nq\r46 0 0 46 0 0 cm\r/Im1 Do\rQ\rendstream\rendobj\r"},
        {"length", LengthObjectBody(1234), "1234\rendobj\r"},
        {"trailer", Trailer(9, 1016),
         "trailer\r<<\r/Size 9\r/Root 2 0 R\r/Info 1 0 R\r>>\rstartxref\r1016\r%%EOF\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.written, row.expected);
    }
}

// Colour is decided first, so a page flagged both colour and fax gets ImageC. ImageB needs fax
// without colour, and whatever is left gets ImageI.
TEST(ObjectBodies, ProcedureSetByColourAndFax)
{
    struct Row {
        const char* name;
        bool colour;
        bool fax;
        const char* expected;
    };
    const Row rows[] = {
        {"colour", true, false, "[ /PDF /ImageC ]\rendobj\r"},
        {"colour wins over fax", true, true, "[ /PDF /ImageC ]\rendobj\r"},
        {"fax", false, true, "[ /PDF /ImageB ]\rendobj\r"},
        {"other", false, false, "[ /PDF /ImageI ]\rendobj\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageDescription page;
        page.colour = row.colour;
        page.fax = row.fax;
        EXPECT_EQ(ProcSetObjectBody(page), row.expected);
    }
}

TEST(CrossReference, EntriesAreTwentyBytes)
{
    // Three offsets give four entries, because the free entry for object 0 is added in front. The
    // last offset is the largest that 32 bits hold, and its ten digits exactly fill the field.
    const std::string table = CrossReferenceTable({9, 170, 4294967295u});
    EXPECT_EQ(table, "xref\r0 4\r0000000000 65535 f \r0000000009 00000 n \r0000000170 00000 n \r"
                     "4294967295 00000 n \r");
    // An entry is ten digits, a space, five digits, a space, a letter, a space and a carriage
    // return: 20 bytes. Readers compute an entry's position from its number, so the width must not
    // vary. The first run of ten zeros is the free entry, which skips the two heading lines.
    const std::size_t entries = table.find("0000000000");
    EXPECT_EQ((table.size() - entries) % 20, 0u);
    EXPECT_EQ((table.size() - entries) / 20, 4u);
}

TEST(FormatText, LongTextComesOutWhole)
{
    // Object text is formatted through a 128-byte buffer first; texts that
    // do not fit it (128 characters and more) take a second pass.
    for (const std::size_t length : {0u, 1u, 126u, 127u, 128u, 129u, 300u, 5000u}) {
        SCOPED_TRACE(length);
        std::string value;
        for (std::size_t i = 0; i < length; ++i)
            value += static_cast<char>('a' + i % 26);
        EXPECT_EQ(FormatText("%s", value.c_str()), value);
        EXPECT_EQ(FormatText("/Title (%s)\r", value.c_str()), "/Title (" + value + ")\r");
    }
    // Here the length comes from the field width and not from the argument: 199 zeros and the
    // digit 7 make 200 characters.
    EXPECT_EQ(FormatText("%0200lu 0 obj\r", 7ul), std::string(199, '0') + "7 0 obj\r");
}

// Objects 1 to 3 are the information, the catalog and the page tree. Page k then takes five
// numbers from 4 + 5 * k, in the order page, contents, procedure set, image, length. For k = 2
// that is 14 to 18.
TEST(ObjectNumbers, FivePerPage)
{
    EXPECT_EQ(ObjectNumbers::Page(0), 4u);
    EXPECT_EQ(ObjectNumbers::Length(0), 8u);
    EXPECT_EQ(ObjectNumbers::Page(2), 14u);
    EXPECT_EQ(ObjectNumbers::Image(2), 17u);
    EXPECT_EQ(ObjectNumbers::Last(1), 8u);
    EXPECT_EQ(ObjectNumbers::Last(3), 18u);
}

TEST(TextString, AsciiStaysAsWrittenAndWhatWouldEndTheStringIsEscaped)
{
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Text that is not plain ASCII is expected as UTF-16 with the high byte first, led by the byte
    // order mark 376 377 in octal. The escape for a parenthesis applies to single bytes: U+0128 is
    // the bytes 01 and 28, and 28 is an opening parenthesis. U+1F4E0 needs the surrogates D83D and
    // DCE0, whose byte 3D is printed as an equals sign.
    const Row rows[] = {
        {"plain", "Quarterly report", "Quarterly report"},
        {"empty", "", ""},
        {"balanced parentheses", "a (b (c)) d", "a (b (c)) d"},
        {"unbalanced close", "smile :)", "smile :\\)"},
        {"unbalanced open", "(open", "\\(open"},
        {"close before open", ")(", "\\)\\("},
        {"backslash", "C:\\scans\\fax", "C:\\\\scans\\\\fax"},
        {"backslash before a parenthesis", "\\)", "\\\\\\)"},
        {"carriage return", "two\rlines", "two\\rlines"},
        {"line feed kept", "two\nlines", "two\nlines"},
        {"Latin small e acute", "caf\xC3\xA9", "\\376\\377\\000c\\000a\\000f\\000\\351"},
        {"a UTF-16 byte that is a parenthesis", "\xC4\xA8", "\\376\\377\\001\\("},
        {"beyond the basic plane", "\xF0\x9F\x93\xA0", "\\376\\377\\330=\\334\\340"},
        {"invalid UTF-8 read as Latin-1", "caf\xE9", "\\376\\377\\000c\\000a\\000f\\000\\351"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EncodeTextString(row.text), row.expected);
    }
}

TEST(TextString, DefaultCreationDateIsEnglishWhateverTheLocale)
{
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 18;
    time.tm_wday = 5;
    EXPECT_EQ(FormatDefaultCreationDate(time), "Friday, December 18, 2026");
    // The second date covers the lower ends: month 0, weekday 0 and a day of one digit, which is
    // padded to 04. The weekday is expected from tm_wday, not worked out from the date.
    time.tm_mon = 0;
    time.tm_mday = 4;
    time.tm_wday = 0;
    time.tm_year = 2027 - 1900;
    EXPECT_EQ(FormatDefaultCreationDate(time), "Sunday, January 04, 2027");
}

}  // namespace
}  // namespace kestrin::pdf
