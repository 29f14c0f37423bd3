// Converts three fax and colour TIFFs with `kestrin tiff2pdf` and with
// libtiff's `tiff2pdf -z`, each as a process, and reports times and sizes.
// Kestrin's default Flate encoder is libdeflate, as libtiff's; the
// conversion is also run with --zlib, the bytes of earlier versions.
//
//   pdf_bench [--benchmark_filter=...]
//   KESTRIN_TIFF2PDF=path   runs that binary instead of pdf_bench_tiff2pdf
//   KESTRIN_BENCH_KEEP=1    keeps the fixtures and the PDFs for a look
//
// The fixtures are written once per run into a private temporary folder:
//   fax100        100 pages of 1728 x 2200 G4, one strip per page
//   fax100_rps64  the same pages with 64 rows per strip (re-encoded first)
//   colour20      20 pages of A4 at 300 dpi (2480 x 3508), RGB, LZW
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Steps the caller's state, wrapping at 32 bits, and returns the upper 24 bits, because the low
// ones repeat too soon to serve as noise. Callers take a remainder for the range they need.
std::uint32_t Random(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Writes the same pixels for any rowsPerStrip, as the generator starts at 7 in each call; the two
// fax fixtures therefore differ in strip layout alone. Zero means one strip for the whole page.
bool WriteFaxFile(const std::string& path, int pages, std::uint32_t rowsPerStrip)
{
    constexpr std::uint32_t kWidth = 1728;
    constexpr std::uint32_t kHeight = 2200;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    std::uint32_t state = 7;
    std::vector<std::uint8_t> row(kWidth / 8);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : kHeight);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 196.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Lines of "words": runs of black blobs 30 rows high with gaps.
        std::vector<std::uint8_t> line(kWidth);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            std::fill(row.begin(), row.end(), 0);
            const std::uint32_t band = y % 48;
            // Text lies in rows 151 to 2049. Rows 151 to 173 come before the first line start, at
            // row 192, and stay blank because the word map is made anew for each page.
            if (y > 150 && y < kHeight - 150 && band < 30) {
                if (band == 0) {
                    std::fill(line.begin(), line.end(), 0);
                    // Each step takes a word of 20 to 109 pixels and a gap of 12 to 31. The map is
                    // kept for the 30 rows of the line, so the strokes stay vertical.
                    for (std::uint32_t x = 120; x < kWidth - 120;) {
                        const std::uint32_t word = 20 + Random(state) % 90;
                        for (std::uint32_t i = x; i < x + word && i < kWidth - 120; ++i)
                            line[i] = 1;
                        x += word + 12 + Random(state) % 20;
                    }
                }
                // Letters: vertical strokes with a bar across the middle.
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const bool stroke = (x % 9) < 3 || (band > 12 && band < 16);
                    // Trims the band to rows 4 to 26 and sets the bit with the leftmost pixel
                    // highest: x = 9 is mask 0x40 in byte 1.
                    if (line[x] && band > 3 && band < 27 && stroke)
                        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

bool WriteColourFile(const std::string& path, int pages)
{
    constexpr std::uint32_t kWidth = 2480;
    constexpr std::uint32_t kHeight = 3508;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    std::uint32_t state = 11;
    std::vector<std::uint8_t> row(kWidth * 3);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // A scanned page: smooth colour fields, printed blocks and sensor noise.
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint32_t noise = Random(state) % 6;
                // Tiles are 310 by 420 pixels, eight across, and every third one along a diagonal
                // is printed in its top 300 rows. Adding the page number moves the pattern from
                // page to page.
                const bool block = ((x / 310 + y / 420 + page) % 3 == 0) && (y % 420) < 300;
                // The ramps fall by at most 61 in red and 58 in green, so the unsigned values stay
                // positive and fit in a byte.
                row[x * 3 + 0] = static_cast<std::uint8_t>(block ? 40 + noise : 230 - x / 40 + noise);
                row[x * 3 + 1] = static_cast<std::uint8_t>(block ? 90 + (y % 64) : 225 - y / 60 + noise);
                row[x * 3 + 2] = static_cast<std::uint8_t>(block ? 160 - (x % 50) : 210 + noise);
            }
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

// Owns the fixture folder for the whole process. The private constructor leaves Get as the way to
// reach the one instance, which is built on first use and cleaned up at normal exit.
class Fixtures {
public:
    static Fixtures& Get()
    {
        static Fixtures fixtures;
        return fixtures;
    }
    std::string folder;
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    ~Fixtures()
    {
        if (std::getenv("KESTRIN_BENCH_KEEP")) {
            std::fprintf(stderr, "fixtures kept in %s\n", folder.c_str());
            return;
        }
        // Passing an error code stops a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

private:
    Fixtures()
    {
        // An empty TMPDIR counts as unset and falls back to /tmp.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-pdf-bench-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated
        // copy; the folder name is read back from that buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            std::abort();
        folder = buffer.data();
        TIFFSetWarningHandler(nullptr);
        if (!WriteFaxFile(Path("fax100.tif"), 100, 0) || !WriteFaxFile(Path("fax100_rps64.tif"), 100, 64) ||
            !WriteColourFile(Path("colour20.tif"), 20))
            std::abort();
    }
};

// Runs a program with its output sent to /dev/null; true when it exits 0.
bool Run(const std::vector<std::string>& arguments)
{
    // fork returns 0 in the child, which becomes the program, while the parent waits for it. Only
    // standard output is redirected, so the program's error messages remain visible.
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        // The pointers borrow the strings of arguments, which outlive the exec call. execv does
        // not write through them, so the const_cast does no harm, and it needs the closing null.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Does no PATH search, so the first argument must be a path to the program. It returns
        // only when the start failed.
        execv(argv[0], argv.data());
        // Leaves without running static destructors; a normal exit here would run the copied
        // Fixtures destructor and delete the parent's folder. The status 127 makes Run return
        // false.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string KestrinBinary()
{
    const char* overridden = std::getenv("KESTRIN_TIFF2PDF");
    // The quoted name is the environment variable; the bare one is a macro naming the default
    // binary. An empty variable selects the default too.
    return overridden && *overridden ? overridden : KESTRIN_TIFF2PDF;
}

// The values index the suffix array in Convert, so the two must keep the same order.
enum class Converter { Kestrin, KestrinZlib, Peer };

void Convert(benchmark::State& state, const std::string& fixture, Converter converter)
{
    // Builds the fixtures, if this is the first use, before the timed loop starts. The suffix
    // gives each converter its own output, so results can be kept side by side.
    const Fixtures& fixtures = Fixtures::Get();
    const std::string in = fixtures.Path(fixture + ".tif");
    const char* suffix[] = {".kestrin.pdf", ".kestrin-zlib.pdf", ".peer.pdf"};
    const std::string out = fixtures.Path(fixture + suffix[static_cast<int>(converter)]);
    for (auto _ : state) {
        bool ok = false;
        switch (converter) {
        case Converter::Kestrin:
            ok = Run({KestrinBinary(), in, out, "--title", fixture});
            break;
        case Converter::KestrinZlib:
            ok = Run({KestrinBinary(), "--zlib", in, out});
            break;
        case Converter::Peer:
            ok = Run({PEER_TIFF2PDF, "-z", "-o", out, in});
            break;
        }
        if (!ok) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    // Read after the loop, so it is the size of the last PDF written; a failed conversion has
    // returned before this point.
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.counters["tiff_bytes"] = static_cast<double>(std::filesystem::file_size(in));
}

// Registers nine benchmarks, three converters for each of three fixtures. Kestrin and libtiff run
// the same number of iterations on a fixture: 20 for fax100, 3 for fax100_rps64 and 1 for
// colour20, each repeated three times with only the aggregates shown.
void RegisterAll()
{
    for (const char* fixture : {"fax100", "fax100_rps64", "colour20"}) {
        const std::string name = fixture;
        const int iterations = name == "colour20" ? 1 : name == "fax100" ? 20 : 3;
        const std::pair<const char*, Converter> converters[] = {
            {"kestrin_tiff2pdf/", Converter::Kestrin},
            {"kestrin_tiff2pdf_zlib/", Converter::KestrinZlib},
            {"libtiff_tiff2pdf_z/", Converter::Peer},
        };
        for (const auto& [prefix, converter] : converters) {
            // The lambda runs after this function has returned, so it copies the fixture pointer,
            // which refers to a string literal and stays valid. The converter gets its own
            // initialiser because C++17 cannot capture a structured binding directly. Real time is
            // used because the work happens in child processes, outside this process's CPU time.
            benchmark::RegisterBenchmark((std::string(prefix) + fixture).c_str(),
                                         [fixture, converter = converter](benchmark::State& state) {
                                             Convert(state, fixture, converter);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(iterations)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Registration must come before the run, and Initialize must read the flags first so that a
    // filter can apply. No fixture is written until a chosen benchmark starts.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
