// OLE colours: 0x00BBGGRR for plain colours, 0x800000nn for system colour nn,
// 0x01xxxxxx / 0x02xxxxxx palette-relative forms.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace kestrin {

using OleColor = std::uint32_t;
// 0x00BBGGRR, always a plain colour.
using ColorRef = std::uint32_t;

inline constexpr OleColor kSystemColorFlag = 0x80000000;
inline constexpr OleColor kSystemWindow = 0x80000005;
inline constexpr OleColor kSystemWindowText = 0x80000008;

// The platform's colour translation: system colours through the table of
// default system colours, palette forms to their plain colour. Unknown
// system-colour indices translate to black.
KESTRIN_API ColorRef TranslateColor(OleColor color);

// ColorRef to the 0x00RRGGBB pixel layout of window surfaces.
constexpr std::uint32_t ColorRefToRgb(ColorRef color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// An OLE colour as an opaque ARGB drawing colour from its three low bytes
// (the top byte, which marks system colours, is ignored).
constexpr std::uint32_t OleColorToOpaqueArgb(OleColor color)
{
    return 0xFF000000u | ColorRefToRgb(color & 0x00FFFFFF);
}

// The view's drawing colour of a colour property: plain colours from their
// three low bytes, system colours through the translation (their low bytes
// are an index, not a colour).
inline std::uint32_t OleColorToDrawingArgb(OleColor color)
{
    return (color >> 24) == 0x80 ? 0xFF000000u | ColorRefToRgb(TranslateColor(color)) : OleColorToOpaqueArgb(color);
}

}  // namespace kestrin
