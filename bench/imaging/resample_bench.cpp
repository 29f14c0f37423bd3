// The float bicubic paths on photo-sized images: scaled copies (24-bit and
// with alpha, half size and thumbnail size) and a scaled overlay. The view's
// drawing is measured in bench/view, the Resize direct path in bench/editing.
//
//   build/bench/imaging/resample_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <random>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/compositing.h"

namespace {

using namespace kestrin::imaging;

// 6000 x 4000 of noise, so no sum is a uniform shortcut; with alpha
// anywhere in 0..255.
Bitmap MakeNoise(PixelFormat format)
{
    std::mt19937 random(3);
    Bitmap bitmap = Bitmap::Create(6000, 4000, format).value();
    for (std::uint8_t& byte : bitmap.Pixels())
        byte = std::uint8_t(random());
    return bitmap;
}

const Bitmap& Noise(PixelFormat format)
{
    static const Bitmap rgb = MakeNoise(PixelFormat::Rgb24);
    static const Bitmap argb = MakeNoise(PixelFormat::Argb32);
    return format == PixelFormat::Rgb24 ? rgb : argb;
}

void BM_ScaledCopy(benchmark::State& state)
{
    const auto format = state.range(0) == 24 ? PixelFormat::Rgb24 : PixelFormat::Argb32;
    const int width = static_cast<int>(state.range(1));
    const Bitmap& image = Noise(format);
    for (auto _ : state) {
        Result<Bitmap> scaled = image.ScaledCopy(width, width * 2 / 3);
        benchmark::DoNotOptimize(scaled->Row(0));
    }
    state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
// 6000 x 4000 to half size and to a 200-pixel thumbnail, 24-bit and ARGB.
BENCHMARK(BM_ScaledCopy)
    ->ArgNames({"bits", "width"})
    ->Args({24, 3000})
    ->Args({32, 3000})
    ->Args({24, 200})
    ->Unit(benchmark::kMillisecond);

void BM_DrawImageScaled(benchmark::State& state)
{
    const Bitmap& overlay = Noise(PixelFormat::Argb32);
    Bitmap target = Bitmap::Create(3000, 2000, PixelFormat::Rgb24).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawImageScaled(target, overlay, {0, 0, 3000, 2000}, nullptr));
    state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
// The ARGB overlay halved onto a 24-bit image.
BENCHMARK(BM_DrawImageScaled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
