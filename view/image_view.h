// The image view: painting the working image into the control's window,
// the scroll bars and zoom, mouse dragging and the selection. It owns the
// view state, reads the control's view properties and the working image,
// and reaches the window through the control base.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/control/control_base.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "view/view_state.h"

namespace kestrin::view {

class ImageView {
public:
    // `image` is the slot that holds the working image; the view never
    // changes it.
    ImageView(ControlBase& control, ViewSettings& settings, const std::unique_ptr<imaging::Bitmap>& image)
        : m_control(control), m_settings(settings), m_image(image)
    {
    }

    ViewState& State() { return m_state; }
    const ViewState& State() const { return m_state; }

    // Moving the drawn image.
    void MoveXTo(std::int32_t x);
    void MoveYTo(std::int32_t y);
    void MoveTo(std::int32_t x, std::int32_t y);
    void ShiftX(std::int32_t x);
    void ShiftY(std::int32_t y);

    // Scroll bars.
    std::int32_t GetHorzScrollBarPos() const;
    std::int32_t GetVertScrollBarPos() const;
    void SetScrollBarPos(std::int32_t x, std::int32_t y);
    void RestoreScrollBarPos();
    // Lays the bars out for the drawn size and the current client size.
    void UpdateScrollBars();

    // Zoom.
    void Zoom();
    void ZoomByOriginal();
    void ZoomToFit();
    void ZoomToFitByHeight();
    void ZoomToFitByWidth();
    void FitToWindow();
    std::int32_t GetCurrentImageWidth() const { return m_state.CurrentSize().width; }
    std::int32_t GetCurrentImageHeight() const { return m_state.CurrentSize().height; }

    // Positions and the selection.
    double GetImageXpos() const { return m_state.imageLeft; }
    double GetImageYpos() const { return m_state.imageTop; }
    double GetMouseXpos() const { return m_state.mouseX; }
    double GetMouseYpos() const { return m_state.mouseY; }
    std::int32_t GetSelectionLeft() const { return m_state.Selection().left; }
    std::int32_t GetSelectionTop() const { return m_state.Selection().top; }
    std::int32_t GetSelectionWidth() const { return m_state.Selection().width; }
    std::int32_t GetSelectionHeight() const { return m_state.Selection().height; }

    // The colour shown at a client point, as 0x00BBGGRR; 0xFFFFFFFF outside
    // the client area or without a window.
    std::int32_t GetPixelColor(std::int32_t x, std::int32_t y) const;
    std::int32_t GetPixelRed(std::int32_t x, std::int32_t y) const;
    std::int32_t GetPixelGreen(std::int32_t x, std::int32_t y) const;
    std::int32_t GetPixelBlue(std::int32_t x, std::int32_t y) const;

    // Window messages; the control runs the base's handling after each.
    void OnDraw(Surface& surface, const RectI& bounds);
    void OnSize(int width, int height);
    void OnHScroll(ScrollRequest request, int pos);
    void OnVScroll(ScrollRequest request, int pos);
    void OnMouseWheel(unsigned keys, int delta);
    void OnLButtonDown(Point point);
    void OnLButtonUp();
    void OnMouseMove(unsigned keys, Point point);
    void OnRButtonDown();

    // Repaints the whole client area.
    void InvalidateClient();
    // Forgets the selection and repaints.
    void DropSelection();

    // Whether painting keeps the scaled image between paints (on unless
    // switched off); the pixels are the same either way, which tests check
    // by painting without it.
    void UseDrawCache(bool use);
    const imaging::ScaledDrawCache& DrawCache() const { return m_drawCache; }

private:
    // Steps of painting: background region, border and image (nothing without an image).
    void PaintImage();
    void ApplyAlignment();
    void PaintBackground();
    void PaintBorder();
    // XOR outline on the window: drawing the same rectangle twice restores it.
    void DrawRubberBand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // One pass of UpdateScrollBars over the current client size.
    void LayOutScrollBars(WindowHost& window);
    // One scroll message on one bar: the step, then the move to match.
    void ScrollAxis(ScrollBar bar, ScrollRequest request, int thumb);
    // Sets a bar in use to `pos` and moves the image edge to the negated
    // position the bar accepted.
    void ScrollBarTo(ScrollBar bar, std::int32_t pos);
    // The last steps of every zoom operation.
    void EndZoom();
    // The fit zooms' size and scale record for scale s (an image with pixels).
    void ZoomToScale(double scale);

    ControlBase& m_control;
    ViewSettings& m_settings;
    const std::unique_ptr<imaging::Bitmap>& m_image;
    ViewState m_state;
    // The scaled image of the last paint, so a repaint or a move computes
    // only the newly shown pixels.
    imaging::ScaledDrawCache m_drawCache;
    bool m_useDrawCache = true;
};

}  // namespace kestrin::view
