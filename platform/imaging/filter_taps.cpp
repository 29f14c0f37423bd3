#include "platform/imaging/filter_taps.h"

#include <algorithm>
#include <cmath>

namespace kestrin::imaging {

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
        const double centre = (double(firstTarget + i) + 0.5) / scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        const int firstIndex = int(std::clamp<std::int64_t>(lo, 0, sourceSize - 1));
        const int lastIndex = int(std::clamp<std::int64_t>(hi, 0, sourceSize - 1));
        accumulated.assign(static_cast<std::size_t>(lastIndex - firstIndex + 1), 0.0);
        double sum = 0.0;
        for (std::int64_t s = lo; s <= hi; ++s) {
            const double w = CatmullRom((double(s) - centre) / widen);
            accumulated[static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, sourceSize - 1) - firstIndex)] += w;
            sum += w;
        }
        const auto index = static_cast<std::size_t>(i);
        taps.first[index] = firstIndex;
        taps.count[index] = lastIndex - firstIndex + 1;
        taps.offset[index] = taps.weights.size();
        taps.widest = std::max(taps.widest, taps.count[index]);
        for (const double w : accumulated)
            taps.weights.push_back(float(sum != 0.0 ? w / sum : 0.0));
    }
    return taps;
}

}  // namespace kestrin::imaging
