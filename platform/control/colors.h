// OLE colours: 0x00BBGGRR for plain colours, 0x800000nn for system colour nn,
// 0x01xxxxxx / 0x02xxxxxx palette-relative forms.
#pragma once

#include <cstdint>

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
ColorRef TranslateColor(OleColor color);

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

}  // namespace kestrin
