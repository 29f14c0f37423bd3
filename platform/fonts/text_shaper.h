// HarfBuzz and FriBiDi (and, through HarfBuzz, GLib and graphite2) are
// loaded only when text is first drawn: the shaping lives in the module
// lib/kestrin/libkestrin-text.so (text_module.cpp), whose one entry point
// gives these functions. The module draws coverage masks only; blending them
// onto a bitmap, and the plain layout for text that needs no shaping, stay
// with the caller (shaped_text.cpp), so the module uses no code of the
// imaging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/shaped_text.h"

namespace kestrin::fonts {

// An 8-bit coverage mask over the pixels [left, left + width) x [top, top +
// height) of the target, rows `stride` bytes apart; valid only during the
// call it is handed to.
struct CoverageMask {
    int left = 0, top = 0, width = 0, height = 0;
    int stride = 0;
    const std::uint8_t* data = nullptr;
};

// Which paint a mask is for: the text colour of plain text, or an outline's
// fill and pen.
enum class MaskPaint { Text, Fill, Pen };

using MaskSink = void (*)(void* context, MaskPaint paint, const CoverageMask& mask);

struct TextShaper {
    // The text decoded and its fonts opened, ready to draw with the plain
    // text style (outline false) or the outline styles (true); null when the
    // text needs no shaping or the family does not resolve, for the plain
    // layout to draw. Each prepared text is released once.
    void* (*prepare)(const FontSpec& font, std::string_view text, bool outline);
    void (*release)(void* prepared);
    // Draws prepared plain text with its layout box's corner at (x, y) onto
    // a target of width x height pixels: the sink gets the one Text mask
    // (none when no ink falls on the target). False when a mask cannot be
    // allocated.
    bool (*drawPlain)(void* prepared, float x, float y, int width, int height, MaskSink sink, void* context);
    // Draws prepared outline text: the Fill mask first when `fill`, then the
    // Pen mask of a pen `penWidth` wide when that is above 0.
    bool (*drawOutline)(void* prepared, float x, float y, bool fill, float penWidth, int width, int height,
                        MaskSink sink, void* context);
    // NeedsShaping and LayOutShapedText of shaped_text.h.
    bool (*needsShaping)(const FontSpec& font, std::string_view text);
    std::optional<std::vector<PlacedGlyph>> (*layOut)(const FontSpec& font, std::string_view text);
};

// The module's functions, loading it on first use; null (with the reason)
// when it is missing or does not load.
const TextShaper* LoadTextShaper(std::string& reason);

// The module's file name in lib/kestrin.
inline constexpr const char* kTextModuleName = "libkestrin-text.so";

}  // namespace kestrin::fonts

extern "C" {
// The entry point of the module.
using KestrinTextShaperEntry = const kestrin::fonts::TextShaper* (*)();
}
