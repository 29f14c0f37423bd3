// The picture the clipboard copies hand over.
#pragma once

#include "platform/imaging/bitmap.h"

namespace kestrin {

// The rectangle `area` of `image` at its pixel size, composited over opaque
// white (transparent pixels become white, partly transparent ones are blended
// with it), as a 32-bit RGB bitmap like the display's surface. `area` must lie
// inside the image and be at least 1 x 1.
imaging::Result<imaging::Bitmap> FlattenOntoWhite(const imaging::Bitmap& image, imaging::Rect area);

}  // namespace kestrin
