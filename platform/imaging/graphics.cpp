#include "platform/imaging/graphics.h"

#include "platform/imaging/filter_taps.h"
#include "platform/imaging/resampler.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>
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
            m_pixels.resize(stride / 4 * static_cast<std::size_t>(height));
        } catch (const std::bad_alloc&) {
            return;
        }
        if (format == PixelFormat::Rgb24) {
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = bitmap.Row(rect.top + y) + static_cast<std::size_t>(rect.left) * 3;
                std::uint32_t* out = m_pixels.data() + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x, in += 3)
                    out[x] = (std::uint32_t(in[2]) << 16) | (std::uint32_t(in[1]) << 8) | in[0];
            }
        } else if (format == PixelFormat::Argb32) {
            for (int y = 0; y < height; ++y) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(bitmap.Row(rect.top + y)) + rect.left;
                std::uint32_t* out = m_pixels.data() + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x)
                    out[x] = Premultiply(in[x]);
            }
        } else {
            auto converted = bitmap.CopyRect(rect, PixelFormat::Argb32);
            if (!converted)
                return;
            for (int y = 0; y < height; ++y) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(converted->Row(y));
                std::uint32_t* out = m_pixels.data() + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x)
                    out[x] = Premultiply(in[x]);
            }
        }
        Wrap(reinterpret_cast<unsigned char*>(m_pixels.data()), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
             width, height, stride);
    }

    std::vector<std::uint32_t> m_pixels;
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
// its time in the resampler, whose loops are plain byte-times-weight sums
// the vectoriser handles.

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

// The mean of each kx x ky block of `rect` of the bitmap, premultiplied
// (blocks at the far edges take what is there). Reads the bitmap's rows as
// they are where it can, so a large image is not first copied whole.
PixelBlock BoxReduceBitmap(const Bitmap& bitmap, Rect rect, int kx, int ky)
{
    const PixelFormat format = bitmap.Format();
    const int channels = format == PixelFormat::Rgb24 ? 3 : 4;
    const int width = rect.width;
    PixelBlock out;
    out.width = (width + kx - 1) / kx;
    out.height = (rect.height + ky - 1) / ky;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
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
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint32_t> acc(rowBytes);
    for (int oy = 0; oy < out.height; ++oy) {
        std::fill(acc.begin(), acc.end(), 0u);
        const int y0 = oy * ky;
        const int y1 = std::min(y0 + ky, rect.height);
        for (int y = y0; y < y1; ++y)
            AddRow(acc.data(), row(rect.top + y), rowBytes);
        for (int ox = 0; ox < out.width; ++ox) {
            const int x0 = ox * kx;
            const int x1 = std::min(x0 + kx, width);
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < channels; ++c)
                    sum[c] += acc[static_cast<std::size_t>(x) * channels + c];
            // Dividing by the block size through a 24-bit reciprocal: exact
            // to within one level, and no division per channel.
            const std::uint64_t n = static_cast<std::uint64_t>((x1 - x0) * (y1 - y0));
            const std::uint64_t reciprocal = ((std::uint64_t {1} << 24) + n / 2) / n;
            const auto mean = [reciprocal](std::uint32_t total) {
                return static_cast<std::uint32_t>(
                    std::min<std::uint64_t>((total * reciprocal + (std::uint64_t {1} << 23)) >> 24, 255));
            };
            const std::uint32_t alpha = channels == 3 ? 0xFF : mean(sum[3]);
            out.pixels[static_cast<std::size_t>(oy) * out.width + ox] =
                (alpha << 24) | (mean(sum[2]) << 16) | (mean(sum[1]) << 8) | mean(sum[0]);
        }
    }
    return out;
}

// Resamples source rows (premultiplied ARGB or opaque RGB words, already
// reduced by kx x ky blocks when those are above 1) onto the visible
// rectangle of the destination: those pixels, row by row, into `result`.
Status ResampleBicubic(const std::uint32_t* rows, std::size_t rowWords, int sourceWidth, int sourceHeight, int kx,
                       int ky, bool opaque, double x0, double y0, double scaleX, double scaleY, Rect sourceRect,
                       Rect visible, PixelBlock& result)
{
    const FixedFilterTaps across =
        ComputeFixedFilterTaps(visible.width, visible.left, x0, scaleX, sourceRect.left, kx, sourceWidth);
    const FixedFilterTaps down =
        ComputeFixedFilterTaps(visible.height, visible.top, y0, scaleY, sourceRect.top, ky, sourceHeight);
    result.width = visible.width;
    result.height = visible.height;
    result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
    return ResampleFixed(ResampleSource::Words(rows, rowWords, sourceWidth, sourceHeight), across, down, opaque,
                         ResampleTarget::Into(result.pixels.data(), static_cast<std::ptrdiff_t>(result.width) * 4));
}

// Cairo's image surfaces stop at this many pixels a side.
constexpr int kMaximumSurfaceSide = 32767;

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

bool Graphics::DrawBitmap(const Bitmap& bitmap, Rect destination, Interpolation interpolation)
{
    if (!m_cairo || bitmap.IsEmpty() || bitmap.Width() <= 0 || bitmap.Height() <= 0 || destination.width == 0
        || destination.height == 0)
        return false;
    const double imageWidth = bitmap.Width();
    const double imageHeight = bitmap.Height();
    // Destination in doubles, normalised, then clipped to the pixel area.
    const double x0 = destination.left;
    const double y0 = destination.top;
    const double x1 = x0 + destination.width;
    const double y1 = y0 + destination.height;
    const double visibleLeft = std::max(std::min(x0, x1), 0.0);
    const double visibleTop = std::max(std::min(y0, y1), 0.0);
    const double visibleRight = std::min(std::max(x0, x1), static_cast<double>(m_width));
    const double visibleBottom = std::min(std::max(y0, y1), static_cast<double>(m_height));
    if (visibleRight <= visibleLeft || visibleBottom <= visibleTop)
        return false;

    // Image pixels per destination pixel, and where destination x maps to in the image.
    const double scaleX = imageWidth / destination.width;
    const double scaleY = imageHeight / destination.height;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0 || scaleY == 0)
        return false;
    const auto imageX = [&](double x) { return (x - x0) * scaleX; };
    const auto imageY = [&](double y) { return (y - y0) * scaleY; };

    // Only the part of the image that reaches the visible rectangle is handed
    // to Cairo, with a margin for the filter's reach, so scrolling over a large
    // zoomed image converts only what shows.
    const double marginX = 4.0 + std::ceil(std::abs(scaleX)) * 2.0;
    const double marginY = 4.0 + std::ceil(std::abs(scaleY)) * 2.0;
    const double sourceLeft = std::min(imageX(visibleLeft), imageX(visibleRight)) - marginX;
    const double sourceRight = std::max(imageX(visibleLeft), imageX(visibleRight)) + marginX;
    const double sourceTop = std::min(imageY(visibleTop), imageY(visibleBottom)) - marginY;
    const double sourceBottom = std::max(imageY(visibleTop), imageY(visibleBottom)) + marginY;
    Rect source;
    source.left = static_cast<int>(std::clamp(std::floor(sourceLeft), 0.0, imageWidth));
    source.top = static_cast<int>(std::clamp(std::floor(sourceTop), 0.0, imageHeight));
    source.width = static_cast<int>(std::clamp(std::ceil(sourceRight), 0.0, imageWidth)) - source.left;
    source.height = static_cast<int>(std::clamp(std::ceil(sourceBottom), 0.0, imageHeight)) - source.top;
    if (source.width <= 0 || source.height <= 0 || source.width > kMaximumSurfaceSide
        || source.height > kMaximumSurfaceSide)
        return false;

    cairo_t* context = m_cairo->context;
    // At 1:1 on whole pixels every filter samples the pixels themselves.
    if (scaleX == 1.0 && scaleY == 1.0)
        interpolation = Interpolation::Nearest;
    if (interpolation == Interpolation::HighQualityBicubic) {
        const Rect visible {static_cast<int>(visibleLeft), static_cast<int>(visibleTop),
                            static_cast<int>(visibleRight - visibleLeft), static_cast<int>(visibleBottom - visibleTop)};
        const bool opaque = IsOpaque(bitmap);
        // Reductions by k >= 2 average k x k blocks straight from the bitmap first.
        const int kx = std::max(1, static_cast<int>(std::abs(scaleX)));
        const int ky = std::max(1, static_cast<int>(std::abs(scaleY)));
        PixelBlock pixels;
        try {
            Status status = Status::Ok;
            if (kx > 1 || ky > 1) {
                const PixelBlock reduced = BoxReduceBitmap(bitmap, source, kx, ky);
                status = ResampleBicubic(reduced.pixels.data(), static_cast<std::size_t>(reduced.width), reduced.width,
                                         reduced.height, kx, ky, opaque, x0, y0, scaleX, scaleY, source, visible,
                                         pixels);
            } else {
                SourceImage image(bitmap, source);
                if (!image.Surface())
                    return false;
                cairo_surface_t* surface = image.Surface();
                cairo_surface_flush(surface);
                status = ResampleBicubic(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface)),
                                         static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) / 4,
                                         cairo_image_surface_get_width(surface),
                                         cairo_image_surface_get_height(surface), 1, 1, opaque, x0, y0, scaleX, scaleY,
                                         source, visible, pixels);
            }
            if (status != Status::Ok)
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (opaque) {
            // Opaque pixels over anything are the pixels themselves.
            for (int y = 0; y < visible.height; ++y) {
                std::uint32_t* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(m_pixels)
                                                                      + static_cast<std::size_t>(visible.top + y) * m_stride)
                                     + visible.left;
                const std::uint32_t* in = pixels.pixels.data() + static_cast<std::size_t>(y) * pixels.width;
                for (int x = 0; x < visible.width; ++x)
                    out[x] = in[x] & 0x00FFFFFF;
            }
            cairo_surface_mark_dirty(m_cairo->surface);
            return true;
        }
        cairo_surface_t* resampled = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.pixels.data()), CAIRO_FORMAT_ARGB32, pixels.width, pixels.height,
            pixels.width * 4);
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

    SourceImage image(bitmap, source);
    if (!image.Surface())
        return false;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.Surface());
    // The pattern matrix maps window coordinates to the copied rectangle.
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, scaleX, 0, 0, scaleY, -x0 * scaleX - source.left, -y0 * scaleY - source.top);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, interpolation == Interpolation::Good ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_new_path(context);
    cairo_rectangle(context, visibleLeft, visibleTop, visibleRight - visibleLeft, visibleBottom - visibleTop);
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
