// Scaling the working image to a new pixel size.
#pragma once

#include "platform/imaging/bitmap.h"

namespace kestrin::editing {

// The whole image scaled to exactly width x height (the aspect ratio is not
// kept) with the Catmull-Rom cubic (Keys, a = -0.5), applied separably and
// widened by the reduction factor when shrinking so that every source pixel
// contributes; the image's edges repeat. The result is 24-bit RGB, or 32-bit
// ARGB (filtered on premultiplied colours) when the image has transparency.
// Opaque 24- and 32-bit images take a direct path on their bytes; every
// other format goes through Bitmap::ScaledCopy, which uses the same filter.
// An empty image gives an empty image; a size below 1 is InvalidParameter.
imaging::Result<imaging::Bitmap> Resample(const imaging::Bitmap& image, int width, int height);

}  // namespace kestrin::editing
