// The resampling filter shared by every scaled drawing and copy: the
// Catmull-Rom bicubic (Keys' cubic with a = -0.5), applied separably. When
// shrinking, the kernel is widened by the scale factor so every source pixel
// contributes; when enlarging it interpolates. Taps beyond the source fold
// onto its border pixel, so the edges repeat.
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

}  // namespace kestrin::imaging
