/*
 * Fills 5 x 5 matrices that act on a colour taken as the row r, g, b, a, 1 on a 0 to 1 scale, so
 * each column builds one output channel. Arguments are neither clamped nor range-checked here.
 */
#include "editing/color_matrices.h"

namespace kestrin::editing {

using imaging::ColorMatrix;

ColorMatrix InvertMatrix()
{
    return {{{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 1, 0}, {1, 1, 1, 0, 1}}};
}

ColorMatrix ChannelOffsetMatrix(Channel channel, std::int16_t steps)
{
    // The 32-bit float nearest to 1/255, as the offset unit.
    constexpr float kStep = 0.003921569f;
    ColorMatrix m = imaging::IdentityColorMatrix();
    const float offset = float(steps) * kStep;
    // Row 4 holds the offsets, so 51 steps add 0.2 to the one chosen channel and negative steps
    // subtract.
    m[4][channel == Channel::Red ? 0 : channel == Channel::Green ? 1 : 2] = offset;
    return m;
}

ColorMatrix ContrastMatrix(double contrast)
{
    const auto c = float(contrast);
    // This offset keeps mid-grey fixed: contrast 2 gives t = -0.5, so 0.5 stays 0.5 while 0.75
    // becomes 1.
    const auto t = float((1.0 - contrast) * 0.5);
    return {{{c, 0, 0, 0, 0}, {0, c, 0, 0, 0}, {0, 0, c, 0, 0}, {0, 0, 0, 1, 0}, {t, t, t, 0, 1}}};
}

ColorMatrix LightnessMatrix(double lightness)
{
    const auto l = float(lightness);
    return {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {l, l, l, 0, 1}}};
}

ColorMatrix SaturationMatrix(double saturation)
{
    constexpr float kRed = 0.3086f;
    constexpr float kGreen = 0.6094f;
    constexpr float kBlue = 0.0820f;
    // The three weights sum to 1, so each colour column does too and greys keep their value; at
    // saturation 0 pure red becomes 0.3086 in all three channels.
    const double rest = 1.0 - saturation;
    const auto s = float(saturation);
    const auto sr = float(rest * kRed);
    const auto sg = float(rest * kGreen);
    const auto sb = float(rest * kBlue);
    return {{{sr + s, sr, sr, 0, 0}, {sg, sg + s, sg, 0, 0}, {sb, sb, sb + s, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};
}

ColorMatrix GrayScaleMatrix()
{
    constexpr float kRed = 0.299f;
    constexpr float kGreen = 0.587f;
    constexpr float kBlue = 0.114f;
    return {{{kRed, kRed, kRed, 0, 0},
             {kGreen, kGreen, kGreen, 0, 0},
             {kBlue, kBlue, kBlue, 0, 0},
             {0, 0, 0, 1, 0},
             {0, 0, 0, 0, 1}}};
}

ColorMatrix AlphaScaleMatrix(float scale)
{
    ColorMatrix m = imaging::IdentityColorMatrix();
    m[3][3] = scale;
    return m;
}

}  // namespace kestrin::editing
