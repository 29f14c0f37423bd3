#include "platform/imaging/graphics.h"

#include "platform/imaging/filter_taps.h"
#include "platform/imaging/parallel_rows.h"
#include "platform/imaging/resampler.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace kestrin::imaging {

struct Graphics::Cairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
};

namespace {

void SetColor(cairo_t* context, Argb color)
{
    cairo_set_source_rgba(context, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0,
                          AlphaOf(color) / 255.0);
}

// Premultiplied 0xAARRGGBB, the word layout of CAIRO_FORMAT_ARGB32.
std::uint32_t Premultiply(Argb color)
{
    const std::uint32_t a = AlphaOf(color);
    if (a == 255)
        return color;
    const auto scale = [a](std::uint32_t channel) { return (channel * a + 127) / 255; };
    return (a << 24) | (scale(RedOf(color)) << 16) | (scale(GreenOf(color)) << 8) | scale(BlueOf(color));
}

// An 8 x 8 cell of the hatch, repeated from pixel (0, 0).
cairo_pattern_t* CreateHatchPattern(const Brush& brush)
{
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cell);
        return nullptr;
    }
    cairo_surface_flush(cell);
    const HatchPattern bits = HatchStylePattern(brush.hatchStyle);
    const std::uint32_t line = Premultiply(brush.color);
    const std::uint32_t background = Premultiply(brush.background);
    unsigned char* data = cairo_image_surface_get_data(cell);
    const int stride = cairo_image_surface_get_stride(cell);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < 8; ++x)
            row[x] = (bits[y] & (0x80 >> x)) ? line : background;
    }
    cairo_surface_mark_dirty(cell);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
    cairo_surface_destroy(cell);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

// Whether drawing `bitmap` can skip alpha: no alpha channel, and for indexed
// images no transparent palette entry (GIF transparency).
bool IsOpaque(const Bitmap& bitmap)
{
    if (HasAlpha(bitmap.Format()))
        return false;
    if (IsIndexed(bitmap.Format()))
        for (const Argb entry : bitmap.Palette())
            if (AlphaOf(entry) != 255)
                return false;
    return true;
}

// The source pixels a drawing needs, as a Cairo surface: either the bitmap's
// own rows (32-bit formats Cairo reads as they are) or a converted copy of
// the rectangle.
class SourceImage {
public:
    SourceImage(const Bitmap& bitmap, Rect rect) { Build(bitmap, rect); }
    ~SourceImage()
    {
        if (m_surface)
            cairo_surface_destroy(m_surface);
    }
    SourceImage(const SourceImage&) = delete;
    SourceImage& operator=(const SourceImage&) = delete;

    cairo_surface_t* Surface() const { return m_surface; }

private:
    void Wrap(unsigned char* data, cairo_format_t format, int width, int height, std::size_t stride)
    {
        m_surface = cairo_image_surface_create_for_data(data, format, width, height, static_cast<int>(stride));
        if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_surface);
            m_surface = nullptr;
        }
    }

    void Build(const Bitmap& bitmap, Rect rect)
    {
        const PixelFormat format = bitmap.Format();
        const int width = rect.width;
        const int height = rect.height;
        // Cairo only reads a source surface; the const_cast never leads to a write.
        const auto origin = [&](std::size_t bytesPerPixel) {
            return const_cast<unsigned char*>(bitmap.Row(rect.top)) + rect.left * bytesPerPixel;
        };
        if (format == PixelFormat::Rgb32) {
            Wrap(origin(4), CAIRO_FORMAT_RGB24, width, height, bitmap.Stride());
            return;
        }
        if (format == PixelFormat::Pargb32) {
            Wrap(origin(4), CAIRO_FORMAT_ARGB32, width, height, bitmap.Stride());
            return;
        }
        const bool opaque = IsOpaque(bitmap);
        const std::size_t stride = static_cast<std::size_t>(width) * 4;
        try {
            // Every word is written below: no need to clear them first.
            m_pixels = std::make_unique_for_overwrite<std::uint32_t[]>(stride / 4 * static_cast<std::size_t>(height));
        } catch (const std::bad_alloc&) {
            return;
        }
        const auto outRow = [&](int y) { return m_pixels.get() + static_cast<std::size_t>(y) * width; };
        // The two formats a photograph comes in are converted on every core,
        // a range of rows each.
        const auto inParallel = [&](const auto& convertRow) {
            ParallelForRanges(static_cast<std::size_t>(height), std::max<std::size_t>(1, (1u << 15) / std::max(width, 1)),
                              [&](std::size_t begin, std::size_t end) {
                                  for (std::size_t y = begin; y < end; ++y)
                                      convertRow(static_cast<int>(y));
                              });
        };
        if (format == PixelFormat::Rgb24) {
            inParallel([&](int y) {
                const std::uint8_t* in = bitmap.Row(rect.top + y) + static_cast<std::size_t>(rect.left) * 3;
                std::uint32_t* out = outRow(y);
                for (int x = 0; x < width; ++x, in += 3)
                    out[x] = (std::uint32_t(in[2]) << 16) | (std::uint32_t(in[1]) << 8) | in[0];
            });
        } else if (format == PixelFormat::Argb32) {
            inParallel([&](int y) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(bitmap.Row(rect.top + y)) + rect.left;
                std::uint32_t* out = outRow(y);
                for (int x = 0; x < width; ++x)
                    out[x] = Premultiply(in[x]);
            });
        } else {
            auto converted = bitmap.CopyRect(rect, PixelFormat::Argb32);
            if (!converted)
                return;
            for (int y = 0; y < height; ++y) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(converted->Row(y));
                std::uint32_t* out = outRow(y);
                for (int x = 0; x < width; ++x)
                    out[x] = Premultiply(in[x]);
            }
        }
        Wrap(reinterpret_cast<unsigned char*>(m_pixels.get()), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
             width, height, stride);
    }

    std::unique_ptr<std::uint32_t[]> m_pixels;
    cairo_surface_t* m_surface = nullptr;
};

// --- High-quality bicubic resampling ---------------------------------------
//
// Separable Catmull-Rom (the interpolating bicubic) in 32-bit fixed point,
// horizontal pass first: the resampler's ResampleFixed over the taps of
// ComputeFixedFilterTaps. When reducing, the kernel widens with the
// reduction so every source pixel counts (an area-aware bicubic, as
// high-quality reducing filters do); reductions by two or more first average
// whole blocks of k x k pixels here so the kernel stays a few taps wide.
// Edges repeat (pad). The repaint of a large zoomed image spends nearly all
// its time in the resampler (exact integer sums, in SIMD multiply-adds where
// the processor has them) and, for a fit, in the block averages, which read
// the whole image; rows are split over the usable cores, each range
// computed exactly as one thread computes it.

struct PixelBlock {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// acc[i] += in[i] over a row of bytes.
[[gnu::optimize("O3")]] void AddRow(std::uint32_t* __restrict acc, const std::uint8_t* __restrict in,
                                    std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        acc[i] += in[i];
}

// The means of one row of blocks: `acc` holds the column sums of `rows`
// rows, `width` pixels of Channels bytes; block ox covers columns
// [ox * kx, ox * kx + kx) (the last one what is left). Dividing by the block
// size goes through a 24-bit reciprocal: exact to within one level, and no
// division per channel; the whole blocks share one.
// FixedKx, when not 0, is kx known at compile time (the common small
// reductions), so the sums over a block unroll.
template <int Channels, int FixedKx = 0>
[[gnu::optimize("O3")]] void BlockMeans(const std::uint32_t* __restrict acc, int width, int kx, int rows,
                                        std::uint32_t* __restrict out, int outWidth)
{
    if constexpr (FixedKx == 0) {
        switch (kx) {
        case 2: return BlockMeans<Channels, 2>(acc, width, kx, rows, out, outWidth);
        case 3: return BlockMeans<Channels, 3>(acc, width, kx, rows, out, outWidth);
        case 4: return BlockMeans<Channels, 4>(acc, width, kx, rows, out, outWidth);
        default: break;
        }
    }
    const auto reciprocalOf = [](std::uint64_t n) { return ((std::uint64_t {1} << 24) + n / 2) / n; };
    const std::uint64_t whole = reciprocalOf(static_cast<std::uint64_t>(kx) * static_cast<std::uint64_t>(rows));
    for (int ox = 0; ox < outWidth; ++ox) {
        const int x0 = ox * kx;
        const int x1 = std::min(x0 + kx, width);
        std::uint32_t sum[4] = {0, 0, 0, 0};
        const std::uint32_t* column = acc + static_cast<std::size_t>(x0) * Channels;
        if (FixedKx != 0 && x1 - x0 == FixedKx) {
            for (int x = 0; x < FixedKx; ++x, column += Channels)
                for (int c = 0; c < Channels; ++c)
                    sum[c] += column[c];
        } else {
            for (int x = x0; x < x1; ++x, column += Channels)
                for (int c = 0; c < Channels; ++c)
                    sum[c] += column[c];
        }
        const std::uint64_t reciprocal =
            x1 - x0 == kx ? whole : reciprocalOf(static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(rows));
        const auto mean = [reciprocal](std::uint32_t total) {
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>((total * reciprocal + (std::uint64_t {1} << 23)) >> 24, 255));
        };
        const std::uint32_t alpha = Channels == 3 ? 0xFF : mean(sum[3]);
        out[ox] = (alpha << 24) | (mean(sum[2]) << 16) | (mean(sum[1]) << 8) | mean(sum[0]);
    }
}

// The mean of `count` pixels' channel total, as BlockMeans rounds it.
std::uint64_t ReciprocalOf(std::uint64_t count)
{
    return ((std::uint64_t {1} << 24) + count / 2) / count;
}

std::uint32_t MeanOf(std::uint32_t total, std::uint64_t reciprocal)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((total * reciprocal + (std::uint64_t {1} << 23)) >> 24, 255));
}

// Column sums of up to kMaxRows16 rows fit 16 bits, and so do the totals of
// blocks of at most that many pixels.
constexpr int kMaxPixels16 = 65535 / 255;

// acc[i] = in[i], and acc[i] += in[i], over a row of bytes: 16 lanes a step.
[[gnu::optimize("O3")]] void WidenRow16(std::uint16_t* __restrict acc, const std::uint8_t* __restrict in,
                                        std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        acc[i] = in[i];
}

[[gnu::optimize("O3")]] void AddRow16(std::uint16_t* __restrict acc, const std::uint8_t* __restrict in,
                                      std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        acc[i] = static_cast<std::uint16_t>(acc[i] + in[i]);
}

// acc[i] = the sum of byte i of `count` rows, each row read once and the
// sums stored once (16 bytes a step with SSE2).
void SumRows16(std::uint16_t* acc, const std::uint8_t* const* rows, int count, std::size_t bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        __m128i low = zero;
        __m128i high = zero;
        for (int r = 0; r < count; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i + 8), high);
    }
#endif
    for (; i < bytes; ++i) {
        std::uint16_t sum = 0;
        for (int r = 0; r < count; ++r)
            sum = static_cast<std::uint16_t>(sum + rows[r][i]);
        acc[i] = sum;
    }
}

// total[j] = the sum of Kx column sums Channels apart from j: at j = a
// block's first channel, that channel's block total. Computed for every j
// (a few lanes' worth of redundant adds) so the loop is a plain vector sum.
template <int Channels, int Kx>
[[gnu::optimize("O3")]] void BlockTotals16(const std::uint16_t* __restrict acc, std::uint16_t* __restrict total,
                                           std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j) {
        std::uint16_t sum = acc[j];
        for (int m = 1; m < Kx; ++m)
            sum = static_cast<std::uint16_t>(sum + acc[j + static_cast<std::size_t>(m) * Channels]);
        total[j] = sum;
    }
}

// The blocks' means of one row of blocks from 16-bit column sums of `rows`
// rows: the same words BlockMeans makes of the same sums. `means`, when
// given, holds the mean of every total of a whole block (kx x rows pixels).
// Small kx only (1 to 4), and kx * rows at most kMaxPixels16.
template <int Channels>
void BlockMeans16(const std::uint16_t* acc, int width, int kx, int rows, std::uint32_t* out, int outWidth,
                  const std::uint8_t* means, std::uint16_t* totals)
{
    const int whole = width / kx;
    if (whole > 0) {
        const auto count = static_cast<std::size_t>((whole - 1) * kx + 1) * Channels;
        switch (kx) {
        case 1: BlockTotals16<Channels, 1>(acc, totals, count); break;
        case 2: BlockTotals16<Channels, 2>(acc, totals, count); break;
        case 3: BlockTotals16<Channels, 3>(acc, totals, count); break;
        default: BlockTotals16<Channels, 4>(acc, totals, count); break;
        }
    }
    const std::uint64_t reciprocal = ReciprocalOf(static_cast<std::uint64_t>(kx) * static_cast<std::uint64_t>(rows));
    const auto mean = [&](std::uint32_t total) { return means ? std::uint32_t {means[total]} : MeanOf(total, reciprocal); };
    for (int ox = 0; ox < whole; ++ox) {
        const std::uint16_t* t = totals + static_cast<std::size_t>(ox) * kx * Channels;
        const std::uint32_t alpha = Channels == 3 ? 0xFF : mean(t[3]);
        out[ox] = (alpha << 24) | (mean(t[2]) << 16) | (mean(t[1]) << 8) | mean(t[0]);
    }
    if (whole < outWidth) {
        // The narrower last block.
        const int x0 = whole * kx;
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int x = x0; x < width; ++x)
            for (int c = 0; c < Channels; ++c)
                sum[c] += acc[static_cast<std::size_t>(x) * Channels + c];
        const std::uint64_t own = ReciprocalOf(static_cast<std::uint64_t>(width - x0) * static_cast<std::uint64_t>(rows));
        const std::uint32_t alpha = Channels == 3 ? 0xFF : MeanOf(sum[3], own);
        out[whole] = (alpha << 24) | (MeanOf(sum[2], own) << 16) | (MeanOf(sum[1], own) << 8) | MeanOf(sum[0], own);
    }
}

// Work items of at least this many pixels go to a thread of their own.
constexpr std::size_t kPixelsPerRange = 1 << 15;

std::size_t MinimumRows(std::size_t pixelsPerRow)
{
    return std::max<std::size_t>(1, kPixelsPerRange / std::max<std::size_t>(1, pixelsPerRow));
}

// The mean of each kx x ky block of `rect` of the bitmap, premultiplied
// (blocks at the far edges take what is there). Reads the bitmap's rows as
// they are where it can, so a large image is not first copied whole. Each
// block's mean depends on its own pixels only. Throws std::bad_alloc.
PixelBlock BoxReduceBitmap(const Bitmap& bitmap, Rect rect, int kx, int ky)
{
    const PixelFormat format = bitmap.Format();
    const int channels = format == PixelFormat::Rgb24 ? 3 : 4;
    const int width = rect.width;
    PixelBlock out;
    out.width = (width + kx - 1) / kx;
    out.height = (rect.height + ky - 1) / ky;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    // The mean of every total a whole block can have.
    std::vector<std::uint8_t> means;
    if (kx <= 4 && kx * ky <= kMaxPixels16) {
        const std::uint32_t pixels = static_cast<std::uint32_t>(kx * ky);
        const std::uint64_t reciprocal = ReciprocalOf(pixels);
        means.resize(pixels * 255 + 1);
        for (std::uint32_t total = 0; total < means.size(); ++total)
            means[total] = static_cast<std::uint8_t>(MeanOf(total, reciprocal));
    }
    // Block rows [firstRow, endRow) of the result.
    const auto reduceRows = [&](int firstRow, int endRow) {
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(width));
        const auto row = [&](int y) -> const std::uint8_t* {
            switch (format) {
            case PixelFormat::Rgb24: return bitmap.Row(y) + static_cast<std::size_t>(rect.left) * 3;
            case PixelFormat::Rgb32:
            case PixelFormat::Pargb32: return bitmap.Row(y) + static_cast<std::size_t>(rect.left) * 4;
            case PixelFormat::Argb32: {
                const auto* in = reinterpret_cast<const std::uint32_t*>(bitmap.Row(y)) + rect.left;
                for (int x = 0; x < width; ++x)
                    scratch[static_cast<std::size_t>(x)] = Premultiply(in[x]);
                return reinterpret_cast<const std::uint8_t*>(scratch.data());
            }
            default: {
                auto line = bitmap.CopyRect({rect.left, y, width, 1}, PixelFormat::Argb32);
                if (!line) {
                    std::fill(scratch.begin(), scratch.end(), 0u);
                } else {
                    const auto* in = reinterpret_cast<const std::uint32_t*>(line->Row(0));
                    for (int x = 0; x < width; ++x)
                        scratch[static_cast<std::size_t>(x)] = Premultiply(in[x]);
                }
                return reinterpret_cast<const std::uint8_t*>(scratch.data());
            }
            }
        };
        // Small blocks sum in 16 bits (half the memory traffic of 32, and
        // no clearing: the first row is widened, not added); the means of
        // whole blocks come from a table of every total.
        const bool narrow = kx <= 4 && kx * ky <= kMaxPixels16;
        const bool inPlace =
            format == PixelFormat::Rgb24 || format == PixelFormat::Rgb32 || format == PixelFormat::Pargb32;
        std::vector<const std::uint8_t*> blockRows(static_cast<std::size_t>(ky));
        std::vector<std::uint16_t> acc16(narrow ? rowBytes : 0);
        std::vector<std::uint16_t> totals(narrow ? rowBytes : 0);
        std::vector<std::uint32_t> acc(narrow ? 0 : rowBytes);
        for (int oy = firstRow; oy < endRow; ++oy) {
            const int y0 = oy * ky;
            const int y1 = std::min(y0 + ky, rect.height);
            std::uint32_t* target = out.pixels.data() + static_cast<std::size_t>(oy) * out.width;
            if (narrow) {
                if (inPlace) {
                    // The bitmap's own rows: all of a block row's at once.
                    for (int y = y0; y < y1; ++y)
                        blockRows[static_cast<std::size_t>(y - y0)] = row(rect.top + y);
                    SumRows16(acc16.data(), blockRows.data(), y1 - y0, rowBytes);
                } else {
                    // Converted rows share one buffer: one at a time.
                    WidenRow16(acc16.data(), row(rect.top + y0), rowBytes);
                    for (int y = y0 + 1; y < y1; ++y)
                        AddRow16(acc16.data(), row(rect.top + y), rowBytes);
                }
                const std::uint8_t* table = y1 - y0 == ky ? means.data() : nullptr;
                if (channels == 3)
                    BlockMeans16<3>(acc16.data(), width, kx, y1 - y0, target, out.width, table, totals.data());
                else
                    BlockMeans16<4>(acc16.data(), width, kx, y1 - y0, target, out.width, table, totals.data());
                continue;
            }
            std::fill(acc.begin(), acc.end(), 0u);
            for (int y = y0; y < y1; ++y)
                AddRow(acc.data(), row(rect.top + y), rowBytes);
            if (channels == 3)
                BlockMeans<3>(acc.data(), width, kx, y1 - y0, target, out.width);
            else
                BlockMeans<4>(acc.data(), width, kx, y1 - y0, target, out.width);
        }
    };
    std::atomic<bool> failed {false};
    ParallelForRanges(static_cast<std::size_t>(out.height), MinimumRows(rowBytes * static_cast<std::size_t>(ky) / 4),
                      [&](std::size_t begin, std::size_t end) {
                          try {
                              reduceRows(static_cast<int>(begin), static_cast<int>(end));
                          } catch (const std::bad_alloc&) {
                              failed = true;
                          }
                      });
    if (failed)
        throw std::bad_alloc();
    return out;
}

// The image pixels whose filter reaches device pixels [left, right) x [top,
// bottom): their images under the mapping, widened by a margin for the
// filter's reach and clipped to the image. Only these are read, so
// scrolling over a large zoomed image converts only what shows.
Rect SourceReach(const Bitmap& bitmap, double x0, double y0, double scaleX, double scaleY, double left, double top,
                 double right, double bottom)
{
    const double imageWidth = bitmap.Width();
    const double imageHeight = bitmap.Height();
    const auto imageX = [&](double x) { return (x - x0) * scaleX; };
    const auto imageY = [&](double y) { return (y - y0) * scaleY; };
    const double marginX = 4.0 + std::ceil(std::abs(scaleX)) * 2.0;
    const double marginY = 4.0 + std::ceil(std::abs(scaleY)) * 2.0;
    const double sourceLeft = std::min(imageX(left), imageX(right)) - marginX;
    const double sourceRight = std::max(imageX(left), imageX(right)) + marginX;
    const double sourceTop = std::min(imageY(top), imageY(bottom)) - marginY;
    const double sourceBottom = std::max(imageY(top), imageY(bottom)) + marginY;
    Rect source;
    source.left = static_cast<int>(std::clamp(std::floor(sourceLeft), 0.0, imageWidth));
    source.top = static_cast<int>(std::clamp(std::floor(sourceTop), 0.0, imageHeight));
    source.width = static_cast<int>(std::clamp(std::ceil(sourceRight), 0.0, imageWidth)) - source.left;
    source.height = static_cast<int>(std::clamp(std::ceil(sourceBottom), 0.0, imageHeight)) - source.top;
    return source;
}

// Cairo's image surfaces stop at this many pixels a side.
constexpr int kMaximumSurfaceSide = 32767;

bool SourceFits(Rect source)
{
    return source.width > 0 && source.height > 0 && source.width <= kMaximumSurfaceSide
        && source.height <= kMaximumSurfaceSide;
}

// One high-quality drawing of a bitmap: the mapping (device x samples the
// image at (x + 0.5 - x0) * scaleX), the block size of a reduction, the
// source pixels the visible rectangle reaches and that rectangle.
struct BicubicDrawing {
    const Bitmap& bitmap;
    int originX = 0;  // the destination's corner: x0 and y0 as integers
    int originY = 0;
    double x0 = 0;
    double y0 = 0;
    double scaleX = 1;
    double scaleY = 1;
    int kx = 1;
    int ky = 1;
    bool opaque = true;
    Rect source;
    Rect visible;

    bool Reduces() const { return kx > 1 || ky > 1; }
};

// The resampled pixels (premultiplied or opaque words) of `band`, device
// pixels inside the visible rectangle, rows `outWords` apart. A reduction
// reads `reduced`, the block averages of the drawing's source rectangle (on
// the image's block grid, see OnBlockGrid). Without one, the band
// reads only the source pixels it reaches itself; its pixels are those of
// the whole drawing all the same, as each pixel's taps are the same
// whatever rectangle around them is read (the margin keeps every window
// clear of a cut edge, and the source's corner is an integer, which the
// mapping subtracts exactly).
Status RenderBicubic(const BicubicDrawing& drawing, const PixelBlock* reduced, Rect band, std::uint32_t* out,
                     std::size_t outWords)
{
    const std::uint32_t* words = nullptr;
    std::size_t rowWords = 0;
    int width = 0;
    int height = 0;
    Rect source = drawing.source;
    std::optional<SourceImage> image;
    if (drawing.Reduces()) {
        words = reduced->pixels.data();
        rowWords = static_cast<std::size_t>(reduced->width);
        width = reduced->width;
        height = reduced->height;
    } else {
        source = SourceReach(drawing.bitmap, drawing.x0, drawing.y0, drawing.scaleX, drawing.scaleY, band.left,
                             band.top, static_cast<double>(band.left) + band.width,
                             static_cast<double>(band.top) + band.height);
        if (!SourceFits(source))
            return Status::InvalidParameter;
        image.emplace(drawing.bitmap, source);
        cairo_surface_t* surface = image->Surface();
        if (!surface)
            return Status::OutOfMemory;
        cairo_surface_flush(surface);
        words = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
        rowWords = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) / 4;
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
    }
    const FixedFilterTaps across = ComputeFixedFilterTaps(band.width, band.left, drawing.x0, drawing.scaleX,
                                                          source.left, drawing.kx, width);
    // Each row's taps depend on its own device row only, so each range of
    // rows computes just its own.
    std::atomic<Status> failure {Status::Ok};
    ParallelForRanges(static_cast<std::size_t>(band.height), MinimumRows(static_cast<std::size_t>(band.width)),
                      [&](std::size_t begin, std::size_t end) {
                          try {
                              const int first = static_cast<int>(begin);
                              const FixedFilterTaps down =
                                  ComputeFixedFilterTaps(static_cast<int>(end - begin), band.top + first, drawing.y0,
                                                         drawing.scaleY, source.top, drawing.ky, height);
                              const Status status = ResampleFixed(
                                  ResampleSource::Words(words, rowWords, width, height), across, down, drawing.opaque,
                                  ResampleTarget::Into(out + static_cast<std::size_t>(first) * outWords,
                                                       static_cast<std::ptrdiff_t>(outWords * 4)));
                              if (status != Status::Ok)
                                  failure = status;
                          } catch (const std::bad_alloc&) {
                              failure = Status::OutOfMemory;
                          }
                      });
    return failure;
}

bool SameRect(Rect a, Rect b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The parts of `outer` outside `inner` (which lies inside it): whole rows
// above and below, the ends of the rows beside it.
std::vector<Rect> BandsAround(Rect outer, Rect inner)
{
    std::vector<Rect> bands;
    const int outerRight = outer.left + outer.width;
    const int outerBottom = outer.top + outer.height;
    const int innerRight = inner.left + inner.width;
    const int innerBottom = inner.top + inner.height;
    if (inner.top > outer.top)
        bands.push_back({outer.left, outer.top, outer.width, inner.top - outer.top});
    if (outerBottom > innerBottom)
        bands.push_back({outer.left, innerBottom, outer.width, outerBottom - innerBottom});
    if (inner.left > outer.left)
        bands.push_back({outer.left, inner.top, inner.left - outer.left, inner.height});
    if (outerRight > innerRight)
        bands.push_back({innerRight, inner.top, outerRight - innerRight, inner.height});
    return bands;
}

BicubicDrawing WithSource(const BicubicDrawing& drawing, Rect source)
{
    BicubicDrawing copy = drawing;
    copy.source = source;
    return copy;
}

bool Contains(Rect outer, Rect inner)
{
    return inner.left >= outer.left && inner.top >= outer.top
        && inner.left + inner.width <= outer.left + outer.width && inner.top + inner.height <= outer.top + outer.height;
}

// The source rectangle widened to whole blocks of the image's kx x ky grid
// (clipped to the image), so every block of a reduction is the same
// whichever part of the image is shown.
Rect OnBlockGrid(Rect source, int kx, int ky, int imageWidth, int imageHeight)
{
    const int left = source.left - source.left % kx;
    const int top = source.top - source.top % ky;
    const int right = std::min(imageWidth, (source.left + source.width + kx - 1) / kx * kx);
    const int bottom = std::min(imageHeight, (source.top + source.height + ky - 1) / ky * ky);
    return {left, top, right - left, bottom - top};
}

}  // namespace

// --- The cache of scaled drawings --------------------------------------------

struct ScaledDrawCache::State {
    // The bitmap content everything below was made from.
    std::uint64_t stamp = 0;

    // Block averages of `reducedFrom` by reducedKx x reducedKy (none while empty).
    Rect reducedFrom;
    int reducedKx = 0;
    int reducedKy = 0;
    PixelBlock reduced;
    // The reduction of the block size in use before, kept so that zooming
    // back (to the fit, say) finds its blocks made.
    struct Reduction {
        Rect from;
        int kx = 0;
        int ky = 0;
        PixelBlock block;
    };
    Reduction previous;

    // Resampled pixels of `held`, a rectangle of the drawn image with (0, 0)
    // its top-left corner, for this drawn size and reduction (and, when
    // reducing, this source rectangle: the blocks start at its corner).
    bool valid = false;
    int drawnWidth = 0;
    int drawnHeight = 0;
    int kx = 0;
    int ky = 0;
    Rect source;
    Rect held;
    std::vector<std::uint32_t> pixels;
    // The next frame's pixels are put together here, then the two swap.
    std::vector<std::uint32_t> spare;

    void DropResampled()
    {
        valid = false;
        held = {};
        std::vector<std::uint32_t>().swap(pixels);
        std::vector<std::uint32_t>().swap(spare);
    }
    void DropAll()
    {
        DropResampled();
        reduced = {};
        reducedFrom = {};
        reducedKx = reducedKy = 0;
        previous = {};
        stamp = 0;
    }

    // The resampled pixels of the drawing's visible rectangle, rows
    // visible.width apart; null when they could not be had (nothing is kept then).
    const std::uint32_t* Draw(const BicubicDrawing& drawing, int width, int height);
    // Makes `reduced` cover the drawing's source rectangle. The blocks held
    // stay: a scroll reduces only the blocks it newly reaches.
    void CoverReduced(const BicubicDrawing& drawing);
};

void ScaledDrawCache::State::CoverReduced(const BicubicDrawing& drawing)
{
    const Rect& wanted = drawing.source;
    if (!reduced.pixels.empty() && (reducedKx != drawing.kx || reducedKy != drawing.ky)) {
        // Another block size: the one in use becomes the previous one, or
        // they trade places when the previous one is of this size.
        Reduction current {reducedFrom, reducedKx, reducedKy, std::move(reduced)};
        std::swap(current, previous);
        reducedFrom = current.from;
        reducedKx = current.kx;
        reducedKy = current.ky;
        reduced = std::move(current.block);
    }
    const bool same = !reduced.pixels.empty() && reducedKx == drawing.kx && reducedKy == drawing.ky;
    if (same && Contains(reducedFrom, wanted))
        return;
    if (!same) {
        reduced = {};
        reduced = BoxReduceBitmap(drawing.bitmap, wanted, drawing.kx, drawing.ky);
        reducedFrom = wanted;
        reducedKx = drawing.kx;
        reducedKy = drawing.ky;
        return;
    }
    // Both rectangles lie on the block grid, so their union does, and the
    // blocks held keep their place in it; the rest is reduced afresh.
    const Rect old = reducedFrom;
    const int left = std::min(old.left, wanted.left);
    const int top = std::min(old.top, wanted.top);
    const int right = std::max(old.left + old.width, wanted.left + wanted.width);
    const int bottom = std::max(old.top + old.height, wanted.top + wanted.height);
    const Rect joined {left, top, right - left, bottom - top};
    PixelBlock grown;
    grown.width = (joined.width + drawing.kx - 1) / drawing.kx;
    grown.height = (joined.height + drawing.ky - 1) / drawing.ky;
    grown.pixels.resize(static_cast<std::size_t>(grown.width) * static_cast<std::size_t>(grown.height));
    const auto put = [&](const PixelBlock& block, Rect at) {
        const int bx = (at.left - joined.left) / drawing.kx;
        const int by = (at.top - joined.top) / drawing.ky;
        for (int y = 0; y < block.height; ++y)
            std::memcpy(&grown.pixels[static_cast<std::size_t>(by + y) * grown.width + static_cast<std::size_t>(bx)],
                        &block.pixels[static_cast<std::size_t>(y) * block.width],
                        static_cast<std::size_t>(block.width) * 4);
    };
    put(reduced, old);
    for (const Rect& band : BandsAround(joined, old))
        put(BoxReduceBitmap(drawing.bitmap, band, drawing.kx, drawing.ky), band);
    reduced = std::move(grown);
    reducedFrom = joined;
}

const std::uint32_t* ScaledDrawCache::State::Draw(const BicubicDrawing& drawing, int width, int height)
{
    const std::uint64_t current = drawing.bitmap.ContentStamp();
    if (current != stamp) {
        DropAll();
        stamp = current;
    }
    // Without a reduction a drawn pixel depends only on where it lies in the
    // drawn image; with one, also on the source rectangle the blocks start at.
    // The blocks of a reduction lie on the image's own grid of kx x ky
    // blocks, so a drawn pixel depends only on where it lies in the drawn
    // image, reduced or not.
    const bool reduces = drawing.Reduces();
    if (valid && !(drawnWidth == width && drawnHeight == height && kx == drawing.kx && ky == drawing.ky))
        DropResampled();
    try {
        if (reduces)
            CoverReduced(drawing);
        const Rect& visible = drawing.visible;
        // The visible rectangle lies inside the destination, so these are
        // between 0 and the drawn size.
        const Rect needed {static_cast<int>(std::int64_t {visible.left} - drawing.originX),
                           static_cast<int>(std::int64_t {visible.top} - drawing.originY), visible.width,
                           visible.height};
        if (valid && SameRect(held, needed))
            return pixels.data();
        const std::size_t neededWords = static_cast<std::size_t>(needed.width);
        spare.resize(neededWords * static_cast<std::size_t>(needed.height));
        // The part already held moves over; the rest is drawn: whole rows above
        // and below it, the ends of the rows beside it.
        Rect overlap {};
        if (valid) {
            const int left = std::max(held.left, needed.left);
            const int top = std::max(held.top, needed.top);
            const int right = std::min(held.left + held.width, needed.left + needed.width);
            const int bottom = std::min(held.top + held.height, needed.top + needed.height);
            if (right > left && bottom > top)
                overlap = {left, top, right - left, bottom - top};
        }
        std::vector<Rect> bands;
        if (overlap.width == 0) {
            bands.push_back(needed);
        } else {
            for (int y = 0; y < overlap.height; ++y)
                std::memcpy(&spare[static_cast<std::size_t>(overlap.top - needed.top + y) * neededWords
                                   + static_cast<std::size_t>(overlap.left - needed.left)],
                            &pixels[static_cast<std::size_t>(overlap.top - held.top + y) * held.width
                                    + static_cast<std::size_t>(overlap.left - held.left)],
                            static_cast<std::size_t>(overlap.width) * 4);
            bands = BandsAround(needed, overlap);
        }
        for (const Rect& band : bands) {
            const Rect device {band.left + drawing.originX, band.top + drawing.originY, band.width, band.height};
            std::uint32_t* out = spare.data() + static_cast<std::size_t>(band.top - needed.top) * neededWords
                               + static_cast<std::size_t>(band.left - needed.left);
            if (RenderBicubic(reduces ? WithSource(drawing, reducedFrom) : drawing, reduces ? &reduced : nullptr,
                              device, out, neededWords)
                != Status::Ok) {
                DropAll();
                return nullptr;
            }
        }
        pixels.swap(spare);
        held = needed;
        valid = true;
        drawnWidth = width;
        drawnHeight = height;
        kx = drawing.kx;
        ky = drawing.ky;
        source = drawing.source;
        return pixels.data();
    } catch (const std::bad_alloc&) {
        DropAll();
        return nullptr;
    }
}

ScaledDrawCache::ScaledDrawCache() : m_state(std::make_unique<State>()) {}

ScaledDrawCache::~ScaledDrawCache() = default;

void ScaledDrawCache::Clear()
{
    m_state->DropAll();
}

std::size_t ScaledDrawCache::HeldBytes() const
{
    return (m_state->pixels.capacity() + m_state->spare.capacity() + m_state->reduced.pixels.capacity()
            + m_state->previous.block.pixels.capacity())
         * sizeof(std::uint32_t);
}

namespace {

// Cairo keeps coordinates in 24.8 fixed point, so far-off edges (a hugely
// zoomed image) are pulled in to just beyond the area, where they still lie
// outside it and so change nothing that is drawn.
double Near(double coordinate, int size, double margin)
{
    return std::clamp(coordinate, -margin, size + margin);
}

void AddRectangle(cairo_t* context, Rect rect, int width, int height, double margin = 2.0)
{
    const double left = Near(rect.left, width, margin);
    const double top = Near(rect.top, height, margin);
    const double right = Near(static_cast<double>(rect.left) + rect.width, width, margin);
    const double bottom = Near(static_cast<double>(rect.top) + rect.height, height, margin);
    cairo_rectangle(context, left, top, right - left, bottom - top);
}

// Where a bitmap drawn into `destination` lands on an area of width x height.
struct Placement {
    double x0 = 0;  // the destination's corner
    double y0 = 0;
    double scaleX = 1;  // image pixels per destination pixel
    double scaleY = 1;
    double visibleLeft = 0;
    double visibleTop = 0;
    double visibleRight = 0;
    double visibleBottom = 0;
    Rect source;  // the part of the image that reaches the visible rectangle
};

// Nothing when no pixel of the drawing would show or be read.
std::optional<Placement> PlaceBitmap(const Bitmap& bitmap, Rect destination, int width, int height)
{
    Placement at;
    const double imageWidth = bitmap.Width();
    const double imageHeight = bitmap.Height();
    // Destination in doubles, normalised, then clipped to the pixel area.
    at.x0 = destination.left;
    at.y0 = destination.top;
    const double x1 = at.x0 + destination.width;
    const double y1 = at.y0 + destination.height;
    at.visibleLeft = std::max(std::min(at.x0, x1), 0.0);
    at.visibleTop = std::max(std::min(at.y0, y1), 0.0);
    at.visibleRight = std::min(std::max(at.x0, x1), static_cast<double>(width));
    at.visibleBottom = std::min(std::max(at.y0, y1), static_cast<double>(height));
    if (at.visibleRight <= at.visibleLeft || at.visibleBottom <= at.visibleTop)
        return std::nullopt;

    at.scaleX = imageWidth / destination.width;
    at.scaleY = imageHeight / destination.height;
    if (!std::isfinite(at.scaleX) || !std::isfinite(at.scaleY) || at.scaleX == 0 || at.scaleY == 0)
        return std::nullopt;

    // Only the part of the image that reaches the visible rectangle is read.
    at.source = SourceReach(bitmap, at.x0, at.y0, at.scaleX, at.scaleY, at.visibleLeft, at.visibleTop,
                            at.visibleRight, at.visibleBottom);
    if (!SourceFits(at.source))
        return std::nullopt;
    return at;
}

BicubicDrawing BicubicDrawingFor(const Bitmap& bitmap, Rect destination, const Placement& at)
{
    const Rect visible {static_cast<int>(at.visibleLeft), static_cast<int>(at.visibleTop),
                        static_cast<int>(at.visibleRight - at.visibleLeft),
                        static_cast<int>(at.visibleBottom - at.visibleTop)};
    // Reductions by k >= 2 average k x k blocks straight from the bitmap
    // first, on the image's block grid whatever part shows.
    const int kx = std::max(1, static_cast<int>(std::abs(at.scaleX)));
    const int ky = std::max(1, static_cast<int>(std::abs(at.scaleY)));
    return {bitmap,
            destination.left,
            destination.top,
            at.x0,
            at.y0,
            at.scaleX,
            at.scaleY,
            kx,
            ky,
            IsOpaque(bitmap),
            kx > 1 || ky > 1 ? OnBlockGrid(at.source, kx, ky, bitmap.Width(), bitmap.Height()) : at.source,
            visible};
}

// The drawing's visible pixels, rows visible.width apart; false when they
// cannot be made.
bool RenderBicubicDrawing(const BicubicDrawing& drawing, std::vector<std::uint32_t>& pixels)
{
    const Rect& visible = drawing.visible;
    try {
        PixelBlock reduced;
        if (drawing.Reduces())
            reduced = BoxReduceBitmap(drawing.bitmap, drawing.source, drawing.kx, drawing.ky);
        pixels.resize(static_cast<std::size_t>(visible.width) * static_cast<std::size_t>(visible.height));
        if (RenderBicubic(drawing, &reduced, visible, pixels.data(), static_cast<std::size_t>(visible.width))
            != Status::Ok)
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

Graphics::Graphics(std::uint32_t* pixels, int width, int height, std::size_t stride)
    : m_pixels(pixels), m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_stride(stride)
{
    if (!pixels || m_width == 0 || m_height == 0 || m_width > kMaximumSurfaceSide || m_height > kMaximumSurfaceSide)
        return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_RGB24, m_width, m_height,
                                                                   static_cast<int>(stride));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* context = cairo_create(surface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return;
    }
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    m_cairo = new (std::nothrow) Cairo {surface, context};
    if (!m_cairo) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    }
}

Graphics::~Graphics()
{
    if (!m_cairo)
        return;
    Flush();
    cairo_destroy(m_cairo->context);
    cairo_surface_destroy(m_cairo->surface);
    delete m_cairo;
}

void Graphics::Flush()
{
    cairo_surface_flush(m_cairo->surface);
}

void Graphics::SetSource(const Brush& brush)
{
    cairo_t* context = m_cairo->context;
    if (brush.kind == Brush::Kind::Hatch) {
        if (cairo_pattern_t* pattern = CreateHatchPattern(brush)) {
            cairo_set_source(context, pattern);
            cairo_pattern_destroy(pattern);
            return;
        }
    }
    SetColor(context, brush.color);
}

void Graphics::FillRect(Rect rect, const Brush& brush)
{
    if (!m_cairo)
        return;
    cairo_t* context = m_cairo->context;
    cairo_new_path(context);
    AddRectangle(context, rect, m_width, m_height);
    SetSource(brush);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_fill(context);
    Flush();
}

void Graphics::FillCurveXorRect(std::span<const PointF> curve, double tension, Rect cut, const Brush& brush)
{
    if (!m_cairo)
        return;
    cairo_t* context = m_cairo->context;
    cairo_new_path(context);
    const std::size_t count = curve.size();
    if (count >= 2) {
        // Each segment is a cubic Bezier whose control points follow the
        // cardinal tangents tension * (next - previous), a third of the way along.
        const auto at = [&](std::ptrdiff_t index) {
            const auto n = static_cast<std::ptrdiff_t>(count);
            return curve[static_cast<std::size_t>(((index % n) + n) % n)];
        };
        const double weight = tension / 3.0;
        cairo_move_to(context, curve[0].x, curve[0].y);
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(count); ++i) {
            const PointF previous = at(i - 1);
            const PointF from = at(i);
            const PointF to = at(i + 1);
            const PointF after = at(i + 2);
            cairo_curve_to(context, from.x + weight * (to.x - previous.x), from.y + weight * (to.y - previous.y),
                           to.x - weight * (after.x - from.x), to.y - weight * (after.y - from.y), to.x, to.y);
        }
        cairo_close_path(context);
    }
    AddRectangle(context, cut, m_width, m_height);
    SetSource(brush);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(context);
    Flush();
}

void Graphics::DrawInsetRectangle(Rect rect, double penWidth, Argb color)
{
    if (!m_cairo)
        return;
    if (!std::isfinite(penWidth) || penWidth < 1.0)
        penWidth = 1.0;
    // Normalise so the inset moves toward the middle whatever the signs.
    double left = rect.left;
    double top = rect.top;
    double right = static_cast<double>(rect.left) + rect.width;
    double bottom = static_cast<double>(rect.top) + rect.height;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // Edges far outside the area move in to beyond the pen's reach of it.
    const double margin = std::min(penWidth, 1e6) + 2.0;
    left = Near(left, m_width, margin);
    top = Near(top, m_height, margin);
    right = Near(right, m_width, margin);
    bottom = Near(bottom, m_height, margin);
    cairo_t* context = m_cairo->context;
    cairo_new_path(context);
    cairo_rectangle(context, left, top, right - left, bottom - top);
    const double innerWidth = right - left - 2 * penWidth;
    const double innerHeight = bottom - top - 2 * penWidth;
    // A pen at least half as wide as the rectangle fills all of it.
    if (innerWidth > 0 && innerHeight > 0)
        cairo_rectangle(context, left + penWidth, top + penWidth, innerWidth, innerHeight);
    SetColor(context, color);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(context);
    Flush();
}

bool Graphics::PutResampled(const std::uint32_t* pixels, std::size_t rowWords, Rect visible, bool opaque)
{
    if (opaque) {
        // Opaque pixels over anything are the pixels themselves.
        for (int y = 0; y < visible.height; ++y) {
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(m_pixels)
                                                                  + static_cast<std::size_t>(visible.top + y) * m_stride)
                                 + visible.left;
            const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * rowWords;
            for (int x = 0; x < visible.width; ++x)
                out[x] = in[x] & 0x00FFFFFF;
        }
        cairo_surface_mark_dirty(m_cairo->surface);
        return true;
    }
    cairo_t* context = m_cairo->context;
    // Cairo only reads a source surface; the const_cast never leads to a write.
    cairo_surface_t* resampled = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32, visible.width,
        visible.height, static_cast<int>(rowWords * 4));
    cairo_new_path(context);
    cairo_set_source_surface(context, resampled, visible.left, visible.top);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_NEAREST);
    cairo_rectangle(context, visible.left, visible.top, visible.width, visible.height);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_fill(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_surface_destroy(resampled);
    const bool ok = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    Flush();
    return ok;
}

bool Graphics::DrawBitmap(const Bitmap& bitmap, Rect destination, Interpolation interpolation,
                          ScaledDrawCache* cache)
{
    if (!m_cairo || bitmap.IsEmpty() || bitmap.Width() <= 0 || bitmap.Height() <= 0 || destination.width == 0
        || destination.height == 0)
        return false;
    const std::optional<Placement> placed = PlaceBitmap(bitmap, destination, m_width, m_height);
    if (!placed)
        return false;
    const Placement& at = *placed;

    cairo_t* context = m_cairo->context;
    // At 1:1 on whole pixels every filter samples the pixels themselves.
    if (at.scaleX == 1.0 && at.scaleY == 1.0)
        interpolation = Interpolation::Nearest;
    if (interpolation == Interpolation::HighQualityBicubic) {
        const BicubicDrawing drawing = BicubicDrawingFor(bitmap, destination, at);
        const Rect& visible = drawing.visible;
        // The cache keeps upright drawings; a mirrored one is drawn afresh.
        if (cache && destination.width > 0 && destination.height > 0) {
            if (const std::uint32_t* pixels = cache->m_state->Draw(drawing, destination.width, destination.height))
                return PutResampled(pixels, static_cast<std::size_t>(visible.width), visible, drawing.opaque);
        } else if (cache) {
            cache->m_state->DropResampled();
        }
        std::vector<std::uint32_t> pixels;
        if (!RenderBicubicDrawing(drawing, pixels))
            return false;
        return PutResampled(pixels.data(), static_cast<std::size_t>(visible.width), visible, drawing.opaque);
    }

    // The resampled pixels are of no use to this drawing and go; the block
    // averages stay (they are the bitmap's, whatever is shown), so zooming
    // back from 1:1 to a reduced view finds them made.
    if (cache)
        cache->m_state->DropResampled();
    const Rect& source = at.source;
    SourceImage image(bitmap, source);
    if (!image.Surface())
        return false;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.Surface());
    // The pattern matrix maps window coordinates to the copied rectangle.
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, at.scaleX, 0, 0, at.scaleY, -at.x0 * at.scaleX - source.left,
                      -at.y0 * at.scaleY - source.top);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, interpolation == Interpolation::Good ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_new_path(context);
    cairo_rectangle(context, at.visibleLeft, at.visibleTop, at.visibleRight - at.visibleLeft,
                    at.visibleBottom - at.visibleTop);
    cairo_set_source(context, pattern);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_fill(context);
    // The source must be released before the converted pixels go.
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_pattern_destroy(pattern);
    const bool ok = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    Flush();
    return ok;
}

void Graphics::InvertRectOutline(int left, int top, int right, int bottom, std::uint32_t penRgb)
{
    if (m_width == 0 || m_height == 0 || !m_pixels)
        return;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right == left || bottom == top)
        return;
    // Outline pixels: columns left and right - 1, rows top and bottom - 1.
    const int lastX = right - 1;
    const int lastY = bottom - 1;
    const auto invert = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        std::uint32_t& pixel = *reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(m_pixels)
                                                                 + static_cast<std::size_t>(y) * m_stride
                                                                 + static_cast<std::size_t>(x) * 4);
        pixel = ~(penRgb ^ pixel) & 0x00FFFFFFu;
    };
    // Clip the loops to the area so a far-off rectangle costs nothing.
    const int fromX = std::max(left, 0);
    const int toX = std::min(lastX, m_width - 1);
    for (int x = fromX; x <= toX; ++x) {
        invert(x, top);
        if (lastY != top)
            invert(x, lastY);
    }
    const int fromY = std::max(top + 1, 0);
    const int toY = std::min(lastY - 1, m_height - 1);
    for (int y = fromY; y <= toY; ++y) {
        invert(left, y);
        if (lastX != left)
            invert(lastX, y);
    }
    if (m_cairo)
        cairo_surface_mark_dirty(m_cairo->surface);
}

}  // namespace kestrin::imaging
