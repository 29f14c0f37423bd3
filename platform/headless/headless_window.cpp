/*
 * Turns size changes and input into direct, synchronous calls on the attached control. The outer
 * size and the visible bars determine the client area, and the surface is kept at that size.
 * Invalidation only accumulates an area, which Paint later hands over; input sent while no control
 * is attached is dropped.
 */
#include "platform/headless/headless_window.h"

#include <algorithm>

namespace kestrin {

HeadlessWindow::HeadlessWindow(Size size) : m_size(size)
{
    const Size client = ClientSize();
    m_surface.Resize(client.width, client.height);
}

HeadlessWindow::~HeadlessWindow()
{
    Destroy();
}

bool HeadlessWindow::Create(WindowClient& client)
{
    if (m_client)
        return false;
    // Attached before OnCreate so that a bar the control shows there already reaches its OnSize.
    m_client = &client;
    const Size size = ClientSize();
    if (client.OnCreate(*this, {size.width, size.height}) == -1) {
        m_client = nullptr;
        return false;
    }
    // If OnCreate showed a bar, this size is too large, but Invalidate clips to the current client
    // area.
    Invalidate({0, 0, size.width, size.height}, true);
    return true;
}

void HeadlessWindow::Destroy()
{
    if (WindowClient* client = m_client) {
        // The control is still attached while OnDestroy runs; clearing it afterwards makes a later
        // Destroy, such as the destructor's, do nothing.
        client->OnDestroy();
        m_client = nullptr;
    }
}

Size HeadlessWindow::ClientSize() const
{
    // A vertical bar takes width, a horizontal one height: 200 x 10 with both visible gives 183 x
    // 0, not a negative height.
    return {std::max(0, m_size.width - (m_vertical.visible ? kScrollBarSize : 0)),
            std::max(0, m_size.height - (m_horizontal.visible ? kScrollBarSize : 0))};
}

void HeadlessWindow::ClientSizeChanged()
{
    const Size client = ClientSize();
    // The surface holds the last size applied, so a change that leaves the client area alone sends
    // no OnSize.
    if (client.width == m_surface.Width() && client.height == m_surface.Height())
        return;
    m_surface.Resize(client.width, client.height);
    if (m_client)
        m_client->OnSize(client.width, client.height);
}

void HeadlessWindow::Resize(Size size)
{
    m_size = size;
    ClientSizeChanged();
}

void HeadlessWindow::Invalidate(const RectI& rect, bool erase)
{
    const Size client = ClientSize();
    const RectI clipped = Intersect(rect, {0, 0, client.width, client.height});
    // Merged, not queued: several calls before a Paint give one OnPaint.
    m_invalid = m_invalid ? Union(*m_invalid, clipped) : clipped;
    m_invalidErase = m_invalidErase || erase;
}

bool HeadlessWindow::Paint()
{
    if (!m_invalid || !m_client)
        return false;
    const RectI invalid = *m_invalid;
    // Cleared before OnPaint, so that an area invalidated while painting stays pending for the
    // next Paint.
    m_invalid.reset();
    m_invalidErase = false;
    const Size client = ClientSize();
    m_client->OnPaint(m_surface, {0, 0, client.width, client.height}, invalid);
    return true;
}

int HeadlessWindow::SetScrollInfo(ScrollBar which, const ScrollInfo& info, unsigned mask, bool)
{
    Bar& bar = BarOf(which);
    bar.info = ApplyScrollInfo(bar.info, info, mask);
    // The position after the merge, whereas SetScrollPos returns the one before.
    return bar.info.pos;
}

ScrollInfo HeadlessWindow::GetScrollInfo(ScrollBar bar) const
{
    return BarOf(bar).info;
}

int HeadlessWindow::SetScrollPos(ScrollBar which, int pos, bool redraw)
{
    const int previous = BarOf(which).info.pos;
    ScrollInfo info;
    info.pos = pos;
    SetScrollInfo(which, info, kScrollPos, redraw);
    return previous;
}

int HeadlessWindow::GetScrollPos(ScrollBar bar) const
{
    return BarOf(bar).info.pos;
}

void HeadlessWindow::SetScrollRange(ScrollBar which, int min, int max, bool redraw)
{
    ScrollInfo info;
    info.min = min;
    info.max = max;
    SetScrollInfo(which, info, kScrollRange, redraw);
}

void HeadlessWindow::ShowScrollBar(ScrollBar which, bool show)
{
    Bar& bar = BarOf(which);
    if (bar.visible == show)
        return;
    bar.visible = show;
    ClientSizeChanged();
}

bool HeadlessWindow::IsScrollBarVisible(ScrollBar bar) const
{
    return BarOf(bar).visible;
}

// Only notifies: the stored bar position changes when the control sets it.
void HeadlessWindow::HScroll(ScrollRequest request, int pos)
{
    if (m_client)
        m_client->OnHScroll(request, pos);
}

void HeadlessWindow::VScroll(ScrollRequest request, int pos)
{
    if (m_client)
        m_client->OnVScroll(request, pos);
}

void HeadlessWindow::MouseWheel(int delta, unsigned keys, Point point)
{
    if (m_client)
        m_client->OnMouseWheel(keys, delta, point);
}

void HeadlessWindow::LButtonDown(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnLButtonDown(keys, point);
}

void HeadlessWindow::LButtonUp(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnLButtonUp(keys, point);
}

void HeadlessWindow::LButtonDblClk(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnLButtonDblClk(keys, point);
}

void HeadlessWindow::RButtonDown(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnRButtonDown(keys, point);
}

void HeadlessWindow::RButtonUp(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnRButtonUp(keys, point);
}

// Delivered whether or not the mouse is captured.
void HeadlessWindow::MouseMove(Point point, unsigned keys)
{
    if (m_client)
        m_client->OnMouseMove(keys, point);
}

}  // namespace kestrin
