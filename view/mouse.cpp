// Mouse interaction: dragging the image in movement mode and the selection
// rectangle in selection mode. The control runs the base's handling after
// each handler, which captures the mouse and fires the stock mouse events.
#include <algorithm>
#include <cstdint>

#include "view/image_view.h"
#include "view/view_geometry.h"

namespace kestrin::view {

// When both modes are on, movement wins and clears xSelectionMode. With neither on, a press
// changes nothing.
void ImageView::OnLButtonDown(Point point)
{
    WindowHost* window = m_control.Window();
    if (m_settings.xMovementMode) {
        m_settings.xSelectionMode = false;
        if (window)
            window->SetCursor(Cursor::Hand);
        // A press during a running drag keeps the earlier reference point.
        if (!m_state.dragging) {
            m_state.dragLastX = point.x;
            m_state.dragLastY = point.y;
            m_state.dragging = true;
        }
    } else if (m_settings.xSelectionMode) {
        m_settings.xMovementMode = false;
        if (window)
            window->SetCursor(Cursor::Cross);
        m_state.selecting = true;
        // Both anchor coordinates are client coordinates pulled onto the drawn image, so a press
        // in the surrounding background still starts a selection.
        m_state.selAnchorX = ClampPress(point.x, m_state.imageLeft, m_state.displayWidth);
        m_state.selAnchorY = ClampPress(point.y, m_state.imageTop, m_state.displayHeight);
        m_state.selectionDrawn = false;
        // The old outline goes by repainting, not by a second XOR, because its anchor has just
        // been overwritten.
        if (m_state.hasSelection) {
            InvalidateClient();
            m_state.hasSelection = false;
        }
    }
}

void ImageView::OnMouseMove(unsigned keys, Point point)
{
    m_state.mouseX = point.x;
    m_state.mouseY = point.y;
    if (m_settings.xMovementMode && keys != 0) {
        // The image follows the pointer along each axis whose bar is in use.
        const auto target = [](std::int32_t last, std::int32_t now, std::int32_t position) {
            // With last 100, now 90 and position 30 the target is 40: the pointer went 10 left, so
            // the image must scroll 10 further. The sum is 64-bit so that extreme coordinates
            // clamp instead of overflowing.
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t {last} - now + position, INT32_MIN, INT32_MAX));
        };
        SetScrollBarPos(target(m_state.dragLastX, point.x, GetHorzScrollBarPos()),
                        target(m_state.dragLastY, point.y, GetVertScrollBarPos()));
        m_state.dragLastX = point.x;
        m_state.dragLastY = point.y;
    } else if (m_settings.xSelectionMode) {
        const std::int32_t cx = ClampMove(point.x, m_state.imageLeft, m_state.displayWidth);
        const std::int32_t cy = ClampMove(point.y, m_state.imageTop, m_state.displayHeight);
        if (m_state.selecting) {
            // The previous outline is erased with exactly the corners it was drawn with, so
            // selCurrentX and selCurrentY may change only after both drawings.
            if (m_state.selectionDrawn)
                DrawRubberBand(m_state.selAnchorX, m_state.selAnchorY, m_state.selCurrentX, m_state.selCurrentY);
            DrawRubberBand(m_state.selAnchorX, m_state.selAnchorY, cx, cy);
            m_state.selectionDrawn = true;
            m_state.selCurrentX = cx;
            m_state.selCurrentY = cy;
        }
    }
}

void ImageView::OnLButtonUp()
{
    if (m_settings.xMovementMode)
        m_state.dragging = false;
    if (m_settings.xSelectionMode) {
        // A press and release without a move leaves no selection.
        m_state.hasSelection = m_state.selectionDrawn;
        m_state.selecting = false;
        m_state.selectionDrawn = false;
        // A band without width or height keeps the previous orientation.
        m_state.selOrientation = ClassifyCorners(m_state.selAnchorX, m_state.selAnchorY, m_state.selCurrentX,
                                                 m_state.selCurrentY, m_state.selOrientation);
    }
}

void ImageView::OnRButtonDown()
{
    // A band still being dragged is unaffected, because the press that began it cleared
    // hasSelection.
    if (m_settings.xSelectionMode && m_state.hasSelection) {
        m_state.hasSelection = false;
        InvalidateClient();
    }
}

void ViewState::ResetFor(DrawnSize size)
{
    relativeScale = 1.0;
    absoluteScale = 1.0;
    displayWidth = size.width;
    displayHeight = size.height;
    imageLeft = 0;
    imageTop = 0;
    fitToWindow = false;
    // The next paint applies xAlign, which may replace the zero origin set above.
    alignPending = true;
    eraseBackground = false;
    useAbsoluteScale = true;
}

// The corners stay in client coordinates and are converted on each call with the current origin
// and scale, so the result changes if the image moves under them.
SelectionBox ViewState::Selection() const
{
    return SelectionInImage(hasSelection, selOrientation, {selAnchorX, selAnchorY, selCurrentX, selCurrentY},
                            imageLeft, imageTop, ScaleInForce());
}

}  // namespace kestrin::view
