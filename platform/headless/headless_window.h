// A window without a screen: it keeps the client surface in memory and
// delivers messages to its control when asked, as a message loop would.
// Tests and the command line host controls in it.
#pragma once

#include <optional>

#include "platform/export.h"
#include "platform/window/window_client.h"
#include "platform/window/window_host.h"

namespace kestrin {

class KESTRIN_API HeadlessWindow final : public WindowHost {
public:
    // Width of a vertical bar and height of a horizontal one, in pixels.
    static constexpr int kScrollBarSize = 17;

    // `size` is the whole window; the client area is what the visible scroll
    // bars leave of it.
    explicit HeadlessWindow(Size size);
    ~HeadlessWindow() override;

    // Creates the window for `client` (its OnCreate runs); false when the
    // control refused.
    bool Create(WindowClient& client);
    void Destroy();
    bool IsCreated() const { return m_client != nullptr; }

    // The window's new outer size; the control receives its size message.
    void Resize(Size size);
    // Delivers the pending paint, if any; true when one ran.
    bool Paint();
    bool PaintPending() const { return m_invalid.has_value(); }
    bool PendingErase() const { return m_invalidErase; }
    // Input messages.
    void HScroll(ScrollRequest request, int pos = 0);
    void VScroll(ScrollRequest request, int pos = 0);
    void MouseWheel(int delta, unsigned keys, Point point = {});
    void LButtonDown(Point point, unsigned keys = kMouseLeft);
    void LButtonUp(Point point, unsigned keys = 0);
    void LButtonDblClk(Point point, unsigned keys = kMouseLeft);
    void RButtonDown(Point point, unsigned keys = kMouseRight);
    void RButtonUp(Point point, unsigned keys = 0);
    void MouseMove(Point point, unsigned keys = 0);

    Cursor CurrentCursor() const { return m_cursor; }

    // WindowHost
    Size ClientSize() const override;
    void Invalidate(const RectI& rect, bool erase) override;
    int SetScrollInfo(ScrollBar bar, const ScrollInfo& info, unsigned mask, bool redraw) override;
    ScrollInfo GetScrollInfo(ScrollBar bar) const override;
    int SetScrollPos(ScrollBar bar, int pos, bool redraw) override;
    int GetScrollPos(ScrollBar bar) const override;
    void SetScrollRange(ScrollBar bar, int min, int max, bool redraw) override;
    void ShowScrollBar(ScrollBar bar, bool show) override;
    bool IsScrollBarVisible(ScrollBar bar) const override;
    void SetCursor(Cursor cursor) override { m_cursor = cursor; }
    void SetCapture() override { m_captured = true; }
    void ReleaseCapture() override { m_captured = false; }
    bool HasCapture() const override { return m_captured; }
    Surface& ClientSurface() override { return m_surface; }

private:
    struct Bar {
        ScrollInfo info;
        bool visible = false;
    };
    Bar& BarOf(ScrollBar bar) { return bar == ScrollBar::Horizontal ? m_horizontal : m_vertical; }
    const Bar& BarOf(ScrollBar bar) const { return bar == ScrollBar::Horizontal ? m_horizontal : m_vertical; }
    void ClientSizeChanged();

    Size m_size;
    WindowClient* m_client = nullptr;
    Surface m_surface;
    Bar m_horizontal;
    Bar m_vertical;
    std::optional<RectI> m_invalid;
    bool m_invalidErase = false;
    Cursor m_cursor = Cursor::Arrow;
    bool m_captured = false;
};

}  // namespace kestrin
