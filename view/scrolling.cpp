// The window's two scroll bars, the scroll messages, the wheel and the move
// operations. Scrolling to position p along an axis draws the image's edge at
// window coordinate -p.
#include <algorithm>
#include <cstdint>

#include "view/image_view.h"
#include "view/view_geometry.h"

namespace kestrin::view {

namespace {

// How far the drawn image exceeds the client along one axis: 800 drawn in 500 gives 300, and 300
// drawn in 500 gives -200. The subtraction is 64-bit because the difference of two 32-bit values
// may not fit in 32 bits.
std::int32_t Overflow(std::int32_t drawn, std::int32_t client)
{
    const std::int64_t overflow = std::int64_t {drawn} - client;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(overflow, INT32_MIN, INT32_MAX));
}

}  // namespace

void ImageView::UpdateScrollBars()
{
    WindowHost* window = m_control.Window();
    // With both flags off, the position getters return 0 and SetScrollBarPos does nothing.
    if (!window) {
        m_state.hBarShown = false;
        m_state.vBarShown = false;
        return;
    }
    // Showing one bar narrows the client under the other, whose page was set
    // from the wider client; left so, the last pixels of the image could never
    // be scrolled into view. So when a pass changed the client size the bars
    // are laid out again with the new size; each pass only adds bars or only
    // takes them away, so this settles within three.
    for (int pass = 0; pass < 3; ++pass) {
        // LayOutScrollBars does not write the client size itself; it changes when OnSize runs
        // while a bar is being shown or hidden, so it has to be remembered before the pass.
        const std::int32_t width = m_state.clientWidth;
        const std::int32_t height = m_state.clientHeight;
        LayOutScrollBars(*window);
        if (width == m_state.clientWidth && height == m_state.clientHeight)
            break;
    }
}

void ImageView::LayOutScrollBars(WindowHost& window)
{
    // Both overflows are measured before either bar changes the client size.
    const std::int32_t overflowX = m_state.fitToWindow ? 0 : Overflow(m_state.displayWidth, m_state.clientWidth);
    const std::int32_t overflowY = m_state.fitToWindow ? 0 : Overflow(m_state.displayHeight, m_state.clientHeight);
    // With the mode off, both bars are hidden and marked unused whatever the overflow.
    // ApplyAlignment may mark them in use again at a later paint.
    if (m_settings.xScrollBarMode) {
        if (overflowX > 0) {
            // The bar's own position again, so the window clamps it into the new range.
            ScrollInfo info {0, m_state.displayWidth, m_state.clientWidth, window.GetScrollPos(ScrollBar::Horizontal)};
            window.SetScrollInfo(ScrollBar::Horizontal, info, kScrollAll, true);
            window.ShowScrollBar(ScrollBar::Horizontal, true);
            m_state.hBarShown = true;
        } else {
            window.ShowScrollBar(ScrollBar::Horizontal, false);
            m_state.hBarShown = false;
        }
        if (overflowY > 0) {
            ScrollInfo info {0, m_state.displayHeight, m_state.clientHeight, window.GetScrollPos(ScrollBar::Vertical)};
            window.SetScrollInfo(ScrollBar::Vertical, info, kScrollAll, true);
            window.ShowScrollBar(ScrollBar::Vertical, true);
            m_state.vBarShown = true;
        } else {
            window.ShowScrollBar(ScrollBar::Vertical, false);
            m_state.vBarShown = false;
        }
    } else {
        window.ShowScrollBar(ScrollBar::Horizontal, false);
        m_state.hBarShown = false;
        window.ShowScrollBar(ScrollBar::Vertical, false);
        m_state.vBarShown = false;
    }
}

// Handles a message in three steps: ScrollTarget picks the position, the bar is set to it, and
// MoveXTo or MoveYTo puts the image edge at its negation.
void ImageView::ScrollAxis(ScrollBar bar, ScrollRequest request, int thumb)
{
    WindowHost* window = m_control.Window();
    if (!window)
        return;
    const bool horizontal = bar == ScrollBar::Horizontal;
    const std::int32_t overflow = horizontal ? Overflow(m_state.displayWidth, m_state.clientWidth)
                                             : Overflow(m_state.displayHeight, m_state.clientHeight);
    const ScrollStep step = ScrollTarget(request, window->GetScrollPos(bar), overflow, thumb);
    std::int32_t position = step.position;
    switch (step.kind) {
    case ScrollStep::Kind::None: return;
    case ScrollStep::Kind::Thumb:
        // ScrollTarget passes a thumb position through unbounded, so the window limits it and the
        // accepted value is read back. The other positions are already computed from the overflow.
        window->SetScrollPos(bar, position, true);
        position = window->GetScrollPos(bar);
        break;
    case ScrollStep::Kind::To: break;
    }
    window->SetScrollPos(bar, position, true);
    // Position 120 puts the edge at -120. INT32_MIN has no positive 32-bit counterpart, so it maps
    // to INT32_MAX.
    const std::int32_t edge = position == INT32_MIN ? INT32_MAX : -position;
    if (horizontal)
        MoveXTo(edge);
    else
        MoveYTo(edge);
}

void ImageView::OnHScroll(ScrollRequest request, int pos)
{
    ScrollAxis(ScrollBar::Horizontal, request, pos);
}

void ImageView::OnVScroll(ScrollRequest request, int pos)
{
    ScrollAxis(ScrollBar::Vertical, request, pos);
}

void ImageView::OnMouseWheel(unsigned keys, int delta)
{
    WindowHost* window = m_control.Window();
    // The wheel only acts on a bar marked in use, unlike the scroll messages, which ScrollAxis
    // handles without looking at the flags.
    const WheelAxis axis = WheelScrollAxis(keys, m_state.hBarShown, m_state.vBarShown);
    if (window && axis != WheelAxis::None) {
        const bool horizontal = axis == WheelAxis::Horizontal;
        const ScrollBar bar = horizontal ? ScrollBar::Horizontal : ScrollBar::Vertical;
        const std::int32_t overflow = horizontal ? Overflow(m_state.displayWidth, m_state.clientWidth)
                                                 : Overflow(m_state.displayHeight, m_state.clientHeight);
        // No target means the delta was not exactly one notch, and then neither bar nor image
        // moves.
        if (const auto target = WheelTarget(delta, window->GetScrollPos(bar), overflow)) {
            window->SetScrollPos(bar, *target, true);
            const std::int32_t edge = *target == INT32_MIN ? INT32_MAX : -*target;
            if (horizontal)
                MoveXTo(edge);
            else
                MoveYTo(edge);
        }
    }
}

// Moves the drawn image only; the bar keeps its position, so callers that scroll set the bar
// first. Without an image nothing changes.
void ImageView::MoveXTo(std::int32_t x)
{
    if (!m_image)
        return;
    // Left set, this flag would make the next paint run ApplyAlignment, which could overwrite the
    // new edge.
    m_state.alignPending = false;
    // OnDraw then skips its solid fill; PaintBackground still covers the area around the image.
    m_state.eraseBackground = false;
    m_state.imageLeft = x;
    InvalidateClient();
}

void ImageView::MoveYTo(std::int32_t y)
{
    if (!m_image)
        return;
    m_state.alignPending = false;
    m_state.eraseBackground = false;
    m_state.imageTop = y;
    InvalidateClient();
}

// Sets both edges before a single invalidation, where MoveXTo followed by MoveYTo would invalidate
// twice.
void ImageView::MoveTo(std::int32_t x, std::int32_t y)
{
    if (!m_image)
        return;
    m_state.alignPending = false;
    m_state.eraseBackground = false;
    m_state.imageLeft = x;
    m_state.imageTop = y;
    InvalidateClient();
}

// Moves relative to the current edge and, unlike MoveXTo, leaves eraseBackground as it was.
void ImageView::ShiftX(std::int32_t x)
{
    if (!m_image)
        return;
    m_state.alignPending = false;
    // Wraps like the platform's 32-bit addition instead of overflowing.
    m_state.imageLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_state.imageLeft) + static_cast<std::uint32_t>(x));
    InvalidateClient();
}

void ImageView::ShiftY(std::int32_t y)
{
    if (!m_image)
        return;
    m_state.alignPending = false;
    m_state.imageTop = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_state.imageTop) + static_cast<std::uint32_t>(y));
    InvalidateClient();
}

// A bar not in use reads as 0 whatever position the window holds for it. "In use" is the flag, not
// visibility: ApplyAlignment can set it for a hidden bar.
std::int32_t ImageView::GetHorzScrollBarPos() const
{
    WindowHost* window = m_control.Window();
    return m_state.hBarShown && window ? window->GetScrollPos(ScrollBar::Horizontal) : 0;
}

std::int32_t ImageView::GetVertScrollBarPos() const
{
    WindowHost* window = m_control.Window();
    return m_state.vBarShown && window ? window->GetScrollPos(ScrollBar::Vertical) : 0;
}

void ImageView::ScrollBarTo(ScrollBar bar, std::int32_t pos)
{
    WindowHost* window = m_control.Window();
    if (!window)
        return;
    window->SetScrollPos(bar, pos, true);
    // The image follows the accepted position, not the requested one, or bar and image would
    // disagree. If 500 is asked for and the window holds 300, the edge goes to -300.
    const std::int32_t accepted = window->GetScrollPos(bar);
    const std::int32_t edge = accepted == INT32_MIN ? INT32_MAX : -accepted;
    if (bar == ScrollBar::Horizontal)
        MoveXTo(edge);
    else
        MoveYTo(edge);
}

// Each axis is handled alone: where the bar is not in use, both the bar and the image edge stay
// put. Dragging in OnMouseMove moves the image through here, so the same limits apply to it.
void ImageView::SetScrollBarPos(std::int32_t x, std::int32_t y)
{
    if (m_state.hBarShown)
        ScrollBarTo(ScrollBar::Horizontal, x);
    if (m_state.vBarShown)
        ScrollBarTo(ScrollBar::Vertical, y);
}

void ImageView::RestoreScrollBarPos()
{
    // An axis is restored only if its bar is in use now and a position was saved. The saved value
    // is not consumed, and it passes through the window's limits again because the range may have
    // changed since.
    if (m_state.hBarShown && m_state.hSavedValid)
        ScrollBarTo(ScrollBar::Horizontal, m_state.hSavedPos);
    if (m_state.vBarShown && m_state.vSavedValid)
        ScrollBarTo(ScrollBar::Vertical, m_state.vSavedPos);
}

}  // namespace kestrin::view
