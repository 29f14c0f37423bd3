// Whole presentations into one TIFF or PDF file through the real office.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sstream>

#include "control/control_parts.h"
#include "pdf/tiff_to_pdf.h"
#include "platform/files/stop_request.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::RecordingSink;
using testing::RunProgram;
using testing::ScopedEnvironment;

// Fixture for conversions of one three-slide deck, with a recording sink advised on the control's
// events. The deck and the outputs live in the test's own temporary directory, while the export
// and page folders belong to the control, so the tests look for leftovers in both places.
class Multipage : public ControlTest {
protected:
    void SetUp() override
    {
        // A fatal failure here or below keeps the test body from running, so the bodies can rely
        // on a usable deck and a connected sink.
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty());
        ASSERT_EQ(control->EventConnections().Advise(sink, cookie), S_OK);
    }
    // GoogleTest runs this even after a fatal failure in SetUp; the cookie is then still its
    // initial 0 if Advise was not reached.
    void TearDown() override { control->EventConnections().Unadvise(cookie); }

    // The Processing values in order, with -1 standing for Complete.
    std::vector<double> Progress() const
    {
        std::vector<double> values;
        for (const auto& event : sink->events) {
            // Id 1 is Processing, with the value and a constant maximum of 100; any other event
            // has to be id 2, Complete, without arguments. Since the values run from 0 to 100, -1
            // cannot be mistaken for one. The checks sit here so that each test comparing the
            // sequence also checks the shape of the events.
            if (event.id == 1) {
                EXPECT_EQ(event.arguments.size(), 2u);
                EXPECT_EQ(event.arguments[1], Variant::FromDouble(100));
                values.push_back(event.arguments[0].AsDouble());
            } else {
                EXPECT_EQ(event.id, 2);
                EXPECT_TRUE(event.arguments.empty());
                values.push_back(-1);
            }
        }
        return values;
    }

    // Calls the method by name through Invoke, as an automation client would, so a test can tell a
    // failing HRESULT from a call that succeeds with a false result. Tests that need just the
    // boolean call the control directly. A name that cannot be resolved returns its own error
    // before Invoke.
    HRESULT Convert(const char* method, const std::string& input, const std::string& output, Variant& result)
    {
        DispId id = 0;
        if (const HRESULT hr = GetIDOfName(*control, method, id); Failed(hr))
            return hr;
        const Variant arguments[] = {Variant::FromString(input), Variant::FromString(output)};
        // Cleared before the call so that a description left by an earlier conversion does not
        // show up in this one's failure message.
        exception = {};
        return control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr);
    }

    // Gives -1 when qpdf fails, for instance on a missing file, so the caller's comparison fails
    // with a value that no page count can have. The line break after the number does not matter,
    // as stoi stops at the first character that is not a digit.
    static int PdfPages(const std::string& path)
    {
        const auto pages = RunProgram({"qpdf", "--show-npages", path});
        return pages.status == 0 ? std::stoi(pages.output) : -1;
    }

    // The colour space of every image of a PDF, as pdfimages lists it.
    static std::vector<std::string> PdfImageColours(const std::string& path)
    {
        // The exit status is not looked at: a run that prints nothing gives an empty list, which
        // the caller catches by checking the number of images first.
        const auto listing = RunProgram({"pdfimages", "-list", path});
        std::vector<std::string> colours;
        std::istringstream lines(listing.output);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            if (++number <= 2)
                continue;  // the heading and its rule
            std::istringstream fields(line);
            std::string page, index, type, width, height, colour;
            // The colour space is the sixth column, so the five before it have to be read to reach
            // it; the rest of the line is ignored.
            fields >> page >> index >> type >> width >> height >> colour;
            colours.push_back(colour);
        }
        return colours;
    }

    PrivateTempDirectory work;
    std::string deck;
    ComPtr<RecordingSink> sink = MakeCom<RecordingSink>();
    std::uint32_t cookie = 0;
    ExceptionInfo exception;
};

// The pages share the stretch from 50 to 80: with three of them, page i ends at 50 + 30 * i / 3,
// which gives 60, 70 and 80. The other values do not depend on the number of pages.
const std::vector<double> kThreeSlideProgress = {0, 10, 45, 50, 60, 70, 80, 81, 90, 99, -1};

TEST_F(Multipage, PdfOfThreeSlides)
{
    std::filesystem::create_directories(work.Path() + "/out");
    const std::string output = work.Path() + "/out/deck";
    Variant result;
    // The output path is passed without an extension.
    ASSERT_EQ(Convert("ConvertToMultipagePDF", deck, output, result), S_OK) << exception.description;
    EXPECT_EQ(result, Variant::FromBool(true));
    EXPECT_EQ(Progress(), kThreeSlideProgress);
    // The extension is appended to the path as given.
    EXPECT_FALSE(std::filesystem::exists(output));
    ASSERT_TRUE(std::filesystem::exists(output + ".pdf"));
    EXPECT_EQ(RunProgram({"qpdf", "--check", output + ".pdf"}).status, 0);
    EXPECT_EQ(PdfPages(output + ".pdf"), 3);
    // Neither the export folder nor the page folder is left.
    EXPECT_FALSE(std::filesystem::exists(control->Internals().presentation.ExportFolder()));
    EXPECT_FALSE(std::filesystem::exists(control->Internals().folders.tempTiffFolder));
    EXPECT_TRUE(services.Messages().empty());
}

// The same steps as for the PDF are expected, so a client's progress display need not know which
// format is being made.
TEST_F(Multipage, TiffOfThreeSlides)
{
    const std::string output = work.Path() + "/deck";
    Variant result;
    ASSERT_EQ(Convert("ConvertToMultipageTIF", deck, output, result), S_OK) << exception.description;
    EXPECT_EQ(result, Variant::FromBool(true));
    EXPECT_EQ(Progress(), kThreeSlideProgress);
    auto tiff = imaging::DecodeFile(output + ".tif");
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->FrameCount(), 3);
    EXPECT_FALSE(std::filesystem::exists(control->Internals().presentation.ExportFolder()));
    EXPECT_FALSE(std::filesystem::exists(control->Internals().folders.tempTiffFolder));
}

TEST_F(Multipage, BilevelTiffPagesOnlyForFaxCompressions)
{
    struct Row {
        const char* name;
        std::int32_t compression;
        bool bilevel;
    };
    const Row rows[] = {
        {"LZW", 0, false},
        {"CCITT4", 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting stays on the control between conversions, so each row sets its own value.
        control->SetXTiffCompression(row.compression);
        const std::string output = work.Path() + "/" + row.name;
        ASSERT_TRUE(control->ConvertToMultipageTIF(deck, output));
        auto tiff = imaging::DecodeFile(output + ".tif");
        ASSERT_TRUE(tiff);
        ASSERT_EQ(tiff->FrameCount(), 3);
        for (int page = 0; page < 3; ++page) {
            // Frames count from 0 and the selection is state of the bitmap: Format and PixelAt
            // below describe whichever frame was selected last.
            ASSERT_EQ(tiff->SelectActiveFrame(page), imaging::Status::Ok);
            EXPECT_EQ(tiff->Format() == imaging::PixelFormat::Indexed1, row.bilevel) << "page " << page;
        }
        // Slide 2's red stays red in colour, and turns black in one bit.
        ASSERT_EQ(tiff->SelectActiveFrame(1), imaging::Status::Ok);
        // The mask drops the alpha byte, so that just the colour is compared.
        const auto centre = tiff->PixelAt(tiff->Width() / 2, tiff->Height() / 2) & 0xFFFFFF;
        EXPECT_EQ(centre, row.bilevel ? 0x000000u : 0xE01010u);
    }
}

TEST_F(Multipage, PdfPagesKeepTheirColoursWhateverTheTiffCompression)
{
    // The value that makes the TIFF pages one bit deep in the test above; here it must have no
    // effect.
    control->SetXTiffCompression(2);
    const std::string output = work.Path() + "/deck";
    ASSERT_TRUE(control->ConvertToMultipagePDF(deck, output));
    const auto colours = PdfImageColours(output + ".pdf");
    // One image per page. Without this check an empty listing would pass the loop below.
    ASSERT_EQ(colours.size(), 3u);
    for (const std::string& colour : colours)
        EXPECT_EQ(colour, "rgb");
}

TEST_F(Multipage, LeftoverSlidesOfAnEarlierRunBecomePagesToo)
{
    const std::string exportFolder = control->Internals().presentation.ExportFolder();
    std::filesystem::create_directories(exportFolder);
    auto leftover = imaging::Bitmap::Create(64, 48, imaging::PixelFormat::Rgb24);
    ASSERT_TRUE(leftover);
    // Written before the conversion starts: the export adds its slides beside what the folder
    // already holds, and Slide0 joins the three of the deck as a fourth page.
    ASSERT_EQ(imaging::SaveAsMetafile(*leftover, exportFolder + "/Slide0.emf"), imaging::Status::Ok);
    const std::string output = work.Path() + "/deck";
    ASSERT_TRUE(control->ConvertToMultipagePDF(deck, output));
    EXPECT_EQ(PdfPages(output + ".pdf"), 4);
    // Four pages now share the stretch from 50 to 80 in steps of 7.5, with fractions cut off: 57.5
    // is reported as 57, then 65, 72.5 as 72, and 80.
    EXPECT_EQ(Progress(), (std::vector<double> {0, 10, 45, 50, 57, 65, 72, 80, 81, 90, 99, -1}));
}

// A file that cannot be opened reads as an empty string, so two missing files would compare equal;
// check the page count or existence as well.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PDF of a deck is made from its pages in memory; it must be the very
// document the page list's TIFF of the same pages gives, as it was made
// before: here that TIFF is the deck's multipage TIFF (the same LZW pages),
// converted with the control's document texts. With a leftover slide file,
// whose page is not the office's drawing, too.
TEST_F(Multipage, ThePdfIsTheOneTheTiffOfItsPagesGives)
{
    control->SetXTiffCompression(0);  // LZW, as the PDF's own pages
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "with a leftover slide file" : "the deck alone");
        const std::string exportFolder = control->Internals().presentation.ExportFolder();
        const std::string output = work.Path() + (leftover ? "/leftover" : "/deck");
        for (const char* extension : {".tif", ".pdf"}) {
            // Made anew for each format, because a conversion removes the export folder when it
            // ends and the second one would otherwise see three slides instead of four.
            if (leftover) {
                std::filesystem::create_directories(exportFolder);
                auto picture = imaging::Bitmap::Create(64, 48, imaging::PixelFormat::Rgb24);
                ASSERT_TRUE(picture);
                ASSERT_EQ(imaging::SaveAsMetafile(*picture, exportFolder + "/Slide0.emf"), imaging::Status::Ok);
            }
            ASSERT_TRUE(std::string(extension) == ".tif" ? control->ConvertToMultipageTIF(deck, output)
                                                         : control->ConvertToMultipagePDF(deck, output));
        }
        pdf::TiffToPdfConverter converter;
        // A name of its own, since the control's PDF already stands at the output path with .pdf
        // and must not be overwritten before the comparison.
        const std::string expected = output + ".expected.pdf";
        // The document texts come from the control because they are part of the file: other texts
        // would make the bytes differ even with identical pages.
        ASSERT_EQ(converter.convertTiffToPdf(output + ".tif", expected, control->Internals().pdf.Info()),
                  pdf::kConversionSucceeded)
            << converter.Message();
        EXPECT_EQ(PdfPages(output + ".pdf"), leftover ? 4 : 3);
        const std::string made = FileBytes(output + ".pdf");
        // Sizes are compared first for a readable failure; the contents are compared as a plain
        // boolean so that a mismatch does not print two whole binary files.
        EXPECT_EQ(made.size(), FileBytes(expected).size());
        EXPECT_TRUE(made == FileBytes(expected));
    }
}

// Root-mean-square difference of two images of one size, 0..1.
double Rmse(const imaging::Bitmap& a, const imaging::Bitmap& b)
{
    // Squaring makes a small badly drawn area count more than a faint difference everywhere: if
    // one channel value in a hundred is off by the full range, the result is already 0.1. Alpha is
    // left out. The size of the first image drives the loops, so callers check that the sizes
    // match before calling.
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

// The office's own PNG of a slide, over white as a page is.
imaging::Bitmap SlideDrawing(const std::string& path)
{
    auto png = imaging::DecodeFile(path);
    // Not an ASSERT, which would need a function returning void. The empty bitmap returned instead
    // makes the caller's size check fail.
    EXPECT_TRUE(png) << path;
    if (!png)
        return {};
    auto flat = imaging::FlattenOverWhite(*png, {0, 0, png->Width(), png->Height()}, imaging::PixelFormat::Rgb24);
    return flat ? std::move(*flat) : imaging::Bitmap();
}

TEST_F(Multipage, EveryPageIsDrawnAsTheOfficeDrawsTheSlide)
{
    // Gradients, a picture with transparency, a chart, a table, connectors
    // and a group: the EMF export of these slides is what metafile readers
    // give up on or draw poorly.
    const std::string rich = testing::MakePptx("tests/presentation/decks/rich", work.Path());
    ASSERT_FALSE(rich.empty());
    const std::string slides = work.Path() + "/slides";
    ASSERT_TRUE(control->ConvertToPNG(rich, slides));
    ASSERT_TRUE(control->ConvertToMultipageTIF(rich, work.Path() + "/rich"));
    ASSERT_TRUE(control->ConvertToMultipagePDF(rich, work.Path() + "/rich"));
    const std::string images = work.Path() + "/images";
    // pdfimages gets a file name prefix inside this folder, so the folder has to exist before it
    // runs.
    std::filesystem::create_directories(images);
    ASSERT_EQ(RunProgram({"pdfimages", "-png", work.Path() + "/rich.pdf", images + "/page"}).status, 0);

    auto tiff = imaging::DecodeFile(work.Path() + "/rich.tif");
    ASSERT_TRUE(tiff);
    ASSERT_EQ(tiff->FrameCount(), 4);
    for (int slide = 1; slide <= 4; ++slide) {
        SCOPED_TRACE("slide " + std::to_string(slide));
        const imaging::Bitmap expected = SlideDrawing(slides + "/Slide" + std::to_string(slide) + ".png");
        ASSERT_EQ(tiff->SelectActiveFrame(slide - 1), imaging::Status::Ok);
        char name[32];
        // pdfimages numbers its files from 000, and with one image per page slide 1 is
        // page-000.png and slide 4 is page-003.png.
        std::snprintf(name, sizeof name, "/page-%03d.png", slide - 1);
        auto pdfPage = imaging::DecodeFile(images + name);
        ASSERT_TRUE(pdfPage);
        // Pointers avoid copying the bitmaps; the TIFF one reads the frame selected above.
        for (const imaging::Bitmap* page : {&*tiff, &*pdfPage}) {
            ASSERT_EQ(page->Width(), expected.Width());
            ASSERT_EQ(page->Height(), expected.Height());
            // As a measure of the limit, an even shift of 7 levels in all channels gives 7 / 255 =
            // 0.027 and passes, while 8 levels give 0.031 and fail.
            EXPECT_LE(Rmse(*page, expected), 0.03);
        }
    }
}

TEST_F(Multipage, ASlideFileThatCannotBeDrawnIsNotLostQuietly)
{
    // A leftover slide file counts as the listing counts it; one that
    // cannot be drawn makes the conversion fail and is named.
    const std::string exportFolder = control->Internals().presentation.ExportFolder();
    std::filesystem::create_directories(exportFolder);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the conversion lists the folder.
    std::ofstream(exportFolder + "/Slide0.emf") << "not a metafile";
    const std::string output = work.Path() + "/deck";
    EXPECT_FALSE(control->ConvertToMultipagePDF(deck, output));
    // The undrawn slide still takes its progress step, and Complete still fires; the failure shows
    // in the result and the report, not in the events.
    EXPECT_EQ(Progress(), (std::vector<double> {0, 10, 45, 50, 57, 65, 72, 80, 81, 90, 99, -1}));
    const auto& report = control->LastConversion();
    EXPECT_EQ(report.slides, 4);
    EXPECT_EQ(report.pages, 3);
    EXPECT_EQ(report.undrawn, std::vector<std::string> {"Slide0.emf"});
    // The pages that could be drawn are written all the same.
    EXPECT_EQ(PdfPages(output + ".pdf"), 3);
    EXPECT_FALSE(std::filesystem::exists(exportFolder));
}

// A stop requested while the pages are made (a handler raises it at an
// event) or just before they are written: the loop that runs sees it, the
// conversion fails, and neither the output nor anything of the conversion is
// left.
TEST_F(Multipage, AStopRequestEndsTheConversionWithNothingLeft)
{
    // A stop at 60 falls while pages are being made, one at 81 after the last page. In both cases
    // the value at which the stop was raised is the last event, and Complete does not follow.
    struct Row {
        const char* method;
        const char* extension;
        double stopAt;
        std::vector<double> progress;
    };
    const Row rows[] = {
        {"ConvertToMultipagePDF", ".pdf", 60, {0, 10, 45, 50, 60}},
        {"ConvertToMultipageTIF", ".tif", 60, {0, 10, 45, 50, 60}},
        {"ConvertToMultipagePDF", ".pdf", 81, {0, 10, 45, 50, 60, 70, 80, 81}},
        {"ConvertToMultipageTIF", ".tif", 81, {0, 10, 45, 50, 60, 70, 80, 81}},
    };
    const auto& folders = control->Internals().folders;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " stopped at " + std::to_string(row.stopAt));
        sink->events.clear();
        // Relies on the sink storing an event before it calls the handler, so that back() is the
        // event being handled. The exact comparison of doubles is fine for these small whole
        // numbers.
        sink->onEvent = [&](DispId id) {
            if (id == 1 && sink->events.back().arguments[0].AsDouble() == row.stopAt)
                RequestStop();
        };
        const std::string output = work.Path() + "/stopped";
        Variant result;
        const HRESULT hr = Convert(row.method, deck, output, result);
        // Read before the request is cleared, to prove that the handler really raised it. Clearing
        // comes before the first ASSERT, because a fatal failure returns at once and would leave
        // the request standing for later tests.
        const bool requested = StopRequested();
        ClearStopRequest();
        // The handler holds references to this iteration's row, so it is taken off before the row
        // goes out of use.
        sink->onEvent = nullptr;
        // A stop is not an error to the caller: the call succeeds and the result is false.
        ASSERT_EQ(hr, S_OK) << exception.description;
        EXPECT_TRUE(requested);
        EXPECT_EQ(result, Variant::FromBool(false));
        EXPECT_EQ(Progress(), row.progress);
        // Searching for the stem rather than the full output name also finds a partly written file
        // under a longer name, such as one with another ending.
        for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
            EXPECT_EQ(entry.path().filename().string().find("stopped"), std::string::npos) << entry.path();
        for (const auto& entry : std::filesystem::directory_iterator(control->HostFolder()))
            EXPECT_EQ(entry.path().filename().string().find("TempTif"), std::string::npos) << entry.path();
        EXPECT_FALSE(std::filesystem::exists(control->Internals().presentation.ExportFolder()));
        EXPECT_FALSE(std::filesystem::exists(control->Internals().presentation.RasterFolder()));
        EXPECT_FALSE(std::filesystem::exists(folders.tempTiffFolder));
    }
    // The control converts as before once the request is withdrawn.
    sink->events.clear();
    ASSERT_TRUE(control->ConvertToMultipagePDF(deck, work.Path() + "/after"));
    EXPECT_EQ(PdfPages(work.Path() + "/after.pdf"), 3);
}

TEST_F(Multipage, MissingOfficeFiresEveryEventButFails)
{
    // Set after SetUp has found the real office and made the deck, so just the conversions below
    // miss it.
    ScopedEnvironment setting("KESTRIN_SOFFICE", "/nonexistent");
    for (const char* method : {"ConvertToMultipagePDF", "ConvertToMultipageTIF"}) {
        SCOPED_TRACE(method);
        sink->events.clear();
        const std::string output = work.Path() + "/" + method;
        Variant result;
        ASSERT_EQ(Convert(method, deck, output, result), S_OK);
        // Nothing was written, so the conversion does not claim success.
        EXPECT_EQ(result, Variant::FromBool(false));
        // With no slide exported there are no page steps, so 50 is followed directly by 81.
        EXPECT_EQ(Progress(), (std::vector<double> {0, 10, 45, 50, 81, 90, 99, -1}));
        EXPECT_FALSE(std::filesystem::exists(output + ".pdf"));
        EXPECT_FALSE(std::filesystem::exists(output + ".tif"));
    }
    // One message for each of the two conversions.
    EXPECT_EQ(services.Messages().size(), 2u);
}

TEST_F(Multipage, APresentationThatCannotBeOpenedEndsAfterTheFirstEvents)
{
    Variant result;
    // Unlike a missing office, which gives a false result after all the events, an input that
    // cannot be opened raises an exception that names the file, and Complete never fires.
    EXPECT_EQ(Convert("ConvertToMultipagePDF", work.Path() + "/missing.pptx", work.Path() + "/deck", result),
              DISP_E_EXCEPTION);
    EXPECT_NE(exception.description.find("missing.pptx"), std::string::npos) << exception.description;
    EXPECT_EQ(Progress(), (std::vector<double> {0, 10}));
    EXPECT_FALSE(std::filesystem::exists(work.Path() + "/deck.pdf"));
}

TEST_F(Multipage, HandlersRunInsideTheConversion)
{
    // A handler sees the state of the conversion at its event: at 45 the
    // slides are exported, at 99 they are gone.
    std::vector<bool> exportedAt;
    // The handler calls back into the control while its conversion is still running, so the
    // listing has to work from inside an event.
    sink->onEvent = [&](DispId id) {
        if (id == 1)
            exportedAt.push_back(control->GetImgCountFromFolder(control->Internals().presentation.ExportFolder(), "EMF") == 3);
    };
    ASSERT_TRUE(control->ConvertToMultipagePDF(deck, work.Path() + "/deck"));
    // Ten Processing events for three slides; Complete has id 2 and adds no entry. The indexes
    // below are positions in kThreeSlideProgress.
    ASSERT_EQ(exportedAt.size(), 10u);
    EXPECT_FALSE(exportedAt[1]);  // 10
    EXPECT_TRUE(exportedAt[2]);   // 45
    EXPECT_FALSE(exportedAt[9]);  // 99
}

}  // namespace
}  // namespace kestrin
