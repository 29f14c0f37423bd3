// Saving the working image and a page list as PDF through a TIFF.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/control_parts.h"
#include "control/kestrin_ctrl.h"
#include "platform/files/file_system.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/encoders.h"
#include "tests/support/run_program.h"

namespace kestrin {

// Drives the control through a headless window, saves PDFs into a private folder and judges them
// from outside, by their text and by qpdf. PdfSaveAccess reaches the control's internal paths, so
// that tests can set a multipage output and look for leftover temporary files. Single saves need
// Load() first; a multipage save needs an output path and appended page files. InfoObject and
// ReadAll cut out the document texts for exact comparison.
struct PdfSaveAccess {
    static std::string& MultipagePath(CKestrinCtrl& c) { return c.Internals().files.Pages().multipagePath; }
    static const std::string& TempTiffFolder(CKestrinCtrl& c) { return c.Internals().folders.tempTiffFolder; }
    static const std::string& TempTifDestPath(CKestrinCtrl& c) { return c.Internals().folders.tempTifDestPath; }
};

namespace {

// Binary mode keeps the "\r" line ends of the PDF. A file that cannot be opened yields an empty
// string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The information object, from "1 0 obj" to its "endobj".
std::string InfoObject(const std::string& pdf)
{
    const std::size_t begin = pdf.find("1 0 obj");
    // Searching from begin skips an "endobj" that stands earlier. The returned text stops just
    // before the word.
    const std::size_t end = pdf.find("endobj", begin);
    return begin == std::string::npos || end == std::string::npos ? "" : pdf.substr(begin, end - begin);
}

// Returns -1 when qpdf reports a problem, such as a missing file, so it never matches an expected
// count.
int QpdfPageCount(const std::string& path)
{
    const auto result = testing::RunProgram({"qpdf", "--show-npages", path});
    return result.status == 0 ? std::stoi(result.output) : -1;
}

// Members are built in the order declared: the services must exist before the control that is
// created from them.
class PdfSaveTest : public ::testing::Test {
protected:
    PdfSaveTest() : window({320, 240}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    // Runs before the members are destroyed, so the window goes while the control still exists.
    ~PdfSaveTest() override { window.Destroy(); }

    void Load() { control->LoadImage(std::string(KESTRIN_CORPUS_DIR) + "/misc/hopper.png"); }

    // A small page file of one colour.
    std::string PageFile(const std::string& name, std::uint8_t shade)
    {
        auto page = imaging::Bitmap::Create(40, 30, imaging::PixelFormat::Rgb24);
        // Fills only the 120 bytes of pixels in a row and leaves possible row padding alone.
        for (int y = 0; y < 30; ++y)
            std::fill_n(page->Row(y), 40 * 3, shade);
        Guid bmp;
        imaging::FindEncoder("image/bmp", &bmp);
        // The page lies in the control's own temporary folder, which the multipage save removes.
        // The result of mkdir is ignored because the folder already exists from the second page
        // on.
        std::string path = PdfSaveAccess::TempTiffFolder(*control) + "/" + name;
        ::mkdir(PdfSaveAccess::TempTiffFolder(*control).c_str(), 0700);
        EXPECT_EQ(imaging::SaveToFile(*page, path, bmp, {}), imaging::Status::Ok);
        return path;
    }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
    PrivateTempDirectory folder;
};

TEST_F(PdfSaveTest, SavesThroughATemporaryTiffThatIsRemoved)
{
    Load();
    // Comparing this pointer after the save shows that the control still holds the same bitmap
    // object.
    const imaging::Bitmap* image = control->Image();
    const std::string base = folder.Path() + "/report";
    ASSERT_TRUE(control->SaveAsPdf(base));
    EXPECT_TRUE(FileExists(base + ".pdf"));
    EXPECT_FALSE(FileExists(base + "Temp999.tif"));
    EXPECT_EQ(control->Image(), image) << "the working image changed";
    EXPECT_EQ(QpdfPageCount(base + ".pdf"), 1);

    // The extension is appended whatever the path ends in.
    ASSERT_TRUE(control->SaveAsPdf(base + ".pdf"));
    EXPECT_TRUE(FileExists(base + ".pdf.pdf"));
}

// Two saves with equal settings must give equal information objects. That works because an unset
// date is written empty instead of being taken from the clock.
TEST_F(PdfSaveTest, TextsAreAlwaysPresentAndOnlyTheChangedOneDiffers)
{
    Load();
    control->SetPdfAuthor("Jane");
    ASSERT_TRUE(control->SaveAsPdf(folder.Path() + "/a"));
    ASSERT_TRUE(control->SaveAsPdf(folder.Path() + "/b"));
    const std::string first = InfoObject(ReadAll(folder.Path() + "/a.pdf"));
    EXPECT_EQ(first, InfoObject(ReadAll(folder.Path() + "/b.pdf")));
    EXPECT_NE(first.find("/Author (Jane)"), std::string::npos);
    EXPECT_NE(first.find("/CreationDate ()"), std::string::npos);

    control->SetPdfTitle("Quarterly");
    ASSERT_TRUE(control->SaveAsPdf(folder.Path() + "/c"));
    std::string third = InfoObject(ReadAll(folder.Path() + "/c.pdf"));
    const std::size_t title = third.find("/Title (Quarterly)");
    ASSERT_NE(title, std::string::npos);
    // Puts the empty title back, so the comparison proves that the other entries did not move or
    // change.
    third.replace(title, std::string("/Title (Quarterly)").size(), "/Title ()");
    EXPECT_EQ(third, first);
}

// Each text differs from the others, so two setters wired to each other's entry would show. The
// exact comparison also fixes the order of the entries.
TEST_F(PdfSaveTest, EachTextGoesToItsOwnEntry)
{
    Load();
    control->SetPdfAuthor("author");
    control->SetPdfCreator("creator");
    control->SetPdfDateTime("D:20261218");
    control->SetPdfKeyword("keywords");
    control->SetPdfProducer("producer");
    control->SetPdfSubject("subject");
    control->SetPdfTitle("title");
    ASSERT_TRUE(control->SaveAsPdf(folder.Path() + "/texts"));
    EXPECT_EQ(InfoObject(ReadAll(folder.Path() + "/texts.pdf")),
              "1 0 obj\r<<\r/Creator (creator)\r/CreationDate (D:20261218)\r/Author (author)\r/Producer (producer)\r"
              "/Title (title)\r/Subject (subject)\r/Keywords (keywords)\r>>\r");
}

TEST_F(PdfSaveTest, NothingToSaveIsFalse)
{
    EXPECT_FALSE(control->SaveAsPdf(folder.Path() + "/none"));
    EXPECT_FALSE(FileExists(folder.Path() + "/none.pdf"));
    // With an image loaded, the empty path is the remaining reason for the next call to fail.
    Load();
    EXPECT_FALSE(control->SaveAsPdf(""));
    EXPECT_FALSE(control->SaveAsMultipagePdf()) << "no multipage output was begun";
}

TEST_F(PdfSaveTest, PageListBecomesOnePdfAndTheTemporaryFilesGo)
{
    const std::string output = folder.Path() + "/deck.pdf";
    // Sets the path directly in place of beginning a multipage output through the control.
    PdfSaveAccess::MultipagePath(*control) = output;
    // An empty list writes no PDF, which is no success.
    EXPECT_FALSE(control->SaveAsMultipagePdf());
    EXPECT_FALSE(FileExists(output));

    // Shades 0, 60 and 120 give three different pages, appended in order.
    for (int page = 0; page < 3; ++page)
        control->Internals().files.Pages().Append(PageFile("page" + std::to_string(page) + ".bmp", std::uint8_t(60 * page)));
    ASSERT_TRUE(control->SaveAsMultipagePdf());
    EXPECT_EQ(QpdfPageCount(output), 3);
    // Both the joined TIFF and the folder with the page files must be gone after success.
    EXPECT_FALSE(FileExists(PdfSaveAccess::TempTifDestPath(*control)));
    EXPECT_FALSE(FileExists(PdfSaveAccess::TempTiffFolder(*control)));

    // The page files are gone, so a second call cannot write the list.
    EXPECT_FALSE(control->SaveAsMultipagePdf());
}

}  // namespace
}  // namespace kestrin
