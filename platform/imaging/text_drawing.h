// Text onto bitmaps: fonts found through fontconfig, glyphs from FreeType,
// rasterised by Cairo, composited source-over onto any format a drawing
// surface opens on (CanOpenDrawingSurface).
//
// Layout: (x, y) is the top-left corner of a layout box without width or
// height, so the text is neither wrapped nor clipped (except at the bitmap's
// edges). Lines break at "\r\n", "\n" and "\r"; the first baseline lies one
// font ascent below y, each further line one font line height lower. Glyphs
// map straight from the font's character map (no shaping), so any script the
// font has glyphs for draws; text that is not valid UTF-8 has each bad byte
// replaced by U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging {

struct FontSpec {
    std::string family;
    float emSize = 10.0f;  // em height in pixels of the bitmap
    bool bold = false;
    bool italic = false;
};

// The installed family `name` stands for: a family of that name (ignoring
// ASCII case) or one of fontconfig's metric-compatible aliases of it (Arial ->
// Liberation Sans). Nothing else: no fall-back to some other family.
std::optional<std::string> ResolveFontFamily(const std::string& name);

// Plain text as the platform's default string format lays it out: a leading
// margin of 1/6 em before the first glyph, glyphs filled with `colour`
// (its alpha taken into account), smoothed as the desktop's fontconfig
// settings say. FontFamilyNotFound when the family does not resolve, with
// nothing drawn; an em size of 0 or below draws nothing.
Status DrawPlainText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y, Argb colour);

// Outline text in the typographic format (no margin): the glyph outlines at
// (x, y) form one path with the even-odd fill rule; the path is first filled
// with `fill` when given, then stroked with `pen` at `penWidth` pixels
// centred on the outline. Neither fill nor stroke is anti-aliased.
Status DrawOutlineText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                       std::optional<Argb> fill, Argb pen, float penWidth);

}  // namespace kestrin::imaging
