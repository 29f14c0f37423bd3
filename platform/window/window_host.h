// The window a control lives in, as the control sees it: client size,
// invalidation, the window's own two scroll bars, cursors, mouse capture and
// the client surface. Implemented by the headless window and the Qt host.
#pragma once

#include "platform/export.h"
#include "platform/window/geometry.h"
#include "platform/window/surface.h"

namespace kestrin {

enum class ScrollBar { Horizontal, Vertical };

// Range min..max, page size and position. The window keeps the position in
// min .. max - page + 1 (min .. max when page is 0).
struct ScrollInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
};

// Which fields of a ScrollInfo a SetScrollInfo call sets.
enum ScrollInfoMask : unsigned {
    kScrollRange = 1,
    kScrollPage = 2,
    kScrollPos = 4,
    kScrollAll = kScrollRange | kScrollPage | kScrollPos,
};

// Scroll requests of the scroll messages, with the platform's values.
enum class ScrollRequest : int {
    LineUp = 0,        // line left
    LineDown = 1,      // line right
    PageUp = 2,        // page left
    PageDown = 3,      // page right
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,           // left end
    Bottom = 7,        // right end
    EndScroll = 8,
};

enum class Cursor { Arrow, Hand, Cross, Wait, IBeam };

// Key and button flags of mouse messages, with the platform's values.
enum MouseKeys : unsigned {
    kMouseLeft = 0x0001,
    kMouseRight = 0x0002,
    kMouseShift = 0x0004,
    kMouseControl = 0x0008,
    kMouseMiddle = 0x0010,
};

inline constexpr int kWheelDelta = 120;

class KESTRIN_API WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual Size ClientSize() const = 0;
    // Marks the rectangle for the next paint; `erase` asks for the background
    // to be erased first.
    virtual void Invalidate(const RectI& rect, bool erase) = 0;

    // Returns the position after clamping.
    virtual int SetScrollInfo(ScrollBar bar, const ScrollInfo& info, unsigned mask, bool redraw) = 0;
    virtual ScrollInfo GetScrollInfo(ScrollBar bar) const = 0;
    // Returns the previous position.
    virtual int SetScrollPos(ScrollBar bar, int pos, bool redraw) = 0;
    virtual int GetScrollPos(ScrollBar bar) const = 0;
    virtual void SetScrollRange(ScrollBar bar, int min, int max, bool redraw) = 0;
    // Showing or hiding a bar changes the client size; the window then sends
    // the control its size message before this call returns.
    virtual void ShowScrollBar(ScrollBar bar, bool show) = 0;
    virtual bool IsScrollBarVisible(ScrollBar bar) const = 0;

    virtual void SetCursor(Cursor cursor) = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual bool HasCapture() const = 0;

    // The client area's pixels.
    virtual Surface& ClientSurface() = 0;
};

// Clamps a position into what a bar with this range and page accepts.
KESTRIN_API int ClampScrollPos(const ScrollInfo& info, int pos);

// A bar's state after SetScrollInfo sets the fields of `info` that `mask`
// names: max is at least min, the page at most the range, the position
// clamped. Every window applies this one rule.
KESTRIN_API ScrollInfo ApplyScrollInfo(ScrollInfo bar, const ScrollInfo& info, unsigned mask);

}  // namespace kestrin
