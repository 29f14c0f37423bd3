// A page of more than one Flate block whose strips are decoded block by
// block on every processor: the document is byte for byte the one the
// writer makes reading the page whole (one thread), for every layout that
// takes that road and for those that leave it (a damaged strip, one strip);
// it passes qpdf and inflates to zlib's data.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/tiff_page.h"
#include "pdf_test_support.h"
#include "platform/work/work_pool.h"

namespace kestrin::pdf {
namespace {

std::string Convert(const std::string& path, unsigned threads, FlateEncoder encoder = FlateEncoder::LibDeflate)
{
    TiffPageInfo page;
    page.options.threads = threads;
    page.options.flateEncoder = encoder;
    EXPECT_EQ(page.OpenTiff(path), PdfError::Ok);
    MemoryOutput output;
    CountingSink sink(output);
    WriteOptions options;
    DocumentInfo info;
    info.creationDate = "D:20240102030405";
    EXPECT_EQ(WritePdfDocument(sink, info, page, options), PdfError::Ok);
    return output.Bytes();
}

std::vector<std::uint16_t> Palette(int entries)
{
    std::vector<std::uint16_t> map;
    for (int table = 0; table < 3; ++table) {
        for (int j = 0; j < entries; ++j)
            map.push_back(static_cast<std::uint16_t>((j * 2113 + table * 7919) % 65536));
    }
    return map;
}

// Overwrites the middle of strip `strip` of the file's first page with bytes
// no decoder reads as that strip.
void DamageStrip(const std::string& path, std::uint32_t strip)
{
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        offset = TIFFGetStrileOffset(tiff, strip);
        count = TIFFGetStrileByteCount(tiff, strip);
        TIFFClose(tiff);
    }
    std::string bytes = test::ReadFile(path);
    ASSERT_GE(bytes.size(), offset + count);
    for (std::uint64_t i = count / 4; i < count; ++i)
        bytes[offset + i] = static_cast<char>(0xFF);
    test::WriteFile(path, bytes);
}

TEST(BlockwiseStreams, TheDocumentIsTheOneOfTheWholePageRead)
{
    if (work::WorkPool::Shared().Threads() < 1)
        GTEST_SKIP() << "one processor: no blocks are decoded apart";
    struct Row {
        const char* name;
        std::uint32_t width, height, rowsPerStrip;
        std::uint16_t bits, photometric, compression;
        int paletteEntries;
        bool damaged;
    };
    // Every page decodes to more than a block (1 MiB), so its strips are
    // shared out. Heights leave a short last strip, whose bytes beyond its
    // rows the whole-page reader fills from the strip before.
    const Row rows[] = {
        {"grey LZW, short last strip", 1300, 1001, 16, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, false},
        {"grey LZW, strips of one row", 1100, 1000, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, false},
        {"grey LZW, strips larger than a block", 1200, 2000, 1000, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0,
         false},
        {"palette LZW, 8 bits", 1250, 900, 7, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 256, false},
        {"palette LZW, 4 bits", 2500, 900, 16, 4, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 16, false},
        {"palette PackBits, 8 bits, widened", 1250, 901, 16, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 256,
         false},
        {"palette PackBits, 2 bits, widened", 1251, 900, 5, 2, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 4, false},
        {"black and white PackBits, widened to bytes", 1203, 900, 64, 1, PHOTOMETRIC_MINISWHITE,
         COMPRESSION_PACKBITS, 0, false},
        {"white and black uncompressed, widened to bytes", 1203, 900, 64, 1, PHOTOMETRIC_MINISBLACK,
         COMPRESSION_NONE, 0, false},
        {"grey LZW, a damaged strip", 1300, 1001, 16, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, true},
        {"palette PackBits, a damaged strip", 1250, 901, 16, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 256,
         true},
        {"grey LZW, one strip", 1300, 1001, 0, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, false},
    };
    test::TempDir folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TiffPage page;
        page.width = row.width;
        page.height = row.height;
        page.rowsPerStrip = row.rowsPerStrip;
        page.bitsPerSample = row.bits;
        page.photometric = row.photometric;
        page.compression = row.compression;
        page.colorMap = Palette(row.paletteEntries);
        page.sample = [bits = row.bits](std::uint32_t x, std::uint32_t y, std::uint16_t) {
            return ((x / 9 + y / 4 * 5 + (x * y) % 3) % 251) % (1u << bits);
        };
        const std::string path = folder.Path("page.tif");
        ASSERT_TRUE(test::WriteTiff(path, {page}));
        if (row.damaged)
            DamageStrip(path, 40);
        const std::string whole = Convert(path, 1);
        const std::string blockwise = Convert(path, 0);
        EXPECT_TRUE(blockwise == whole);
        if (row.damaged)
            continue;
        // One stream for every reader, zlib's data when inflated.
        EXPECT_EQ(test::WithoutFlateBytes(blockwise), test::WithoutFlateBytes(Convert(path, 0, FlateEncoder::Zlib)));
        const std::string pdf = folder.Path("page.pdf");
        test::WriteFile(pdf, blockwise);
        EXPECT_EQ(test::RunCommand({"qpdf", "--check", pdf}), 0);
        std::remove(pdf.c_str());
    }
}

}  // namespace
}  // namespace kestrin::pdf
