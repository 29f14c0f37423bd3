// The messages a window delivers to the control inside it.
#pragma once

#include "platform/export.h"
#include "platform/window/geometry.h"
#include "platform/window/window_host.h"

namespace kestrin {

struct CreateParams {
    int width = 0;
    int height = 0;
};

class KESTRIN_API WindowClient {
public:
    virtual ~WindowClient() = default;

    // The window now exists; -1 makes its creation fail.
    virtual int OnCreate(WindowHost& window, const CreateParams& params) = 0;
    virtual void OnDestroy() = 0;
    virtual void OnSize(int width, int height) = 0;
    // Paint the invalid part of the client area onto `surface`.
    virtual void OnPaint(Surface& surface, const RectI& bounds, const RectI& invalid) = 0;
    virtual void OnHScroll(ScrollRequest request, int pos) = 0;
    virtual void OnVScroll(ScrollRequest request, int pos) = 0;
    virtual void OnMouseWheel(unsigned keys, int delta, Point point) = 0;
    virtual void OnLButtonDown(unsigned keys, Point point) = 0;
    virtual void OnLButtonUp(unsigned keys, Point point) = 0;
    virtual void OnLButtonDblClk(unsigned keys, Point point) = 0;
    virtual void OnRButtonDown(unsigned keys, Point point) = 0;
    virtual void OnRButtonUp(unsigned keys, Point point) = 0;
    virtual void OnMouseMove(unsigned keys, Point point) = 0;
};

}  // namespace kestrin
