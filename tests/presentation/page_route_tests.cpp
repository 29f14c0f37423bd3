// A deck's PDF made from pages in memory against the same pages through the
// page list and its intermediate TIFF: the two documents must be the same
// byte for byte. Generated pages, no office.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <utility>

#include "control/control_parts.h"
#include "pdf/page_stream.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "tests/control/control_fixture.h"

namespace kestrin {
namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page with smooth areas and noise, so that its stream is neither trivial
// nor incompressible; `seed` makes the pages of a document differ.
imaging::Bitmap MakePage(int width, int height, double dpi, unsigned seed)
{
    auto page = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    EXPECT_TRUE(page);
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page->Row(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const bool noisy = (x / 16 + y / 16 + int(seed)) % 3 == 0;
            row[3 * x] = std::uint8_t(noisy ? state >> 24 : x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = std::uint8_t(noisy ? state >> 16 : y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = std::uint8_t(seed * 40 + (x ^ y));
        }
    }
    page->SetResolution(dpi, dpi);
    return std::move(*page);
}

class PageRoute : public ControlTest {
protected:
    // The pages' files as BMP, the form the office's drawings are read in.
    std::vector<std::string> WritePages(int width, int height, double dpi, int count)
    {
        Guid bmp;
        imagefiles::ImageFiles::FindEncoder("image/bmp", &bmp);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const imaging::Bitmap page = MakePage(width, height, dpi, unsigned(i));
            paths.push_back(work.Path() + "/slide" + std::to_string(i) + ".bmp");
            EXPECT_EQ(imaging::SaveToFile(page, paths.back(), bmp, {}), imaging::Status::Ok);
        }
        return paths;
    }

    // The page list's route: each page file appended, the list written as a
    // TIFF and converted.
    std::string ThroughTheTiff(const std::vector<std::string>& pages)
    {
        auto& parts = control->Internals();
        const std::string output = work.Path() + "/tiff-route.pdf";
        parts.files.StartMultipage(output);
        for (const std::string& page : pages)
            EXPECT_TRUE(parts.presentation.AddPageForPdf(page));
        EXPECT_TRUE(parts.pdf.SaveAsMultipagePdf());
        return ReadAll(output);
    }

    // In memory: each page's picture prepared for a document of
    // `plannedPages` pages, then written. With `inMemory`, the streams beyond
    // that many bytes wait in a file of their own folder, which must be
    // empty again once the document is written.
    std::string InMemory(const std::vector<std::string>& pages, std::int32_t plannedPages,
                         std::optional<std::size_t> inMemory = std::nullopt)
    {
        auto& parts = control->Internals();
        const std::string output = work.Path() + "/memory-route.pdf";
        const std::string kept = work.Path() + "/kept";
        parts.files.StartMultipage(output);
        pdf::PreparedPages prepared;
        if (inMemory) {
            std::filesystem::create_directories(kept);
            prepared.KeepStreamsIn(kept, *inMemory);
        }
        for (const std::string& path : pages) {
            auto picture = imaging::DecodeFile(path);
            EXPECT_TRUE(picture);
            if (!picture)
                return {};
            imagefiles::ImageFiles::KeepWhatAPageFileHolds(*picture);
            const imaging::Bitmap& page = *picture;
            const pdf::RgbPicture rgb {std::uint32_t(page.Width()), std::uint32_t(page.Height()), page.Row(0),
                                       page.Stride(), page.DpiX(), page.DpiY()};
            pdf::PreparedResult made = pdf::PreparePicture(rgb, prepared.Options(), plannedPages);
            EXPECT_TRUE(made.ok());
            if (!made.ok())
                return {};
            if (inMemory) {
                EXPECT_EQ(prepared.Streams()->Keep(*made), pdf::PdfError::Ok);
                // Beyond the budget the stream has left memory.
                if (*inMemory == 0) {
                    EXPECT_TRUE(made->stream.empty());
                }
            }
            prepared.Append(std::move(*made));
        }
        if (inMemory) {
            EXPECT_TRUE(std::filesystem::is_empty(kept));
        }
        EXPECT_TRUE(parts.pdf.FinishPreparedPdf(prepared));
        return ReadAll(output);
    }

    PrivateTempDirectory work;
};

TEST_F(PageRoute, TheDocumentIsTheSameByteForByte)
{
    struct Case {
        const char* what;
        int width, height;
        double dpi;
        int pages;
        int planned;
    };
    // Heights that fill their last strip and ones that do not (the strip
    // reader carries the strip before it into the rest), widths with and
    // without row padding in the BMP, resolutions that do and do not survive
    // whole pixels per metre, none at all, streams over the block size in
    // short and long documents, and a document shorter than planned.
    const Case cases[] = {
        {"one small page", 37, 5, 96, 1, 1},
        {"one pixel", 1, 1, 72, 1, 1},
        {"a slide, short deck", 1280, 720, 96, 3, 3},
        {"odd height, odd resolution", 1001, 777, 150.7, 2, 2},
        {"no resolution", 64, 33, 0, 2, 2},
        {"long deck", 800, 601, 96, 9, 9},
        {"fewer pages than planned across the block rule", 1280, 721, 120, 7, 9},
        {"one page of a planned long deck", 640, 480, 96, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> pages = WritePages(c.width, c.height, c.dpi, c.pages);
        const std::string expected = ThroughTheTiff(pages);
        ASSERT_FALSE(expected.empty());
        const std::string made = InMemory(pages, c.planned);
        EXPECT_EQ(made.size(), expected.size());
        EXPECT_TRUE(made == expected);
        // Streams kept in a file (all of them, or those beyond a budget of
        // one page's pixels) give the same document.
        const std::size_t firstStream = std::size_t(c.width) * std::size_t(c.height) * 3;
        for (const std::size_t inMemory : {std::size_t(0), firstStream}) {
            SCOPED_TRACE("streams beyond " + std::to_string(inMemory) + " bytes in a file");
            EXPECT_TRUE(InMemory(pages, c.planned, inMemory) == expected);
        }
        for (const std::string& page : pages)
            std::filesystem::remove(page);
    }
}

TEST_F(PageRoute, ANonRgbPageGoesThroughItsOwnTiff)
{
    // A page that is not 24-bit (an image with alpha, a palette image) is
    // prepared from a one-page TIFF of it, and still matches the page list.
    auto& parts = control->Internals();
    Guid bmp, tiff;
    imagefiles::ImageFiles::FindEncoder("image/bmp", &bmp);
    imagefiles::ImageFiles::FindEncoder("image/tiff", &tiff);
    std::vector<std::string> pages;
    const imaging::Bitmap source = MakePage(300, 201, 96, 0);
    auto alpha = source.CopyRect({0, 0, source.Width(), source.Height()}, imaging::PixelFormat::Argb32);
    ASSERT_TRUE(alpha);
    for (int y = 0; y < alpha->Height(); ++y) {
        for (int x = 0; x < alpha->Width(); ++x)
            alpha->Row(y)[4 * x + 3] = std::uint8_t(x + y);
    }
    auto palette = imaging::Bitmap::Create(257, 99, imaging::PixelFormat::Indexed8);
    ASSERT_TRUE(palette);
    std::vector<imaging::Argb> colours(256);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | imaging::Argb(i * 0x010307u);
    palette->SetPalette(colours);
    for (int y = 0; y < palette->Height(); ++y) {
        for (int x = 0; x < palette->Width(); ++x)
            palette->Row(y)[x] = std::uint8_t(x * y);
    }
    palette->SetResolution(200, 200);
    for (const imaging::Bitmap* page : {&*alpha, &*palette}) {
        pages.push_back(work.Path() + "/odd" + std::to_string(pages.size()) + ".bmp");
        ASSERT_EQ(imaging::SaveToFile(*page, pages.back(), bmp, {}), imaging::Status::Ok);
    }
    const std::string expected = ThroughTheTiff(pages);
    ASSERT_FALSE(expected.empty());

    const std::string output = work.Path() + "/memory-route.pdf";
    parts.files.StartMultipage(output);
    pdf::PreparedPages prepared;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto picture = imaging::DecodeFile(pages[i]);
        ASSERT_TRUE(picture);
        const std::string one = work.Path() + "/one" + std::to_string(i) + ".tif";
        const imaging::EncoderParameter lzw[] = {
            {imaging::kEncoderCompression, static_cast<std::uint32_t>(imaging::EncoderValue::CompressionLZW)}};
        ASSERT_EQ(imaging::SaveToFile(*picture, one, tiff, lzw), imaging::Status::Ok);
        pdf::PreparedResult made = pdf::PrepareTiffPage(one, prepared.Options(), std::int32_t(pages.size()));
        ASSERT_TRUE(made.ok());
        prepared.Append(std::move(*made));
    }
    ASSERT_TRUE(parts.pdf.FinishPreparedPdf(prepared));
    EXPECT_TRUE(ReadAll(output) == expected);
}

}  // namespace
}  // namespace kestrin
