// What the image view remembers between calls: where and how large the
// image is drawn, the scroll bars in use, the pointer and the selection.
// Plain data; view::ImageView is the code that changes it.
#pragma once

#include <cstdint>

#include "platform/control/colors.h"
#include "view/view_geometry.h"

namespace kestrin::view {

// The persisted properties the view draws and behaves by. The control owns
// them (they are its properties); the view reads them, and a mouse press
// switches one mode off when the other is on.
struct ViewSettings {
    std::int16_t xAlign = 2;
    std::int16_t xBackStyle = 0;
    OleColor xBorderColor = 0x00FFFFFF;
    double xBorderWidth = 1.0;
    bool xMovementMode = true;
    bool xScrollBarMode = true;
    bool xSelectionMode = false;
    bool xShowBorder = true;
    double xZoomValue = 1.0;
};

struct ViewState {
    // Client area, in window pixels.
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;

    // Where the image is drawn and at what size.
    std::int32_t imageLeft = 0;
    std::int32_t imageTop = 0;
    std::int32_t displayWidth = 0;
    std::int32_t displayHeight = 0;
    bool fitToWindow = false;
    bool alignPending = false;
    bool eraseBackground = true;
    double relativeScale = 0;
    double absoluteScale = 0;
    bool useAbsoluteScale = false;

    // Scroll bars.
    bool scrollInitialised = false;
    bool hBarShown = false;
    bool vBarShown = false;
    bool hSavedValid = false;
    bool vSavedValid = false;
    std::int32_t hSavedPos = 0;
    std::int32_t vSavedPos = 0;

    // Pointer, dragging and the selection rubber band (window pixels).
    std::int32_t mouseX = 0;
    std::int32_t mouseY = 0;
    bool dragging = false;
    std::int32_t dragLastX = 0;
    std::int32_t dragLastY = 0;
    bool selecting = false;
    bool selectionDrawn = false;
    bool hasSelection = false;
    std::int32_t selAnchorX = 0;
    std::int32_t selAnchorY = 0;
    std::int32_t selCurrentX = 0;
    std::int32_t selCurrentY = 0;
    std::int32_t selOrientation = 0;

    // A new working image of `size` pixels: drawn at its own size at the
    // client's origin, scale 1, alignment applied on the next paint, the
    // image painted over the old pixels without a full erase.
    void ResetFor(DrawnSize size);

    // The drawn-pixels-per-image-pixel scale in force.
    double ScaleInForce() const { return useAbsoluteScale ? absoluteScale : relativeScale; }
    // The size the image is drawn at: the client in fit-to-window mode.
    DrawnSize CurrentSize() const
    {
        return fitToWindow ? DrawnSize {clientWidth, clientHeight} : DrawnSize {displayWidth, displayHeight};
    }
    // The selection in image pixels (all zero without one).
    SelectionBox Selection() const;
};

}  // namespace kestrin::view
