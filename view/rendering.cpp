// Painting: the solid erase, the first-paint scroll-bar set-up, then the
// background region, the border, the image and the finished selection, all
// drawn straight onto the window's client pixels (there is no off-screen
// buffer, as the XOR rubber band relies on).
#include "platform/imaging/graphics.h"
#include "view/image_view.h"
#include "view/view_geometry.h"

namespace kestrin::view {

namespace {

imaging::Graphics GraphicsOn(Surface& surface)
{
    return imaging::Graphics(surface.Data(), surface.Width(), surface.Height(), surface.Stride());
}

}  // namespace

void ImageView::OnDraw(Surface& surface, const RectI& bounds)
{
    // The background mode of a device context has no counterpart here: every
    // drawing below paints only what it covers.
    if (m_state.eraseBackground) {
        imaging::Graphics graphics = GraphicsOn(surface);
        const std::uint32_t rgb = ColorRefToRgb(TranslateColor(m_control.BackColor()));
        graphics.FillRect({bounds.left, bounds.top, bounds.Width(), bounds.Height()},
                          imaging::Brush::Solid(0xFF000000u | rgb));
    }
    if (!m_state.scrollInitialised) {
        if (WindowHost* window = m_control.Window()) {
            window->SetScrollRange(ScrollBar::Horizontal, 0, 0, true);
            window->SetScrollRange(ScrollBar::Vertical, 0, 0, true);
            window->SetScrollPos(ScrollBar::Horizontal, 0, true);
            window->SetScrollPos(ScrollBar::Vertical, 0, true);
            window->ShowScrollBar(ScrollBar::Horizontal, false);
            window->ShowScrollBar(ScrollBar::Vertical, false);
        }
        m_state.scrollInitialised = true;
        UpdateScrollBars();
    }
    PaintImage();
    if (m_state.hasSelection)
        DrawRubberBand(m_state.selAnchorX, m_state.selAnchorY, m_state.selCurrentX, m_state.selCurrentY);
}

void ImageView::PaintImage()
{
    WindowHost* window = m_control.Window();
    if (!m_image) {
        m_drawCache.Clear();
        return;
    }
    if (!window)
        return;
    // The flag stays set: every paint re-applies the alignment until a move clears it.
    if (m_state.alignPending)
        ApplyAlignment();
    PaintBackground();
    PaintBorder();
    const imaging::Rect destination = m_state.fitToWindow
                                          ? imaging::Rect {0, 0, m_state.clientWidth, m_state.clientHeight}
                                          : imaging::Rect {m_state.imageLeft, m_state.imageTop, m_state.displayWidth, m_state.displayHeight};
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    // A paint has nobody to report to: an image that cannot be drawn leaves
    // the background and border just painted.
    (void)graphics.DrawBitmap(*m_image, destination, imaging::Interpolation::HighQualityBicubic,
                                                            m_useDrawCache ? &m_drawCache : nullptr);
}

void ImageView::ApplyAlignment()
{
    if (!m_image)
        return;
    const AlignmentPlan plan =
        PlanAlignment(m_settings.xAlign, {m_state.displayWidth, m_state.displayHeight}, {m_state.clientWidth, m_state.clientHeight});
    if (plan.horizontal.origin)
        m_state.imageLeft = *plan.horizontal.origin;
    if (plan.vertical.origin)
        m_state.imageTop = *plan.vertical.origin;
    WindowHost* window = m_control.Window();
    const auto moveBar = [window](ScrollBar bar, const AxisAlignment& axis) {
        if (!window)
            return;
        switch (axis.bar) {
        case BarMove::Unchanged: break;
        case BarMove::SetTo: window->SetScrollPos(bar, axis.value, true); break;
        case BarMove::Centre:
            window->SetScrollPos(bar, axis.value, true);
            window->SetScrollPos(bar, CentredPosition(window->GetScrollPos(bar)), true);
            break;
        }
    };
    moveBar(ScrollBar::Horizontal, plan.horizontal);
    moveBar(ScrollBar::Vertical, plan.vertical);
    // Set even for a hidden bar: the scroll getters and SetScrollBarPos then use it.
    if (plan.horizontal.markInUse)
        m_state.hBarShown = true;
    if (plan.vertical.markInUse)
        m_state.vBarShown = true;
}

void ImageView::PaintBackground()
{
    WindowHost* window = m_control.Window();
    if (!m_image || !window)
        return;
    const double cw = m_state.clientWidth;
    const double ch = m_state.clientHeight;
    // The curve through the corners bows outward, so the region holds the whole
    // client area; the exclusive-or with the image rectangle leaves the area around it.
    const imaging::PointF corners[] = {{0, 0}, {cw, 0}, {cw, ch}, {0, ch}};
    const imaging::Rect imageRect {m_state.imageLeft, m_state.imageTop, m_state.displayWidth, m_state.displayHeight};
    const imaging::Argb backColor = OleColorToDrawingArgb(m_control.BackColor());
    const imaging::Argb foreColor = OleColorToDrawingArgb(m_control.ForeColor());
    // Style n of 1..53 is hatch style n - 1. No hatch belongs to any other
    // value; those fill solid like 0, so the area never keeps stale pixels.
    const int style = m_settings.xBackStyle;
    const imaging::Brush brush = style >= 1 && style <= imaging::kHatchStyleCount
                                     ? imaging::Brush::Hatch(style - 1, backColor, foreColor)
                                     : imaging::Brush::Solid(backColor);
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    graphics.FillCurveXorRect(corners, 0.5, imageRect, brush);
}

void ImageView::PaintBorder()
{
    WindowHost* window = m_control.Window();
    if (!m_image || !window || !m_settings.xShowBorder)
        return;
    const imaging::Rect rect =
        BorderExtents(m_state.imageLeft, m_state.imageTop, {m_state.displayWidth, m_state.displayHeight}, m_settings.xBorderWidth);
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    // The pen width is a single-precision number.
    graphics.DrawInsetRectangle(rect, static_cast<float>(m_settings.xBorderWidth), OleColorToDrawingArgb(m_settings.xBorderColor));
}

void ImageView::DrawRubberBand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    WindowHost* window = m_control.Window();
    if (!window)
        return;
    // The default pen is solid black, one pixel: each outline pixel becomes NOT (black XOR screen).
    imaging::Graphics graphics = GraphicsOn(window->ClientSurface());
    graphics.InvertRectOutline(left, top, right, bottom, 0x000000);
}

void ImageView::OnSize(int width, int height)
{
    m_state.clientWidth = width;
    m_state.clientHeight = height;
}

void ImageView::InvalidateClient()
{
    const RectI client {0, 0, m_state.clientWidth, m_state.clientHeight};
    m_control.InvalidateControl(&client, true);
}

void ImageView::UseDrawCache(bool use)
{
    m_useDrawCache = use;
    if (!use)
        m_drawCache.Clear();
}

void ImageView::DropSelection()
{
    m_state.hasSelection = false;
    InvalidateClient();
}

}  // namespace kestrin::view
