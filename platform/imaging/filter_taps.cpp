/*
 * Builds the weight tables for separable resampling, one axis per call. Both builders map a target
 * pixel's centre into source coordinates, evaluate CatmullRom at each source index in reach, and
 * divide by the sum so that flat areas keep their level. ComputeFilterTaps packs lists of varying
 * length behind offsets, while ComputeFixedFilterTaps gives every target the same number of taps
 * at a fixed stride. Neither keeps state between calls.
 */
#include "platform/imaging/filter_taps.h"

#include <algorithm>
#include <cmath>

namespace kestrin::imaging {

// Even in x, 1 at 0 and 0 at the other integers, so an unscaled pixel passes through alone.
// Halfway between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
double CatmullRom(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

FilterTaps ComputeFilterTaps(int sourceSize, std::int64_t targetSize, std::int64_t firstTarget, int targetCount)
{
    FilterTaps taps;
    taps.first.resize(static_cast<std::size_t>(targetCount));
    taps.count.resize(static_cast<std::size_t>(targetCount));
    taps.offset.resize(static_cast<std::size_t>(targetCount));
    const double scale = double(targetSize) / double(sourceSize);
    const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = 2.0 * widen;
    std::vector<double> accumulated;
    for (int i = 0; i < targetCount; ++i) {
        // The halves align pixel centres, not corners: shrinking 4 pixels to 2, target 0 lands at
        // 0.5 / 0.5 - 0.5 = 0.5, midway between sources 0 and 1.
        const double centre = (double(firstTarget + i) + 0.5) / scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        const int firstIndex = int(std::clamp<std::int64_t>(lo, 0, sourceSize - 1));
        const int lastIndex = int(std::clamp<std::int64_t>(hi, 0, sourceSize - 1));
        accumulated.assign(static_cast<std::size_t>(lastIndex) - static_cast<std::size_t>(firstIndex) + 1, 0.0);
        double sum = 0.0;
        // Walks the unclamped window so that weights past an edge still count. With centre 0.5 and
        // support 4 it runs from -3 to 4; in a 4-pixel source, -3 to 0 all add to slot 0.
        for (std::int64_t s = lo; s <= hi; ++s) {
            const double w = CatmullRom((double(s) - centre) / widen);
            accumulated[static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, sourceSize - 1) - firstIndex)] += w;
            sum += w;
        }
        const auto index = static_cast<std::size_t>(i);
        taps.first[index] = firstIndex;
        taps.count[index] = lastIndex - firstIndex + 1;
        // Must be taken before this target's weights are appended.
        taps.offset[index] = taps.weights.size();
        taps.widest = std::max(taps.widest, taps.count[index]);
        for (const double w : accumulated)
            taps.weights.push_back(float(sum != 0.0 ? w / sum : 0.0));
    }
    return taps;
}

FixedFilterTaps ComputeFixedFilterTaps(int count, int start, double origin, double scale, double offset, int reduce,
                                       int sourceSize)
{
    FixedFilterTaps result;
    // Here scale is source pixels per target pixel, the inverse of ComputeFilterTaps' scale. At
    // scale 2.5 with reduce 2, stretch is 1.25, support 2.5 and taps 5.
    const double stretch = std::max(1.0, std::abs(scale) / reduce);
    const double support = 2.0 * stretch;
    // The kernel is zero at +-support, so ceil(2 * support) indices from the
    // first one past centre - support cover every non-zero weight.
    result.taps = std::max(1, static_cast<int>(std::ceil(2 * support)));
    result.first.resize(static_cast<std::size_t>(count));
    result.weights.assign(static_cast<std::size_t>(count) * result.taps, 0);
    std::vector<double> weights(static_cast<std::size_t>(result.taps));
    for (int i = 0; i < count; ++i) {
        const double centre = ((start + i + 0.5 - origin) * scale - offset) / reduce - 0.5;
        const int from = static_cast<int>(std::floor(centre - support)) + 1;
        // Clamp the window into the source, folding weights beyond an edge onto it.
        const int windowFirst = std::clamp(from, 0, std::max(sourceSize - result.taps, 0));
        std::fill(weights.begin(), weights.end(), 0.0);
        double total = 0.0;
        for (int j = from; j < from + result.taps; ++j) {
            const double weight = CatmullRom((j - centre) / stretch);
            if (weight == 0.0)
                continue;
            const int index = std::clamp(j, 0, sourceSize - 1);
            const int slot = std::clamp(index - windowFirst, 0, result.taps - 1);
            weights[static_cast<std::size_t>(slot)] += weight;
            total += weight;
        }
        result.first[static_cast<std::size_t>(i)] = windowFirst;
        std::int32_t* out = result.weights.data() + static_cast<std::size_t>(i) * result.taps;
        // A weight of 1 becomes 16384; the kernel's outer lobes are negative, so entries must stay
        // signed.
        for (int t = 0; t < result.taps; ++t)
            out[t] = static_cast<std::int32_t>(
                std::lround(weights[static_cast<std::size_t>(t)] / total * (1 << FixedFilterTaps::kWeightBits)));
    }
    return result;
}

}  // namespace kestrin::imaging
