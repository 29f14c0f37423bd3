// Time of the small hostile files of tests/imaging/hostile: each must be
// refused or decoded within 2 s on one core (the peak-memory goal, 256 MB,
// is checked by imaging_hostile_tests).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/imaging/decoders.h"

namespace {

// Times the decoding of one named file from the source tree's test folder, repeatedly and from its
// path. The returned object is kept from being optimized away but not examined, so a refusal and a
// successful decode are timed alike. No time limit is enforced here; it has to be read from the
// reported milliseconds.
void DecodeHostile(benchmark::State& state, const char* name)
{
    // KESTRIN_SOURCE_DIR has to be defined as a string by the build. The path is put together
    // before the loop and so is not timed.
    const std::string path = std::string(KESTRIN_SOURCE_DIR) + "/tests/imaging/hostile/" + name;
    for (auto _ : state) {
        auto decoded = kestrin::imaging::DecodeFile(path);
        benchmark::DoNotOptimize(decoded);
    }
}

// The second argument becomes the row's name, here DecodeHostile/tiff_unknown_compression, and the
// third is the file name passed to the function.
BENCHMARK_CAPTURE(DecodeHostile, tiff_unknown_compression, "tiff-unknown-compression.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, tiff_huge_tile, "tiff-huge-tile.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, tiff_huge_strip, "tiff-huge-strip.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, bmp_rle_wide, "bmp-rle-wide.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, gif_huge_frame, "gif-huge-frame.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, jpeg_huge, "jpeg-huge.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, emf_reversed_bounds, "emf-reversed-bounds.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, emf_tall, "emf-tall.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, tiff_samples_63744, "tiff-samples-63744.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, tiff_samples_1601, "tiff-samples-1601.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, tiff_tile_16384, "tiff-tile-16384.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, emf_embedded_png, "emf-embedded-png.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHostile, wmf_embedded_png, "wmf-embedded-png.wmf")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
