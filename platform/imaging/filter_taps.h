// The resampling filter shared by every scaled drawing and copy: the
// Catmull-Rom bicubic (Keys' cubic with a = -0.5), applied separably. When
// shrinking, the kernel is widened by the scale factor so every source pixel
// contributes; when enlarging it interpolates. Taps beyond the source fold
// onto its border pixel, so the edges repeat.
//
// Two tap sets: FilterTaps, float weights for a scale between whole pixel
// grids, and FixedFilterTaps, 14-bit weights for the view's drawing, which
// samples at its own device positions (mirrored, offset, after a block
// average) and sums in integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::imaging {

double CatmullRom(double x);

// For each target position: the first source index, the tap count and the
// offset of its weights (which sum to 1) in `weights`.
struct FilterTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
    int widest = 0;  // the largest count
};

// Taps of the target positions [firstTarget, firstTarget + targetCount) of a
// scale from sourceSize to targetSize pixels (only the visible part of a
// large destination needs computing).
FilterTaps ComputeFilterTaps(int sourceSize, std::int64_t targetSize, std::int64_t firstTarget, int targetCount);

inline FilterTaps ComputeFilterTaps(int sourceSize, int targetSize)
{
    return ComputeFilterTaps(sourceSize, targetSize, 0, targetSize);
}

// For each target position: the first source index of `taps` consecutive
// ones (the window clamped into the source; past the end of a source
// narrower than the window the weights are 0) and their weights in units of
// 1 / (1 << kWeightBits), each rounded on its own (so a set may sum to a
// unit or two off).
struct FixedFilterTaps {
    // Weights of 14 bits keep every sum of 8-bit channels well inside 32
    // bits, and fit the 16-bit multiplications SSE2 does eight at a time.
    static constexpr int kWeightBits = 14;
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int32_t> weights;  // `taps` per target position
};

// Taps of `count` target pixels, device coordinates start .. start + count - 1,
// where device coordinate d samples the source at
// ((d + 0.5 - origin) * scale - offset) / reduce, in pixels of a source of
// sourceSize pixels (already reduced by `reduce` pixel blocks); a negative
// scale mirrors.
FixedFilterTaps ComputeFixedFilterTaps(int count, int start, double origin, double scale, double offset, int reduce,
                                       int sourceSize);

}  // namespace kestrin::imaging
