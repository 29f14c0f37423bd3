// Decoding a 6000 x 4000 JPEG, a 100-page CCITT G4 TIFF page by page, and a
// 24-megapixel Clone (the undo snapshot), beside ImageMagick's `convert`
// decoding the same files into its null sink. The inputs are made in a
// temporary folder when the program starts: the JPEG by `convert`, the fax
// file by libtiff (100 letter pages at 300 dpi of text-like strokes; the
// installed ImageMagick's resource policy cannot hold 100 such pages, so it
// decodes them one process per page, as `file.tif[n]`, and also a file of
// that one page alone). `convert` also runs on a 1 x 1 image, so its process
// start-up can be subtracted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <tiffio.h>

#include <random>

#include "platform/imaging/decoders.h"
#include "tests/support/run_program.h"

namespace {

using namespace kestrin::imaging;
namespace fs = std::filesystem;

// Rows of glyph-sized cells with a few strokes each, like a typed page.
bool WriteFaxFile(const std::string& path, int pages)
{
    // Rounds the row up to whole bytes: (2550 + 7) / 8 = 319 bytes, or 2552 bits, so the last two
    // bits of a row are padding and stay clear.
    constexpr int kWidth = 2550, kHeight = 3300, kRowBytes = (kWidth + 7) / 8;
    // A fixed seed repeats the same strokes on each run, so times from different runs stay
    // comparable.
    std::mt19937 random(7);
    std::vector<std::uint8_t> page(std::size_t(kRowBytes) * kHeight);
    // Sets one pixel with the leftmost in the high bit: x = 10 lands in byte 1 with mask 0x20. It
    // checks no bounds, so the loops below must keep strokes inside the page; the OR lets strokes
    // cross.
    const auto black = [&](int x, int y) { page[std::size_t(y) * kRowBytes + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8)); };
    // The bounds leave a margin of about 150 pixels. A stroke reaches at most 27 rows below its
    // line and 15 columns right of its cell, which fits the 48 by 20 pitch without touching a
    // neighbour.
    for (int line = 150; line + 30 < kHeight - 150; line += 48)
        for (int cell = 150; cell + 18 < kWidth - 150; cell += 20) {
            if (random() % 7 == 0)
                continue;  // a space between words
            for (int stroke = 0; stroke < 3; ++stroke) {
                const bool vertical = random() % 2;
                const int x0 = cell + int(random() % 14), y0 = line + int(random() % 26);
                // The length shrinks by the start offset, so the stroke ends inside its cell: a
                // horizontal one starting 10 columns in is 6 pixels long, a vertical one starting
                // 20 rows down is 6 rows long.
                for (int i = 0; i < (vertical ? 26 - (y0 - line) : 16 - (x0 - cell)); ++i)
                    for (int t = 0; t < 3; ++t)
                        vertical ? black(x0 + t, y0 + i) : black(x0 + i, y0 + t);
            }
        }
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    bool ok = true;
    // The tags are set again for each page because TIFFWriteDirectory ends one directory and
    // starts an empty one. The pages share the same pixels and differ only in their page number.
    for (int n = 0; n < pages && ok; ++n) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // With this photometric a 0 bit is white, so the zero-filled buffer is blank paper and
        // black() adds the ink.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // One strip holds the whole page, which is why a single write to strip 0 below is enough.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, n, pages);
        ok = TIFFWriteEncodedStrip(tif, 0, page.data(), tmsize_t(page.size())) >= 0 && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// Owns the temporary folder and the paths in it. The constructor fills in the paths before making
// any file, so they can be read even when ready is false; ready tells whether the files may be
// used.
struct Inputs {
    fs::path folder;
    std::string jpeg;
    std::string tiff;
    std::string singlePage;
    std::string tiny;
    bool ready = false;

    Inputs()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("kestrin-imaging-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        jpeg = (folder / "photo-6000x4000.jpg").string();
        tiff = (folder / "fax-100-pages.tif").string();
        singlePage = (folder / "fax-1-page.tif").string();
        tiny = (folder / "tiny.png").string();
        // A photo-like picture: smooth fractal colour plus grain.
        ready = kestrin::testing::RunProgram({"convert", "-seed", "7", "-size", "600x400", "plasma:fractal", "-resize",
                                               "6000x4000!", "-attenuate", "0.25", "+noise", "Gaussian", "-quality", "90",
                                               jpeg}).status == 0
            && WriteFaxFile(tiff, 100) && WriteFaxFile(singlePage, 1)
            && kestrin::testing::RunProgram({"convert", "-size", "1x1", "xc:white", tiny}).status == 0;
    }
    ~Inputs() { fs::remove_all(folder); }
};

// Builds the inputs on the first call, so a run filtered to the clone, turn or memcpy benchmarks
// writes no files. The static object removes the folder at normal exit.
const Inputs& GetInputs()
{
    static Inputs inputs;
    return inputs;
}

void DecodeJpeg(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    if (!inputs.ready) {
        state.SkipWithError("the inputs could not be made");
        return;
    }
    // The bitmap lives inside the loop, so reading the file, decoding it and freeing the pixels
    // are all timed.
    for (auto _ : state) {
        Result<Bitmap> decoded = DecodeFile(inputs.jpeg);
        if (!decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(decoded->Pixels().data());
    }
    // Items are pixels, 24 million per iteration, matching the exact size forced by the "!" in the
    // resize argument.
    state.SetItemsProcessed(state.iterations() * 6000 * 4000);
    state.counters["file_bytes"] = double(fs::file_size(inputs.jpeg));
}
BENCHMARK(DecodeJpeg)->Unit(benchmark::kMillisecond);

void DecodeG4PagesOneByOne(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    if (!inputs.ready) {
        state.SkipWithError("the inputs could not be made");
        return;
    }
    for (auto _ : state) {
        Result<Bitmap> decoded = DecodeFile(inputs.tiff);
        // The frame count is checked so that a file read with fewer pages cannot pass for a faster
        // decode.
        if (!decoded || decoded->FrameCount() != 100) {
            state.SkipWithError("decode failed");
            return;
        }
        for (int page = 1; page < 100; ++page)
            if (decoded->SelectActiveFrame(page) != Status::Ok) {
                state.SkipWithError("page failed");
                return;
            }
        benchmark::DoNotOptimize(decoded->Pixels().data());
    }
    // Items here are pages, 100 per iteration, so the rate reads as pages per second.
    state.SetItemsProcessed(state.iterations() * 100);
    state.counters["file_bytes"] = double(fs::file_size(inputs.tiff));
}
BENCHMARK(DecodeG4PagesOneByOne)->Unit(benchmark::kMillisecond);

void CloneSnapshot24Megapixels(benchmark::State& state)
{
    Bitmap image = Bitmap::Create(6000, 4000, PixelFormat::Rgb24).value();
    // Writing the source before the loop touches its memory, keeping first-use page faults of the
    // source out of the measured time.
    std::memset(image.Pixels().data(), 0x5A, image.Pixels().size());
    for (auto _ : state) {
        Result<Bitmap> snapshot = image.Clone();
        benchmark::DoNotOptimize(snapshot->Pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.Pixels().size()));
}
BENCHMARK(CloneSnapshot24Megapixels)->Unit(benchmark::kMillisecond);

// The turns a load or an edit applies to a photo-sized image.
void Turn24Megapixels(benchmark::State& state, RotateFlip operation)
{
    // The image is turned in place and carried into the next iteration, so the quarter turn meets
    // the landscape and the portrait shape alternately.
    Bitmap image = Bitmap::Create(6000, 4000, PixelFormat::Rgb24).value();
    std::memset(image.Pixels().data(), 0x5A, image.Pixels().size());
    for (auto _ : state) {
        if (image.ApplyRotateFlip(operation) != Status::Ok) {
            state.SkipWithError("turn failed");
            return;
        }
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}
BENCHMARK_CAPTURE(Turn24Megapixels, HalfTurn, RotateFlip::Rotate180FlipNone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turn24Megapixels, QuarterTurn, RotateFlip::Rotate90FlipNone)->Unit(benchmark::kMillisecond);

// The floor for a snapshot: one memcpy of the same bytes into fresh memory.
void MemcpyFloor24Megapixels(benchmark::State& state)
{
    const std::size_t size = MinimumStride(PixelFormat::Rgb24, 6000) * 4000;
    std::vector<std::uint8_t> source(size, 0x5A);
    for (auto _ : state) {
        // Plain new leaves the bytes uninitialised; a vector would first zero them and add a
        // second write pass to the floor. Allocation and release stay inside the timing, as they
        // do for the clone.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
        std::memcpy(copy.get(), source.data(), size);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(MemcpyFloor24Megapixels)->Unit(benchmark::kMillisecond);

// ImageMagick decoding into its null sink: wall time of the processes.
void Convert(benchmark::State& state, const std::string& file, int pages)
{
    const Inputs& inputs = GetInputs();
    if (!inputs.ready) {
        state.SkipWithError("the inputs could not be made");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int page = 0; page < pages; ++page) {
            // The suffix picks one zero-based frame. With pages = 1 the name passes unchanged, so
            // a caller can add its own "[0]".
            const std::string name = pages > 1 ? file + "[" + std::to_string(page) + "]" : file;
            if (kestrin::testing::RunProgram({"convert", name, "null:"}).status != 0) {
                state.SkipWithError("convert failed");
                return;
            }
        }
        // Reports the time for the whole set of pages as one iteration. UseManualTime on the
        // registrations makes the library use this value, since the work happens in child
        // processes.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
void ConvertJpeg(benchmark::State& state) { Convert(state, GetInputs().jpeg, 1); }
void ConvertG4PagesOneByOne(benchmark::State& state) { Convert(state, GetInputs().tiff, 100); }
void ConvertG4FirstPageOnly(benchmark::State& state) { Convert(state, GetInputs().tiff + "[0]", 1); }
void ConvertG4SinglePageFile(benchmark::State& state) { Convert(state, GetInputs().singlePage, 1); }
void ConvertStartUpOnly(benchmark::State& state) { Convert(state, GetInputs().tiny, 1); }
BENCHMARK(ConvertJpeg)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// Two iterations already start 200 processes, hence the low count beside the single-process cases.
BENCHMARK(ConvertG4PagesOneByOne)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertG4FirstPageOnly)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertG4SinglePageFile)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertStartUpOnly)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
