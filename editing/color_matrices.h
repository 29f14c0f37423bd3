// The colour matrices of the colour adjustments and overlays, in the row
// layout of imaging::ColorMatrix (rows 0..3 weigh r, g, b, a; row 4 holds the
// offsets). Arguments are computed in double precision and stored as
// 32-bit floats.
#pragma once

#include <cstdint>

#include "platform/imaging/color_matrix.h"

namespace kestrin::editing {

enum class Channel { Red, Green, Blue };

// r' = 1 - r, g' = 1 - g, b' = 1 - b, a' = a.
imaging::ColorMatrix InvertMatrix();
// One channel offset by `steps` / 255 (0.003921569 a step).
imaging::ColorMatrix ChannelOffsetMatrix(Channel channel, std::int16_t steps);
// c' = contrast * c + (1 - contrast) / 2 for r, g, b.
imaging::ColorMatrix ContrastMatrix(double contrast);
// c' = c + lightness for r, g, b.
imaging::ColorMatrix LightnessMatrix(double lightness);
// Saturation with the weights 0.3086, 0.6094, 0.0820: 1 keeps, 0 gives grey.
imaging::ColorMatrix SaturationMatrix(double saturation);
// Grey with the weights 0.299, 0.587, 0.114.
imaging::ColorMatrix GrayScaleMatrix();
// a' = scale * a, colours kept.
imaging::ColorMatrix AlphaScaleMatrix(float scale);

}  // namespace kestrin::editing
