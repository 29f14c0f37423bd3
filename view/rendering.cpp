// Painting: the solid erase, the first-paint scroll-bar set-up, then the
// background region, the border, the image and the finished selection, all
// drawn straight onto the window's client pixels (there is no off-screen
// buffer, as the XOR rubber band relies on).
#include "control/kestrin_ctrl.h"
#include "platform/imaging/graphics.h"
#include "view/view_geometry.h"

namespace kestrin {

namespace {

imaging::Graphics GraphicsOn(Surface& surface)
{
    return imaging::Graphics(surface.Data(), surface.Width(), surface.Height(), surface.Stride());
}

}  // namespace

void CKestrinCtrl::OnDraw(Surface& surface, const RectI& bounds, const RectI&)
{
    // The background mode of a device context has no counterpart here: every
    // drawing below paints only what it covers.
    if (m_eraseBackground) {
        imaging::Graphics graphics = GraphicsOn(surface);
        const std::uint32_t rgb = ColorRefToRgb(TranslateColor(BackColor()));
        graphics.FillRect({bounds.left, bounds.top, bounds.Width(), bounds.Height()},
                          imaging::Brush::Solid(0xFF000000u | rgb));
    }
    if (!m_scrollInitialised) {
        if (WindowHost* window = Window()) {
            window->SetScrollRange(ScrollBar::Horizontal, 0, 0, true);
            window->SetScrollRange(ScrollBar::Vertical, 0, 0, true);
            window->SetScrollPos(ScrollBar::Horizontal, 0, true);
            window->SetScrollPos(ScrollBar::Vertical, 0, true);
            window->ShowScrollBar(ScrollBar::Horizontal, false);
            window->ShowScrollBar(ScrollBar::Vertical, false);
        }
        m_scrollInitialised = true;
        UpdateScrollBars();
    }
    PaintImage();
    if (m_hasSelection)
        DrawRubberBand(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY);
}

void CKestrinCtrl::PaintImage()
{
    WindowHost* window = Window();
    if (!m_image || !window)
        return;
    // The flag stays set: every paint re-applies the alignment until a move clears it.
    if (m_alignPending)
        ApplyAlignment();
    PaintBackground();
    PaintBorder();
    const imaging::Rect destination = m_fitToWindow
                                          ? imaging::Rect {0, 0, m_clientWidth, m_clientHeight}
                                          : imaging::Rect {m_imageLeft, m_imageTop, m_displayWidth, m_displayHeight};
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    [[maybe_unused]] const bool drawn =
        graphics.DrawBitmap(*m_image, destination, imaging::Interpolation::HighQualityBicubic);
}

void CKestrinCtrl::ApplyAlignment()
{
    if (!m_image)
        return;
    const view::AlignmentPlan plan =
        view::PlanAlignment(m_xAlign, {m_displayWidth, m_displayHeight}, {m_clientWidth, m_clientHeight});
    if (plan.horizontal.origin)
        m_imageLeft = *plan.horizontal.origin;
    if (plan.vertical.origin)
        m_imageTop = *plan.vertical.origin;
    WindowHost* window = Window();
    const auto moveBar = [window](ScrollBar bar, const view::AxisAlignment& axis) {
        if (!window)
            return;
        switch (axis.bar) {
        case view::BarMove::Unchanged: break;
        case view::BarMove::SetTo: window->SetScrollPos(bar, axis.value, true); break;
        case view::BarMove::Centre:
            window->SetScrollPos(bar, axis.value, true);
            window->SetScrollPos(bar, view::CentredPosition(window->GetScrollPos(bar)), true);
            break;
        }
    };
    moveBar(ScrollBar::Horizontal, plan.horizontal);
    moveBar(ScrollBar::Vertical, plan.vertical);
    // Set even for a hidden bar: the scroll getters and SetScrollBarPos then use it.
    if (plan.horizontal.markInUse)
        m_hBarShown = true;
    if (plan.vertical.markInUse)
        m_vBarShown = true;
}

void CKestrinCtrl::PaintBackground()
{
    WindowHost* window = Window();
    if (!m_image || !window)
        return;
    const double cw = m_clientWidth;
    const double ch = m_clientHeight;
    // The curve through the corners bows outward, so the region holds the whole
    // client area; the exclusive-or with the image rectangle leaves the area around it.
    const imaging::PointF corners[] = {{0, 0}, {cw, 0}, {cw, ch}, {0, ch}};
    const imaging::Rect imageRect {m_imageLeft, m_imageTop, m_displayWidth, m_displayHeight};
    const imaging::Argb backColor = OleColorToDrawingArgb(BackColor());
    const imaging::Argb foreColor = OleColorToDrawingArgb(ForeColor());
    // Style n of 1..53 is hatch style n - 1. No hatch belongs to any other
    // value; those fill solid like 0, so the area never keeps stale pixels.
    const int style = m_xBackStyle;
    const imaging::Brush brush = style >= 1 && style <= imaging::kHatchStyleCount
                                     ? imaging::Brush::Hatch(style - 1, backColor, foreColor)
                                     : imaging::Brush::Solid(backColor);
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    graphics.FillCurveXorRect(corners, 0.5, imageRect, brush);
}

void CKestrinCtrl::PaintBorder()
{
    WindowHost* window = Window();
    if (!m_image || !window || !m_xShowBorder)
        return;
    const imaging::Rect rect =
        view::BorderExtents(m_imageLeft, m_imageTop, {m_displayWidth, m_displayHeight}, m_xBorderWidth);
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    // The pen width is a single-precision number.
    graphics.DrawInsetRectangle(rect, static_cast<float>(m_xBorderWidth), OleColorToDrawingArgb(m_xBorderColor));
}

void CKestrinCtrl::DrawRubberBand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    WindowHost* window = Window();
    if (!window)
        return;
    // The default pen is solid black, one pixel: each outline pixel becomes NOT (black XOR screen).
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    graphics.InvertRectOutline(left, top, right, bottom, 0x000000);
}

}  // namespace kestrin
