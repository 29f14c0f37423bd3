// Two drivers share the row handling: DownFirst keeps one row of the source's
// width; AcrossFirst keeps each source row filtered across in a ring of rows
// (each filtered once, whatever the scale). The arithmetic of the passes is
// a parameter of AcrossFirst: float channels for the copies, bytes of words
// in 14-bit fixed point for the view's drawing. The inner loops are long and
// simple (this file is built with the dynamic vectoriser cost model).
#include "platform/imaging/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging {

namespace {

// Four float channels side by side: each lane adds up exactly as a scalar
// sum of its channel would, so the lanes are the channels' own sums.
using Channels = float __attribute__((vector_size(16)));

// The two tap sets behind one interface.
struct FloatTaps {
    const FilterTaps& taps;
    std::size_t Size() const { return taps.first.size(); }
    int First(std::size_t i) const { return taps.first[i]; }
    int Count(std::size_t i) const { return taps.count[i]; }
    const float* Weights(std::size_t i) const { return &taps.weights[taps.offset[i]]; }
    int Widest() const { return taps.widest; }
};

struct FixedTaps {
    const FixedFilterTaps& taps;
    int sourceSize;
    std::size_t Size() const { return taps.first.size(); }
    int First(std::size_t i) const { return taps.first[i]; }
    // A window running past the end of a narrow source ends there (its
    // weights beyond are 0).
    int Count(std::size_t i) const { return std::min(taps.taps, sourceSize - taps.first[i]); }
    const std::int32_t* Weights(std::size_t i) const { return taps.weights.data() + i * taps.taps; }
    int Widest() const { return std::min(taps.taps, sourceSize); }
};

bool FitsSource(const FilterTaps& taps, int sourceSize)
{
    for (std::size_t i = 0; i < taps.first.size(); ++i)
        if (taps.first[i] < 0 || taps.count[i] < 1 || taps.first[i] > sourceSize - taps.count[i])
            return false;
    return true;
}

bool FitsSource(const FixedFilterTaps& taps, int sourceSize)
{
    if (taps.taps < 1 || taps.weights.size() != taps.first.size() * static_cast<std::size_t>(taps.taps))
        return false;
    return std::all_of(taps.first.begin(), taps.first.end(),
                       [&](int first) { return first >= 0 && first < sourceSize; });
}

// The target's rows: in place, or a row buffer handed to the sink.
class Rows {
public:
    Rows(const ResampleTarget& target, std::size_t rowBytes) : m_target(target)
    {
        if (!target.bitmap && !target.pixels)
            m_buffer.resize((rowBytes + 3) / 4);
    }
    std::uint8_t* Begin(int y)
    {
        if (m_target.bitmap)
            return m_target.bitmap->Row(y);
        if (m_target.pixels)
            return m_target.pixels + y * m_target.stride;
        return reinterpret_cast<std::uint8_t*>(m_buffer.data());
    }
    void End(int y)
    {
        if (m_target.sink)
            m_target.sink(y, reinterpret_cast<const std::uint8_t*>(m_buffer.data()));
    }

private:
    const ResampleTarget& m_target;
    std::vector<std::uint32_t> m_buffer;
};

bool TargetFits(const ResampleTarget& target, std::size_t width, std::size_t height, PixelFormat format)
{
    if (target.bitmap)
        return static_cast<std::size_t>(target.bitmap->Width()) == width &&
               static_cast<std::size_t>(target.bitmap->Height()) == height && target.bitmap->Format() == format;
    return target.pixels || target.sink;
}

// --- Float channels ----------------------------------------------------------

template <int C>
void SumAcross(const float* in, const float* w, int count, float* out)
{
    if constexpr (C == 4) {
        Channels sum = {0, 0, 0, 0};
        for (int k = 0; k < count; ++k, in += 4) {
            Channels pixel;
            std::memcpy(&pixel, in, sizeof pixel);
            sum += w[k] * pixel;
        }
        std::memcpy(out, &sum, sizeof sum);
    } else {
        float b = 0, g = 0, r = 0;
        for (int k = 0; k < count; ++k, in += 3) {
            b += w[k] * in[0];
            g += w[k] * in[1];
            r += w[k] * in[2];
        }
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

template <ResampleRounding R>
std::uint8_t Round(float v)
{
    if constexpr (R == ResampleRounding::HalfUp) {
        v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
        return static_cast<std::uint8_t>(v + 0.5f);
    } else {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
}

// Filtered channels to output bytes.
template <ResampleOutput O, ResampleRounding R>
struct Writer {
    static constexpr int kBytes = O == ResampleOutput::Colour ? 3 : 4;
    static constexpr PixelFormat kFormat = O == ResampleOutput::Colour ? PixelFormat::Rgb24 : PixelFormat::Argb32;
    bool colourAtMostAlpha = false;

    void operator()(const float* p, std::uint8_t* out) const
    {
        if constexpr (O == ResampleOutput::Colour) {
            out[0] = Round<R>(p[0]);
            out[1] = Round<R>(p[1]);
            out[2] = Round<R>(p[2]);
        } else {
            const float a = std::clamp(p[3], 0.0f, 255.0f);
            const float unscale = a > 0.0f ? 255.0f / a : 0.0f;
            if (colourAtMostAlpha) {
                out[0] = Round<R>(std::min(p[0], a) * unscale);
                out[1] = Round<R>(std::min(p[1], a) * unscale);
                out[2] = Round<R>(std::min(p[2], a) * unscale);
            } else {
                out[0] = Round<R>(p[0] * unscale);
                out[1] = Round<R>(p[1] * unscale);
                out[2] = Round<R>(p[2] * unscale);
            }
            out[3] = Round<R>(a);
        }
    }
};

// Source rows as the float channels the filter reads.
class FloatSource {
public:
    explicit FloatSource(const ResampleSource& source) : m_source(source)
    {
        const Bitmap* bitmap = source.bitmap;
        if (bitmap)
            m_line.resize(static_cast<std::size_t>(source.width));
        m_indexedBits = bitmap && IsIndexed(bitmap->Format()) ? BitsPerPixel(bitmap->Format()) : 0;
        if (m_indexedBits != 0) {
            // Every entry an index can take, premultiplied as other pixels are.
            const std::vector<Argb>& palette = bitmap->Palette();
            for (std::size_t index = 0; index < (std::size_t {1} << m_indexedBits); ++index) {
                // An index beyond the palette reads as opaque black.
                const Argb c = index < palette.size() ? palette[index] : MakeArgb(255, 0, 0, 0);
                const float a = AlphaOf(c) / 255.0f;
                m_entries.push_back(Channels {BlueOf(c) * a, GreenOf(c) * a, RedOf(c) * a, float(AlphaOf(c))});
            }
        }
    }

    int Width() const { return m_source.width; }

    // Row y as straight ARGB words.
    const Argb* Straight(int y)
    {
        if (m_source.words)
            return m_source.words + static_cast<std::size_t>(y) * m_source.rowWords;
        detail::ReadArgbRow(*m_source.bitmap, y, 0, m_source.width, m_line.data());
        return m_line.data();
    }

    // column[j] += w * channel j of row y, B, G, R a pixel.
    void AccumulateColour(float* column, int y, float w)
    {
        const Bitmap* bitmap = m_source.bitmap;
        if (bitmap && bitmap->Format() == PixelFormat::Rgb24) {
            const std::uint8_t* in = bitmap->Row(y);
            const std::size_t n = static_cast<std::size_t>(m_source.width) * 3;
            for (std::size_t j = 0; j < n; ++j)
                column[j] += w * float(in[j]);
            return;
        }
        const std::uint8_t* in = bitmap && bitmap->Format() == PixelFormat::Rgb32
                                     ? bitmap->Row(y)
                                     : reinterpret_cast<const std::uint8_t*>(Straight(y));
        float* out = column;
        for (int x = 0; x < m_source.width; ++x, in += 4, out += 3) {
            out[0] += w * float(in[0]);
            out[1] += w * float(in[1]);
            out[2] += w * float(in[2]);
        }
    }

    // column[4x + c] += (w * alpha / 255) * colour, and w * alpha for alpha.
    void AccumulatePerTap(float* column, int y, float w)
    {
        const Argb* in = Straight(y);
        float* out = column;
        for (int x = 0; x < m_source.width; ++x, out += 4) {
            const Argb c = in[x];
            const float a = float(AlphaOf(c));
            const float scale = w * a / 255.0f;
            out[0] += scale * float(BlueOf(c));
            out[1] += scale * float(GreenOf(c));
            out[2] += scale * float(RedOf(c));
            out[3] += w * a;
        }
    }

    // Row y as B, G, R floats.
    void LoadColour(int y, float* out)
    {
        std::fill(out, out + static_cast<std::size_t>(m_source.width) * 3, 0.0f);
        AccumulateColour(out, y, 1.0f);
    }

    // Row y as premultiplied B, G, R and alpha floats.
    void LoadPremultiplied(int y, float* out)
    {
        if (m_indexedBits != 0) {
            const std::uint8_t* row = m_source.bitmap->Row(y);
            for (int x = 0; x < m_source.width; ++x)
                std::memcpy(&out[static_cast<std::size_t>(x) * 4], &m_entries[detail::ReadIndex(row, x, m_indexedBits)],
                            sizeof(Channels));
            return;
        }
        const Argb* in = Straight(y);
        for (int x = 0; x < m_source.width; ++x) {
            const Argb c = in[x];
            const float a = AlphaOf(c) / 255.0f;
            float* p = &out[static_cast<std::size_t>(x) * 4];
            p[0] = BlueOf(c) * a;
            p[1] = GreenOf(c) * a;
            p[2] = RedOf(c) * a;
            p[3] = float(AlphaOf(c));
        }
    }

private:
    const ResampleSource& m_source;
    std::vector<Argb> m_line;
    int m_indexedBits = 0;
    std::vector<Channels> m_entries;
};

// The arithmetic AcrossFirst runs with: float channels.
template <int C>
struct FloatArithmetic {
    using Element = float;
    using Sum = float;
    static constexpr int kChannels = C;
    static constexpr float kStart = 0.0f;
    static constexpr bool kSkipsZeroWeights = false;

    static void Across(const float* in, float* out, const FloatTaps& across)
    {
        for (std::size_t x = 0; x < across.Size(); ++x)
            SumAcross<C>(in + static_cast<std::size_t>(across.First(x)) * C, across.Weights(x), across.Count(x),
                         out + x * C);
    }
    static void Down(float* sum, const float* in, std::size_t count, float w)
    {
        for (std::size_t j = 0; j < count; ++j)
            sum[j] += w * in[j];
    }
};

// --- Bytes of words in 14-bit fixed point ------------------------------------

constexpr int kWeightBits = FixedFilterTaps::kWeightBits;

inline std::uint32_t ClampChannel(std::int32_t sum)
{
    const std::int32_t value = (sum + (1 << (kWeightBits - 1))) >> kWeightBits;
    return static_cast<std::uint32_t>(std::clamp(value, 0, 255));
}

// One row across: each output pixel sums its taps, byte by byte. `Taps` is
// the fixed tap count, or 0 for the count the taps give.
template <int Taps>
[[gnu::optimize("O3")]] void ResampleRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                         const FixedFilterTaps& across, int sourceWidth)
{
    const int taps = Taps > 0 ? Taps : across.taps;
    const int width = static_cast<int>(across.first.size());
    for (int x = 0; x < width; ++x) {
        const int first = across.first[static_cast<std::size_t>(x)];
        const std::uint8_t* pixels = in + static_cast<std::size_t>(first) * 4;
        const std::int32_t* weights = across.weights.data() + static_cast<std::size_t>(x) * taps;
        std::int32_t sum[4] = {0, 0, 0, 0};
        if (first + taps <= sourceWidth) {
            for (int t = 0; t < taps; ++t)
                for (int c = 0; c < 4; ++c)
                    sum[c] += weights[t] * pixels[4 * t + c];
        } else {
            // A source narrower than the kernel: only the pixels that exist.
            for (int t = 0; t < sourceWidth - first; ++t)
                for (int c = 0; c < 4; ++c)
                    sum[c] += weights[t] * pixels[4 * t + c];
        }
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = static_cast<std::uint8_t>(ClampChannel(sum[c]));
    }
}

// sum[i] += weight * in[i] over a row of bytes: the bulk of the work when
// enlarging. Distinct restrict-qualified pointers and the full vectoriser
// make it eight or sixteen lanes wide instead of one.
[[gnu::optimize("O3")]] void AccumulateRow(std::int32_t* __restrict sum, const std::uint8_t* __restrict in,
                                           std::size_t count, std::int16_t weight)
{
    for (std::size_t i = 0; i < count; ++i)
        sum[i] += static_cast<std::int32_t>(weight) * static_cast<std::int16_t>(in[i]);
}

// out[i] = the rounded sum[i] (rounding is in the sums' start value) as a byte.
[[gnu::optimize("O3")]] void StoreRow(std::uint8_t* __restrict out, const std::int32_t* __restrict sum,
                                      std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(sum[i] >> kWeightBits, 0, 255));
}

// Integer sums are exact, so their order does not matter here; weights of
// 0 are skipped.
struct FixedArithmetic {
    using Element = std::uint8_t;
    using Sum = std::int32_t;
    static constexpr int kChannels = 4;
    static constexpr std::int32_t kStart = 1 << (kWeightBits - 1);
    static constexpr bool kSkipsZeroWeights = true;

    static void Across(const std::uint8_t* in, std::uint8_t* out, const FixedTaps& across)
    {
        // Enlarging always has four taps, reducing (after the block average)
        // five to eight; a fixed count lets the loops unroll.
        switch (across.taps.taps) {
        case 4: ResampleRow<4>(in, out, across.taps, across.sourceSize); break;
        case 5: ResampleRow<5>(in, out, across.taps, across.sourceSize); break;
        case 6: ResampleRow<6>(in, out, across.taps, across.sourceSize); break;
        case 7: ResampleRow<7>(in, out, across.taps, across.sourceSize); break;
        case 8: ResampleRow<8>(in, out, across.taps, across.sourceSize); break;
        default: ResampleRow<0>(in, out, across.taps, across.sourceSize); break;
        }
    }
    static void Down(std::int32_t* sum, const std::uint8_t* in, std::size_t count, std::int32_t w)
    {
        // 14-bit weights fit 16 bits, so the products are 16 x 16 -> 32-bit
        // multiplications, which plain SSE2 does eight at a time.
        AccumulateRow(sum, in, count, static_cast<std::int16_t>(w));
    }
};

// --- The drivers -------------------------------------------------------------

// Source rows filtered across once each, kept in a ring as long as the
// kernel spans rows; each target row is the weighted sum of its rows.
// `load(y)` gives source row y in the arithmetic's elements, `finish(y,
// sums)` makes target row y of the sums.
template <class Arithmetic, class Taps, class Load, class Finish>
void AcrossFirst(const Taps& across, const Taps& down, Load&& load, Finish&& finish)
{
    using Element = typename Arithmetic::Element;
    using Sum = typename Arithmetic::Sum;
    const std::size_t rowElements = across.Size() * Arithmetic::kChannels;
    const auto ringRows = static_cast<std::size_t>(std::max(down.Widest(), 1));
    std::vector<Element> ring(ringRows * rowElements);
    std::vector<int> ringIndex(ringRows, -1);
    const auto filteredRow = [&](int y) -> const Element* {
        Element* out = &ring[(static_cast<std::size_t>(y) % ringRows) * rowElements];
        int& held = ringIndex[static_cast<std::size_t>(y) % ringRows];
        if (held != y) {
            held = y;
            Arithmetic::Across(load(y), out, across);
        }
        return out;
    };
    std::vector<Sum> sums(rowElements);
    for (std::size_t y = 0; y < down.Size(); ++y) {
        std::fill(sums.begin(), sums.end(), Arithmetic::kStart);
        const auto* w = down.Weights(y);
        for (int k = 0; k < down.Count(y); ++k) {
            if (Arithmetic::kSkipsZeroWeights && w[k] == 0)
                continue;
            Arithmetic::Down(sums.data(), filteredRow(down.First(y) + k), rowElements, w[k]);
        }
        finish(static_cast<int>(y), sums.data());
    }
}

// Each target row sums its source rows at the source width (`accumulate(
// column, y, w)` adds w times source row y), then that row is filtered
// across; `write(channels, out)` makes a target pixel.
template <int C, class Accumulate, class Write>
void DownFirst(int sourceWidth, const FloatTaps& across, const FloatTaps& down, Accumulate&& accumulate,
               const Write& write, Rows& rows)
{
    std::vector<float> column(static_cast<std::size_t>(sourceWidth) * C);
    for (std::size_t y = 0; y < down.Size(); ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        const float* w = down.Weights(y);
        for (int k = 0; k < down.Count(y); ++k)
            accumulate(column.data(), down.First(y) + k, w[k]);
        std::uint8_t* out = rows.Begin(static_cast<int>(y));
        float channels[4];
        for (std::size_t x = 0; x < across.Size(); ++x, out += Write::kBytes) {
            SumAcross<C>(&column[static_cast<std::size_t>(across.First(x)) * C], across.Weights(x), across.Count(x),
                         channels);
            write(channels, out);
        }
        rows.End(static_cast<int>(y));
    }
}

template <ResampleAlpha A, ResampleOutput O, ResampleRounding R>
Status Run(FloatSource& source, const FloatTaps& across, const FloatTaps& down, const ResampleOptions& options,
           const ResampleTarget& target)
{
    constexpr int kChannels = A == ResampleAlpha::None ? 3 : 4;
    using Write = Writer<O, R>;
    const Write write {options.colourAtMostAlpha};
    if (!TargetFits(target, across.Size(), down.Size(), Write::kFormat))
        return Status::InvalidParameter;
    Rows rows(target, across.Size() * Write::kBytes);
    // A source row as float channels, for the passes that read one whole.
    std::vector<float> row;
    if (A == ResampleAlpha::PerPixel || options.order == ResampleOrder::AcrossFirst)
        row.resize(static_cast<std::size_t>(source.Width()) * kChannels);
    if (options.order == ResampleOrder::DownFirst) {
        DownFirst<kChannels>(
            source.Width(), across, down,
            [&](float* column, int y, float w) {
                if constexpr (A == ResampleAlpha::None) {
                    source.AccumulateColour(column, y, w);
                } else if constexpr (A == ResampleAlpha::PerTap) {
                    source.AccumulatePerTap(column, y, w);
                } else {
                    source.LoadPremultiplied(y, row.data());
                    FloatArithmetic<4>::Down(column, row.data(), row.size(), w);
                }
            },
            write, rows);
        return Status::Ok;
    }
    if constexpr (A == ResampleAlpha::PerTap) {
        return Status::InvalidParameter;
    } else {
        AcrossFirst<FloatArithmetic<kChannels>>(
            across, down,
            [&](int y) {
                if constexpr (A == ResampleAlpha::None)
                    source.LoadColour(y, row.data());
                else
                    source.LoadPremultiplied(y, row.data());
                return static_cast<const float*>(row.data());
            },
            [&](int y, const float* sums) {
                std::uint8_t* out = rows.Begin(y);
                for (std::size_t x = 0; x < across.Size(); ++x, out += Write::kBytes)
                    write(sums + x * kChannels, out);
                rows.End(y);
            });
        return Status::Ok;
    }
}

template <ResampleAlpha A, ResampleOutput O>
Status RunRounded(FloatSource& source, const FloatTaps& across, const FloatTaps& down, const ResampleOptions& options,
                  const ResampleTarget& target)
{
    if (options.rounding == ResampleRounding::Nearest)
        return Run<A, O, ResampleRounding::Nearest>(source, across, down, options, target);
    return Run<A, O, ResampleRounding::HalfUp>(source, across, down, options, target);
}

template <ResampleAlpha A>
Status RunFor(FloatSource& source, const FloatTaps& across, const FloatTaps& down, const ResampleOptions& options,
              const ResampleTarget& target)
{
    if (options.output == ResampleOutput::Colour)
        return RunRounded<A, ResampleOutput::Colour>(source, across, down, options, target);
    if constexpr (A == ResampleAlpha::None)
        return Status::InvalidParameter;
    else
        return RunRounded<A, ResampleOutput::Straight>(source, across, down, options, target);
}

bool SourceFits(const ResampleSource& source)
{
    if (source.width < 1 || source.height < 1)
        return false;
    if (source.bitmap)
        return !source.bitmap->IsEmpty() && source.bitmap->Width() == source.width &&
               source.bitmap->Height() == source.height;
    return source.words && source.rowWords >= static_cast<std::size_t>(source.width);
}

}  // namespace

Status Resample(const ResampleSource& source, const FilterTaps& across, const FilterTaps& down,
                const ResampleOptions& options, const ResampleTarget& target)
{
    if (!SourceFits(source) || !FitsSource(across, source.width) || !FitsSource(down, source.height) ||
        (options.alpha == ResampleAlpha::PerTap && options.order != ResampleOrder::DownFirst))
        return Status::InvalidParameter;
    try {
        FloatSource rows(source);
        const FloatTaps acrossTaps {across};
        const FloatTaps downTaps {down};
        switch (options.alpha) {
        case ResampleAlpha::None: return RunFor<ResampleAlpha::None>(rows, acrossTaps, downTaps, options, target);
        case ResampleAlpha::PerPixel:
            return RunFor<ResampleAlpha::PerPixel>(rows, acrossTaps, downTaps, options, target);
        case ResampleAlpha::PerTap: return RunFor<ResampleAlpha::PerTap>(rows, acrossTaps, downTaps, options, target);
        }
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::InvalidParameter;
}

Status ResampleFixed(const ResampleSource& words, const FixedFilterTaps& across, const FixedFilterTaps& down,
                     bool opaque, const ResampleTarget& target)
{
    if (words.bitmap || !SourceFits(words) || !FitsSource(across, words.width) || !FitsSource(down, words.height) ||
        !TargetFits(target, across.first.size(), down.first.size(), PixelFormat::Pargb32))
        return Status::InvalidParameter;
    try {
        const std::size_t rowBytes = across.first.size() * 4;
        Rows rows(target, rowBytes);
        AcrossFirst<FixedArithmetic>(
            FixedTaps {across, words.width}, FixedTaps {down, words.height},
            [&](int y) {
                const std::uint32_t* row = words.words + static_cast<std::size_t>(y) * words.rowWords;
                return reinterpret_cast<const std::uint8_t*>(row);
            },
            [&](int y, const std::int32_t* sums) {
                std::uint8_t* out = rows.Begin(y);
                StoreRow(out, sums, rowBytes);
                // Opaque pixels keep full alpha; premultiplied colour never
                // exceeds its alpha (the cubic's overshoot could push it past).
                for (std::size_t x = 0; x < rowBytes; x += 4) {
                    if (opaque) {
                        out[x + 3] = 0xFF;
                    } else {
                        out[x + 0] = std::min(out[x + 0], out[x + 3]);
                        out[x + 1] = std::min(out[x + 1], out[x + 3]);
                        out[x + 2] = std::min(out[x + 2], out[x + 3]);
                    }
                }
                rows.End(y);
            });
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

}  // namespace kestrin::imaging
