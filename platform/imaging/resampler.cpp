// Two drivers share the row handling: DownFirst keeps one row of the source's
// width; AcrossFirst keeps each source row filtered across in a ring of rows
// (each filtered once, whatever the scale). The copies sum float channels
// through them; the view's drawing has a fixed-point driver of its own
// (ResampleFixed), whose passes pair taps for SSE2's multiply-add where the
// processor has it. The inner loops are long and simple (this file is built
// with the dynamic vectoriser cost model).
#include "platform/imaging/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// Wider loops for the processors that have them, chosen at run time.
#define KESTRIN_X86_WIDER 1
#endif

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
//
// Both passes sum exact integer products, so any order and any grouping of
// the terms gives the same bytes; the SSE2 loops below pair taps for
// pmaddwd (two 16-bit products summed into 32 bits) and the portable loops
// sum one tap at a time, with the same result.

constexpr int kWeightBits = FixedFilterTaps::kWeightBits;
constexpr std::int32_t kHalf = 1 << (kWeightBits - 1);

inline std::uint8_t ClampChannel(std::int32_t sum)
{
    return static_cast<std::uint8_t>(std::clamp((sum + kHalf) >> kWeightBits, 0, 255));
}

bool FitsInt16(std::int32_t w)
{
    return w >= INT16_MIN && w <= INT16_MAX;
}

// Two 16-bit weights in one word, the first in the low half: the operand
// pmaddwd multiplies a pair of interleaved channels with.
std::int32_t WeightPair(std::int32_t first, std::int32_t second)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) |
                                     (static_cast<std::uint32_t>(first) & 0xFFFFu));
}

// The across taps of one call, prepared once for every row: the weight
// pairs of each target pixel, and whether its window lies wholly inside the
// source (the pixels of a narrow source's last windows are summed one by one).
struct AcrossPlan {
    const FixedFilterTaps& taps;
    int sourceWidth = 0;
    int pairs = 0;
    bool paired = false;  // every weight fits 16 bits
    std::vector<std::int32_t> weightPairs;

    AcrossPlan(const FixedFilterTaps& across, int width) : taps(across), sourceWidth(width)
    {
        pairs = (taps.taps + 1) / 2;
        paired = std::all_of(taps.weights.begin(), taps.weights.end(), FitsInt16);
#if defined(__SSE2__)
        if (!paired)
            return;
        const std::size_t count = taps.first.size();
        weightPairs.resize(count * static_cast<std::size_t>(pairs));
        for (std::size_t x = 0; x < count; ++x) {
            const std::int32_t* w = taps.weights.data() + x * static_cast<std::size_t>(taps.taps);
            for (int p = 0; p < pairs; ++p) {
                const int t = 2 * p;
                weightPairs[x * static_cast<std::size_t>(pairs) + static_cast<std::size_t>(p)] =
                    WeightPair(w[t], t + 1 < taps.taps ? w[t + 1] : 0);
            }
        }
#else
        paired = false;
#endif
    }
};

// Target pixel x of a row across, one tap at a time, over the taps that lie
// inside the source.
inline void ResamplePixel(const std::uint8_t* in, std::uint8_t* out, const FixedFilterTaps& across, int sourceWidth,
                          std::size_t x)
{
    const int first = across.first[x];
    const int taps = std::min(across.taps, sourceWidth - first);
    const std::uint8_t* pixels = in + static_cast<std::size_t>(first) * 4;
    const std::int32_t* weights = across.weights.data() + x * static_cast<std::size_t>(across.taps);
    std::int32_t sum[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t)
        for (int c = 0; c < 4; ++c)
            sum[c] += weights[t] * pixels[4 * t + c];
    for (int c = 0; c < 4; ++c)
        out[4 * x + c] = ClampChannel(sum[c]);
}

#if defined(__SSE2__)

inline __m128i LoadPair(const std::uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m128i LoadPixel(const std::uint8_t* p)
{
    std::int32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return _mm_cvtsi32_si128(bits);
}

// Target pixels of a row across: each pair of taps is the two source
// pixels' channels interleaved (b0 b1 g0 g1 r0 r1 a0 a1) times the weight
// pair, four 32-bit channel sums in one register. `Taps` is the fixed tap
// count, or 0 for the plan's.
template <int Taps>
void ResampleRowSse2(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, const AcrossPlan& plan)
{
    const int taps = Taps > 0 ? Taps : plan.taps.taps;
    const int pairs = Taps > 0 ? (Taps + 1) / 2 : plan.pairs;
    const std::size_t width = plan.taps.first.size();
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    for (std::size_t x = 0; x < width; ++x) {
        const int first = plan.taps.first[x];
        if (first + taps > plan.sourceWidth) {
            ResamplePixel(in, out, plan.taps, plan.sourceWidth, x);
            continue;
        }
        const std::uint8_t* pixels = in + static_cast<std::size_t>(first) * 4;
        const std::int32_t* w = plan.weightPairs.data() + x * static_cast<std::size_t>(pairs);
        __m128i sum = half;
        for (int p = 0; p < taps / 2; ++p) {
            __m128i two = LoadPair(pixels + 8 * p);
            two = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(two, _mm_set1_epi32(w[p])));
        }
        if (taps % 2 != 0) {
            // The last tap alone, its partner channel 0.
            const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadPixel(pixels + 8 * (taps / 2)), zero), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(w[taps / 2])));
        }
        sum = _mm_srai_epi32(sum, kWeightBits);
        sum = _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
        const std::int32_t bytes = _mm_cvtsi128_si32(sum);
        std::memcpy(out + 4 * x, &bytes, sizeof bytes);
    }
}

#endif

#if defined(KESTRIN_X86_WIDER)

// What this processor has beyond SSE2, asked once.
struct WiderLoops {
    bool ssse3 = false;
    bool avx2 = false;
    WiderLoops()
    {
        __builtin_cpu_init();
        ssse3 = __builtin_cpu_supports("ssse3");
        avx2 = __builtin_cpu_supports("avx2");
    }
};

const WiderLoops& Wider()
{
    static const WiderLoops loops;
    return loops;
}

// ResampleRowSse2 with SSSE3's byte shuffle, which interleaves a pair's
// channels and widens them to 16 bits in one step.
template <int Taps>
[[gnu::target("ssse3")]] void ResampleRowSsse3(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                               const AcrossPlan& plan)
{
    const int taps = Taps > 0 ? Taps : plan.taps.taps;
    const int pairs = Taps > 0 ? (Taps + 1) / 2 : plan.pairs;
    const std::size_t width = plan.taps.first.size();
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    // -1 selects a zero byte.
    const __m128i pairOrder = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i oneOrder = _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
    for (std::size_t x = 0; x < width; ++x) {
        const int first = plan.taps.first[x];
        if (first + taps > plan.sourceWidth) {
            ResamplePixel(in, out, plan.taps, plan.sourceWidth, x);
            continue;
        }
        const std::uint8_t* pixels = in + static_cast<std::size_t>(first) * 4;
        const std::int32_t* w = plan.weightPairs.data() + x * static_cast<std::size_t>(pairs);
        __m128i sum = half;
        for (int p = 0; p < taps / 2; ++p) {
            const __m128i two = _mm_shuffle_epi8(LoadPair(pixels + 8 * p), pairOrder);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(two, _mm_set1_epi32(w[p])));
        }
        if (taps % 2 != 0) {
            const __m128i one = _mm_shuffle_epi8(LoadPixel(pixels + 8 * (taps / 2)), oneOrder);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(w[taps / 2])));
        }
        sum = _mm_srai_epi32(sum, kWeightBits);
        sum = _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
        const std::int32_t bytes = _mm_cvtsi128_si32(sum);
        std::memcpy(out + 4 * x, &bytes, sizeof bytes);
    }
}

#endif

// One row across into `out`, 4 bytes a target pixel.
void ResampleRowFixed(const std::uint8_t* in, std::uint8_t* out, const AcrossPlan& plan)
{
#if defined(__SSE2__)
    if (plan.paired) {
        // Enlarging always has four taps, reducing (after the block average)
        // five to eight; a fixed count lets the loops unroll.
#if defined(KESTRIN_X86_WIDER)
        if (Wider().ssse3) {
            switch (plan.taps.taps) {
            case 4: return ResampleRowSsse3<4>(in, out, plan);
            case 5: return ResampleRowSsse3<5>(in, out, plan);
            case 6: return ResampleRowSsse3<6>(in, out, plan);
            case 7: return ResampleRowSsse3<7>(in, out, plan);
            case 8: return ResampleRowSsse3<8>(in, out, plan);
            default: return ResampleRowSsse3<0>(in, out, plan);
            }
        }
#endif
        switch (plan.taps.taps) {
        case 4: return ResampleRowSse2<4>(in, out, plan);
        case 5: return ResampleRowSse2<5>(in, out, plan);
        case 6: return ResampleRowSse2<6>(in, out, plan);
        case 7: return ResampleRowSse2<7>(in, out, plan);
        case 8: return ResampleRowSse2<8>(in, out, plan);
        default: return ResampleRowSse2<0>(in, out, plan);
        }
    }
#endif
    for (std::size_t x = 0; x < plan.taps.first.size(); ++x)
        ResamplePixel(in, out, plan.taps, plan.sourceWidth, x);
}

// One source row of a target row down: its filtered row and weight.
struct DownTerm {
    const std::uint8_t* row;
    std::int32_t weight;
};

// Opaque pixels keep full alpha; premultiplied colour never exceeds its
// alpha (the cubic's overshoot could push it past).
inline void FinishBytes(std::uint8_t* out, std::size_t from, std::size_t to, bool opaque)
{
    for (std::size_t x = from; x < to; x += 4) {
        if (opaque) {
            out[x + 3] = 0xFF;
        } else {
            out[x + 0] = std::min(out[x + 0], out[x + 3]);
            out[x + 1] = std::min(out[x + 1], out[x + 3]);
            out[x + 2] = std::min(out[x + 2], out[x + 3]);
        }
    }
}

// sum[i] += weight * in[i] over a row of bytes. Distinct restrict-qualified
// pointers and the full vectoriser make it eight or sixteen lanes wide.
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

// Bytes [from, to) of a target row down, a term at a time over the whole
// range (`sums` holds at least to - from).
void DownBytes(const DownTerm* terms, std::size_t count, std::uint8_t* out, std::size_t from, std::size_t to,
               std::int32_t* sums)
{
    if (from >= to)
        return;
    std::fill(sums, sums + (to - from), kHalf);
    for (std::size_t k = 0; k < count; ++k) {
        if (FitsInt16(terms[k].weight)) {
            AccumulateRow(sums, terms[k].row + from, to - from, static_cast<std::int16_t>(terms[k].weight));
        } else {
            for (std::size_t i = from; i < to; ++i)
                sums[i - from] += terms[k].weight * terms[k].row[i];
        }
    }
    StoreRow(out + from, sums, to - from);
}

#if defined(KESTRIN_X86_WIDER)

// The SSE2 loop of DownRowFixed 32 bytes at a time (each 128-bit half
// unpacks and packs on its own, so the bytes keep their order). Returns
// how many bytes it made.
[[gnu::target("avx2")]] std::size_t DownRowAvx2(const DownTerm* terms, std::size_t count, std::uint8_t* out,
                                                std::size_t bytes, bool opaque)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(kHalf);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    std::size_t done = 0;
    for (; done + 32 <= bytes; done += 32) {
        __m256i lanes[4] = {half, half, half, half};
        for (std::size_t k = 0; k < count; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(terms[k].row + done));
            const bool both = k + 1 < count;
            const __m256i b =
                both ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(terms[k + 1].row + done)) : zero;
            const __m256i w = _mm256_set1_epi32(WeightPair(terms[k].weight, both ? terms[k + 1].weight : 0));
            const __m256i low = _mm256_unpacklo_epi8(a, b);
            const __m256i high = _mm256_unpackhi_epi8(a, b);
            lanes[0] = _mm256_add_epi32(lanes[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), w));
            lanes[1] = _mm256_add_epi32(lanes[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), w));
            lanes[2] = _mm256_add_epi32(lanes[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), w));
            lanes[3] = _mm256_add_epi32(lanes[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), w));
        }
        for (__m256i& sum : lanes)
            sum = _mm256_srai_epi32(sum, kWeightBits);
        __m256i pixels =
            _mm256_packus_epi16(_mm256_packs_epi32(lanes[0], lanes[1]), _mm256_packs_epi32(lanes[2], lanes[3]));
        if (opaque) {
            pixels = _mm256_or_si256(pixels, alphaMask);
        } else {
            __m256i alpha = _mm256_srli_epi32(pixels, 24);
            alpha = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 8));
            alpha = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
            pixels = _mm256_min_epu8(pixels, alpha);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), pixels);
    }
    return done;
}

#endif

// A target row down: the weighted sum of its terms' rows, `bytes` of them,
// rounded and finished (alpha set, or colour limited to alpha).
void DownRowFixed(const DownTerm* terms, std::size_t count, std::uint8_t* out, std::size_t bytes, bool opaque,
                  bool paired, std::int32_t* sums)
{
    std::size_t done = 0;
#if defined(KESTRIN_X86_WIDER)
    if (paired && Wider().avx2)
        done = DownRowAvx2(terms, count, out, bytes, opaque);
#endif
#if defined(__SSE2__)
    if (paired) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi32(kHalf);
        const __m128i alphaMask = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
        // Sixteen bytes at a time: the bytes of two rows interleaved, times
        // the pair of their weights, four registers of 32-bit sums.
        for (; done + 16 <= bytes; done += 16) {
            __m128i lanes[4] = {half, half, half, half};
            for (std::size_t k = 0; k < count; k += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms[k].row + done));
                const bool both = k + 1 < count;
                const __m128i b =
                    both ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms[k + 1].row + done)) : zero;
                const __m128i w = _mm_set1_epi32(WeightPair(terms[k].weight, both ? terms[k + 1].weight : 0));
                const __m128i low = _mm_unpacklo_epi8(a, b);
                const __m128i high = _mm_unpackhi_epi8(a, b);
                lanes[0] = _mm_add_epi32(lanes[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
                lanes[1] = _mm_add_epi32(lanes[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
                lanes[2] = _mm_add_epi32(lanes[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
                lanes[3] = _mm_add_epi32(lanes[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
            }
            for (__m128i& sum : lanes)
                sum = _mm_srai_epi32(sum, kWeightBits);
            __m128i pixels =
                _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3]));
            if (opaque) {
                pixels = _mm_or_si128(pixels, alphaMask);
            } else {
                // Each pixel's alpha in all four of its bytes, then the
                // bytewise minimum (alpha stays itself).
                __m128i alpha = _mm_srli_epi32(pixels, 24);
                alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
                alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
                pixels = _mm_min_epu8(pixels, alpha);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), pixels);
        }
    }
#else
    (void)paired;
#endif
    DownBytes(terms, count, out, done, bytes, sums);
    FinishBytes(out, done, bytes, opaque);
}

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
        const AcrossPlan plan(across, words.width);
        const FixedTaps downTaps {down, words.height};
        const bool downPaired = std::all_of(down.weights.begin(), down.weights.end(), FitsInt16);
        // Source rows filtered across once each, kept in a ring as long as
        // the kernel spans rows: the rows of one target row are consecutive
        // and no more than the ring holds, so none pushes out another.
        const auto ringRows = static_cast<std::size_t>(std::max(downTaps.Widest(), 1));
        std::vector<std::uint8_t> ring(ringRows * rowBytes);
        std::vector<int> ringIndex(ringRows, -1);
        std::vector<DownTerm> terms(static_cast<std::size_t>(std::max(down.taps, 1)));
        std::vector<std::int32_t> sums(rowBytes);
        for (std::size_t y = 0; y < downTaps.Size(); ++y) {
            const std::int32_t* w = downTaps.Weights(y);
            std::size_t count = 0;
            for (int k = 0; k < downTaps.Count(y); ++k) {
                if (w[k] == 0)
                    continue;
                const int sourceRow = downTaps.First(y) + k;
                const std::size_t slot = static_cast<std::size_t>(sourceRow) % ringRows;
                std::uint8_t* filtered = &ring[slot * rowBytes];
                if (ringIndex[slot] != sourceRow) {
                    ringIndex[slot] = sourceRow;
                    const std::uint32_t* row = words.words + static_cast<std::size_t>(sourceRow) * words.rowWords;
                    ResampleRowFixed(reinterpret_cast<const std::uint8_t*>(row), filtered, plan);
                }
                terms[count++] = {filtered, w[k]};
            }
            std::uint8_t* out = rows.Begin(static_cast<int>(y));
            DownRowFixed(terms.data(), count, out, rowBytes, opaque, downPaired, sums.data());
            rows.End(static_cast<int>(y));
        }
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

}  // namespace kestrin::imaging
