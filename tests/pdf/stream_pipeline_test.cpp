// Flate streams made ahead on worker threads: the document is the same byte
// for byte whatever the number of threads and the memory allowed, and a page
// that cannot be written ends the document the same way.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/stream_pipeline.h"
#include "pdf/tiff_page.h"
#include "pdf_test_support.h"
#include "platform/work/work_pool.h"

namespace kestrin::pdf {
namespace {

DocumentInfo Info()
{
    DocumentInfo info;
    info.title = "pipeline";
    info.creationDate = "D:20240102030405";
    return info;
}

struct Written {
    PdfError error = PdfError::Ok;
    std::string bytes;
};

Written Convert(const std::string& path, unsigned threads, std::uint64_t maxBytesInFlight,
                std::uint64_t maxPageBytes = ImageLimits{}.maxPageBytes)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffPageInfo page;
    page.options.threads = threads;
    page.options.maxBytesInFlight = maxBytesInFlight;
    page.options.limits.maxPageBytes = maxPageBytes;
    EXPECT_EQ(page.OpenTiff(path), PdfError::Ok);
    MemoryOutput output;
    CountingSink sink(output);
    WriteOptions options;
    options.progress = nullptr;
    Written written;
    written.error = WritePdfDocument(sink, Info(), page, options);
    written.bytes = output.Bytes();
    return written;
}

// Pages of every reader: RGB LZW in strips, palette LZW, grey PackBits,
// RGBA LZW, a G4 page passed through, 1-bit uncompressed; sizes differ.
std::vector<test::TiffPage> MixedPages()
{
    std::vector<test::TiffPage> pages;
    for (std::uint32_t i = 0; i < 3; ++i) {
        test::TiffPage rgb;
        rgb.width = 97 + 40 * i;
        rgb.height = 61 + 10 * i;
        rgb.samplesPerPixel = 3;
        rgb.photometric = PHOTOMETRIC_RGB;
        rgb.compression = COMPRESSION_LZW;
        rgb.rowsPerStrip = 16;
        pages.push_back(rgb);
    }
    test::TiffPage palette;
    palette.width = 50;
    palette.height = 33;
    palette.bitsPerSample = 4;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.compression = COMPRESSION_LZW;
    for (int table = 0; table < 3; ++table) {
        for (int j = 0; j < 16; ++j)
            palette.colorMap.push_back(static_cast<std::uint16_t>((j * 4099 + table * 9000) % 65536));
    }
    pages.push_back(palette);
    test::TiffPage grey;
    grey.width = 120;
    grey.height = 45;
    grey.compression = COMPRESSION_PACKBITS;
    pages.push_back(grey);
    test::TiffPage rgba;
    rgba.width = 40;
    rgba.height = 30;
    rgba.samplesPerPixel = 4;
    rgba.photometric = PHOTOMETRIC_RGB;
    rgba.compression = COMPRESSION_LZW;
    rgba.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    pages.push_back(rgba);
    test::TiffPage fax;
    fax.width = 64;
    fax.height = 20;
    fax.bitsPerSample = 1;
    fax.photometric = PHOTOMETRIC_MINISWHITE;
    fax.compression = COMPRESSION_CCITTFAX4;
    pages.push_back(fax);
    test::TiffPage bilevel;
    bilevel.width = 33;
    bilevel.height = 9;
    bilevel.bitsPerSample = 1;
    bilevel.compression = COMPRESSION_NONE;
    pages.push_back(bilevel);
    pages.push_back(pages.front());
    return pages;
}

TEST(StreamPipeline, DocumentsAreTheSameForAnyNumberOfThreads)
{
    test::TempDir folder;
    const std::string path = folder.Path("mixed.tif");
    ASSERT_TRUE(test::WriteTiff(path, MixedPages()));
    const Written alone = Convert(path, 1, ImageOptions{}.maxBytesInFlight);
    ASSERT_EQ(alone.error, PdfError::Ok);
    struct Case {
        unsigned threads;
        std::uint64_t maxBytesInFlight;
    };
    // One byte in flight still keeps one page in hand.
    for (const Case& c : {Case{2, 1 << 30}, Case{3, 1 << 30}, Case{8, 1 << 30}, Case{4, 1}, Case{4, 60000},
                          Case{0, 1 << 30}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.maxBytesInFlight << " bytes");
        const Written parallel = Convert(path, c.threads, c.maxBytesInFlight);
        EXPECT_EQ(parallel.error, PdfError::Ok);
        EXPECT_TRUE(parallel.bytes == alone.bytes);
    }
}

TEST(StreamPipeline, APageTooLargeEndsTheDocumentAsWithoutThreads)
{
    test::TempDir folder;
    const std::string path = folder.Path("sizes.tif");
    std::vector<test::TiffPage> pages(5);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].width = 64;
        pages[i].height = 64;
        pages[i].compression = COMPRESSION_LZW;
    }
    pages[3].width = 400;  // 400 x 64 bytes decoded: past the limit below
    ASSERT_TRUE(test::WriteTiff(path, pages));
    const Written alone = Convert(path, 1, 1 << 30, 20000);
    EXPECT_EQ(alone.error, PdfError::ImageObject);
    for (unsigned threads : {2u, 5u}) {
        const Written parallel = Convert(path, threads, 1 << 30, 20000);
        EXPECT_EQ(parallel.error, PdfError::ImageObject);
        EXPECT_TRUE(parallel.bytes == alone.bytes);
    }
}

// Conversions that themselves run as tasks of the work pool, more of them
// than it has threads: each writer makes the pages no thread has started
// itself instead of waiting behind the other conversions.
TEST(StreamPipeline, ConversionsOnThePoolsOwnThreadsEndWithTheSameDocument)
{
    test::TempDir folder;
    const std::string path = folder.Path("mixed.tif");
    ASSERT_TRUE(test::WriteTiff(path, MixedPages()));
    const Written alone = Convert(path, 1, ImageOptions{}.maxBytesInFlight);
    ASSERT_EQ(alone.error, PdfError::Ok);
    work::WorkPool& pool = work::WorkPool::Shared();
    std::vector<std::future<Written>> conversions;
    for (int i = 0; i < pool.Threads() + 2; ++i)
        conversions.push_back(pool.Submit([&path] { return Convert(path, 4, 1 << 30); }));
    for (std::future<Written>& conversion : conversions) {
        const Written parallel = conversion.get();
        EXPECT_EQ(parallel.error, PdfError::Ok);
        EXPECT_TRUE(parallel.bytes == alone.bytes);
    }
}

TEST(StreamPipeline, AvailableProcessorsIsAtLeastOne)
{
    EXPECT_GE(AvailableProcessors(), 1u);
}

}  // namespace
}  // namespace kestrin::pdf
