// The pixel queries read the window as painted (zoom, background, border and
// any rubber band included), not the working image.
#include "view/image_view.h"

namespace kestrin::view {

namespace {

// What the display reports for a point it does not show.
constexpr std::uint32_t kInvalidColor = 0xFFFFFFFF;

// The colour at a client point as 0x00BBGGRR, or the invalid colour outside
// the client area (or without a window).
std::uint32_t DisplayedColor(WindowHost* window, std::int32_t x, std::int32_t y)
{
    if (!window)
        return kInvalidColor;
    const Surface& surface = window->ClientSurface();
    const Size client = window->ClientSize();
    if (x < 0 || y < 0 || x >= client.width || y >= client.height || !surface.Contains(x, y))
        return kInvalidColor;
    const std::uint32_t rgb = surface.Pixel(x, y);
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}  // namespace

std::int32_t ImageView::GetPixelColor(std::int32_t x, std::int32_t y) const
{
    return static_cast<std::int32_t>(DisplayedColor(m_control.Window(), x, y));
}

std::int32_t ImageView::GetPixelRed(std::int32_t x, std::int32_t y) const
{
    return static_cast<std::int32_t>(DisplayedColor(m_control.Window(), x, y) & 0xFF);
}

std::int32_t ImageView::GetPixelGreen(std::int32_t x, std::int32_t y) const
{
    return static_cast<std::int32_t>((DisplayedColor(m_control.Window(), x, y) >> 8) & 0xFF);
}

std::int32_t ImageView::GetPixelBlue(std::int32_t x, std::int32_t y) const
{
    return static_cast<std::int32_t>((DisplayedColor(m_control.Window(), x, y) >> 16) & 0xFF);
}

}  // namespace kestrin::view
