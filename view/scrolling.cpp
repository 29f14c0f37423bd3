// The window's two scroll bars, the scroll messages, the wheel and the move
// operations. Scrolling to position p along an axis draws the image's edge at
// window coordinate -p.
#include <algorithm>
#include <cstdint>

#include "control/kestrin_ctrl.h"
#include "view/view_geometry.h"

namespace kestrin {

namespace {

std::int32_t Overflow(std::int32_t drawn, std::int32_t client)
{
    const std::int64_t overflow = std::int64_t {drawn} - client;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(overflow, INT32_MIN, INT32_MAX));
}

}  // namespace

void CKestrinCtrl::UpdateScrollBars()
{
    WindowHost* window = Window();
    if (!window) {
        m_hBarShown = false;
        m_vBarShown = false;
        return;
    }
    // Showing one bar narrows the client under the other, whose page was set
    // from the wider client; left so, the last pixels of the image could never
    // be scrolled into view. So when a pass changed the client size the bars
    // are laid out again with the new size; each pass only adds bars or only
    // takes them away, so this settles within three.
    for (int pass = 0; pass < 3; ++pass) {
        const std::int32_t width = m_clientWidth;
        const std::int32_t height = m_clientHeight;
        LayOutScrollBars(*window);
        if (width == m_clientWidth && height == m_clientHeight)
            break;
    }
}

void CKestrinCtrl::LayOutScrollBars(WindowHost& window)
{
    // Both overflows are measured before either bar changes the client size.
    const std::int32_t overflowX = m_fitToWindow ? 0 : Overflow(m_displayWidth, m_clientWidth);
    const std::int32_t overflowY = m_fitToWindow ? 0 : Overflow(m_displayHeight, m_clientHeight);
    if (m_xScrollBarMode) {
        if (overflowX > 0) {
            // The bar's own position again, so the window clamps it into the new range.
            ScrollInfo info {0, m_displayWidth, m_clientWidth, window.GetScrollPos(ScrollBar::Horizontal)};
            window.SetScrollInfo(ScrollBar::Horizontal, info, kScrollAll, true);
            window.ShowScrollBar(ScrollBar::Horizontal, true);
            m_hBarShown = true;
        } else {
            window.ShowScrollBar(ScrollBar::Horizontal, false);
            m_hBarShown = false;
        }
        if (overflowY > 0) {
            ScrollInfo info {0, m_displayHeight, m_clientHeight, window.GetScrollPos(ScrollBar::Vertical)};
            window.SetScrollInfo(ScrollBar::Vertical, info, kScrollAll, true);
            window.ShowScrollBar(ScrollBar::Vertical, true);
            m_vBarShown = true;
        } else {
            window.ShowScrollBar(ScrollBar::Vertical, false);
            m_vBarShown = false;
        }
    } else {
        window.ShowScrollBar(ScrollBar::Horizontal, false);
        m_hBarShown = false;
        window.ShowScrollBar(ScrollBar::Vertical, false);
        m_vBarShown = false;
    }
}

void CKestrinCtrl::ScrollAxis(ScrollBar bar, ScrollRequest request, int thumb)
{
    WindowHost* window = Window();
    if (!window)
        return;
    const bool horizontal = bar == ScrollBar::Horizontal;
    const std::int32_t overflow = horizontal ? Overflow(m_displayWidth, m_clientWidth)
                                             : Overflow(m_displayHeight, m_clientHeight);
    const view::ScrollStep step = view::ScrollTarget(request, window->GetScrollPos(bar), overflow, thumb);
    std::int32_t position = step.position;
    switch (step.kind) {
    case view::ScrollStep::Kind::None: return;
    case view::ScrollStep::Kind::Thumb:
        window->SetScrollPos(bar, position, true);
        position = window->GetScrollPos(bar);
        break;
    case view::ScrollStep::Kind::To: break;
    }
    window->SetScrollPos(bar, position, true);
    const std::int32_t edge = position == INT32_MIN ? INT32_MAX : -position;
    if (horizontal)
        MoveXTo(edge);
    else
        MoveYTo(edge);
}

void CKestrinCtrl::OnHScroll(ScrollRequest request, int pos)
{
    ScrollAxis(ScrollBar::Horizontal, request, pos);
    ControlBase::OnHScroll(request, pos);
}

void CKestrinCtrl::OnVScroll(ScrollRequest request, int pos)
{
    ScrollAxis(ScrollBar::Vertical, request, pos);
    ControlBase::OnVScroll(request, pos);
}

void CKestrinCtrl::OnMouseWheel(unsigned keys, int delta, Point point)
{
    WindowHost* window = Window();
    const view::WheelAxis axis = view::WheelScrollAxis(keys, m_hBarShown, m_vBarShown);
    if (window && axis != view::WheelAxis::None) {
        const bool horizontal = axis == view::WheelAxis::Horizontal;
        const ScrollBar bar = horizontal ? ScrollBar::Horizontal : ScrollBar::Vertical;
        const std::int32_t overflow = horizontal ? Overflow(m_displayWidth, m_clientWidth)
                                                 : Overflow(m_displayHeight, m_clientHeight);
        if (const auto target = view::WheelTarget(delta, window->GetScrollPos(bar), overflow)) {
            window->SetScrollPos(bar, *target, true);
            const std::int32_t edge = *target == INT32_MIN ? INT32_MAX : -*target;
            if (horizontal)
                MoveXTo(edge);
            else
                MoveYTo(edge);
        }
    }
    // Then the default handling, which offers the wheel to the parent window.
    ControlBase::OnMouseWheel(keys, delta, point);
}

void CKestrinCtrl::MoveXTo(std::int32_t x)
{
    if (!m_image)
        return;
    m_alignPending = false;
    m_eraseBackground = false;
    m_imageLeft = x;
    InvalidateClient();
}

void CKestrinCtrl::MoveYTo(std::int32_t y)
{
    if (!m_image)
        return;
    m_alignPending = false;
    m_eraseBackground = false;
    m_imageTop = y;
    InvalidateClient();
}

void CKestrinCtrl::MoveTo(std::int32_t x, std::int32_t y)
{
    if (!m_image)
        return;
    m_alignPending = false;
    m_eraseBackground = false;
    m_imageLeft = x;
    m_imageTop = y;
    InvalidateClient();
}

void CKestrinCtrl::ShiftX(std::int32_t x)
{
    if (!m_image)
        return;
    m_alignPending = false;
    // Wraps like the platform's 32-bit addition instead of overflowing.
    m_imageLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_imageLeft) + static_cast<std::uint32_t>(x));
    InvalidateClient();
}

void CKestrinCtrl::ShiftY(std::int32_t y)
{
    if (!m_image)
        return;
    m_alignPending = false;
    m_imageTop = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_imageTop) + static_cast<std::uint32_t>(y));
    InvalidateClient();
}

std::int32_t CKestrinCtrl::GetHorzScrollBarPos()
{
    WindowHost* window = Window();
    return m_hBarShown && window ? window->GetScrollPos(ScrollBar::Horizontal) : 0;
}

std::int32_t CKestrinCtrl::GetVertScrollBarPos()
{
    WindowHost* window = Window();
    return m_vBarShown && window ? window->GetScrollPos(ScrollBar::Vertical) : 0;
}

void CKestrinCtrl::ScrollBarTo(ScrollBar bar, std::int32_t pos)
{
    WindowHost* window = Window();
    if (!window)
        return;
    window->SetScrollPos(bar, pos, true);
    const std::int32_t accepted = window->GetScrollPos(bar);
    const std::int32_t edge = accepted == INT32_MIN ? INT32_MAX : -accepted;
    if (bar == ScrollBar::Horizontal)
        MoveXTo(edge);
    else
        MoveYTo(edge);
}

void CKestrinCtrl::SetScrollBarPos(std::int32_t x, std::int32_t y)
{
    if (m_hBarShown)
        ScrollBarTo(ScrollBar::Horizontal, x);
    if (m_vBarShown)
        ScrollBarTo(ScrollBar::Vertical, y);
}

void CKestrinCtrl::RestoreScrollBarPos()
{
    if (m_hBarShown && m_hSavedValid)
        ScrollBarTo(ScrollBar::Horizontal, m_hSavedPos);
    if (m_vBarShown && m_vSavedValid)
        ScrollBarTo(ScrollBar::Vertical, m_vSavedPos);
}

}  // namespace kestrin
