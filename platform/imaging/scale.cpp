// Scaled copies. The filter is the Catmull-Rom bicubic (Keys' cubic with
// a = -0.5), applied separably. When shrinking, the kernel is widened by the
// scale factor so that every source pixel contributes (no aliasing); when
// enlarging it interpolates. Colours are filtered premultiplied by alpha, so
// transparent pixels do not bleed their colour into opaque neighbours, and
// the edges clamp (the border pixels repeat).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/filter_taps.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging {

namespace {

using Channels = float __attribute__((vector_size(16)));

std::uint8_t ToByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Result<Bitmap> Bitmap::ScaledCopy(int width, int height) const
{
    if (IsEmpty())
        return Bitmap();
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaximumPixels)
        return Status::ValueOverflow;
    const bool alpha = HasAlpha(m_format) || (IsIndexed(m_format) && std::any_of(m_palette.begin(), m_palette.end(), [](Argb c) {
                                                    return AlphaOf(c) != 255;
                                                }));
    const PixelFormat targetFormat = alpha ? PixelFormat::Argb32 : PixelFormat::Rgb24;
    Result<Bitmap> created = Create(width, height, targetFormat);
    if (!created)
        return created.status();
    Bitmap target = std::move(created).value();
    try {
        const FilterTaps across = ComputeFilterTaps(m_width, width);
        const FilterTaps down = ComputeFilterTaps(m_height, height);
        // Horizontally filtered source rows are kept in a ring as long as the
        // kernel spans rows, so each is filtered once and memory stays a few
        // rows, whatever the scale.
        const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
        const std::size_t ringRows = static_cast<std::size_t>(*std::max_element(down.count.begin(), down.count.end()));
        std::vector<float> ring(ringRows * rowFloats);
        std::vector<int> ringIndex(ringRows, -1);
        std::vector<Argb> line(static_cast<std::size_t>(m_width));
        std::vector<float> premultiplied(static_cast<std::size_t>(m_width) * 4);
        // Every entry an index of an indexed image can take, premultiplied
        // as the pixels of the other formats are below.
        const int indexedBits = IsIndexed(m_format) ? BitsPerPixel(m_format) : 0;
        std::vector<Channels> entries;
        if (indexedBits != 0) {
            for (std::size_t index = 0; index < (std::size_t {1} << indexedBits); ++index) {
                // An index beyond the palette reads as opaque black.
                const Argb c = index < m_palette.size() ? m_palette[index] : MakeArgb(255, 0, 0, 0);
                const float a = AlphaOf(c) / 255.0f;
                entries.push_back(Channels {BlueOf(c) * a, GreenOf(c) * a, RedOf(c) * a, float(AlphaOf(c))});
            }
        }
        const auto filteredRow = [&](int y) -> const float* {
            float* out = &ring[(static_cast<std::size_t>(y) % ringRows) * rowFloats];
            int& held = ringIndex[static_cast<std::size_t>(y) % ringRows];
            if (held == y)
                return out;
            held = y;
            if (indexedBits != 0) {
                // Indexed pixels take their entry's premultiplied channels.
                const std::uint8_t* row = Row(y);
                for (int x = 0; x < m_width; ++x)
                    std::memcpy(&premultiplied[static_cast<std::size_t>(x) * 4],
                                &entries[detail::ReadIndex(row, x, indexedBits)], sizeof(Channels));
            } else {
                detail::ReadArgbRow(*this, y, 0, m_width, line.data());
            }
            for (int x = 0; indexedBits == 0 && x < m_width; ++x) {
                const Argb c = line[static_cast<std::size_t>(x)];
                const float a = AlphaOf(c) / 255.0f;
                float* p = &premultiplied[static_cast<std::size_t>(x) * 4];
                p[0] = BlueOf(c) * a;
                p[1] = GreenOf(c) * a;
                p[2] = RedOf(c) * a;
                p[3] = float(AlphaOf(c));
            }
            // The four channels of a pixel side by side in one vector: each
            // lane adds up exactly as a scalar sum of its channel would.
            for (int x = 0; x < width; ++x) {
                const auto i = static_cast<std::size_t>(x);
                const float* w = &across.weights[across.offset[i]];
                const float* in = &premultiplied[static_cast<std::size_t>(across.first[i]) * 4];
                Channels sum = {0, 0, 0, 0};
                for (int k = 0; k < across.count[i]; ++k, in += 4) {
                    Channels pixel;
                    std::memcpy(&pixel, in, sizeof pixel);
                    sum += w[k] * pixel;
                }
                std::memcpy(&out[x * 4], &sum, sizeof sum);
            }
            return out;
        };
        // Vertical pass, then back to straight 8-bit channels.
        std::vector<float> column(rowFloats);
        for (int y = 0; y < height; ++y) {
            const auto i = static_cast<std::size_t>(y);
            std::fill(column.begin(), column.end(), 0.0f);
            const float* w = &down.weights[down.offset[i]];
            for (int k = 0; k < down.count[i]; ++k) {
                const float* in = filteredRow(down.first[i] + k);
                for (std::size_t j = 0; j < rowFloats; ++j)
                    column[j] += w[k] * in[j];
            }
            std::uint8_t* out = target.Row(y);
            for (int x = 0; x < width; ++x) {
                const float* p = &column[static_cast<std::size_t>(x) * 4];
                const float a = std::clamp(p[3], 0.0f, 255.0f);
                const float unscale = a > 0.0f ? 255.0f / a : 0.0f;
                if (alpha) {
                    out[x * 4 + 0] = ToByte(p[0] * unscale);
                    out[x * 4 + 1] = ToByte(p[1] * unscale);
                    out[x * 4 + 2] = ToByte(p[2] * unscale);
                    out[x * 4 + 3] = ToByte(a);
                } else {
                    out[x * 3 + 0] = ToByte(p[0]);
                    out[x * 3 + 1] = ToByte(p[1]);
                    out[x * 3 + 2] = ToByte(p[2]);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    target.m_dpiX = m_dpiX;
    target.m_dpiY = m_dpiY;
    return target;
}

}  // namespace kestrin::imaging
