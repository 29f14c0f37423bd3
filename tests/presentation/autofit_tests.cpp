// Autofit text drawn alike by the slide image export and by the multipage
// conversions, through the real office.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

#include "control/control_parts.h"
#include "pdf/tiff_to_pdf.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::RunProgram;

const std::string kDecks = std::string(KESTRIN_SOURCE_DIR) + "/tests/presentation/decks";

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Root-mean-square difference of two images, 0..1; 1 when their sizes differ.
double Rmse(const imaging::Bitmap& a, const imaging::Bitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0)
        return 1;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const imaging::Argb p = a.PixelAt(x, y), q = b.PixelAt(x, y);
            for (const int shift : {0, 8, 16}) {
                const double d = (double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF)) / 255.0;
                sum += d * d;
            }
        }
    }
    return std::sqrt(sum / (3.0 * a.Width() * a.Height()));
}

imaging::Bitmap OverWhite(const std::string& path)
{
    auto image = imaging::DecodeFile(path);
    EXPECT_TRUE(image) << path;
    if (!image)
        return {};
    auto flat = imaging::FlattenOverWhite(*image, {0, 0, image->Width(), image->Height()}, imaging::PixelFormat::Rgb24);
    return flat ? std::move(*flat) : imaging::Bitmap();
}

class Autofit : public ControlTest {
protected:
    PrivateTempDirectory work;
};

TEST_F(Autofit, MultipagePagesShowAutofitTextAsTheSlideImagesDo)
{
    // Far more text than its box holds on every slide, shrunk to fit:
    // laid out for a metafile first, the office drew such a slide with
    // narrower lines and spacing than its slide image.
    ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    const std::string plain = testing::MakePptx("three-slides", work.Path());
    ASSERT_FALSE(plain.empty());
    const std::string deck = work.Path() + "/autofit.pptx";
    ASSERT_EQ(RunProgram({"python3", kDecks + "/autofit.py", plain, deck}).status, 0);

    // The slide images last: they leave the deck open, and an office asked
    // to open a deck it holds open gives that one, laid out already.
    control->SetXTiffCompression(0);  // LZW, the PDF's own pages
    ASSERT_TRUE(control->ConvertToMultipageTIF(deck, work.Path() + "/autofit"));
    ASSERT_TRUE(control->ConvertToMultipagePDF(deck, work.Path() + "/autofit"));
    // The PDF's pages are drawn from its one load of the deck, the TIFF's
    // from the deck opened again after the EMF export: the same drawings,
    // so the PDF is the one the TIFF gives, byte for byte.
    pdf::TiffToPdfConverter converter;
    ASSERT_EQ(converter.convertTiffToPdf(work.Path() + "/autofit.tif", work.Path() + "/expected.pdf",
                                         control->Internals().pdf.Info()),
              pdf::kConversionSucceeded)
        << converter.Message();
    EXPECT_TRUE(FileBytes(work.Path() + "/autofit.pdf") == FileBytes(work.Path() + "/expected.pdf"));
    const std::string slides = work.Path() + "/slides";
    ASSERT_TRUE(control->ConvertToPNG(deck, slides));
    const std::string images = work.Path() + "/images";
    std::filesystem::create_directories(images);
    ASSERT_EQ(RunProgram({"pdfimages", "-png", work.Path() + "/autofit.pdf", images + "/page"}).status, 0);
    auto tiff = imaging::DecodeFile(work.Path() + "/autofit.tif");
    ASSERT_TRUE(tiff);
    ASSERT_EQ(tiff->FrameCount(), 3);
    for (int slide = 1; slide <= 3; ++slide) {
        SCOPED_TRACE("slide " + std::to_string(slide));
        const imaging::Bitmap expected = OverWhite(slides + "/Slide" + std::to_string(slide) + ".png");
        ASSERT_EQ(tiff->SelectActiveFrame(slide - 1), imaging::Status::Ok);
        char name[32];
        std::snprintf(name, sizeof name, "/page-%03d.png", slide - 1);
        const imaging::Bitmap pdfPage = OverWhite(images + name);
        EXPECT_LE(Rmse(*tiff, expected), 0.01) << "TIFF";
        EXPECT_LE(Rmse(pdfPage, expected), 0.01) << "PDF";
    }
}

}  // namespace
}  // namespace kestrin
