// Metafiles a user loads: what the in-process decoder gives up on (the
// office's own slide EMFs, every WMF) is drawn by the office.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/files/temp_directory.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

// Mean absolute difference of the colour channels over the area both
// images cover, in levels of 0..255.
double MeanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b)
{
    const int width = std::min(a.Width(), b.Width()), height = std::min(a.Height(), b.Height());
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const imaging::Argb p = a.PixelAt(x, y), q = b.PixelAt(x, y);
            for (const int shift : {0, 8, 16})
                sum += std::abs(double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF));
        }
    }
    return sum / (3.0 * width * height);
}

class Metafiles : public ControlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    }

    const imaging::Bitmap& Load(const std::string& path)
    {
        control->LoadImage(path);
        EXPECT_NE(control->Image(), nullptr);
        return control->Image() ? *control->Image() : empty;
    }

    PrivateTempDirectory work;
    imaging::Bitmap empty;
};

TEST_F(Metafiles, SlideMetafilesOfTheOfficeAreDrawn)
{
    const std::string rich = testing::MakePptx("tests/presentation/decks/rich", work.Path());
    ASSERT_FALSE(rich.empty());
    ASSERT_TRUE(control->ConvertToEMF(rich, work.Path() + "/emf"));
    ASSERT_TRUE(control->ConvertToPNG(rich, work.Path() + "/png"));
    // Slide 4 (a table, connectors, a group) is one the in-process reader
    // refuses.
    const imaging::Bitmap& slide = Load(work.Path() + "/emf/Slide4.emf");
    ASSERT_EQ(slide.Width(), 1058);
    ASSERT_EQ(slide.Height(), 595);
    auto png = imaging::DecodeFile(work.Path() + "/png/Slide4.png");
    ASSERT_TRUE(png);
    auto expected = imaging::FlattenOverWhite(*png, {0, 0, png->Width(), png->Height()}, imaging::PixelFormat::Rgb24);
    ASSERT_TRUE(expected);
    EXPECT_LE(MeanDifference(slide, *expected), 6.0);
}

TEST_F(Metafiles, CorpusMetafilesDecodeNearTheirReferences)
{
    struct Row {
        const char* file;
        const char* reference;
        int width, height;
        double tolerance;  // mean levels
    };
    // The WMF reference was drawn without anti-aliasing; the office draws
    // its outline smoothly, which costs most of the difference.
    const Row rows[] = {
        {"drawing.emf", "drawing_emf_ref.png", 1626, 1626, 2.0},
        {"drawing.wmf", "drawing_wmf_ref.png", 82, 82, 12.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string folder = std::string(KESTRIN_CORPUS_DIR) + "/metafile/";
        ASSERT_TRUE(std::filesystem::exists(folder + row.file)) << "test data missing: " << folder;
        const imaging::Bitmap& decoded = Load(folder + row.file);
        ASSERT_EQ(decoded.Width(), row.width);
        ASSERT_EQ(decoded.Height(), row.height);
        auto reference = imaging::DecodeFile(folder + row.reference);
        ASSERT_TRUE(reference);
        EXPECT_LE(MeanDifference(decoded, *reference), row.tolerance);
    }
}

TEST_F(Metafiles, AMetafileNeitherCanDrawIsADecodeFailure)
{
    // A placeable header, then records that end the file too early.
    const unsigned char bytes[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 0, 0x60, 0,
                                   0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 3, 0xFF, 0xFF, 0x7F, 0};
    const std::string path = work.Path() + "/broken.wmf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    const imaging::Bitmap& decoded = Load(path);
    EXPECT_TRUE(decoded.IsEmpty());
    EXPECT_FALSE(imaging::DecodeFile(path));
}

}  // namespace
}  // namespace kestrin
