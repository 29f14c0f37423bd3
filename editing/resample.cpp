// The direct path filters vertically first: each output row is a weighted
// sum of a few source rows (a long, simple loop over bytes), then that float
// row is filtered horizontally into the output bytes. No intermediate image
// is kept, so memory stays at a few rows.
#include "editing/resample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace kestrin::editing {

namespace {

double CatmullRom(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

// For each target position: the first source index, the tap count and the
// weights (summing to 1), taps beyond the edges folded onto the edge pixel.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
    int widest = 0;
};

Taps ComputeTaps(int sourceSize, int targetSize)
{
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(targetSize));
    taps.count.resize(static_cast<std::size_t>(targetSize));
    taps.offset.resize(static_cast<std::size_t>(targetSize));
    const double scale = double(targetSize) / double(sourceSize);
    const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = 2.0 * widen;
    std::vector<double> accumulated;
    for (int i = 0; i < targetSize; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int lo = int(std::floor(centre - support)) + 1;
        const int hi = int(std::floor(centre + support));
        const int firstIndex = std::clamp(lo, 0, sourceSize - 1);
        const int lastIndex = std::clamp(hi, 0, sourceSize - 1);
        accumulated.assign(static_cast<std::size_t>(lastIndex - firstIndex + 1), 0.0);
        double sum = 0.0;
        for (int s = lo; s <= hi; ++s) {
            const double w = CatmullRom((s - centre) / widen);
            accumulated[static_cast<std::size_t>(std::clamp(s, 0, sourceSize - 1) - firstIndex)] += w;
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

inline std::uint8_t ToByte(float v)
{
    v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    return static_cast<std::uint8_t>(v + 0.5f);
}

// Opaque B, G, R rows of `SourceBytes` bytes a pixel into 24-bit output.
template <int SourceBytes>
void ResampleOpaque(const imaging::Bitmap& source, imaging::Bitmap& target)
{
    const int sourceWidth = source.Width();
    const int width = target.Width();
    const Taps across = ComputeTaps(sourceWidth, width);
    const Taps down = ComputeTaps(source.Height(), target.Height());
    // One vertically filtered row, 3 floats a source pixel.
    std::vector<float> column(static_cast<std::size_t>(sourceWidth) * 3);
    for (int y = 0; y < target.Height(); ++y) {
        const auto row = static_cast<std::size_t>(y);
        const float* wy = &down.weights[down.offset[row]];
        std::fill(column.begin(), column.end(), 0.0f);
        for (int k = 0; k < down.count[row]; ++k) {
            const std::uint8_t* in = source.Row(down.first[row] + k);
            const float w = wy[k];
            float* out = column.data();
            if constexpr (SourceBytes == 3) {
                const std::size_t n = column.size();
                for (std::size_t j = 0; j < n; ++j)
                    out[j] += w * float(in[j]);
            } else {
                for (int x = 0; x < sourceWidth; ++x, in += SourceBytes, out += 3) {
                    out[0] += w * float(in[0]);
                    out[1] += w * float(in[1]);
                    out[2] += w * float(in[2]);
                }
            }
        }
        std::uint8_t* out = target.Row(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const auto i = static_cast<std::size_t>(x);
            const float* wx = &across.weights[across.offset[i]];
            const float* p = &column[static_cast<std::size_t>(across.first[i]) * 3];
            float b = 0, g = 0, r = 0;
            for (int k = 0; k < across.count[i]; ++k, p += 3) {
                b += wx[k] * p[0];
                g += wx[k] * p[1];
                r += wx[k] * p[2];
            }
            out[0] = ToByte(b);
            out[1] = ToByte(g);
            out[2] = ToByte(r);
        }
    }
}

}  // namespace

imaging::Result<imaging::Bitmap> Resample(const imaging::Bitmap& image, int width, int height)
{
    const imaging::PixelFormat format = image.Format();
    if (image.IsEmpty() || (format != imaging::PixelFormat::Rgb24 && format != imaging::PixelFormat::Rgb32))
        return image.ScaledCopy(width, height);
    if (width < 1 || height < 1)
        return imaging::Status::InvalidParameter;
    auto created = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    if (!created)
        return created.status();
    imaging::Bitmap target = std::move(*created);
    target.SetResolution(image.DpiX(), image.DpiY());
    try {
        if (format == imaging::PixelFormat::Rgb24)
            ResampleOpaque<3>(image, target);
        else
            ResampleOpaque<4>(image, target);
    } catch (const std::bad_alloc&) {
        return imaging::Status::OutOfMemory;
    }
    return target;
}

}  // namespace kestrin::editing
