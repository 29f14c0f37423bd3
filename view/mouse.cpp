// Mouse interaction: dragging the image in movement mode, the selection
// rectangle in selection mode, and the position getters. Every handler ends
// with the base's handling, which captures the mouse and fires the stock
// mouse events.
#include <algorithm>
#include <cstdint>

#include "control/kestrin_ctrl.h"
#include "view/view_geometry.h"

namespace kestrin {

void CKestrinCtrl::OnLButtonDown(unsigned keys, Point point)
{
    WindowHost* window = Window();
    if (m_xMovementMode) {
        m_xSelectionMode = false;
        if (window)
            window->SetCursor(Cursor::Hand);
        if (!m_dragging) {
            m_dragLastX = point.x;
            m_dragLastY = point.y;
            m_dragging = true;
        }
    } else if (m_xSelectionMode) {
        m_xMovementMode = false;
        if (window)
            window->SetCursor(Cursor::Cross);
        m_selecting = true;
        m_selAnchorX = view::ClampPress(point.x, m_imageLeft, m_displayWidth);
        m_selAnchorY = view::ClampPress(point.y, m_imageTop, m_displayHeight);
        m_selectionDrawn = false;
        if (m_hasSelection) {
            InvalidateClient();
            m_hasSelection = false;
        }
    }
    ControlBase::OnLButtonDown(keys, point);
}

void CKestrinCtrl::OnMouseMove(unsigned keys, Point point)
{
    m_mouseX = point.x;
    m_mouseY = point.y;
    if (m_xMovementMode && keys != 0) {
        // The image follows the pointer along each axis whose bar is in use.
        const auto target = [](std::int32_t last, std::int32_t now, std::int32_t position) {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t {last} - now + position, INT32_MIN, INT32_MAX));
        };
        SetScrollBarPos(target(m_dragLastX, point.x, GetHorzScrollBarPos()),
                        target(m_dragLastY, point.y, GetVertScrollBarPos()));
        m_dragLastX = point.x;
        m_dragLastY = point.y;
    } else if (m_xSelectionMode) {
        const std::int32_t cx = view::ClampMove(point.x, m_imageLeft, m_displayWidth);
        const std::int32_t cy = view::ClampMove(point.y, m_imageTop, m_displayHeight);
        if (m_selecting) {
            if (m_selectionDrawn)
                DrawRubberBand(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY);
            DrawRubberBand(m_selAnchorX, m_selAnchorY, cx, cy);
            m_selectionDrawn = true;
            m_selCurrentX = cx;
            m_selCurrentY = cy;
        }
    }
    ControlBase::OnMouseMove(keys, point);
}

void CKestrinCtrl::OnLButtonUp(unsigned keys, Point point)
{
    if (m_xMovementMode)
        m_dragging = false;
    if (m_xSelectionMode) {
        // A press and release without a move leaves no selection.
        m_hasSelection = m_selectionDrawn;
        m_selecting = false;
        m_selectionDrawn = false;
        ClassifySelection();
    }
    ControlBase::OnLButtonUp(keys, point);
}

void CKestrinCtrl::OnRButtonDown(unsigned keys, Point point)
{
    if (m_xSelectionMode && m_hasSelection) {
        m_hasSelection = false;
        InvalidateClient();
    }
    ControlBase::OnRButtonDown(keys, point);
}

void CKestrinCtrl::ClassifySelection()
{
    m_selOrientation = view::ClassifyCorners(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY, m_selOrientation);
}

double CKestrinCtrl::ScaleInForce() const
{
    return m_useAbsoluteScale ? m_absoluteScale : m_relativeScale;
}

namespace {

view::SelectionCorners Corners(std::int32_t ax, std::int32_t ay, std::int32_t cx, std::int32_t cy)
{
    return {ax, ay, cx, cy};
}

}  // namespace

std::int32_t CKestrinCtrl::GetSelectionLeft()
{
    return view::SelectionInImage(m_hasSelection, m_selOrientation,
                                  Corners(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY), m_imageLeft,
                                  m_imageTop, ScaleInForce())
        .left;
}

std::int32_t CKestrinCtrl::GetSelectionTop()
{
    return view::SelectionInImage(m_hasSelection, m_selOrientation,
                                  Corners(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY), m_imageLeft,
                                  m_imageTop, ScaleInForce())
        .top;
}

std::int32_t CKestrinCtrl::GetSelectionWidth()
{
    return view::SelectionInImage(m_hasSelection, m_selOrientation,
                                  Corners(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY), m_imageLeft,
                                  m_imageTop, ScaleInForce())
        .width;
}

std::int32_t CKestrinCtrl::GetSelectionHeight()
{
    return view::SelectionInImage(m_hasSelection, m_selOrientation,
                                  Corners(m_selAnchorX, m_selAnchorY, m_selCurrentX, m_selCurrentY), m_imageLeft,
                                  m_imageTop, ScaleInForce())
        .height;
}

double CKestrinCtrl::GetImageXpos()
{
    return m_imageLeft;
}

double CKestrinCtrl::GetImageYpos()
{
    return m_imageTop;
}

double CKestrinCtrl::GetMouseXpos()
{
    return m_mouseX;
}

double CKestrinCtrl::GetMouseYpos()
{
    return m_mouseY;
}

}  // namespace kestrin
