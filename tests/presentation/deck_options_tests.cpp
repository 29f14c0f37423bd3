// `kestrin convert` on decks that need more than the defaults: hidden
// slides, two decks of one base name, password-protected decks. The decks
// are made here by the office itself (a flat ODP written by the test, saved
// as .pptx or, with a password, as .odp).
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "platform/office/office_process.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ProgramResult;
using testing::RunProgram;

constexpr char kPassword[] = "Ank3r-w1nd lied";

// A flat ODP of three slides whose second one is hidden; each slide says
// its number.
void WriteDeckWithHiddenSlide(const std::string& path)
{
    std::ofstream deck(path);
    deck << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="14.01cm"/></style:page-layout>
  <style:style style:name="shown" style:family="drawing-page"><style:drawing-page-properties presentation:visibility="visible"/></style:style>
  <style:style style:name="hidden" style:family="drawing-page"><style:drawing-page-properties presentation:visibility="hidden"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
    for (int slide = 1; slide <= 3; ++slide)
        deck << "  <draw:page draw:name=\"S" << slide << "\" draw:style-name=\"" << (slide == 2 ? "hidden" : "shown")
             << "\" draw:master-page-name=\"Plain\"><draw:frame svg:x=\"2cm\" svg:y=\"6cm\" svg:width=\"17cm\" "
                "svg:height=\"3cm\"><draw:text-box><text:p>Slide number "
             << slide << "</text:p></draw:text-box></draw:frame></draw:page>\n";
    deck << " </office:presentation></office:body>\n</office:document>\n";
}

// Runs soffice with a profile of its own in `folder`; true when it ended
// well.
bool RunOffice(const std::string& folder, std::vector<std::string> arguments)
{
    const auto program = office::FindSoffice();
    if (!program)
        return false;
    arguments.insert(arguments.begin(),
                     {*program, "--headless", "--norestore",
                      "-env:UserInstallation=" + office::FileUrlFromPath(folder + "/office-profile")});
    return RunProgram(arguments).status == 0;
}

// `source` saved by the office as `target` through `filter`, protected by
// `password`: the office's own encryption, through a Basic macro of the
// profile's (the command line has no way to give a password to a filter).
bool SaveWithPassword(const std::string& folder, const std::string& source, const std::string& target,
                      const std::string& filter, const std::string& password)
{
    // The first run makes the profile and its Basic library.
    if (!std::filesystem::exists(folder + "/office-profile/user/basic/Standard") &&
        !RunOffice(folder, {"--convert-to", "odp", "--outdir", folder + "/unused", source}))
        return false;
    std::ofstream module(folder + "/office-profile/user/basic/Standard/Module1.xba");
    module << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub SaveProtected(source As String, target As String, filter As String, password As String)
  Dim load(0) As New com.sun.star.beans.PropertyValue
  load(0).Name = &quot;Hidden&quot; : load(0).Value = True
  document = StarDesktop.loadComponentFromURL(ConvertToURL(source), &quot;_blank&quot;, 0, load())
  Dim store(1) As New com.sun.star.beans.PropertyValue
  store(0).Name = &quot;FilterName&quot; : store(0).Value = filter
  store(1).Name = &quot;Password&quot; : store(1).Value = password
  document.storeToURL(ConvertToURL(target), store())
  document.close(True)
End Sub
</script:module>
)";
    module.close();
    const std::string call = "macro:///Standard.Module1.SaveProtected(\"" + source + "\",\"" + target + "\",\"" +
                             filter + "\",\"" + password + "\")";
    return RunOffice(folder, {call}) && std::filesystem::exists(target);
}

class DeckOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        flat = work.Path() + "/hidden.fodp";
        WriteDeckWithHiddenSlide(flat);
    }

    ProgramResult Convert(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), KESTRIN_CONVERT);
        return RunProgram(arguments, true);
    }

    static int PdfPages(const std::string& path)
    {
        const auto pages = RunProgram({"qpdf", "--show-npages", path});
        return pages.status == 0 ? std::stoi(pages.output) : -1;
    }

    static int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

    std::string PasswordFile(const std::string& password)
    {
        std::string path = work.Path() + "/password-" + std::to_string(serial++);
        std::ofstream(path) << password << "\n";
        return path;
    }

    PrivateTempDirectory work;
    std::string flat;
    int serial = 0;
    testing::ScopedEnvironment sanitizerReport {"LSAN_OPTIONS", "print_suppressions=0"};
};

// Every format gives the same pages of one deck: hidden slides included
// unless --skip-hidden, which leaves them out of every format.
TEST_F(DeckOptions, HiddenSlidesAreOneRuleForEveryFormat)
{
    ASSERT_TRUE(RunOffice(work.Path(), {"--convert-to", "pptx", "--outdir", work.Path(), flat}));
    const std::string deck = work.Path() + "/hidden.pptx";
    ASSERT_TRUE(std::filesystem::exists(deck));
    struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* output;  // a file, or a folder of slide files for png
    };
    const Row rows[] = {
        {"pdf", {}, "out.pdf"},
        {"vector pdf", {"--vector"}, "vector.pdf"},
        {"tif", {}, "out.tif"},
        {"png", {"--format", "png"}, "slides"},
    };
    for (const bool skip : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (skip ? " --skip-hidden" : ""));
            const std::string output = work.Path() + "/" + (skip ? "skip-" : "all-") + row.output;
            std::vector<std::string> arguments = {deck, output};
            arguments.insert(arguments.end(), row.options.begin(), row.options.end());
            if (skip)
                arguments.push_back("--skip-hidden");
            const ProgramResult result = Convert(arguments);
            ASSERT_EQ(result.status, 0) << result.output;
            const int expected = skip ? 2 : 3;
            if (std::string(row.name) == "png") {
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output), {}), expected);
                // A slide keeps its number: the hidden one's is missing.
                EXPECT_TRUE(std::filesystem::exists(output + "/Slide3.png"));
                EXPECT_EQ(std::filesystem::exists(output + "/Slide2.png"), !skip);
            } else if (std::string(row.name) == "tif") {
                auto tiff = imaging::DecodeFile(output);
                ASSERT_TRUE(tiff);
                EXPECT_EQ(tiff->FrameCount(), expected);
            } else {
                EXPECT_EQ(PdfPages(output), expected);
            }
            if (std::string(row.name) == "vector pdf") {
                const std::string text = RunProgram({"pdftotext", output, "-"}).output;
                EXPECT_EQ(text.find("Slide number 2") != std::string::npos, !skip) << text;
                EXPECT_NE(text.find("Slide number 3"), std::string::npos) << text;
            }
        }
    }
}

// Two decks of one base name: a usage error that names both and the way
// out, before any office starts; --keep-extension converts both.
TEST_F(DeckOptions, DecksOfOneBaseNameNeedKeepExtension)
{
    const std::string shelf = work.Path() + "/shelf";
    std::filesystem::create_directories(shelf);
    ASSERT_TRUE(RunOffice(work.Path(), {"--convert-to", "pptx", "--outdir", shelf, flat}));
    std::filesystem::copy_file(flat, shelf + "/hidden.fodp");
    const std::string pptx = shelf + "/hidden.pptx";
    const std::string fodp = shelf + "/hidden.fodp";
    const std::string out = work.Path() + "/out";

    ProgramResult result = Convert({pptx, fodp, "--outdir", out});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Lines(result.output), 1) << result.output;
    for (const std::string& says : {pptx, fodp, std::string("--keep-extension")})
        EXPECT_NE(result.output.find(says), std::string::npos) << says << "\n" << result.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/hidden.pdf"));

    result = Convert({pptx, fodp, "--outdir", out, "--keep-extension"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(PdfPages(out + "/hidden.pptx.pdf"), 3);
    EXPECT_EQ(PdfPages(out + "/hidden.fodp.pdf"), 3);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);

    // Slide files go into folders of the whole names.
    result = Convert({pptx, fodp, "--outdir", out, "--keep-extension", "--format", "png"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(std::filesystem::exists(out + "/hidden.pptx/Slide3.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/hidden.fodp/Slide3.png"));

    // One file name in two folders clashes whatever the names are made of.
    const std::string other = work.Path() + "/other";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(pptx, other + "/hidden.pptx");
    result = Convert({pptx, other + "/hidden.pptx", "--outdir", out, "--keep-extension"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find(other + "/hidden.pptx"), std::string::npos) << result.output;

    result = Convert({pptx, work.Path() + "/single.pdf", "--keep-extension"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("--keep-extension applies to --outdir only"), std::string::npos) << result.output;
}

// A deck saved with a password by the office: without the password, or
// with a wrong one, it says so (not that the file is damaged); with
// --password-file it converts. The password itself is never shown.
TEST_F(DeckOptions, PasswordProtectedDecks)
{
    const std::string locked = work.Path() + "/locked.odp";
    ASSERT_TRUE(SaveWithPassword(work.Path(), flat, locked, "impress8", kPassword));
    const std::string garbage = work.Path() + "/damaged.odp";
    std::ofstream(garbage) << "not a presentation";
    // An OLE compound file naming the stream of an encrypted Office
    // document, whose encryption the office cannot undo.
    const std::string sealed = work.Path() + "/sealed.pptx";
    {
        std::ofstream file(sealed, std::ios::binary);
        file << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
        for (const char c : std::string("EncryptedPackage"))
            file << c << '\0';
        file << std::string(1024, '\0');
    }
    const std::string out = work.Path() + "/out.pdf";
    const std::string right = PasswordFile(kPassword);
    const std::string wrong = PasswordFile("not it");
    const std::string empty = PasswordFile("");

    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* says;
        const char* never;  // not on the line
    };
    const Row rows[] = {
        {"no password", {locked, out}, "is password-protected (give its password with --password-file FILE)",
         "damaged"},
        {"wrong password", {locked, out, "--password-file", wrong},
         "is password-protected, and the password given does not open it", "--password-file FILE"},
        {"damaged, not protected", {garbage, out}, "the office cannot open", "password"},
        {"encrypted beyond the office", {sealed, out}, "is encrypted in a way the office cannot open", "password"},
        {"missing password file", {locked, out, "--password-file", work.Path() + "/none"},
         "cannot read the password file", kPassword},
        {"empty password file", {locked, out, "--password-file", empty}, "its first line is empty", kPassword},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramResult result = Convert(row.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(Lines(result.output), 1) << result.output;
        EXPECT_EQ(result.output.rfind("kestrin convert: ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find(row.never), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // The line end of the file is not part of the password, whichever
    // system wrote it.
    const std::string windows = work.Path() + "/password-crlf";
    std::ofstream(windows) << kPassword << "\r\nsecond line\n";
    for (const std::string& file : {right, windows}) {
        SCOPED_TRACE(file);
        const ProgramResult result = Convert({locked, out, "--password-file", file});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(PdfPages(out), 3);
        EXPECT_EQ(result.output.find(kPassword), std::string::npos) << result.output;
        std::filesystem::remove(out);
    }

    // In a batch the line names the deck once; the password opens the
    // protected deck and does not stand in the way of the others.
    const std::string outdir = work.Path() + "/batch";
    ProgramResult result = Convert({locked, flat, "--outdir", outdir});
    EXPECT_EQ(result.status, 1);
    const std::string line = "kestrin convert: " + locked + ": it is password-protected";
    const std::size_t at = result.output.find(line);
    ASSERT_NE(at, std::string::npos) << result.output;
    const std::string whole = result.output.substr(at, result.output.find('\n', at) - at);
    EXPECT_EQ(whole.find(locked, whole.find(locked) + 1), std::string::npos) << whole;
    result = Convert({locked, flat, "--outdir", outdir, "--password-file", right, "--vector"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(PdfPages(outdir + "/locked.pdf"), 3);
    EXPECT_EQ(PdfPages(outdir + "/hidden.pdf"), 3);
}

}  // namespace
}  // namespace kestrin
