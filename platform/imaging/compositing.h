// Porter-Duff source-over compositing onto bitmaps, for every format a
// drawing surface opens on (CanOpenDrawingSurface): the pixels that are
// drawn are straight-alpha ARGB; the target keeps its own format (formats
// without alpha stay opaque, premultiplied formats stay premultiplied).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/color_matrix.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging {

// Blends `count` straight-alpha pixels onto row `y` of `target` from column
// `x` on. The span must lie inside the target.
void BlendSpan(Bitmap& target, int x, int y, int count, const Argb* source);

// Blends one colour onto a span, the colour's alpha scaled by a coverage of
// 0..255 per pixel (a glyph mask, for example).
void BlendCoverageSpan(Bitmap& target, int x, int y, int count, const std::uint8_t* coverage, Argb colour);

// Draws the whole of `overlay` into the rectangle `destination` of `target`,
// scaled to exactly destination.width x destination.height (the aspect ratio
// is not kept), clipped at the target's edges. Each overlay pixel first
// passes through `adjustment` (when given, before scaling, so a colour key
// matches the file's own pixels), then the scaled pixels are composited
// source-over; the overlay's own alpha takes part. The scaling filter is the
// Catmull-Rom cubic, widened when shrinking so every source pixel counts, on
// premultiplied colours; an unscaled draw copies pixels one to one. A
// destination with a width or height below 1, or one wholly outside the
// target, draws nothing.
Status DrawImageScaled(Bitmap& target, const Bitmap& overlay, Rect destination, const ColorAdjustment* adjustment);

// The rectangle `area` of `image` at its pixel size, composited over opaque
// white (transparent pixels become white, partly transparent ones are
// blended with it, rounded to nearest), in `format`: Rgb24 (a page) or Rgb32
// (a picture like the display's surface). The resolution is kept. `area`
// must lie inside the image and be at least 1 x 1.
Result<Bitmap> FlattenOverWhite(const Bitmap& image, Rect area, PixelFormat format);

}  // namespace kestrin::imaging
