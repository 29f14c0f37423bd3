// The bicubic resampler behind scaled copies, the Resize edit, scaled
// overlays and the view's scaled drawing: the taps of filter_taps.h applied
// separably, row by row, so memory stays at a few rows whatever the scale.
//
// The callers' pixels differ in how the passes are ordered and rounded and
// in how alpha takes part; each of those is an option here, so a caller
// keeps its exact pixels. Float sums in another order round differently now
// and then, so the order is part of a caller's result, not a detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/filter_taps.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging {

// The pixels to resample: a bitmap, read in its own format, or rows of
// 32-bit words (B, G, R, A in memory; straight ARGB for Resample,
// premultiplied or opaque for ResampleFixed).
struct ResampleSource {
    const Bitmap* bitmap = nullptr;
    const std::uint32_t* words = nullptr;
    std::size_t rowWords = 0;  // words from one row to the next
    int width = 0;
    int height = 0;

    static ResampleSource Of(const Bitmap& bitmap) { return {&bitmap, nullptr, 0, bitmap.Width(), bitmap.Height()}; }
    static ResampleSource Words(const std::uint32_t* words, std::size_t rowWords, int width, int height)
    {
        return {nullptr, words, rowWords, width, height};
    }
};

// One finished target row: its index among the taps' targets and its
// pixels (3 or 4 bytes each; rows of 4-byte pixels are 4-aligned words).
using ResampleRowSink = std::function<void(int y, const std::uint8_t* pixels)>;

// Where the target rows go: into a bitmap of the targets' size in the
// output's format (Rgb24 for Colour, Argb32 for Straight, Pargb32 for
// ResampleFixed), at `pixels` with rows `stride` bytes apart, or one at a
// time to a sink.
struct ResampleTarget {
    Bitmap* bitmap = nullptr;
    std::uint8_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    ResampleRowSink sink;

    static ResampleTarget Into(Bitmap& bitmap) { return {&bitmap, nullptr, 0, {}}; }
    static ResampleTarget Into(void* pixels, std::ptrdiff_t stride)
    {
        return {nullptr, static_cast<std::uint8_t*>(pixels), stride, {}};
    }
    static ResampleTarget To(ResampleRowSink sink) { return {nullptr, nullptr, 0, std::move(sink)}; }
};

// Which pass runs first.
enum class ResampleOrder {
    // Each target row sums its source rows at the source width, then that
    // row is filtered across (one row of memory; best when enlarging down).
    DownFirst,
    // Each source row is filtered across once, into a ring of as many rows
    // as the widest tap set down, then target rows sum those.
    AcrossFirst,
};

// How alpha takes part in the filtering.
enum class ResampleAlpha {
    // None: only B, G and R are read and filtered (an opaque source).
    None,
    // Each source pixel's colour is scaled by alpha / 255 before filtering,
    // and alpha is filtered beside it, so transparent pixels lend no colour.
    PerPixel,
    // The same, with alpha / 255 folded into each tap's weight: each colour
    // term is (weight * alpha / 255) * colour. DownFirst only.
    PerTap,
};

// What is made of the filtered channels.
enum class ResampleOutput {
    // B, G, R bytes of the filtered colour as it is (premultiplied when
    // alpha took part; for an opaque source that is the colour itself).
    Colour,
    // Straight B, G, R, A bytes: the colour divided by the filtered alpha
    // (clamped to 0..255; no alpha gives black). Needs alpha to take part.
    Straight,
};

enum class ResampleRounding {
    // Clamped to 0..255, then 0.5 added and truncated, in float.
    HalfUp,
    // Clamped std::lround. The two differ only for 0.49999997f (HalfUp's
    // float sum rounds it to 1).
    Nearest,
};

struct ResampleOptions {
    ResampleOrder order = ResampleOrder::AcrossFirst;
    ResampleAlpha alpha = ResampleAlpha::PerPixel;
    ResampleOutput output = ResampleOutput::Straight;
    ResampleRounding rounding = ResampleRounding::Nearest;
    // Straight output: premultiplied colour is first limited to alpha (the
    // cubic's overshoot can push it past).
    bool colourAtMostAlpha = false;
};

// Resamples `source` through the float taps `across` (one per target column)
// and `down` (one per target row), both computed for this source's size;
// a part of a larger target is made by the taps of that part. Returns
// InvalidParameter for taps that do not fit the source, a combination of
// options the list above rules out, or a bitmap target that is not as
// large as the taps' targets; OutOfMemory when the rows cannot be had.
Status Resample(const ResampleSource& source, const FilterTaps& across, const FilterTaps& down,
                const ResampleOptions& options, const ResampleTarget& target);

// The view's drawing: premultiplied (or, with `opaque`, opaque) 32-bit
// words, their four bytes filtered alike in fixed point, across first, each
// pass rounded to bytes. The target pixels are premultiplied words whose
// colour is at most their alpha; with `opaque` their alpha is 255.
Status ResampleFixed(const ResampleSource& words, const FixedFilterTaps& across, const FixedFilterTaps& down,
                     bool opaque, const ResampleTarget& target);

}  // namespace kestrin::imaging
