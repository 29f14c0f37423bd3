// Whole conversions checked by real peers: qpdf validates every PDF, pdftoppm
// renders it and libtiff decodes the source, and the pixels must agree.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "hosts/cli/commands.h"
#include "pdf/tiff_to_pdf.h"
#include "pdf_test_support.h"
#include "tests/support/test_data.h"

namespace kestrin::pdf::test {
namespace {

// Files the converter refuses, with the message it gives.
const std::map<std::string, std::string> kRefused = {
    // libtiff cannot decode these depths into pixels, and the compression
    // table's readers would show noise.
    {"10ct_32bit_128.tiff", "Error in function reason - tiff conversion error -10"},
    {"12bit.cropped.tif", "Error in function reason - tiff conversion error -10"},
    {"tiff_strip_cmyk_jpeg.tif", "CMYK File Format not accepted"},
    {"tiff_tiled_cmyk_jpeg.tif", "CMYK File Format not accepted"},
};

// Every accepted corpus file is lossless once decoded by libtiff (JPEG pages
// included: the PDF carries libtiff's decoded pixels), so the rendering must
// match exactly. Palettes scaled by 255/256 would differ by one; no corpus
// file takes that path (the synthetic palette tests do).
constexpr int kTolerance = 0;

std::vector<std::string> CorpusFiles()
{
    return kestrin::testing::TestDataFiles("tiff");
}

// A file that cannot be opened gives 0 rather than an error, so the caller has to treat 0 as a
// failure.
int PageCountOf(const std::string& path)
{
    TiffPageInfo page;
    if (page.OpenTiff(path) != PdfError::Ok)
        return 0;
    return page.pageCount;
}

// Constant values keep the clock out of the document information, so repeated runs hand the
// converter the same input.
DocumentInfo FixedInfo()
{
    DocumentInfo info;
    info.creator = "kestrin tests";
    info.creationDate = "D:20261218000000";
    info.title = "corpus page";
    return info;
}

// The table's entries and startxref point at the objects and the table.
void ExpectCrossReferenceMatchesObjects(const std::string& pdf)
{
    // Searching from the end finds the last startxref in the file. The keyword and its carriage
    // return take 10 bytes, so the number starts at startxref + 10, and stoull stops at the
    // carriage return after it.
    const std::size_t startxref = pdf.rfind("startxref\r");
    ASSERT_NE(startxref, std::string::npos);
    // An ASSERT in this helper leaves the helper alone; the calling test records the failure and
    // carries on with the pixel comparison.
    const std::uint64_t xref = std::stoull(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.substr(xref, 5), "xref\r");
    const std::size_t countEnd = pdf.find('\r', xref + 5);
    // The subsection header follows "xref\r" as a first object number, a space and a count. Adding
    // 7 skips those 5 bytes and the "0 ". For "xref\r0 12\r" the next carriage return is at xref +
    // 9, so 2 characters are read and size is 12: entry 0 plus objects 1 to 11.
    const std::size_t size = std::stoul(pdf.substr(xref + 7, countEnd - xref - 7));
    const std::size_t entries = countEnd + 1;
    // Entry 0 is the head of the free list, not an object, which is why the loop starts at 1.
    EXPECT_EQ(pdf.substr(entries, 20), "0000000000 65535 f \r");
    for (std::size_t number = 1; number < size; ++number) {
        // Entries are exactly 20 bytes, so an entry is found by arithmetic: object 3 sits at
        // entries + 60, and its first 10 digits are the byte offset.
        const std::uint64_t offset = std::stoull(pdf.substr(entries + 20 * number, 10));
        const std::string line = std::to_string(number) + " 0 obj\r";
        // The compared text includes the object number, so an offset that lands on a different
        // object fails as well.
        EXPECT_EQ(pdf.substr(offset, line.size()), line) << "object " << number;
    }
    // The trailer must start right after the last counted entry, which ties the count in the
    // header to the real length of the table.
    EXPECT_EQ(pdf.substr(entries + 20 * size, 8), "trailer\r");
}

class CorpusConversion : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusConversion, PassesQpdfAndRendersTheSourcePixels)
{
    const std::string name = GetParam();
    // The placeholder parameter stands for an absent corpus. Failing here keeps a run without data
    // from looking like a pass.
    if (name == kestrin::testing::kNoTestData)
        FAIL() << kestrin::testing::NoTestDataMessage("tiff");
    TempDir folder;
    const std::string tiffPath = folder.Path(name);
    // The conversion runs on a private copy because the check for a leftover .tmp file looks
    // beside the source.
    std::filesystem::copy_file(CorpusPath("tiff/" + name), tiffPath);
    const std::string pdfPath = folder.Path("out.pdf");

    ConversionOptions options;
    options.write.progress = nullptr;
    TiffToPdfConverter converter(options);
    const std::int32_t result = converter.convertTiffToPdf(tiffPath, pdfPath, FixedInfo());

    // A listed file must fail with its exact message and leave no PDF, so there is nothing for the
    // peers to check. If such a file starts to convert, the test fails until its entry is removed.
    if (const auto refused = kRefused.find(name); refused != kRefused.end()) {
        EXPECT_NE(result, kConversionSucceeded);
        EXPECT_STREQ(converter.Message(), refused->second.c_str());
        EXPECT_FALSE(FileExists(pdfPath));
        return;
    }
    ASSERT_EQ(result, kConversionSucceeded) << converter.Message();
    EXPECT_STREQ(converter.Message(), "");
    EXPECT_FALSE(FileExists(tiffPath + ".tmp"));

    const std::string pdf = ReadFile(pdfPath);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.2\r");
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\r");
    std::string qpdfOutput;
    // qpdf also exits with a nonzero status for mere warnings, so a file it can repair does not
    // pass.
    EXPECT_EQ(RunCommand({"qpdf", "--check", pdfPath}, &qpdfOutput), 0) << qpdfOutput;
    ExpectCrossReferenceMatchesObjects(pdf);

    const int tolerance = kTolerance;
    const int pages = PageCountOf(tiffPath);
    // Without this check a page count of 0 would skip the loop and no pixel would be compared.
    ASSERT_GT(pages, 0);
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        RgbImage expected;
        ASSERT_TRUE(DecodeWithLibtiff(tiffPath, page, expected));
        for (const Window& window : ComparisonWindows(expected.width, expected.height)) {
            SCOPED_TRACE("window at " + std::to_string(window.x) + "," + std::to_string(window.y));
            RgbImage rendered;
            ASSERT_TRUE(RenderWithPdftoppm(pdfPath, page, expected.width, expected.height, window, folder.Path(),
                                           rendered));
            // Mismatched sizes give 999, which exceeds the tolerance, so a rendering of the wrong
            // size fails here too.
            EXPECT_LE(LargestDifference(Crop(expected, window), rendered), tolerance);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusConversion, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& testInfo) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and requires them to be unique. Two files such as a-b.tif and
                             // a_b.tif would both become a_b_tif and clash.
                             std::string name = testInfo.param;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold for non-ASCII bytes.
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// Single-strip CCITT pages of real files reach the PDF as stored, bit-reversed
// when the file fills bytes from the low bit.
TEST(CorpusFax, StreamsAreTheStoredStrips)
{
    struct Row {
        const char* file;
        bool reversed;
    };
    const Row rows[] = {
        {"g4-fillorder-test.tif", true},
        {"hopper_g4.tif", false},
        {"pport_g4.tif", false},
        {"g4_orientation_5.tif", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TempDir folder;
        const std::string tiffPath = CorpusPath(std::string("tiff/") + row.file);
        ConversionOptions options;
        options.write.progress = nullptr;
        TiffToPdfConverter converter(options);
        ASSERT_EQ(converter.convertTiffToPdf(tiffPath, folder.Path("out.pdf"), FixedInfo()), kConversionSucceeded);
        const std::string pdf = ReadFile(folder.Path("out.pdf"));
        ASSERT_NE(pdf.find("/Filter /CCITTFaxDecode\r"), std::string::npos);
        // The search starts at the first image dictionary, so the stream belongs to the first
        // image in the file. The marker is 11 bytes long, and adding 11 lands on the first data
        // byte.
        const std::size_t start = pdf.find(">>\rstream\r\n", pdf.find("/Subtype /Image\r")) + 11;
        const std::string stream = pdf.substr(start, pdf.find("\rendstream\r", start) - start);
        const std::vector<std::string> strips = RawStrips(tiffPath, 0);
        // The single image stream is compared with strips[0], so the fixture must hold exactly one
        // strip.
        ASSERT_EQ(strips.size(), 1u);
        std::string expected = strips[0];
        // RawStrips returns the bytes as stored, so the expected data is flipped in place here:
        // 0x01 becomes 0x80.
        if (row.reversed)
            TIFFReverseBits(reinterpret_cast<std::uint8_t*>(expected.data()), static_cast<tmsize_t>(expected.size()));
        EXPECT_EQ(stream, expected);
    }
}

// Damaged files end with a result and a message, never a crash, and leave
// either a valid PDF or none.
class DamagedConversion : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedConversion, EndsCleanly)
{
    const std::string name = GetParam();
    if (name == kestrin::testing::kNoTestData)
        FAIL() << kestrin::testing::NoTestDataMessage("tiff-bad");
    TempDir folder;
    const std::string tiffPath = folder.Path(name);
    std::filesystem::copy_file(CorpusPath("tiff-bad/" + name), tiffPath);
    const std::string pdfPath = folder.Path("out.pdf");
    ConversionOptions options;
    options.write.progress = nullptr;
    TiffToPdfConverter converter(options);
    const std::int32_t result = converter.convertTiffToPdf(tiffPath, pdfPath, FixedInfo());
    // Either outcome is accepted for a damaged file, but result, message and output must agree:
    // success means an empty message and a PDF that qpdf accepts, failure means a message and no
    // PDF. Pixels are not compared.
    if (result == kConversionSucceeded) {
        EXPECT_STREQ(converter.Message(), "");
        std::string qpdfOutput;
        EXPECT_EQ(RunCommand({"qpdf", "--check", pdfPath}, &qpdfOutput), 0) << qpdfOutput;
    } else {
        EXPECT_STRNE(converter.Message(), "");
        EXPECT_FALSE(FileExists(pdfPath));
    }
    // The temporary file must be gone after a failure as well as after a success.
    EXPECT_FALSE(FileExists(tiffPath + ".tmp"));
}

std::vector<std::string> DamagedFiles()
{
    return kestrin::testing::TestDataFiles("tiff-bad");
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedConversion, ::testing::ValuesIn(DamagedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& testInfo) {
                             std::string name = testInfo.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace kestrin::pdf::test
