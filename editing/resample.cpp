// The direct path filters vertically first: each output row is a weighted
// sum of a few source rows (a long, simple loop over bytes), then that float
// row is filtered horizontally into the output bytes. No intermediate image
// is kept, so memory stays at a few rows.
#include "editing/resample.h"

#include "platform/imaging/filter_taps.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace kestrin::editing {

namespace {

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
    const imaging::FilterTaps across = imaging::ComputeFilterTaps(sourceWidth, width);
    const imaging::FilterTaps down = imaging::ComputeFilterTaps(source.Height(), target.Height());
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
