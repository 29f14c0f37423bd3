// The arithmetic of the image view, free of the control and the window:
// zoom sizes and scales, the alignment table, the border extents, scroll
// steps and the selection. The control's members feed these plain numbers
// and apply the answers; tests call them directly.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/imaging/bitmap.h"
#include "platform/window/window_host.h"

namespace kestrin::view {

// A floating-point value as a 32-bit integer, truncated toward zero. Values
// beyond the integer range saturate and NaN gives 0, so no input is undefined.
std::int32_t TruncToInt(double value);

// --- Zoom -------------------------------------------------------------------

struct DrawnSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const DrawnSize&, const DrawnSize&) = default;
};

// A candidate side is taken only when it is greater than 10 compared as an
// unsigned 32-bit number: 0..10 are refused, any negative side passes.
constexpr bool SideAccepted(std::int32_t side)
{
    return static_cast<std::uint32_t>(side) > 10u;
}

struct ZoomOutcome {
    DrawnSize size;
    double scale = 1.0;  // drawn pixels per image pixel, as recorded
};

// `Zoom`: the drawn size times `factor` (so zooms accumulate); a refused
// candidate keeps `drawn`. The scale is candidate width / image width even
// when the candidate was refused.
ZoomOutcome RelativeZoom(DrawnSize drawn, std::int32_t imageWidth, double factor);
// `ZoomByOriginal`: the image size times `factor`, else the image size; scale `factor`.
ZoomOutcome OriginalZoom(DrawnSize image, double factor);
// The fit zooms with their scale s: s x image size when both products exceed
// 10.0 before truncation, else the image size; scale s.
ZoomOutcome FitZoom(DrawnSize image, double scale);
// The scales of ZoomToFit, ZoomToFitByWidth and ZoomToFitByHeight.
double FitBothScale(DrawnSize client, DrawnSize image);
double FitWidthScale(DrawnSize client, DrawnSize image);
double FitHeightScale(DrawnSize client, DrawnSize image);

// --- Alignment --------------------------------------------------------------

enum class BarMove {
    Unchanged,
    SetTo,   // set the position to `value` (the bar clamps it)
    Centre,  // set the position to `value`, read the clamped position back, set half of it
};

struct AxisAlignment {
    std::optional<std::int32_t> origin;  // new m_imageLeft / m_imageTop
    BarMove bar = BarMove::Unchanged;
    std::int32_t value = 0;
    bool markInUse = false;              // set m_hBarShown / m_vBarShown
};

struct AlignmentPlan {
    AxisAlignment horizontal;
    AxisAlignment vertical;
};

// What `XAlign` = `align` does for a drawn size W x H in a client CW x CH.
// Values outside 0..7 (and 0 itself) change nothing.
AlignmentPlan PlanAlignment(int align, DrawnSize drawn, DrawnSize client);
// The second step of centring: half the clamped position, truncated toward zero.
constexpr std::int32_t CentredPosition(std::int32_t clamped)
{
    return clamped / 2;
}

// --- Border -----------------------------------------------------------------

// The rectangle the inset border pen outlines around an image at (left, top)
// of drawn size W x H with border width B. On an axis where the image starts
// at exactly 0 the rectangle starts there too and grows by B only (so only
// the far side shows); otherwise it starts B before and grows by 2B.
imaging::Rect BorderExtents(std::int32_t imageLeft, std::int32_t imageTop, DrawnSize drawn, double borderWidth);

// --- Scrolling --------------------------------------------------------------

struct ScrollStep {
    enum class Kind {
        None,   // end of scrolling or an unknown request: nothing moves
        To,     // move to `position`
        Thumb,  // set the bar to `position` and move to what it accepted
    };
    Kind kind = Kind::None;
    std::int32_t position = 0;
    friend bool operator==(const ScrollStep&, const ScrollStep&) = default;
};

// A scroll request on a bar at `current` with the axis overflow `overflow`
// (drawn minus client size). Lines are one pixel, pages a quarter of the
// overflow; ends are 0 and the overflow.
ScrollStep ScrollTarget(ScrollRequest request, std::int32_t current, std::int32_t overflow, std::int32_t thumb);

enum class WheelAxis { None, Horizontal, Vertical };

// Ctrl alone scrolls horizontally, any other key mask vertically, each only
// while that bar is in use.
WheelAxis WheelScrollAxis(unsigned keys, bool horizontalInUse, bool verticalInUse);
// +120 pages toward the start, -120 toward the end, any other delta nothing.
std::optional<std::int32_t> WheelTarget(int delta, std::int32_t current, std::int32_t overflow);

// --- Selection --------------------------------------------------------------

// The press point clamped to the drawn image along one axis: one pixel inside
// the near edge when before it, one pixel inside the far edge when beyond it.
std::int32_t ClampPress(std::int32_t point, std::int32_t origin, std::int32_t extent);
// The moving corner clamped to origin .. origin + extent, both ends included.
std::int32_t ClampMove(std::int32_t point, std::int32_t origin, std::int32_t extent);

// Orientation of the corner (cx, cy) against the anchor (ax, ay): 1 right-down,
// 2 left-up, 3 left-down, 4 right-up; `previous` when they share a row or column.
std::int32_t ClassifyCorners(std::int32_t ax, std::int32_t ay, std::int32_t cx, std::int32_t cy, std::int32_t previous);

struct SelectionBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const SelectionBox&, const SelectionBox&) = default;
};

struct SelectionCorners {
    std::int32_t anchorX = 0;
    std::int32_t anchorY = 0;
    std::int32_t currentX = 0;
    std::int32_t currentY = 0;
};

// The selection in image pixels: window differences divided by `scale` and
// truncated toward zero, by the formulas of the orientation; all zero without
// a selection or with orientation 0. Not clipped to the image.
SelectionBox SelectionInImage(bool hasSelection, std::int32_t orientation, SelectionCorners corners,
                              std::int32_t imageLeft, std::int32_t imageTop, double scale);

}  // namespace kestrin::view
