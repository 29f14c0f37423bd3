// Small files that declare far more than they hold (tests/imaging/hostile,
// written by make_fixtures.py): each is decoded, and the TIFFs converted to
// PDF, in a child process whose peak memory the kernel reports. None may
// take more than 256 MB; the declared sizes would need gigabytes (or, for
// the pixels of tens of thousands of samples, hundreds of megabytes).
// Metafiles whose records cannot draw anything never reach the metafile
// renderer (the office).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "pdf/tiff_to_pdf.h"
#include "platform/imaging/decode_limits.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging {
namespace {

// Decodes, converts and scans damaged images while holding peak memory under a limit. The
// file-based tests share one path: RunInChild forks, the child does the work, writes a short text
// to a pipe and turns the outcome into an exit code, and the parent checks what comes back in a
// ChildRun. Since the work happens after the fork, a crash or a changed global in the child leaves
// the test process as it was. The TiffLayout test needs no child and calls the layout rule
// directly. The limit is in kilobytes, the unit Linux uses for ru_maxrss.
constexpr long kPeakLimitKb = 256 * 1024;

std::string Fixture(const std::string& name)
{
    return std::string(KESTRIN_SOURCE_DIR) + "/tests/imaging/hostile/" + name;
}

struct ChildRun {
    // Stays -1 when the pipe, the fork or the wait fails, so such a run matches neither 0 nor 1
    // and the tests fail on it.
    int exitCode = -1;
    long peakKb = 0;
    // Wall-clock time from before the fork until the child has been waited for.
    double seconds = 0;
    std::string report;  // what the child wrote to its pipe
};

// Runs `work` in a child process; its exit code is what `work` returns.
ChildRun RunInChild(const std::function<int(std::FILE* report)>& work)
{
    int pipeEnds[2];
    ChildRun run;
    // Without a pipe there is no run: the defaults go back, with exit code -1.
    if (::pipe(pipeEnds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The stream takes over the write end, so the fclose below both flushes the report and
        // closes the descriptor.
        std::FILE* report = ::fdopen(pipeEnds[1], "w");
        const int code = work(report);
        std::fclose(report);
        // Leaves without running exit handlers, static destructors or the flushing of streams
        // copied from the parent, which would otherwise repeat the parent's pending output. That
        // is why the report has to be closed by hand first.
        std::_Exit(code);
    }
    ::close(pipeEnds[1]);
    char buffer[256];
    ssize_t got = 0;
    // Reads until end of file, which comes once the write end is closed in both processes; the
    // parent closed its own copy above, or this loop would never end. Reading before waiting also
    // keeps a child with a long report from blocking on a full pipe.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.report.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the resource usage of this one child, where getrusage would mix in earlier ones.
    // After a failed fork child is -1, the read loop has ended at once, and the wait is skipped.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        // A child killed by a signal gets 128 plus the signal number, as in a shell: a
        // segmentation fault (11) gives 139, which cannot be taken for the 0 or 1 that the work
        // returns.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKb = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

struct Case {
    const char* file;
    bool mayDecode;  // metafiles draw at a capped size; the others are refused
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for the parameter in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.file;
}

class HostileFile : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFile, DecodingStaysWithinMemoryAndIsRefusedOrCapped)
{
    const Case& c = GetParam();
    const std::string path = Fixture(c.file);
    const ChildRun run = RunInChild([&](std::FILE* report) {
        Result<Bitmap> decoded = DecodeFile(path);
        if (!decoded) {
            std::fprintf(report, "status %d", int(decoded.error()));
            // Exit code 0 stands for refused and 1 for decoded; the parent relies on this to
            // choose its checks.
            return 0;
        }
        std::fprintf(report, "%d x %d", decoded->Width(), decoded->Height());
        return 1;
    });
    // Recorded before the first assertion, so that the figures reach the test report even when the
    // run failed.
    RecordProperty("peak_kb", std::to_string(run.peakKb));
    RecordProperty("seconds", std::to_string(run.seconds));
    RecordProperty("outcome", run.report);
    // Fatal, because after a crash or a failed fork the memory figure and the text say nothing
    // about the decoder.
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << c.file << " ended with " << run.exitCode;
    EXPECT_LT(run.peakKb, kPeakLimitKb) << c.file << ": " << run.report;
    if (!c.mayDecode) {
        EXPECT_EQ(run.exitCode, 0) << c.file << " decoded as " << run.report;
    }
    if (run.exitCode == 1) {
        int width = 0, height = 0;
        // Reads back the size in the format the child printed; the two format strings must change
        // together.
        ASSERT_EQ(std::sscanf(run.report.c_str(), "%d x %d", &width, &height), 2);
        // The cap is 16,777,216 pixels, for example 4096 x 4096. Both sides are widened before
        // multiplying, as two large int values could overflow.
        EXPECT_LE(std::uint64_t(width) * std::uint64_t(height), 16u * 1024 * 1024) << c.file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileFile,
                         ::testing::Values(Case {"tiff-unknown-compression.tif", false},
                                           Case {"tiff-huge-tile.tif", false},
                                           Case {"tiff-huge-strip.tif", false},
                                           Case {"bmp-rle-wide.bmp", false},
                                           Case {"gif-huge-frame.gif", false},
                                           Case {"jpeg-huge.jpg", false},
                                           Case {"png-huge-text.png", false},
                                           Case {"png-huge-text-2.png", false},
                                           Case {"emf-reversed-bounds.emf", true},
                                           Case {"emf-tall.emf", true},
                                           Case {"emf-fuzz-slow.emf", true},
                                           Case {"tiff-fuzz-slow.tif", false},
                                           Case {"tiff-fuzz-slow-2.tif", false},
                                           Case {"tiff-samples-63744.tif", false},
                                           Case {"tiff-samples-1601.tif", false},
                                           Case {"tiff-tile-16384.tif", false},
                                           Case {"tiff-fax-samples-63744.tif", false},
                                           Case {"emf-embedded-png.emf", false},
                                           Case {"wmf-embedded-png.wmf", false}),
                         [](const ::testing::TestParamInfo<Case>& testInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "tiff-huge-tile.tif" becomes "tiff_huge_tile_tif". Names
                             // must also differ within the suite: two files that differ only in
                             // punctuation would clash.
                             std::string name = testInfo.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The TIFF page rule shared by the decoders and the converter, on the
// layouts of real files and of the hostile ones above.
TEST(TiffLayout, ThePhotometricAndTheFileMustAccountForEverySample)
{
    // Fills in the fields of an untiled page; whatever is not set here keeps the default of
    // TiffLayout.
    const auto page = [](std::uint64_t width, std::uint64_t height, std::uint32_t bits, std::uint32_t samples,
                         std::uint32_t photometric) {
        TiffLayout layout;
        layout.width = width;
        layout.height = height;
        layout.bitsPerSample = bits;
        layout.samplesPerPixel = samples;
        layout.photometric = photometric;
        return layout;
    };
    // Takes the layout by value, so it turns a copy of a page into a tiled one.
    const auto tiled = [](TiffLayout layout, std::uint64_t tileWidth, std::uint64_t tileLength) {
        layout.tiled = true;
        layout.tileWidth = tileWidth;
        layout.tileLength = tileLength;
        return layout;
    };
    struct Row {
        const char* name;
        TiffLayout layout;
        std::uint64_t fileBytes;
        Packing packing;
        bool fits;
    };
    // Pairs of rows sit on either side of a limit. Stored data must be there in full: 100 x 100 at
    // 8 bits needs 10,000 bytes, so 9,999 fail. Compressed data may be far smaller: the blank
    // photo unpacks to 72,000,000 bytes from 390,000. The row with 68 samples needs 680,000 bytes
    // and has 1,000,000, so it is the sample count that refuses it. In the last row a single tile
    // would unpack to 268,435,456 bytes from a file of 266.
    const Row rows[] = {
        {"a 6000 x 4000 JPEG photo", page(6000, 4000, 8, 3, 6), 18'000'000, Packing::General, true},
        {"the same page blank", page(6000, 4000, 8, 3, 6), 390'000, Packing::General, true},
        {"a 16-bit RGBA photo", page(6000, 4000, 16, 4, 2), 20'000'000, Packing::Lzw, true},
        {"an A4 fax page", page(1728, 2200, 1, 1, 0), 3'000, Packing::Fax, true},
        {"an uncompressed page, every byte there", page(100, 100, 8, 1, 1), 10'000, Packing::Stored, true},
        {"an uncompressed page, a byte short", page(100, 100, 8, 1, 1), 9'999, Packing::Stored, false},
        {"RGB and 64 extra samples", page(100, 100, 8, 67, 2), 1'000'000, Packing::Stored, true},
        {"RGB and 65 extra samples", page(100, 100, 8, 68, 2), 1'000'000, Packing::Stored, false},
        {"63744 samples of 16 bits", page(776, 8, 16, 63744, 1), 254, Packing::General, false},
        {"1601 samples of 16 bits", page(16384, 8, 16, 1601, 2), 254, Packing::General, false},
        {"a 32-bit palette", page(100, 100, 32, 1, 3), 1'000'000, Packing::Stored, false},
        {"an 8-bit transparency mask", page(100, 100, 8, 1, 4), 1'000'000, Packing::Stored, false},
        {"a small page in one small tile", tiled(page(776, 8, 8, 1, 1), 784, 16), 266, Packing::General, true},
        {"a small page in one 16384-pixel tile", tiled(page(776, 8, 8, 1, 1), 16384, 16384), 266, Packing::General,
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TiffLayoutFitsFile(row.layout, row.fileBytes, row.packing), row.fits) << row.name;
}

class HostileTiffToPdf : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileTiffToPdf, ConversionFailsWithinMemoryAndKeepsAnExistingPdf)
{
    const std::string input = Fixture(GetParam());
    // A writable array, since mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/kestrin-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string output = std::string(folder) + "/out.pdf";
    {
        // Puts a file where the converter is to write, so that a failed conversion has something
        // to lose.
        std::FILE* existing = std::fopen(output.c_str(), "wb");
        ASSERT_NE(existing, nullptr);
        std::fputs("%PDF-1.2 the user's own file", existing);
        std::fclose(existing);
    }
    const ChildRun run = RunInChild([&](std::FILE* report) {
        pdf::TiffToPdfConverter converter;
        const std::int32_t result = converter.convertTiffToPdf(input, output, pdf::DocumentInfo {});
        std::fputs(converter.Message(), report);
        // Success maps to 1, so the expected exit code 0 means that the converter returned and
        // reported a failure; a crash does not pass for one.
        return result == pdf::kConversionSucceeded ? 1 : 0;
    });
    RecordProperty("peak_kb", std::to_string(run.peakKb));
    RecordProperty("outcome", run.report);
    EXPECT_EQ(run.exitCode, 0) << GetParam() << ": " << run.report;
    EXPECT_LT(run.peakKb, kPeakLimitKb) << GetParam();
    // The failed conversion left the old file as it was, and nothing else.
    std::FILE* kept = std::fopen(output.c_str(), "rb");
    ASSERT_NE(kept, nullptr);
    // Zero-filled and larger than the 28 characters written above, so a longer file would show up
    // as a different text.
    char text[64] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, kept);
    std::fclose(kept);
    EXPECT_EQ(std::string(text, length), "%PDF-1.2 the user's own file");
    std::remove(output.c_str());
    // rmdir succeeds only on an empty folder. With out.pdf removed just before, a failure here
    // means that something else was left behind.
    EXPECT_EQ(::rmdir(folder), 0) << "a temporary file was left in " << folder;
}

// Shared by the converter tests and the in-place tests, so a file added here has to be refused by
// both.
constexpr const char* kHostileTiffs[] = {"tiff-unknown-compression.tif", "tiff-huge-tile.tif", "tiff-huge-strip.tif",
                                         "tiff-samples-63744.tif", "tiff-samples-1601.tif", "tiff-tile-16384.tif",
                                         "tiff-fax-samples-63744.tif"};

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileTiffToPdf, ::testing::ValuesIn(kHostileTiffs));
// A plain first page does not let the converter read the second ahead.
INSTANTIATE_TEST_SUITE_P(SecondPage, HostileTiffToPdf, ::testing::Values("tiff-second-page-samples.tif"));

// Thumbnails read a TIFF where it lies, page by page, through the same page
// decoder as a file read whole.
class HostileTiffInPlace : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileTiffInPlace, ReadingWhereItLiesIsRefusedWithinMemory)
{
    const std::string path = Fixture(GetParam());
    const ChildRun run = RunInChild([&](std::FILE* report) {
        const Result<Bitmap> decoded = DecodeFileInPlace(path);
        // The word is for the failure message; the verdict travels in the exit code, 0 for
        // refused.
        std::fprintf(report, "%s", decoded ? "decoded" : "refused");
        return decoded ? 1 : 0;
    });
    EXPECT_EQ(run.exitCode, 0) << GetParam() << ": " << run.report;
    EXPECT_LT(run.peakKb, kPeakLimitKb) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileTiffInPlace, ::testing::ValuesIn(kHostileTiffs));

// The renderer of the child process below: it says it was asked, and draws
// a white pixel.
std::FILE* g_rendererReport = nullptr;

// Passed as a plain function pointer, which cannot carry the report stream with it; hence the
// global, which must be set before decoding starts.
Result<Bitmap> CountingRenderer(std::span<const std::uint8_t>, ImageFormat, int, int)
{
    std::fputs("asked ", g_rendererReport);
    // Flushed at once, so the word reaches the parent even if the child dies later in the
    // decoding.
    std::fflush(g_rendererReport);
    Result<Bitmap> pixel = Bitmap::Create(1, 1, PixelFormat::Rgb24);
    // A 1 x 1 Rgb24 row holds 3 bytes of pixel data. If the bitmap could not be created, its error
    // is returned unchanged.
    if (pixel)
        std::memset(pixel->Row(0), 0xFF, 3);
    return pixel;
}

struct RendererCase {
    const char* file;
    bool asked;  // whether the records hold a picture worth the renderer
};

void PrintTo(const RendererCase& c, std::ostream* os)
{
    *os << c.file;
}

class MetafileRenderer : public ::testing::TestWithParam<RendererCase> {};

TEST_P(MetafileRenderer, IsAskedOnlyForRecordsThatCanDraw)
{
    const RendererCase& c = GetParam();
    // An absolute path is taken as it stands; other names are looked up among the hostile
    // fixtures.
    const std::string path = c.file[0] == '/' ? c.file : Fixture(c.file);
    const ChildRun run = RunInChild([&](std::FILE* report) {
        g_rendererReport = report;
        // Set inside the child, so the renderer of the test process does not change.
        SetMetafileRenderer(&CountingRenderer);
        Result<Bitmap> decoded = DecodeFile(path);
        std::fprintf(report, "%s", decoded ? "decoded" : "refused");
        // Returns 0 whether decoded or refused: here the outcome is read from the text, such as
        // "asked decoded" or "refused".
        return 0;
    });
    ASSERT_EQ(run.exitCode, 0) << c.file;
    EXPECT_LT(run.peakKb, kPeakLimitKb) << c.file;
    EXPECT_EQ(run.report.find("asked") != std::string::npos, c.asked) << c.file << ": " << run.report;
    if (!c.asked) {
        // An exact match: the file must be refused and the renderer not asked.
        EXPECT_EQ(run.report, "refused") << c.file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MetafileRenderer,
                         ::testing::Values(RendererCase {"emf-embedded-png.emf", false},
                                           RendererCase {"wmf-embedded-png.wmf", false},
                                           RendererCase {KESTRIN_SOURCE_DIR "/tests/data/metafile/drawing.wmf", true}),
                         [](const ::testing::TestParamInfo<RendererCase>& testInfo) {
                             std::string name = testInfo.param.file;
                             // Keeps what follows the last slash. Without a slash rfind gives
                             // npos, npos + 1 wraps to 0, and the whole name stays.
                             name = name.substr(name.rfind('/') + 1);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace kestrin::imaging
