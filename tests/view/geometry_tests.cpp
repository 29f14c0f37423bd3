// The view's arithmetic with plain numbers: zoom, alignment, border extents,
// scroll steps and the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/view_geometry.h"

namespace kestrin::view {
namespace {

TEST(TruncToInt, TruncatesTowardZeroAndSaturates)
{
    struct Row {
        const char* name;
        double value;
        std::int32_t expected;
    } rows[] = {
        {"positive fraction", 2.9, 2},
        {"negative fraction", -2.9, -2},
        {"NaN", std::nan(""), 0},
        {"above the range", 1e300, std::numeric_limits<std::int32_t>::max()},
        {"below the range", -std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TruncToInt(row.value), row.expected);
    }
}

// Compared as unsigned, -5 becomes 4294967291 and so passes the test for more than ten. A signed
// comparison would turn that row to false. The limit is strict: ten itself is refused.
TEST(Zoom, CandidateSidesComparedUnsignedWithTen)
{
    struct Row {
        const char* name;
        std::int32_t side;
        bool accepted;
    } rows[] = {{"zero", 0, false}, {"ten", 10, false}, {"eleven", 11, true}, {"negative", -5, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SideAccepted(row.side), row.accepted);
    }
}

// The recorded scale follows the requested size even when that size is refused. In the
// RelativeZoom rows it equals the requested width over the second argument: {200, 20} by 0.5 asks
// for {100, 10}, the side of 10 is refused and the size stays, yet the scale becomes 100 / 100 =
// 1.0. Fitting tests the untruncated product: 21 x 0.5 = 10.5 passes and is then cut to 10, while
// 20 x 0.5 = 10 is refused.
TEST(Zoom, SizesAndScaleRecords)
{
    struct Row {
        const char* name;
        // The outcomes are computed while the table is being built, so these calls run before the
        // loop and outside its SCOPED_TRACE.
        ZoomOutcome outcome;
        DrawnSize size;
        double scale;
    } rows[] = {
        {"Zoom x2 of 100x50", RelativeZoom({100, 50}, 100, 2.0), {200, 100}, 2.0},
        {"Zoom x2 again accumulates", RelativeZoom({200, 100}, 100, 2.0), {400, 200}, 4.0},
        {"Zoom 0.05 refused, scale still recorded", RelativeZoom({100, 100}, 100, 0.05), {100, 100}, 0.05},
        {"Zoom with one side 10 refused", RelativeZoom({200, 20}, 100, 0.5), {200, 20}, 1.0},
        {"Zoom negative passes the unsigned test", RelativeZoom({100, 50}, 100, -1.0), {-100, -50}, -1.0},
        {"ZoomByOriginal x2", OriginalZoom({100, 50}, 2.0), {200, 100}, 2.0},
        {"ZoomByOriginal refused falls back to the image size", OriginalZoom({100, 50}, 0.1), {100, 50}, 0.1},
        {"ZoomToFit 400x200 in 200x200", FitZoom({400, 200}, FitBothScale({200, 200}, {400, 200})), {200, 100}, 0.5},
        {"ZoomToFitByWidth 100x1000 in 200x100", FitZoom({100, 1000}, FitWidthScale({200, 100}, {100, 1000})),
         {200, 2000}, 2.0},
        {"ZoomToFitByHeight 100x1000 in 200x100", FitZoom({100, 1000}, FitHeightScale({200, 100}, {100, 1000})),
         {100, 1000}, 0.1},
        {"fit products compared before truncation", FitZoom({21, 21}, 0.5), {10, 10}, 0.5},
        {"fit product of exactly 10 refused", FitZoom({20, 40}, 0.5), {20, 40}, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.outcome.size, row.size);
        // Scales such as 0.05 and 0.1 have no exact binary form, so they are compared within a few
        // units in the last place, while the sizes must match exactly.
        EXPECT_DOUBLE_EQ(row.outcome.scale, row.scale);
    }
}

TEST(Alignment, TableOfPlacements)
{
    // Both axes leave the same negative free space: 383 - 600 and 283 - 500 are each -217. Right
    // and bottom placement use it whole; centring halves it to -108.5 and truncates toward zero to
    // -108, where flooring would give -109.
    const DrawnSize drawn {600, 500};
    const DrawnSize client {383, 283};
    using Move = BarMove;
    struct Row {
        const char* name;
        // A plain integer, so that values outside the codes 1 to 7 can be passed. Both 8 and -1
        // must act like 0 and leave the origins and bars alone.
        int align;
        // An empty origin means the plan gives no position for that axis: Top sets only the
        // vertical one, and Bottom likewise.
        std::optional<std::int32_t> left, top;
        Move hMove;
        // The near edge expects 0 and the far edge the full drawn extent, 600 here. Centring
        // carries that same extent and differs from the far edge only in its move kind.
        std::int32_t hValue;
        bool hMark;
        Move vMove;
        std::int32_t vValue;
        bool vMark;
    } rows[] = {
        {"None", 0, {}, {}, Move::Unchanged, 0, false, Move::Unchanged, 0, false},
        {"Top", 1, {}, 0, Move::Unchanged, 0, false, Move::SetTo, 0, true},
        {"TopLeft", 2, 0, 0, Move::SetTo, 0, true, Move::SetTo, 0, true},
        {"TopRight", 3, -217, 0, Move::SetTo, 600, true, Move::SetTo, 0, true},
        {"Center", 4, -108, -108, Move::Centre, 600, true, Move::Centre, 500, true},
        {"Bottom", 5, {}, -217, Move::Unchanged, 0, false, Move::SetTo, 500, true},
        {"BottomLeft", 6, 0, -217, Move::SetTo, 0, true, Move::SetTo, 500, true},
        {"BottomRight", 7, -217, -217, Move::SetTo, 600, true, Move::SetTo, 500, true},
        {"beyond the enumeration", 8, {}, {}, Move::Unchanged, 0, false, Move::Unchanged, 0, false},
        {"negative", -1, {}, {}, Move::Unchanged, 0, false, Move::Unchanged, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AlignmentPlan plan = PlanAlignment(row.align, drawn, client);
        EXPECT_EQ(plan.horizontal.origin, row.left);
        EXPECT_EQ(plan.vertical.origin, row.top);
        EXPECT_EQ(plan.horizontal.bar, row.hMove);
        EXPECT_EQ(plan.vertical.bar, row.vMove);
        // With an unchanged bar the value carries no meaning, so the 0 in such a row is a filler
        // and is not compared.
        if (row.hMove != Move::Unchanged) {
            EXPECT_EQ(plan.horizontal.value, row.hValue);
        }
        if (row.vMove != Move::Unchanged) {
            EXPECT_EQ(plan.vertical.value, row.vValue);
        }
        EXPECT_EQ(plan.horizontal.markInUse, row.hMark);
        EXPECT_EQ(plan.vertical.markInUse, row.vMark);
    }
    // Centring a smaller image halves the free space, truncating toward zero.
    const AlignmentPlan small = PlanAlignment(4, {101, 51}, {400, 300});
    // The free space is 400 - 101 = 299 across and 300 - 51 = 249 down; the halves 149.5 and 124.5
    // lose their fractions.
    EXPECT_EQ(small.horizontal.origin, 149);
    EXPECT_EQ(small.vertical.origin, 124);
    EXPECT_EQ(CentredPosition(219), 109);
}

// An axis whose image starts at exactly 0 gets the border on its far side only; any other start,
// negative included, gets it on both. With width 1.5 and left 10, the left edge is 8.5 cut to 8
// and the width 100 + 3 = 103, so the border is doubled before truncation. In the same row top is
// 0, and the height is 51.5 cut to 51.
TEST(Border, ExtentsAroundTheImage)
{
    struct Row {
        const char* name;
        std::int32_t left, top;
        DrawnSize drawn;
        double width;
        imaging::Rect expected;
    } rows[] = {
        {"at the origin: far sides only", 0, 0, {100, 50}, 1.0, {0, 0, 101, 51}},
        {"inside the window: all around", 150, 125, {100, 50}, 1.0, {149, 124, 102, 52}},
        {"fractional width truncates", 10, 0, {100, 50}, 1.5, {8, 0, 103, 51}},
        {"scrolled image", -30, -20, {600, 500}, 2.0, {-32, -22, 604, 504}},
        {"width zero", 5, 5, {10, 10}, 0.0, {5, 5, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const imaging::Rect rect = BorderExtents(row.left, row.top, row.drawn, row.width);
        EXPECT_EQ(rect.left, row.expected.left);
        EXPECT_EQ(rect.top, row.expected.top);
        EXPECT_EQ(rect.width, row.expected.width);
        EXPECT_EQ(rect.height, row.expected.height);
    }
}

// A line moves by 1 and a page by a quarter of the overflow in whole numbers, both held between 0
// and the overflow. An overflow of 10 gives pages of 2, one of 3 gives pages of 0, and 95 + 25 =
// 120 stops at 100.
TEST(Scrolling, StepsOfTheScrollMessages)
{
    using Kind = ScrollStep::Kind;
    struct Row {
        const char* name;
        ScrollRequest request;
        std::int32_t current, overflow, thumb;
        ScrollStep expected;
    } rows[] = {
        {"line left", ScrollRequest::LineUp, 5, 100, 0, {Kind::To, 4}},
        {"line left at the start", ScrollRequest::LineUp, 0, 100, 0, {Kind::To, 0}},
        {"line right at the end", ScrollRequest::LineDown, 100, 100, 0, {Kind::To, 100}},
        {"page right of a 10-pixel overflow moves 2", ScrollRequest::PageDown, 0, 10, 0, {Kind::To, 2}},
        {"page left of a 10-pixel overflow", ScrollRequest::PageUp, 5, 10, 0, {Kind::To, 3}},
        {"page of an overflow below 4 does not move", ScrollRequest::PageDown, 1, 3, 0, {Kind::To, 1}},
        {"page right stops at the overflow", ScrollRequest::PageDown, 95, 100, 0, {Kind::To, 100}},
        {"thumb released", ScrollRequest::ThumbPosition, 0, 100, 42, {Kind::Thumb, 42}},
        {"thumb dragged", ScrollRequest::ThumbTrack, 0, 100, 7, {Kind::Thumb, 7}},
        {"left end", ScrollRequest::Top, 50, 100, 0, {Kind::To, 0}},
        {"right end", ScrollRequest::Bottom, 50, 100, 0, {Kind::To, 100}},
        {"end of scrolling", ScrollRequest::EndScroll, 50, 100, 0, {Kind::None, 0}},
        {"unknown request", static_cast<ScrollRequest>(42), 50, 100, 0, {Kind::None, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The kind counts as well as the position: Top expects {To, 0}, a move to the start, while
        // EndScroll expects {None, 0}, no move.
        EXPECT_EQ(ScrollTarget(row.request, row.current, row.overflow, row.thumb), row.expected);
    }
}

// Control alone selects the horizontal axis and does not fall back to the vertical one when there
// is no horizontal bar. Adding Shift cancels that choice.
TEST(Scrolling, WheelAxisAndSteps)
{
    struct AxisRow {
        const char* name;
        unsigned keys;
        bool horizontal, vertical;
        WheelAxis expected;
    } axes[] = {
        {"Ctrl with a horizontal bar", kMouseControl, true, true, WheelAxis::Horizontal},
        {"Ctrl without a horizontal bar", kMouseControl, false, true, WheelAxis::None},
        {"Ctrl and Shift scroll vertically", kMouseControl | kMouseShift, true, true, WheelAxis::Vertical},
        {"no keys", 0, true, true, WheelAxis::Vertical},
        {"no keys, no vertical bar", 0, true, false, WheelAxis::None},
    };
    for (const AxisRow& row : axes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WheelScrollAxis(row.keys, row.horizontal, row.vertical), row.expected);
    }
    // One notch of 120 moves a quarter of the overflow, here 25, and a positive delta moves toward
    // the start. The result is held between 0 and 100.
    EXPECT_EQ(WheelTarget(120, 50, 100), 25);
    EXPECT_EQ(WheelTarget(120, 10, 100), 0);
    EXPECT_EQ(WheelTarget(-120, 50, 100), 75);
    EXPECT_EQ(WheelTarget(-120, 90, 100), 100);
    // Deltas other than one full notch give no target: half a notch is not scaled down, nor a
    // double one scaled up.
    EXPECT_EQ(WheelTarget(60, 50, 100), std::nullopt);
    EXPECT_EQ(WheelTarget(-240, 50, 100), std::nullopt);
}

TEST(Selection, ClampingOfPressAndMove)
{
    // Image from x = 50, 100 pixels wide.
    EXPECT_EQ(ClampPress(10, 50, 100), 51);
    EXPECT_EQ(ClampPress(200, 50, 100), 149);
    // The right edge, 50 + 100 = 150, is not yet outside, so a press there stays, although one
    // further out is brought to 149, a pixel inside.
    EXPECT_EQ(ClampPress(150, 50, 100), 150);
    EXPECT_EQ(ClampPress(70, 50, 100), 70);
    // Unlike a press, a move beyond the image stops on the edge itself, at 50 or 150.
    EXPECT_EQ(ClampMove(10, 50, 100), 50);
    EXPECT_EQ(ClampMove(200, 50, 100), 150);
    EXPECT_EQ(ClampMove(150, 50, 100), 150);
}

// The code follows the direction from (ax, ay) to (cx, cy), with y growing downward. When either
// coordinate is equal there is no direction on that axis, so the previous code is returned.
TEST(Selection, OrientationCodes)
{
    struct Row {
        const char* name;
        std::int32_t ax, ay, cx, cy, previous, expected;
    } rows[] = {
        {"right-down", 10, 10, 20, 20, 0, 1},
        {"left-up", 10, 10, 5, 5, 0, 2},
        {"left-down", 10, 10, 5, 20, 0, 3},
        {"right-up", 10, 10, 20, 5, 0, 4},
        {"same column keeps the previous code", 10, 10, 10, 20, 3, 3},
        {"same row keeps the previous code", 10, 10, 20, 10, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClassifyCorners(row.ax, row.ay, row.cx, row.cy, row.previous), row.expected);
    }
}

// The orientation decides which corner supplies the left and top, and so the order of each
// subtraction. Code 2 on {150, 150, 50, 60} takes the second corner as origin and gives 150 - 50 =
// 100 by 150 - 60 = 90. A flat selection may carry an older code: code 2 on {10, 20, 60, 20}
// starts at 60 and has width 10 - 60 = -50, so callers can receive a negative width.
TEST(Selection, InImagePixels)
{
    struct Row {
        const char* name;
        bool has;
        std::int32_t orientation;
        SelectionCorners corners;
        std::int32_t imageLeft, imageTop;
        // Window pixels per image pixel. Distances are divided by it and truncated, so 7 and 5 at
        // scale 2 become 3 and 2.
        double scale;
        SelectionBox expected;
    } rows[] = {
        {"no selection", false, 1, {10, 10, 110, 60}, 0, 0, 1.0, {0, 0, 0, 0}},
        {"no orientation yet", true, 0, {10, 10, 110, 60}, 0, 0, 1.0, {0, 0, 0, 0}},
        {"right-down at 1:1", true, 1, {10, 20, 110, 60}, 0, 0, 1.0, {10, 20, 100, 40}},
        {"left-up is positive", true, 2, {150, 150, 50, 60}, 0, 0, 1.0, {50, 60, 100, 90}},
        {"left-down", true, 3, {150, 20, 50, 60}, 0, 0, 1.0, {50, 20, 100, 40}},
        {"right-up", true, 4, {50, 60, 150, 20}, 0, 0, 1.0, {50, 20, 100, 40}},
        {"zoomed twice: 100 window pixels are 50", true, 1, {20, 20, 120, 70}, 0, 0, 2.0, {10, 10, 50, 25}},
        {"relative to the image origin", true, 1, {60, 40, 80, 50}, 50, 30, 1.0, {10, 10, 20, 10}},
        {"truncated toward zero", true, 1, {0, 0, 7, 5}, 0, 0, 2.0, {0, 0, 3, 2}},
        {"a flat selection keeps the previous formulas", true, 4, {10, 20, 60, 20}, 0, 0, 1.0,
         {10, 20, 50, 0}},
        {"previous code of the other way", true, 2, {10, 20, 60, 20}, 0, 0, 1.0, {60, 20, -50, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SelectionInImage(row.has, row.orientation, row.corners, row.imageLeft, row.imageTop, row.scale),
                  row.expected);
    }
}

}  // namespace
}  // namespace kestrin::view
