// `kestrin convert`, run as a program the way a user runs it.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the built converter as a child process and judges it from outside, by its exit status, its
// printed lines, the files it leaves and the processes that outlive it. The fixture makes a
// three-slide deck in a private folder for each test, and its helper runs the command and checks
// that no office stays behind. Tests that need the process id during the run, or a special
// environment in front of the command, start the program themselves. The statuses expected are 0
// for success, 1 for a failed conversion, 2 for a usage error and 128 plus the signal number after
// TERM.
extern char** environ;

#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ProgramResult;
using testing::RunProgram;

// GoogleTest builds a new fixture object for each test, so no test sees another's folder or
// outputs.
class ConvertCommand : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take the deck for
    // granted.
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty());
    }

    // Builds the command line from the back: the program goes before the arguments, then `env -C
    // folder` before the program, giving `env -C folder program arguments`. The exit status is
    // left to the caller, since many tests expect a failure.
    ProgramResult Convert(std::vector<std::string> arguments, const std::string& folder = {})
    {
        arguments.insert(arguments.begin(), KESTRIN_CONVERT);
        if (!folder.empty())
            arguments.insert(arguments.begin(), {"env", "-C", folder});
        ProgramResult result = RunProgram(arguments, true);
        // The office goes with the command. Its pipe is named after the
        // command's process.
        EXPECT_TRUE(testing::ProcessesMentioning("name=kestrin-" + std::to_string(result.pid) + "-").empty());
        return result;
    }

    // Gives -1 when qpdf does not exit with 0, so an absent or unreadable PDF fails the comparison
    // with a page count instead of making stoi throw on empty text.
    static int PdfPages(const std::string& path)
    {
        const auto pages = RunProgram({"qpdf", "--show-npages", path});
        return pages.status == 0 ? std::stoi(pages.output) : -1;
    }

    PrivateTempDirectory work;
    std::string deck;
    // Sanitizer builds report their suppressions on standard error at exit;
    // the command's own lines are what these tests read.
    testing::ScopedEnvironment sanitizerReport {"LSAN_OPTIONS", "print_suppressions=0"};
};

// The format comes from the extension, in either case, or from --format when the name has none.
TEST_F(ConvertCommand, PdfAtExactlyTheNameAsked)
{
    struct Row {
        const char* name;
        std::string output;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"by extension", work.Path() + "/by-extension.pdf", {}},
        {"upper-case extension", work.Path() + "/UPPER.PDF", {}},
        {"no extension", work.Path() + "/report", {"--format", "pdf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {deck, row.output};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramResult result = Convert(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(RunProgram({"qpdf", "--check", row.output}).status, 0);
        EXPECT_EQ(PdfPages(row.output), 3);
        // The output name is taken literally: with --format pdf, "report" must not turn into
        // "report.pdf".
        EXPECT_FALSE(std::filesystem::exists(row.output + ".pdf"));
        // One summary line: pages, output, time.
        EXPECT_EQ(result.output.rfind("3 pages -> " + row.output + " (", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
}

TEST_F(ConvertCommand, SlidesIntoAFolder)
{
    struct Row {
        std::vector<std::string> options;
        int width;
    };
    // At 192 dpi the width is 1587, not twice 793, which would be 1586. A width got by doubling
    // the default's whole pixels would therefore fail.
    const Row rows[] = {{{}, 793}, {{"--dpi", "192"}, 1587}};
    for (const Row& row : rows) {
        // Each row has its own folder, so slides left by the first row cannot satisfy or upset the
        // count of the second.
        const std::string folder = work.Path() + "/slides" + std::to_string(row.width);
        // A file of the user's in the folder stays.
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/notes.txt") << "mine";
        std::vector<std::string> arguments = {deck, folder, "--format", "png"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramResult result = Convert(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        for (int slide = 1; slide <= 3; ++slide) {
            auto image = imaging::DecodeFile(folder + "/Slide" + std::to_string(slide) + ".png");
            ASSERT_TRUE(image) << slide;
            EXPECT_EQ(image->Width(), row.width);
        }
        // Four entries are the three slides and notes.txt, so an extra file left in the folder
        // fails here.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 4);
        EXPECT_NE(result.output.find("3 PNG files -> " + folder), std::string::npos) << result.output;
    }
}

TEST_F(ConvertCommand, ManyPresentationsWithOneBrokenAmongThem)
{
    const std::string second = work.Path() + "/second.pptx";
    std::filesystem::copy_file(deck, second);
    const std::string broken = work.Path() + "/broken.pptx";
    std::ofstream(broken) << "not a presentation";
    const std::string out = work.Path() + "/out";
    // The broken deck stands between two good ones, and two jobs run at once, so its failure must
    // stop neither the deck before it nor the one after it.
    const ProgramResult result = Convert({deck, broken, second, "--outdir", out, "--jobs", "2"});
    // One failed deck is enough for status 1, even though the other two are converted.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(PdfPages(out + "/three-slides.pdf"), 3);
    EXPECT_EQ(PdfPages(out + "/second.pdf"), 3);
    // Nothing of the broken one, and no temporary file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 2);
    EXPECT_NE(result.output.find("kestrin convert: " + broken + ": "), std::string::npos) << result.output;
    // The line break right after the name shows that a deck's line in a batch carries no time,
    // unlike the summary of a single conversion.
    EXPECT_NE(result.output.find("3 pages -> " + out + "/second.pdf\n"), std::string::npos) << result.output;
    // The total counts converted decks only: 3 + 3 = 6 pages.
    EXPECT_NE(result.output.find("2 of 3 presentations converted, 6 pages -> " + out), std::string::npos)
        << result.output;
}

// The outputs --outdir names itself never follow a symbolic link found at
// them: a link to a file is replaced, a link to a folder (or any link where
// a folder of slide files goes) is refused and what it points to stays.
TEST_F(ConvertCommand, SymbolicLinksAtDerivedOutputsAreNotFollowed)
{
    const std::string theirs = work.Path() + "/theirs";
    std::filesystem::create_directories(theirs);
    std::ofstream(theirs + "/Slide1.png") << "their slide";
    std::ofstream(theirs + "/their.pdf") << "their file";
    // Compares the first line only, which is enough because each of these files was written as a
    // single line.
    const auto unchanged = [&](const std::string& name, const std::string& text) {
        std::ifstream file(theirs + "/" + name);
        std::string line;
        std::getline(file, line);
        return line == text;
    };
    const std::string out = work.Path() + "/out";
    std::filesystem::create_directories(out);
    // Output names are derived from the deck's name, so a copy named "to-file" is steered at the
    // link of that name. Overwriting is allowed because two of the names are asked for again in
    // the second conversion.
    const auto presentation = [&](const std::string& name) {
        std::string path = work.Path() + "/" + name + ".pptx";
        std::filesystem::copy_file(deck, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    };
    // The links without an extension lie where folders of slide files would go, those ending in
    // .pdf where multipage files would go. Each place gets one link to a folder and one to a file.
    std::filesystem::create_directory_symlink(theirs, out + "/to-folder");
    std::filesystem::create_symlink(theirs + "/their.pdf", out + "/to-file");
    std::filesystem::create_symlink(theirs + "/their.pdf", out + "/to-file.pdf");
    std::filesystem::create_directory_symlink(theirs, out + "/to-folder.pdf");

    // Slide files: neither link is followed, the plain name converts.
    ProgramResult result = Convert(
        {presentation("to-folder"), presentation("to-file"), presentation("plain"), "--outdir", out, "--format", "png"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("cannot write '" + out +
                                 "/to-folder': it is a symbolic link to a folder, which is not followed\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("cannot write '" + out + "/to-file': it is a symbolic link, which is not followed\n"),
              std::string::npos)
        << result.output;
    // The third deck still converts to its last slide although the two before it were refused.
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/plain/Slide3.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/to-folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/to-file"));

    // Multipage files: the link to a file is replaced by the PDF, the link
    // to a folder refused.
    result = Convert({presentation("to-file"), presentation("to-folder"), "--outdir", out});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("cannot write '" + out +
                                 "/to-folder.pdf': it is a symbolic link to a folder, which is not followed\n"),
              std::string::npos)
        << result.output;
    // No longer a link, yet a PDF of three pages: the link itself was replaced. That the file it
    // pointed to was not written is checked below.
    EXPECT_FALSE(std::filesystem::is_symlink(out + "/to-file.pdf"));
    EXPECT_EQ(PdfPages(out + "/to-file.pdf"), 3);
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/to-folder.pdf"));

    EXPECT_TRUE(unchanged("Slide1.png", "their slide"));
    EXPECT_TRUE(unchanged("their.pdf", "their file"));
    // Still just the two files written at the start, so no slide or PDF arrived through a link.
    // This has to come before the next conversion, which writes into the same folder on purpose.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theirs), {}), 2);

    // A folder the user names is used as given, through a link too.
    result = Convert({deck, out + "/to-folder", "--format", "png"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(theirs + "/Slide3.png"));
}

// Text can be extracted only if the PDF holds it as text; pages stored as pictures would give
// pdftotext nothing to find.
TEST_F(ConvertCommand, VectorPdfKeepsTheText)
{
    const std::string output = work.Path() + "/vector.pdf";
    const ProgramResult result = Convert({deck, output, "--vector"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.rfind("3 pages -> " + output + " (", 0), 0u) << result.output;
    // The "-" sends the text to standard output, where it is read as the program's output.
    const ProgramResult text = RunProgram({"pdftotext", output, "-"});
    EXPECT_NE(text.output.find("Slide one"), std::string::npos) << text.output;
}

// The names are relative and the command runs inside the folder, because a full path starts with a
// slash and would not look like an option.
TEST_F(ConvertCommand, NamesThatLookLikeOptionsAfterTheEndOfOptions)
{
    std::filesystem::copy_file(deck, work.Path() + "/-deck.pptx");
    const ProgramResult result = Convert({"--format", "pdf", "--", "-deck.pptx", "-out"}, work.Path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(PdfPages(work.Path() + "/-out"), 3);
}

// A read-only presentation in a folder the user may not write converts for
// a user without privileges, and nothing the office extracts stays in the
// temporary folder. Root runs the command without its capabilities, so the
// permissions hold for it as for anyone, while the build tree stays
// readable wherever it is.
TEST_F(ConvertCommand, ReadOnlyPresentationAsAnUnprivilegedUser)
{
    const std::string home = work.Path() + "/user";
    const std::string temp = home + "/tmp";
    const std::string shelf = work.Path() + "/read-only";
    // Creating the temporary folder also creates its parent, the user's home.
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(shelf);
    const std::string presentation = shelf + "/deck.pptx";
    std::filesystem::copy_file(deck, presentation);
    ASSERT_EQ(::chmod(presentation.c_str(), 0444), 0);
    // The folder is closed only after the deck has been copied in and its mode set.
    ASSERT_EQ(::chmod(shelf.c_str(), 0555), 0);
    std::vector<std::string> arguments;
    // Root's capabilities would let it write despite the modes just set. The final "--" ends
    // setpriv's own options, so what follows is taken as the command to run.
    if (::geteuid() == 0)
        arguments = {"setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--"};
    for (const std::string& argument : {std::string("env"), "TMPDIR=" + temp, "HOME=" + home, std::string(KESTRIN_CONVERT),
                                        presentation, home + "/deck.pdf"})
        arguments.push_back(argument);
    // Run directly, not through the fixture's helper, which puts the converter first and leaves no
    // place for setpriv and the env settings before it.
    const ProgramResult result = RunProgram(arguments, true);
    ::chmod(shelf.c_str(), 0755);
    // Checked only once the folder is writable again: a fatal failure leaves the test at once, and
    // an ordinary user could not delete the contents of a closed folder.
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(PdfPages(home + "/deck.pdf"), 3);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    // The one entry is the presentation itself, so a lock file left beside it would be counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shelf), {}), 1)
        << "nothing was written beside the presentation";
}

// A full file system: the conversion says so, and the file that was there
// stays as it was, with no temporary file beside it.
TEST_F(ConvertCommand, AFullDiskLeavesTheOldFileAndNothingElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string disk = work.Path() + "/disk";
    std::filesystem::create_directories(disk);
    // The small size lets the disk be filled quickly, and a refused mount skips the test rather
    // than failing it.
    if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}).status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounts on every way out of the test, failed assertions included. Locals go in reverse
    // order, so the stream opened on this disk further down is closed first, and the fixture's
    // folder is removed only after the unmount.
    struct Unmount {
        std::string path;
        ~Unmount() { RunProgram({"umount", path}); }
    } unmount {disk};
    const std::string output = disk + "/deck.pdf";
    // Written before the filler, while there is still room for it. The unnamed stream closes at
    // the end of the statement, so the text is on the disk by then.
    std::ofstream(output) << "the old file";
    {
        // Fill what is left.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block makes a full disk show at once instead of staying hidden in
        // the stream's buffer. The loop ends at the first write that fails, after at most 64
        // blocks of 4096 bytes.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    const ProgramResult result = Convert({deck, output});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("No space left on device"), std::string::npos) << result.output;
    std::ifstream old(output);
    std::string text;
    std::getline(old, text);
    EXPECT_EQ(text, "the old file");
    // The two entries are the old PDF and the filler.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), std::filesystem::directory_iterator()), 2);
}

// Ended by TERM in the middle of a conversion: the office is ended, and no
// output, private folder or office leftover remains.
TEST_F(ConvertCommand, TerminatedInTheMiddleLeavesNothing)
{
    const std::string temp = work.Path() + "/tmp";
    std::filesystem::create_directories(temp);
    // Set before the program starts, so the child inherits it and its temporary files land in a
    // folder that can be checked for leftovers.
    testing::ScopedEnvironment tmpdir("TMPDIR", temp.c_str());
    const std::string output = work.Path() + "/deck.pdf";
    std::vector<std::string> arguments = {KESTRIN_CONVERT, deck, output};
    // Started without waiting for its end, since the signal has to arrive while it runs.
    const pid_t pid = testing::StartProgram(arguments);
    ASSERT_GT(pid, 0);
    // Once its office runs, the conversion is under way.
    const std::string pipe = "name=kestrin-" + std::to_string(pid) + "-";
    // Waits up to 600 times 50 ms, about 30 seconds, for a process that names the pipe. The
    // assertion after the loop tells a started office from a wait that ran out.
    for (int wait = 0; wait < 600 && testing::ProcessesMentioning(pipe).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(testing::ProcessesMentioning(pipe).empty());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The command must catch the signal, clean up and exit by itself; a process killed by the
    // signal would not count as exited.
    ASSERT_TRUE(WIFEXITED(status));
    // SIGTERM is 15, so the status is 143.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_TRUE(testing::ProcessesMentioning(pipe).empty());
}

// A flat ODP of `slides` simple slides, each with a coloured bar and its
// number.
void WriteLongDeck(const std::string& path, int slides)
{
    // A flat ODP is a single XML file, so the deck can be written as plain text with no archive
    // around it. The stream closes on return, which makes the file complete before the converter
    // opens it.
    std::ofstream deck(path);
    deck << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="14.01cm"/></style:page-layout>
  <style:style style:name="bar" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#1f3fbf" draw:stroke="none"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
    // Page names and texts count from 1, and each page refers to the master page declared in the
    // header above.
    for (int slide = 1; slide <= slides; ++slide)
        deck << "  <draw:page draw:name=\"S" << slide << "\" draw:master-page-name=\"Plain\">"
             << "<draw:rect draw:style-name=\"bar\" svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"21cm\" svg:height=\"4cm\"/>"
             << "<draw:frame svg:x=\"2cm\" svg:y=\"6cm\" svg:width=\"17cm\" svg:height=\"3cm\"><draw:text-box><text:p>Slide "
             << slide << "</text:p></draw:text-box></draw:frame></draw:page>\n";
    deck << " </office:presentation></office:body>\n</office:document>\n";
}

// True when a file whose name contains `part` is anywhere under `folder`.
bool FileNamedUnder(const std::string& folder, const std::string& part)
{
    // The folder is searched while another process creates and deletes files in it. With an error
    // code, an entry that vanishes ends the search with false instead of throwing, and the caller
    // simply looks again.
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        // A part such as "Slide2.bmp" matches with anything in front of it, but does not match
        // "Slide20.bmp".
        if (entry->path().filename().string().find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Ended by TERM while the pages of a long deck are being made (the office
// draws the slides and each page is made as its drawing is done): the loops
// see the request, and the command ends with 128 + 15, no output, no
// private folder and no office.
TEST_F(ConvertCommand, TerminatedWhileThePagesAreMadeLeavesNothing)
{
    const std::string temp = work.Path() + "/tmp";
    std::filesystem::create_directories(temp);
    testing::ScopedEnvironment tmpdir("TMPDIR", temp.c_str());
    const std::string longDeck = work.Path() + "/long.fodp";
    // With 200 slides, nearly the whole deck is still to be drawn when the second drawing appears,
    // which leaves time for the signal to land in the middle.
    WriteLongDeck(longDeck, 200);
    const std::string output = work.Path() + "/long.pdf";
    std::vector<std::string> arguments = {KESTRIN_CONVERT, "--quiet", longDeck, output};
    const pid_t pid = testing::StartProgram(arguments);
    ASSERT_GT(pid, 0);
    // The drawings appear one by one until the last of the 200.
    int status = 0;
    bool ended = false;
    // The second drawing is the sign that drawing is under way. The wait ends with that file or
    // with the end of the process, whichever is seen first.
    while (!FileNamedUnder(temp, "Slide2.bmp")) {
        // With WNOHANG the call returns 0 while the child runs, and its id once it has ended. The
        // child is then reaped and its id may be reused, so the flag stops the test before it
        // signals or waits for that id.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        // A short pause, so that little of the deck passes between the drawing's appearance and
        // the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(ended) << "the conversion ended before its pages were written";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_TRUE(testing::ProcessesMentioning("name=kestrin-" + std::to_string(pid) + "-").empty());
    // Looks for the output's name anywhere in an entry's name, which also finds a temporary file
    // named after it with something added in front or behind. The deck, long.fodp, does not match.
    for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
        EXPECT_EQ(entry.path().filename().string().find("long.pdf"), std::string::npos) << entry.path();
}

// CCITT Group 4 stores black and white only, so the decoded frame must have one bit per pixel. The
// .tif name alone selects the multipage format.
TEST_F(ConvertCommand, BilevelMultipageTiff)
{
    const std::string output = work.Path() + "/fax.tif";
    const ProgramResult result = Convert({deck, output, "--compression", "ccitt4"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto tiff = imaging::DecodeFile(output);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->FrameCount(), 3);
    EXPECT_EQ(tiff->Format(), imaging::PixelFormat::Indexed1);
}

TEST_F(ConvertCommand, ErrorsAreOneClearLine)
{
    const std::string garbage = work.Path() + "/garbage.pptx";
    std::ofstream(garbage) << "not a presentation";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* office;  // KESTRIN_SOFFICE, or null to leave it
        const char* says;
        int status;  // 1 a failure, 2 a usage error
    };
    // Rows with status 2 can be refused from the arguments alone, while rows with status 1 have
    // valid arguments and fail on a file, a folder or the office.
    const Row rows[] = {
        {"missing presentation", {work.Path() + "/missing.pptx", work.Path() + "/out.pdf"}, nullptr, "cannot read", 1},
        {"a folder as the presentation", {work.Path(), work.Path() + "/out.pdf"}, nullptr, "it is a folder", 1},
        {"office missing", {deck, work.Path() + "/out.pdf"}, "/nonexistent", "not installed", 1},
        {"unwritable output", {deck, work.Path() + "/no/such/folder/out.pdf"}, nullptr, "cannot write", 1},
        {"unreadable presentation", {garbage, work.Path() + "/out.pdf"}, nullptr, "garbage.pptx", 1},
        {"unknown format", {deck, work.Path() + "/out", "--format", "svg"}, nullptr, "unknown format", 2},
        {"format not known from the name", {deck, work.Path() + "/out"}, nullptr, "--format", 2},
        {"compression of a per-slide format", {deck, work.Path() + "/out", "--format", "png", "--compression", "lzw"},
         nullptr, "--compression", 2},
        {"vector of a TIFF", {deck, work.Path() + "/out.tif", "--vector"}, nullptr, "--vector", 2},
        {"unknown option", {deck, work.Path() + "/out.pdf", "--fast"}, nullptr, "--fast", 2},
        {"a third name", {deck, deck, work.Path() + "/out.pdf"}, nullptr, "--outdir", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Holds the changed variable for one row only: it is destroyed at the end of the pass, so
        // the rows after "office missing" find the office again.
        std::optional<testing::ScopedEnvironment> office;
        if (row.office)
            office.emplace("KESTRIN_SOFFICE", row.office);
        const ProgramResult result = Convert(row.arguments);
        EXPECT_EQ(result.status, row.status);
        // Only a telling fragment is compared, such as the option at fault, so the rest of the
        // wording may change.
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
        EXPECT_EQ(result.output.rfind("kestrin convert: ", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        // The rows share this path and none of them should convert, so a file left by one would
        // fail the rows after it too.
        EXPECT_FALSE(std::filesystem::exists(work.Path() + "/out.pdf"));
    }
}

}  // namespace
}  // namespace kestrin
