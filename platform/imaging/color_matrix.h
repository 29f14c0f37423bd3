// Per-pixel colour adjustments: a 5 x 5 colour matrix, a one-entry colour
// map, gamma and threshold, and the redraw of a bitmap through them.
//
// Channels are taken as 0..1 (an 8-bit value v is v / 255). The matrix is
// applied to the row vector (r, g, b, a, 1): r' = r*M[0][0] + g*M[1][0] +
// b*M[2][0] + a*M[3][0] + M[4][0], and likewise for g', b' and a' from
// columns 1, 2 and 3; row 4 holds the constant offsets, column 4 is ignored.
// Every result is clamped to 0..1 and rounded to the nearest 8-bit level.
//
// The stages run in this order on each pixel: colour map, matrix, gamma,
// threshold. Stages that are not set are skipped.
#pragma once

#include <array>
#include <optional>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging {

using ColorMatrix = std::array<std::array<float, 5>, 5>;

constexpr ColorMatrix IdentityColorMatrix()
{
    ColorMatrix m {};
    for (int i = 0; i < 5; ++i)
        m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0f;
    return m;
}

class ColorAdjustment {
public:
    // Pixels exactly equal to `from` (all four channels) become `to`.
    void SetColorMap(Argb from, Argb to) { m_map = MapEntry {from, to}; }
    void SetMatrix(const ColorMatrix& matrix) { m_matrix = matrix; }
    // Each of red, green and blue becomes its power `gamma`; alpha stays. A
    // gamma of 0 or below (or not a number) has no meaning and is ignored,
    // so the stage leaves the colours as they are.
    void SetGamma(float gamma) { m_gamma = gamma; }
    // Each of red, green and blue becomes 1 when it is above `threshold`,
    // otherwise 0 (a channel exactly at the threshold becomes 0); alpha stays.
    void SetThreshold(float threshold) { m_threshold = threshold; }

    struct MapEntry {
        Argb from;
        Argb to;
    };
    const std::optional<MapEntry>& ColorMap() const { return m_map; }
    const std::optional<ColorMatrix>& Matrix() const { return m_matrix; }
    const std::optional<float>& Gamma() const { return m_gamma; }
    const std::optional<float>& Threshold() const { return m_threshold; }

    // Adjusts straight-alpha pixels in place (no compositing).
    void Apply(Argb* pixels, std::size_t count) const;
    Argb Apply(Argb pixel) const
    {
        Apply(&pixel, 1);
        return pixel;
    }

private:
    std::optional<MapEntry> m_map;
    std::optional<ColorMatrix> m_matrix;
    std::optional<float> m_gamma;
    std::optional<float> m_threshold;
};

// Draws `source` onto `target` one pixel to one pixel, each source pixel
// passing through `adjustment` and then composited source-over onto the
// target pixel. Both must have the same size; `source` may be `target`
// itself (a redraw in place: an opaque pixel takes its adjusted value, a
// pixel that is not fully opaque ends as the blend of its adjusted value
// over its old value). `target` must be a format a drawing surface opens on
// (CanOpenDrawingSurface); an empty target draws nothing.
Status DrawAdjusted(const Bitmap& source, Bitmap& target, const ColorAdjustment& adjustment);

}  // namespace kestrin::imaging
