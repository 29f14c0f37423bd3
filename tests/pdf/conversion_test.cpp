// The conversion entry: results and messages, the multi-strip fax
// re-encoding and its temporary file, and the tiff2pdf command.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include "hosts/cli/commands.h"
#include "pdf/tiff_to_pdf.h"
#include "pdf_test_support.h"
#include "platform/files/stop_request.h"

namespace kestrin::pdf {
namespace {

using test::WithoutFlateBytes;

using test::FileExists;
using test::TiffPage;

// Builds a 60-row Group 4 page. Callers pass 0 rows per strip for a page of one strip; 16 gives
// four strips (16, 16, 16 and 12 rows), 7 gives nine and 25 gives three. A different seed widens
// the bars, so pages of one file can be told apart.
TiffPage FaxPage(std::uint32_t rowsPerStrip, std::uint32_t seed)
{
    TiffPage page;
    page.width = 200;
    page.height = 60;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_CCITTFAX4;
    page.rowsPerStrip = rowsPerStrip;
    page.xResolution = 204.0f;
    page.yResolution = 196.0f;
    page.sample = [seed](std::uint32_t x, std::uint32_t y, std::uint16_t) {
        // With seed 0 the bars are 3 pixels wide and 12 apart, and move 3 pixels to the left every
        // 4 rows: row 0 is set at x = 0 to 2 and 12 to 14, row 4 at x = 9 to 11. A set bit is
        // black, as the page is min-is-white.
        return ((x / (3 + seed) + y / 4) % 4 == 0) ? 1u : 0u;
    };
    return page;
}

// The small page that the tests copy and alter; what is not set here keeps the default of
// TiffPage.
TiffPage GreyPage()
{
    TiffPage page;
    page.width = 30;
    page.height = 20;
    page.photometric = PHOTOMETRIC_MINISBLACK;
    return page;
}

ConversionOptions Silent()
{
    ConversionOptions options;
    // Progress lines go to this callback; the test that counts pages sets its own instead.
    options.write.progress = nullptr;
    return options;
}

// One distinct letter for each text, for the tests that do not look at the information dictionary.
DocumentInfo Texts()
{
    DocumentInfo info;
    info.creator = "c";
    info.creationDate = "d";
    info.author = "a";
    info.producer = "p";
    info.title = "t";
    info.subject = "s";
    info.keywords = "k";
    return info;
}

// Every page of the PDF renders as libtiff decodes the same page of source.
// Palette pages may differ by one: their entries are scaled with rounding
// where libtiff shifts.
void ExpectSamePictures(const std::string& pdfPath, const std::string& tiffPath, int pages, const std::string& folder,
                        int tolerance = 0)
{
    // Pages count from 0 for both decoders. The PDF page is rendered at exactly the decoded width
    // and height, so that pixels are compared one to one without scaling. A failed ASSERT leaves
    // this function only; the calling test goes on.
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        test::RgbImage decoded;
        ASSERT_TRUE(test::DecodeWithLibtiff(tiffPath, page, decoded));
        test::RgbImage rendered;
        const test::Window whole{0, 0, decoded.width, decoded.height};
        ASSERT_TRUE(test::RenderWithPdftoppm(pdfPath, page, decoded.width, decoded.height, whole, folder, rendered));
        EXPECT_LE(test::LargestDifference(decoded, rendered), tolerance);
    }
}

// Returns the raw bytes of each CCITT stream in file order, found by the writer's exact spelling
// of the dictionary and its line ends. A change of that spelling gives an empty result, which is
// why callers check the number of streams first.
std::vector<std::string> CcittStreams(const std::string& pdf)
{
    std::vector<std::string> streams;
    std::size_t at = 0;
    while ((at = pdf.find("/Filter /CCITTFaxDecode\r", at)) != std::string::npos) {
        // 11 is the length of the searched text: 2 for the brackets, 1 for the CR, 6 for the
        // keyword and 2 for the CR LF. The data begins right after it.
        const std::size_t start = pdf.find(">>\rstream\r\n", at) + 11;
        // The CR before endstream belongs to the search text, so it is not counted as data. The
        // next search starts from here, past the stream just read.
        const std::size_t end = pdf.find("\rendstream\r", start);
        streams.push_back(pdf.substr(start, end - start));
        at = end;
    }
    return streams;
}

TEST(Conversion, ResultsAndMessages)
{
    struct Row {
        const char* name;
        std::vector<TiffPage> pages;  // empty: no input file
        std::int32_t result;
        const char* message;
        bool pdfWritten;
    };
    // Four samples of a separated page make it CMYK. It stands first in its row, before a page
    // that is fine by itself, and the whole file is refused.
    TiffPage cmyk = GreyPage();
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samplesPerPixel = 4;
    TiffPage unreadable = GreyPage();
    unreadable.bitsPerSample = 32;
    const Row rows[] = {
        {"written", {GreyPage()}, kConversionSucceeded, "", true},
        {"missing input", {}, kConversionCannotOpen, "Unable to open file.", false},
        {"first page CMYK", {cmyk, GreyPage()}, kConversionFailed, "CMYK File Format not accepted", false},
        // The second page cannot be decoded; the half-written PDF is removed.
        {"a page that cannot be decoded", {GreyPage(), unreadable}, kConversionFailed,
         "Error in function reason - tiff conversion error -10", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row: the PDF of the first row must not be there when a later row
        // checks that none was written.
        test::TempDir folder;
        const std::string tiffPath = folder.Path("in.tif");
        if (!row.pages.empty()) {
            ASSERT_TRUE(test::WriteTiff(tiffPath, row.pages));
        }
        const std::string pdfPath = folder.Path("out.pdf");
        TiffToPdfConverter converter(Silent());
        EXPECT_EQ(converter.convertTiffToPdf(tiffPath, pdfPath, Texts()), row.result);
        EXPECT_STREQ(converter.Message(), row.message);
        EXPECT_EQ(FileExists(pdfPath), row.pdfWritten);
        // The input's name with .tmp added is the temporary file of the fax re-encoding; no
        // outcome may leave it behind.
        EXPECT_FALSE(FileExists(tiffPath + ".tmp"));
    }
}

TEST(Conversion, WritesTheSevenTextsInTheirPlaces)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("in.tif"), {GreyPage()}));
    DocumentInfo info;
    info.creator = "creator";
    info.creationDate = "date";
    info.author = "author";
    info.producer = "producer";
    info.title = "title";
    info.subject = "subject";
    info.keywords = "keywords";
    TiffToPdfConverter converter(Silent());
    ASSERT_EQ(converter.convertTiffToPdf(folder.Path("in.tif"), folder.Path("out.pdf"), info), kConversionSucceeded);
    const std::string pdf = test::ReadFile(folder.Path("out.pdf"));
    // The whole object is matched as one string, from its number to the closing brackets, so a key
    // that is moved, missing or added fails the test, not just a wrong value.
    EXPECT_NE(pdf.find("1 0 obj\r<<\r/Creator (creator)\r/CreationDate (date)\r/Author (author)\r"
                       "/Producer (producer)\r/Title (title)\r/Subject (subject)\r/Keywords (keywords)\r>>\r"),
              std::string::npos);
}

// A page's size in points is pixels / dpi * 72: 1700 / 200 * 72 = 612 and 2200 / 200 * 72 = 792.
// The image must be scaled by the same two numbers to fill the page.
TEST(Conversion, LetterPageAt200DpiFillsALetterMediaBox)
{
    test::TempDir folder;
    TiffPage page = FaxPage(0, 0);
    page.width = 1700;
    page.height = 2200;
    page.xResolution = 200.0f;
    page.yResolution = 200.0f;
    ASSERT_TRUE(test::WriteTiff(folder.Path("letter.tif"), {page}));
    TiffToPdfConverter converter(Silent());
    ASSERT_EQ(converter.convertTiffToPdf(folder.Path("letter.tif"), folder.Path("letter.pdf"), Texts()),
              kConversionSucceeded);
    const std::string pdf = test::ReadFile(folder.Path("letter.pdf"));
    EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]\r"), std::string::npos);
    // Length 30 is 2 bytes for the q line, 19 for the cm line, 8 for the Do line and 1 for Q. The
    // CR before endstream is not part of it.
    EXPECT_NE(pdf.find("5 0 obj\r<<\r/Length 30\r>>\rstream\r\nq\r612 0 0 792 0 0 cm\r/Im0 Do\rQ\rendstream\r"),
              std::string::npos);
    const std::vector<std::string> streams = CcittStreams(pdf);
    ASSERT_EQ(streams.size(), 1u);
    // A page that is already one Group 4 strip goes into the PDF as it is, byte for byte, without
    // being decoded.
    EXPECT_EQ(streams[0], test::RawStrips(folder.Path("letter.tif"), 0).at(0));
}

TEST(Conversion, OutputThatCannotBeCreated)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("in.tif"), {GreyPage()}));
    TiffToPdfConverter converter(Silent());
    // The input is good and the output's folder does not exist, so the failure can come from the
    // output alone. It gives the general failure result; the cannot-open result goes with the
    // input.
    EXPECT_EQ(converter.convertTiffToPdf(folder.Path("in.tif"), folder.Path("missing/out.pdf"), Texts()),
              kConversionFailed);
    EXPECT_STREQ(converter.Message(), "Unable to create file.");
}

// Counts the messages that reach libtiff's process-wide handlers.
std::atomic<int> g_processWideMessages{0};
// libtiff uses one handler type for errors and warnings, so this function serves as both. The
// counter is atomic because conversions on several threads could call it at once.
void CountMessage(const char*, const char*, va_list)
{
    ++g_processWideMessages;
}

TEST(Conversion, LibtiffMessagesStayWithEachConversionsHandles)
{
    test::TempDir folder;
    // libtiff warns on every read of these directories: four samples, but
    // RGB accounts for three and no ExtraSamples names the fourth. Three
    // pages, so the worker threads open the file too.
    TiffPage warned = GreyPage();
    warned.photometric = PHOTOMETRIC_RGB;
    warned.samplesPerPixel = 4;
    warned.compression = COMPRESSION_LZW;
    const std::string warnedPath = folder.Path("warned.tif");
    ASSERT_TRUE(test::WriteTiff(warnedPath, {warned, warned, warned}));
    const std::string missingPath = folder.Path("missing.tif");

    // Setting a handler returns the one before it. Both are kept to be put back at the end, since
    // they hold for the whole process and so for the tests that follow.
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(CountMessage);
    const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(CountMessage);
    // Opened without the converter, both inputs do reach them.
    TIFFClose(TIFFOpen(warnedPath.c_str(), "r"));
    EXPECT_EQ(TIFFOpen(missingPath.c_str(), "r"), nullptr);
    // At least one warning and one error must have arrived, or a count of zero after the
    // conversions would prove nothing. The exchange also resets the counter, so that what follows
    // counts the conversions alone.
    EXPECT_GE(g_processWideMessages.exchange(0), 2);

    struct Run {
        std::string input;
        std::string output;
        std::int32_t result;
        const char* message;
        // Written by the one thread that owns this run and read after the join, so it needs no
        // lock.
        bool allAsExpected = true;
    };
    // The two runs go on at the same time, one succeeding and one failing, so a message that
    // strayed from one converter to the other would show. Their output names differ to keep them
    // apart.
    Run runs[] = {
        {warnedPath, folder.Path("warned.pdf"), kConversionSucceeded, ""},
        {missingPath, folder.Path("missing.pdf"), kConversionCannotOpen, "Unable to open file."},
    };
    std::vector<std::thread> threads;
    for (Run& run : runs) {
        threads.emplace_back([&run] {
            // One converter serves all 20 conversions of its thread, so its message must be right
            // again after each call, not just the first.
            TiffToPdfConverter converter(Silent());
            for (int i = 0; i < 20; ++i) {
                const std::int32_t result = converter.convertTiffToPdf(run.input, run.output, Texts());
                // The std::string makes this a comparison of text; two char pointers would compare
                // addresses.
                if (result != run.result || converter.Message() != std::string(run.message))
                    run.allAsExpected = false;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Run& run : runs)
        EXPECT_TRUE(run.allAsExpected) << run.input;
    EXPECT_EQ(g_processWideMessages.load(), 0);
    // Putting the old handler back returns the one in place until now, which shows that the
    // conversions did not replace it.
    EXPECT_EQ(TIFFSetErrorHandler(previousError), &CountMessage);
    EXPECT_EQ(TIFFSetWarningHandler(previousWarning), &CountMessage);
}

// A stop request ends the page loop it meets: the PDF writer's (raised here
// as page 5 of 40 begins) or, for a multi-strip fax file, the re-encoding's
// (raised before the call, which reaches that loop first). The conversion
// fails, the file that was at the target stays as it was, and nothing new
// is left beside it.
TEST(Conversion, AStopRequestEndsThePageLoopWithNothingLeft)
{
    struct Row {
        const char* name;
        TiffPage page;
        const char* stopAtLine;  // null: requested before the call
    };
    TiffPage lzw = GreyPage();
    lzw.compression = COMPRESSION_LZW;
    const Row rows[] = {
        {"PDF pages", lzw, "Writing PDF page 5 object.\n"},
        {"fax re-encoding", FaxPage(16, 0), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        const std::string tiffPath = folder.Path("in.tif");
        // Forty copies of one page, so that a stop at page 5 leaves most of the work undone.
        ASSERT_TRUE(test::WriteTiff(tiffPath, std::vector<TiffPage>(40, row.page)));
        const std::string pdfPath = folder.Path("out.pdf");
        test::WriteFile(pdfPath, "the old file");
        ConversionOptions options;
        int pagesBegun = 0;
        options.write.progress = [&](std::string_view line) {
            // Counted before the stop is raised, so the page at which it is raised is included.
            if (line.starts_with("Writing PDF page "))
                ++pagesBegun;
            if (row.stopAtLine && line == row.stopAtLine)
                RequestStop();
        };
        if (!row.stopAtLine)
            RequestStop();
        TiffToPdfConverter converter(options);
        const std::int32_t result = converter.convertTiffToPdf(tiffPath, pdfPath, Texts());
        // The request is process-wide and stays set until cleared. It is read first, to show that
        // the conversion did not withdraw it, then cleared, or the conversion at the end of this
        // row would stop too.
        const bool requested = StopRequested();
        ClearStopRequest();
        EXPECT_TRUE(requested);
        EXPECT_EQ(result, kConversionFailed);
        // The result says only that the conversion failed; the error tells a stop from other
        // failures.
        EXPECT_EQ(converter.Error(), PdfError::Stopped);
        // Pages are numbered from 0, so page 5 is the sixth begun, and no seventh may follow. The
        // fax file stops in the re-encoding, before the PDF writer begins a page.
        EXPECT_EQ(pagesBegun, row.stopAtLine ? 6 : 0);
        EXPECT_EQ(test::ReadFile(pdfPath), "the old file");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared. The full list also catches temporary files under names the test does not know.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> {"in.tif", "out.pdf"}));
        // Withdrawn, the same conversion runs through.
        EXPECT_EQ(TiffToPdfConverter(Silent()).convertTiffToPdf(tiffPath, pdfPath, Texts()), kConversionSucceeded);
    }
}

// Group 4 codes each row against the one above, and each strip starts again from an imaginary
// white row. Strips therefore cannot be joined as bytes: the rows have to be decoded and encoded
// anew as one strip.
TEST(FaxReencoding, MultiStripGroup4PagesBecomeOneStripEachAndTheTemporaryFileGoes)
{
    test::TempDir folder;
    const std::string tiffPath = folder.Path("fax.tif");
    // Four, nine and three strips, each page with its own seed, so that pages written in the wrong
    // order would differ from the expected streams.
    ASSERT_TRUE(test::WriteTiff(tiffPath, {FaxPage(16, 0), FaxPage(7, 1), FaxPage(25, 2)}));
    ASSERT_EQ(test::RawStrips(tiffPath, 0).size(), 4u);

    // The same pages as one strip each, encoded by libtiff from the same rows.
    const std::string single = folder.Path("single.tif");
    // A million rows per strip is more than any page here has, so tiffcp writes each page as one
    // strip.
    ASSERT_EQ(test::RunCommand({"tiffcp", "-c", "g4", "-r", "1000000", tiffPath, single}), 0);

    const std::string pdfPath = folder.Path("fax.pdf");
    TiffToPdfConverter converter(Silent());
    ASSERT_EQ(converter.convertTiffToPdf(tiffPath, pdfPath, Texts()), kConversionSucceeded) << converter.Message();
    EXPECT_FALSE(FileExists(tiffPath + ".tmp"));

    const std::vector<std::string> streams = CcittStreams(test::ReadFile(pdfPath));
    ASSERT_EQ(streams.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::vector<std::string> strips = test::RawStrips(single, page);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(streams[static_cast<std::size_t>(page)], strips[0]);
    }
    EXPECT_EQ(test::RunCommand({"qpdf", "--check", pdfPath}), 0);
    // The pictures are compared with the multi-strip input, not with tiffcp's copy, so this check
    // does not rest on that copy.
    ExpectSamePictures(pdfPath, tiffPath, 3, folder.Path());
}

TEST(FaxReencoding, PathLengthLimit)
{
    struct Row {
        const char* name;
        std::size_t pathLength;
        std::int32_t result;
        const char* message;
    };
    const Row rows[] = {
        {"250 characters are re-encoded", 250, kConversionSucceeded, ""},
        {"251 characters are refused", 251, kConversionCannotOpen, "Unable to convert tiff. invalid fax format."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        // The name fills what the folder and one slash leave: with a folder path of 20 characters,
        // a path of 250 needs a name of 229, which is 225 times f and then .tif. The folder path
        // must be short enough for the subtraction not to wrap.
        const std::size_t nameLength = row.pathLength - folder.Path().size() - 1;
        const std::string tiffPath = folder.Path(std::string(nameLength - 4, 'f') + ".tif");
        ASSERT_EQ(tiffPath.size(), row.pathLength);
        // The page has several strips because the limit belongs to the re-encoding, as the message
        // of the refused row shows.
        ASSERT_TRUE(test::WriteTiff(tiffPath, {FaxPage(16, 0)}));
        const std::string pdfPath = folder.Path("out.pdf");
        TiffToPdfConverter converter(Silent());
        EXPECT_EQ(converter.convertTiffToPdf(tiffPath, pdfPath, Texts()), row.result);
        EXPECT_STREQ(converter.Message(), row.message);
        EXPECT_EQ(FileExists(pdfPath), row.result == kConversionSucceeded);
        EXPECT_FALSE(FileExists(tiffPath + ".tmp"));
    }
}

TEST(FaxReencoding, MixedFilesKeepEveryPicture)
{
    struct Row {
        const char* name;
        std::vector<TiffPage> pages;
    };
    TiffPage palette = GreyPage();
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.compression = COMPRESSION_LZW;
    palette.bitsPerSample = 4;
    // 4 bits give 16 colours, and the map holds all reds, then all greens, then all blues: 48
    // entries. The values wrap at 65536, so green starts at 16 * 4099 - 65536 = 48 and blue at 96,
    // close to red's 0.
    for (int j = 0; j < 48; ++j)
        palette.colorMap.push_back(static_cast<std::uint16_t>((j * 4099) % 65536));
    const Row rows[] = {
        // Only the first page decides the re-encoding; a later multi-strip
        // page is written from its decoded rows.
        {"single strip first, multi-strip later", {FaxPage(0, 0), FaxPage(9, 1)}},
        // A re-encoding would drop the palette page's colour map.
        {"multi-strip fax and a palette page", {FaxPage(9, 0), palette}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        const std::string tiffPath = folder.Path("in.tif");
        ASSERT_TRUE(test::WriteTiff(tiffPath, row.pages));
        const std::string pdfPath = folder.Path("out.pdf");
        TiffToPdfConverter converter(Silent());
        ASSERT_EQ(converter.convertTiffToPdf(tiffPath, pdfPath, Texts()), kConversionSucceeded);
        EXPECT_FALSE(FileExists(tiffPath + ".tmp"));
        EXPECT_EQ(test::RunCommand({"qpdf", "--check", pdfPath}), 0);
        // The tolerance of 1 is for the palette page; the fax pages share it because one call
        // serves both rows.
        ExpectSamePictures(pdfPath, tiffPath, static_cast<int>(row.pages.size()), folder.Path(), 1);
    }
}

// Runs the command inside the test process and returns its exit status, with its stderr in errors.
// The arguments are taken by value because argv points into their characters. They start with the
// first real argument, without a program name. GoogleTest allows one capture of a stream at a
// time, so calls must not overlap.
int RunCommandLine(std::vector<std::string> arguments, std::string* errors)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = cli::RunTiff2Pdf(static_cast<int>(argv.size()), argv.data());
    ::testing::internal::GetCapturedStdout();
    *errors = ::testing::internal::GetCapturedStderr();
    return status;
}

TEST(Tiff2PdfCommand, ASignalEndsItWithNothingLeft)
{
    // The input is a pipe, so the command waits in it until the test has sent
    // the signal: the pipe opens for writing only once the command reads it.
    test::TempDir folder;
    const std::string input = folder.Path("in.tif");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    std::string errors;
    int status = -1;
    // The thread writes status and errors by reference; both may be read only after the join.
    std::thread command([&] { status = RunCommandLine({input, folder.Path("out.pdf")}, &errors); });
    // Blocks until the command opens the pipe for reading, so from here on the command is known to
    // have reached its input.
    const int writer = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The signal goes to the test process itself, so the command must have its handler in place
    // before it opens the input; otherwise SIGTERM would end the whole test program. It is sent
    // before the pipe is closed, as closing gives the reader its end of file.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ::close(writer);
    command.join();
    // The signal leaves a stop request behind, which would end the conversions of later tests.
    ClearStopRequest();
    // The shell's convention for a process ended by a signal: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(status, 128 + SIGTERM) << errors;
    EXPECT_NE(errors.find("interrupted by"), std::string::npos) << errors;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("")))
        left.push_back(entry.path().filename().string());
    // The name left is the pipe made by the test.
    EXPECT_EQ(left, std::vector<std::string> {"in.tif"});
}

TEST(Tiff2PdfCommand, ConvertsWithTheGivenTexts)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("in.tif"), {FaxPage(0, 0)}));
    std::string errors;
    EXPECT_EQ(RunCommandLine({folder.Path("in.tif"), folder.Path("out.pdf"), "--title", "Fax (1)", "--author", "A",
                              "--subject", "S", "--keywords", "K", "--creator", "C", "--producer", "P", "--date",
                              "D:20261218"},
                             &errors),
              0)
        << errors;
    const std::string pdf = test::ReadFile(folder.Path("out.pdf"));
    // The keys keep the writer's order, whatever the order of the options. The brackets in the
    // title stay unescaped, which PDF allows in a literal string as long as they are balanced.
    EXPECT_NE(pdf.find("/Creator (C)\r/CreationDate (D:20261218)\r/Author (A)\r/Producer (P)\r/Title (Fax (1))\r"
                       "/Subject (S)\r/Keywords (K)\r"),
              std::string::npos);
    // The marker is five characters and its CR the sixth; nothing may follow it.
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\r");
}

// Status 1 means that the conversion failed, 2 that the command line was not accepted.
TEST(Tiff2PdfCommand, FailuresPrintTheMessageAndExitNonZero)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* error;
    };
    test::TempDir folder;
    TiffPage cmyk = GreyPage();
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samplesPerPixel = 4;
    ASSERT_TRUE(test::WriteTiff(folder.Path("cmyk.tif"), {cmyk}));
    // The last three rows name the CMYK file, which would give status 1 if it were converted.
    // Their status of 2 thus shows that the arguments are refused first.
    const Row rows[] = {
        {"missing input", {folder.Path("none.tif"), folder.Path("out.pdf")}, 1, "Unable to open file."},
        {"CMYK input", {folder.Path("cmyk.tif"), folder.Path("out.pdf")}, 1, "CMYK File Format not accepted"},
        {"one path", {folder.Path("cmyk.tif")}, 2, "usage:"},
        {"unknown option", {folder.Path("cmyk.tif"), folder.Path("out.pdf"), "--colour"}, 2, "unknown option"},
        {"option without value", {folder.Path("cmyk.tif"), folder.Path("out.pdf"), "--title"}, 2, "needs a value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string errors;
        EXPECT_EQ(RunCommandLine(row.arguments, &errors), row.status);
        EXPECT_NE(errors.find(row.error), std::string::npos) << errors;
        EXPECT_FALSE(FileExists(folder.Path("out.pdf")));
    }
}

// A grey page of several Flate blocks: libdeflate's document passes qpdf and
// differs from zlib's (--zlib) only in the compressed bytes; both render the
// TIFF's pixels.
TEST(Tiff2PdfCommand, LibDeflateAndZlibWriteTheSameDocumentButTheFlateBytes)
{
    test::TempDir folder;
    TiffPage grey = GreyPage();
    grey.width = 1500;
    grey.height = 2100;
    grey.compression = COMPRESSION_LZW;
    grey.rowsPerStrip = 64;
    grey.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x / 7 + y / 5 * 3) % 256; };
    ASSERT_TRUE(test::WriteTiff(folder.Path("grey.tif"), {grey}));
    // 1500 * 2100 is 3150000 bytes at one byte a pixel. The check keeps the page above two blocks
    // if the block size is ever changed, as a smaller page would not test how blocks are joined.
    ASSERT_GT(std::uint64_t{grey.width} * grey.height, 2 * kFlateBlockBytes);
    std::string errors;
    // Both runs get the same date, so that the information dictionaries cannot differ.
    ASSERT_EQ(RunCommandLine({folder.Path("grey.tif"), folder.Path("fast.pdf"), "--date", "D:1"}, &errors), 0)
        << errors;
    ASSERT_EQ(RunCommandLine({"--zlib", folder.Path("grey.tif"), folder.Path("zlib.pdf"), "--date", "D:1"}, &errors),
              0)
        << errors;
    const std::string fast = test::ReadFile(folder.Path("fast.pdf"));
    const std::string zlib = test::ReadFile(folder.Path("zlib.pdf"));
    // Without this, an ignored --zlib option would go unnoticed: two equal files would pass the
    // comparison below.
    EXPECT_NE(fast, zlib);
    EXPECT_EQ(WithoutFlateBytes(fast), WithoutFlateBytes(zlib));
    for (const char* name : {"fast.pdf", "zlib.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::RunCommand({"qpdf", "--check", folder.Path(name)}), 0);
        ExpectSamePictures(folder.Path(name), folder.Path("grey.tif"), 1, folder.Path());
    }
}

}  // namespace
}  // namespace kestrin::pdf
