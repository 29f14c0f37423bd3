// A small drawing surface over a window's 32-bit client pixels: the handful
// of operations the image view paints with (solid fill, a curve-minus-
// rectangle region filled solid or with a hatch, an inset-pen rectangle, a
// bitmap scaled into a rectangle, and an inverting rubber band). Cairo stands
// behind it; no Cairo type appears here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/imaging/bitmap.h"

namespace kestrin::imaging {

// Hatch styles, in the platform's order (Horizontal = 0 ... SolidDiamond = 52).
inline constexpr int kHatchStyleCount = 53;

// One 8 x 8 hatch cell: row y is byte y, bit 7 is the leftmost pixel; a set
// bit is drawn in the hatch's line colour, a clear bit in its background.
using HatchPattern = std::array<std::uint8_t, 8>;

// The cell of hatch style `style` (0 .. kHatchStyleCount - 1); an all-clear
// cell for any other value.
HatchPattern HatchStylePattern(int style);
// "Horizontal", "Dot50Percent", ...; empty for a value outside the styles.
std::string_view HatchStyleName(int style);

struct PointF {
    double x = 0;
    double y = 0;
};

// What a region is filled with. Colours are 0xAARRGGBB; only the opaque
// colours the view uses are exercised, others are composited source-over.
struct Brush {
    enum class Kind { Solid, Hatch };
    Kind kind = Kind::Solid;
    Argb color = 0xFF000000;      // solid colour, or the hatch's line colour
    Argb background = 0xFF000000; // the hatch's background colour
    int hatchStyle = 0;

    static Brush Solid(Argb color) { return {Kind::Solid, color, color, 0}; }
    static Brush Hatch(int style, Argb line, Argb background) { return {Kind::Hatch, line, background, style}; }
};

enum class Interpolation {
    Nearest,
    // Separable Catmull-Rom bicubic; when reducing, the kernel widens with the
    // reduction (after averaging whole k x k blocks for reductions by k >= 2),
    // so every source pixel counts. 1:1 on whole pixels copies exactly.
    HighQualityBicubic,
    // Cairo's good filter: bilinear enlarging, box-filtered reducing. Faster.
    Good,
};

// What high-quality bicubic drawings of one bitmap at one drawn size keep
// from one call to the next, so that a repaint of the same picture, moved or
// not, computes only the pixels it did not draw last time: the resampled
// pixels of the part last shown (in the drawn image's own coordinates, so a
// move reuses them shifted) and, when reducing by k >= 2, the k x k block
// averages of the source (of the last two block sizes used, kept across
// drawings at other scales, so a step back to a fit or a reduced view finds
// them). Every pixel drawn through it is the pixel the
// drawing without it makes. It holds no reference to the bitmap: it knows
// the bitmap by its ContentStamp, so a changed or another bitmap starts
// afresh. Memory: about the drawn part of the area twice, plus the block
// averages of what that part reaches.
class ScaledDrawCache {
public:
    ScaledDrawCache();
    ~ScaledDrawCache();
    ScaledDrawCache(const ScaledDrawCache&) = delete;
    ScaledDrawCache& operator=(const ScaledDrawCache&) = delete;

    // Lets everything go.
    void Clear();
    // Bytes of pixels held.
    std::size_t HeldBytes() const;

private:
    friend class Graphics;
    struct State;
    std::unique_ptr<State> m_state;
};

// Draws onto caller-owned pixels: 32-bit words 0x00RRGGBB (the top byte is
// ignored; drawing may leave any value in it), `width` x `height`, rows `stride` bytes apart
// (a multiple of 4, at least width * 4). The pixels must outlive the object.
// Every operation clips to the pixel area; a zero-sized area draws nothing.
// Hatch cells are anchored at pixel (0, 0) of the area. Fills are aliased:
// a pixel belongs to a shape when its centre does.
class Graphics {
public:
    Graphics(std::uint32_t* pixels, int width, int height, std::size_t stride);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Fills the rectangle (negative sizes count from the far edge).
    void FillRect(Rect rect, const Brush& brush);

    // Fills the even-odd combination (exclusive-or) of a closed cardinal
    // curve through `curve` with `tension` (0.5 is the platform's default)
    // and the rectangle `cut`.
    void FillCurveXorRect(std::span<const PointF> curve, double tension, Rect cut, const Brush& brush);

    // Outlines `rect` with a pen of `penWidth` aligned inside it: the band
    // between the rectangle and the rectangle inset by the pen width. Widths
    // below one pixel (and non-finite ones) draw one pixel wide, as the
    // platform draws hairlines.
    void DrawInsetRectangle(Rect rect, double penWidth, Argb color);

    // Draws all of `bitmap` scaled into `destination` (a negative width or
    // height mirrors it), composited source-over. Pixels outside the bitmap's
    // edges repeat the edge, so the picture ends crisply at the rectangle.
    // Returns false when nothing could be drawn (empty bitmap or destination,
    // out of memory, a scale the drawing library refuses).
    // With a cache, upright high-quality bicubic drawings reuse what it
    // holds from earlier drawings of the bitmap at the same size and keep
    // what they draw; the pixels are the same as without it. Other drawings
    // (other filters, 1:1, mirrored) let its resampled pixels go but keep
    // the block averages of the bitmap, for the next reduced drawing.
    bool DrawBitmap(const Bitmap& bitmap, Rect destination, Interpolation interpolation,
                    ScaledDrawCache* cache = nullptr);

    // Outlines the rectangle between (left, top) and (right, bottom), right and
    // bottom exclusive, in either corner order, one pixel wide: each outline
    // pixel becomes NOT (pen XOR screen), each exactly once, so drawing the
    // same rectangle twice restores the pixels. An empty rectangle draws nothing.
    void InvertRectOutline(int left, int top, int right, int bottom, std::uint32_t penRgb = 0);

private:
    void Flush();
    void SetSource(const Brush& brush);
    // Puts resampled pixels (premultiplied words, `rowWords` apart) onto the
    // rectangle `visible`: copied when opaque, composited source-over otherwise.
    bool PutResampled(const std::uint32_t* pixels, std::size_t rowWords, Rect visible, bool opaque);

    std::uint32_t* m_pixels;
    int m_width;
    int m_height;
    std::size_t m_stride;
    struct Cairo;
    Cairo* m_cairo = nullptr;
};

}  // namespace kestrin::imaging
