/*
 * Computes the numbers behind the image view: zoomed sizes, alignment origins, border rectangles,
 * scroll targets and selection boxes. The functions take plain values and return results for the
 * caller to store or apply; they share no state and touch no window. Coordinate sums are done in
 * 64 bits and brought back by Saturate, while floating-point results go through TruncToInt, so
 * extreme values stop at the 32-bit limits. For a selection, ClampPress and ClampMove bound the
 * corners, ClassifyCorners records how they lie to each other, and SelectionInImage needs that
 * orientation to convert them to image pixels.
 */
#include "view/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin::view {

namespace {

// The limits are held as 64-bit values because std::clamp needs all its arguments to be of one
// type.
constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();

std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp(value, kLowest, kHighest));
}

// Integer division truncating toward zero, as the view's steps divide.
std::int32_t Quarter(std::int32_t value)
{
    // An overflow below 4 gives a step of 0, so page and wheel steps do not move such an image.
    return value / 4;
}

}  // namespace

std::int32_t TruncToInt(double value)
{
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for values outside the target range. Ordinary values lose their fraction, so 2.9
    // gives 2 and -2.9 gives -2.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(kLowest))
        return static_cast<std::int32_t>(kLowest);
    if (value >= static_cast<double>(kHighest))
        return static_cast<std::int32_t>(kHighest);
    return static_cast<std::int32_t>(value);
}

// --- Zoom -------------------------------------------------------------------

ZoomOutcome RelativeZoom(DrawnSize drawn, std::int32_t imageWidth, double factor)
{
    const DrawnSize candidate {TruncToInt(drawn.width * factor), TruncToInt(drawn.height * factor)};
    ZoomOutcome outcome;
    // Both sides must be accepted; otherwise the drawn size is kept as a pair, so the proportions
    // hold.
    outcome.size = SideAccepted(candidate.width) && SideAccepted(candidate.height) ? candidate : drawn;
    // Measured against the unzoomed width: drawn 150 with factor 1.5 gives 225, which for an image
    // 100 wide is scale 2.25. It comes from the candidate even when the size was kept, and
    // imageWidth must not be zero.
    outcome.scale = static_cast<double>(candidate.width) / imageWidth;
    return outcome;
}

// Starts from the image's own size, so repeated calls do not accumulate, and a refused candidate
// falls back to that size.
ZoomOutcome OriginalZoom(DrawnSize image, double factor)
{
    const DrawnSize candidate {TruncToInt(image.width * factor), TruncToInt(image.height * factor)};
    ZoomOutcome outcome;
    outcome.size = SideAccepted(candidate.width) && SideAccepted(candidate.height) ? candidate : image;
    outcome.scale = factor;
    return outcome;
}

ZoomOutcome FitZoom(DrawnSize image, double scale)
{
    const double width = scale * image.width;
    const double height = scale * image.height;
    ZoomOutcome outcome;
    // The test is on the untruncated products: 10.4 passes and becomes 10, while exactly 10.0
    // fails and yields the image's own size.
    outcome.size = width > 10.0 && height > 10.0 ? DrawnSize {TruncToInt(width), TruncToInt(height)} : image;
    outcome.scale = scale;
    return outcome;
}

// The smaller ratio makes both sides fit: an 800 by 400 image in a 400 by 300 client gives 0.5 and
// 0.75, so 0.5 is used and it is drawn 400 by 200.
double FitBothScale(DrawnSize client, DrawnSize image)
{
    return std::min(FitWidthScale(client, image), FitHeightScale(client, image));
}

double FitWidthScale(DrawnSize client, DrawnSize image)
{
    // The cast keeps the fraction; integer division of 300 by 800 would give 0.
    return static_cast<double>(client.width) / image.width;
}

double FitHeightScale(DrawnSize client, DrawnSize image)
{
    return static_cast<double>(client.height) / image.height;
}

// --- Alignment --------------------------------------------------------------

AlignmentPlan PlanAlignment(int align, DrawnSize drawn, DrawnSize client)
{
    // Origin that puts the image's right edge on the client's: 500 minus 800 gives -300, negative
    // whenever the image is wider.
    const std::int32_t farLeft = Saturate(std::int64_t {client.width} - drawn.width);
    const std::int32_t farTop = Saturate(std::int64_t {client.height} - drawn.height);
    const AxisAlignment unchanged {};
    const AxisAlignment left {0, BarMove::SetTo, 0, true};
    const AxisAlignment right {farLeft, BarMove::SetTo, drawn.width, true};
    const AxisAlignment top {0, BarMove::SetTo, 0, true};
    const AxisAlignment bottom {farTop, BarMove::SetTo, drawn.height, true};
    switch (align) {
    case 1: return {unchanged, top};
    case 2: return {left, top};
    case 3: return {right, top};
    case 4:
        // Halving truncates toward zero, so -301 becomes -150. For the bar, ApplyAlignment first
        // sets the drawn extent, then derives the centre from what the window accepted.
        return {{farLeft / 2, BarMove::Centre, drawn.width, true}, {farTop / 2, BarMove::Centre, drawn.height, true}};
    case 5: return {unchanged, bottom};
    case 6: return {left, bottom};
    case 7: return {right, bottom};
    default: return {};
    }
}

// --- Border -----------------------------------------------------------------

imaging::Rect BorderExtents(std::int32_t imageLeft, std::int32_t imageTop, DrawnSize drawn, double borderWidth)
{
    imaging::Rect rect;
    // An image at 0 has no room for a border on that side, so only the far side grows. With 100
    // drawn and border 5, origin 0 gives left 0 and width 105, while origin 20 gives left 15 and
    // width 110. The vertical axis is decided separately.
    if (imageLeft == 0) {
        rect.left = 0;
        rect.width = TruncToInt(drawn.width + borderWidth);
    } else {
        rect.left = TruncToInt(imageLeft - borderWidth);
        rect.width = TruncToInt(drawn.width + 2 * borderWidth);
    }
    if (imageTop == 0) {
        rect.top = 0;
        rect.height = TruncToInt(drawn.height + borderWidth);
    } else {
        rect.top = TruncToInt(imageTop - borderWidth);
        rect.height = TruncToInt(drawn.height + 2 * borderWidth);
    }
    return rect;
}

// --- Scrolling --------------------------------------------------------------

ScrollStep ScrollTarget(ScrollRequest request, std::int32_t current, std::int32_t overflow, std::int32_t thumb)
{
    using Kind = ScrollStep::Kind;
    // Steps stop at 0 one way and at the overflow the other: with overflow 300 a page is 75, so a
    // page down from 280 ends at 300.
    const auto towardStart = [&](std::int64_t step) { return Saturate(std::max<std::int64_t>(current - step, 0)); };
    const auto towardEnd = [&](std::int64_t step) { return Saturate(std::min<std::int64_t>(current + step, overflow)); };
    switch (request) {
    case ScrollRequest::LineUp: return {Kind::To, towardStart(1)};
    case ScrollRequest::LineDown: return {Kind::To, towardEnd(1)};
    case ScrollRequest::PageUp: return {Kind::To, towardStart(Quarter(overflow))};
    case ScrollRequest::PageDown: return {Kind::To, towardEnd(Quarter(overflow))};
    case ScrollRequest::ThumbPosition:
    case ScrollRequest::ThumbTrack: return {Kind::Thumb, thumb};
    case ScrollRequest::Top: return {Kind::To, 0};
    case ScrollRequest::Bottom: return {Kind::To, overflow};
    case ScrollRequest::EndScroll: break;
    }
    return {};
}

WheelAxis WheelScrollAxis(unsigned keys, bool horizontalInUse, bool verticalInUse)
{
    // This is an equality test, not a bit test: Control together with another key or button
    // scrolls vertically.
    if (keys == kMouseControl)
        return horizontalInUse ? WheelAxis::Horizontal : WheelAxis::None;
    return verticalInUse ? WheelAxis::Vertical : WheelAxis::None;
}

std::optional<std::int32_t> WheelTarget(int delta, std::int32_t current, std::int32_t overflow)
{
    // Only a delta of exactly one notch scrolls, by a quarter of the overflow; a positive one goes
    // toward the start.
    if (delta == kWheelDelta)
        return Saturate(std::max<std::int64_t>(std::int64_t {current} - Quarter(overflow), 0));
    if (delta == -kWheelDelta)
        return Saturate(std::min<std::int64_t>(std::int64_t {current} + Quarter(overflow), overflow));
    return std::nullopt;
}

// --- Selection --------------------------------------------------------------

std::int32_t ClampPress(std::int32_t point, std::int32_t origin, std::int32_t extent)
{
    // A press outside lands one pixel inside the edge, and one on the edge stays. With origin 10
    // and extent 100, 5 becomes 11, 200 becomes 109 and 110 is kept.
    const std::int64_t farEdge = std::int64_t {origin} + extent;
    if (point < origin)
        return Saturate(std::int64_t {origin} + 1);
    if (point > farEdge)
        return Saturate(farEdge - 1);
    return point;
}

std::int32_t ClampMove(std::int32_t point, std::int32_t origin, std::int32_t extent)
{
    // Unlike ClampPress this stops on the edge itself, so with origin 10 a press and a move both
    // at 5 give 11 and 10, still one pixel apart.
    const std::int64_t farEdge = std::int64_t {origin} + extent;
    if (point < origin)
        return origin;
    if (point > farEdge)
        return Saturate(farEdge);
    return point;
}

// The result tells where the anchor lies: 1 top left, 2 bottom right, 3 top right, 4 bottom left.
// If the corners share a coordinate, none applies and the previous value stands.
std::int32_t ClassifyCorners(std::int32_t ax, std::int32_t ay, std::int32_t cx, std::int32_t cy, std::int32_t previous)
{
    if (ax < cx && ay < cy)
        return 1;
    if (ax > cx && ay > cy)
        return 2;
    if (ax > cx && ay < cy)
        return 3;
    if (ax < cx && ay > cy)
        return 4;
    return previous;
}

SelectionBox SelectionInImage(bool hasSelection, std::int32_t orientation, SelectionCorners corners,
                              std::int32_t imageLeft, std::int32_t imageTop, double scale)
{
    if (!hasSelection || orientation < 1 || orientation > 4)
        return {};
    const auto convert = [scale](std::int64_t difference) {
        // A zero scale does not trap: the quotient is infinite or NaN, which TruncToInt turns into
        // a limit or 0.
        return TruncToInt(static_cast<double>(difference) / scale);
    };
    const std::int64_t ax = corners.anchorX;
    const std::int64_t ay = corners.anchorY;
    const std::int64_t cx = corners.currentX;
    const std::int64_t cy = corners.currentY;
    // Left and top come from the corner that is left or top for the orientation.
    const bool currentIsLeft = orientation == 2 || orientation == 3;
    const bool currentIsTop = orientation == 2 || orientation == 4;
    SelectionBox box;
    // With the image at 20, scale 2, anchor 60 and current 120, left is 20 and width is 30.
    box.left = convert((currentIsLeft ? cx : ax) - imageLeft);
    box.top = convert((currentIsTop ? cy : ay) - imageTop);
    box.width = convert(currentIsLeft ? ax - cx : cx - ax);
    box.height = convert(currentIsTop ? ay - cy : cy - ay);
    return box;
}

}  // namespace kestrin::view
