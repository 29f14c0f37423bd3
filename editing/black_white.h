// The fixed black-and-white rule of ImgToBlackWhite.
#pragma once

#include "platform/imaging/bitmap.h"

namespace kestrin::editing {

// A 1-bit copy of `image` (palette: 0 black, 1 white) in which a pixel is
// white when its red, green and blue, read as 24-bit colour (palette
// colours for indexed pixels, alpha dropped), are each above 128; every other
// pixel is black. The leftmost pixel of a byte is its most significant bit.
// An empty image gives an empty image.
imaging::Result<imaging::Bitmap> ToBlackWhite(const imaging::Bitmap& image);

}  // namespace kestrin::editing
