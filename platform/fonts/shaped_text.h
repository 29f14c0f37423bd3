// Text in any script onto bitmaps: lines ordered by the Unicode
// bidirectional algorithm (FriBiDi), shaped by HarfBuzz (joining, conjuncts,
// mark placement), with glyphs the chosen font lacks taken from the fonts
// fontconfig sorts after it, rasterised by Cairo as the plain glyph layout
// of platform/imaging/text_drawing.h rasterises.
//
// Both functions keep the meaning of their counterparts there (layout box,
// margin, line breaks, baselines, smoothing, outline fill rule and pen):
// text that needs no shaping (left-to-right characters of scripts without
// joining or reordering, no combining marks, every character in the chosen
// font) is handed to them unchanged, so it draws exactly as it always has.
// A family that does not resolve draws nothing, whatever the text.
//
// Lines are laid out with a left-to-right paragraph direction, as the
// default string format does: a right-to-left line starts at x like any
// other and reads from its right end.
//
// The shaping itself lives in the module lib/kestrin/libkestrin-text.so
// (text_shaper.h), loaded with the first text drawn. Without it every text
// draws with the plain layout, and NeedsShaping and LayOutShapedText answer
// false and nullopt.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/status.h"
#include "platform/imaging/text_drawing.h"

namespace kestrin::fonts {

using imaging::Argb;
using imaging::Bitmap;
using imaging::FontSpec;
using imaging::Status;

Status DrawShapedPlainText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                           Argb colour);

Status DrawShapedOutlineText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                             std::optional<Argb> fill, Argb pen, float penWidth);

// Whether `text` takes the shaping path with `font` (false when the family
// does not resolve).
bool NeedsShaping(const FontSpec& font, std::string_view text);

// One glyph of a shaped layout, in visual order along its line.
struct PlacedGlyph {
    std::size_t line = 0;     // 0 for the first line
    std::size_t cluster = 0;  // index of the first code point of its cluster within the line
    unsigned glyph = 0;       // glyph index in its font
    std::size_t font = 0;     // 0 for the chosen font, 1 and on for fall-back fonts
    double x = 0, y = 0;      // origin on the baseline, relative to the layout box's corner
};

// The shaped layout of `text` as the plain text style lays it out (margin
// included); nullopt when the family does not resolve.
std::optional<std::vector<PlacedGlyph>> LayOutShapedText(const FontSpec& font, std::string_view text);

}  // namespace kestrin::fonts
