// The image view in a headless window: zoom and scroll bars, the painted
// surface, mouse interaction and the pixel queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "control/member_bindings.h"
#include "platform/automation/com.h"
#include "tests/view/view_fixture.h"

namespace kestrin {
namespace {

using viewtest::Ole;
using viewtest::Solid;

// The four colours differ from one another, so a probed pixel tells whether image, background,
// hatch or border was painted there.
constexpr OleColor kImage = Ole(200, 30, 40);
constexpr OleColor kBack = Ole(0, 160, 0);
constexpr OleColor kFore = Ole(250, 250, 250);
constexpr OleColor kBorder = Ole(0, 0, 220);

// --- Zoom and scrolling -------------------------------------------------------

struct ViewScenario {
    const char* name;
    Size window;
    Size image;
    // Runs after the image is loaded and before the expected values are read.
    std::function<void(ViewHost&)> act;
    std::int32_t width, height;  // GetCurrentImageWidth / Height afterwards
    std::int32_t left, top;      // image origin afterwards
    // Left at nullopt, the bar position is not checked for that row.
    std::optional<std::int32_t> hPos = std::nullopt, vPos = std::nullopt;
};

TEST(ViewZoomAndScroll, EdgeCases)
{
    // The factor is set once and Zoom is repeated. Each Zoom multiplies the current size, so two
    // zooms by 2 take 100 x 50 to 200 x 100 and then to 400 x 200.
    const auto zoomBy = [](double factor, int times) {
        return [factor, times](ViewHost& h) {
            h.control->SetXZoomValue(factor);
            for (int i = 0; i < times; ++i)
                h.control->Zoom();
        };
    };
    // The window size includes the bars, and a shown bar takes 17 pixels: a 217-wide window leaves
    // a client of 200 beside the vertical bar. A zoom that would draw the image too small leaves
    // the size alone, as with 100 * 0.05 = 5 pixels, or a width of 100 * 100 / 1000 = 10 when
    // fitting by height.
    const ViewScenario rows[] = {
        {"Zoom twice by 2 on 100x50", {400, 300}, {100, 50}, zoomBy(2.0, 2), 400, 200, 0, 0},
        {"ZoomByOriginal after two zooms", {400, 300}, {100, 50},
         [&](ViewHost& h) {
             // The two zooms leave the image at 400 x 200. ZoomByOriginal starts again from the
             // loaded size, so the result is 200 x 100 and not 800 x 400.
             zoomBy(2.0, 2)(h);
             h.control->ZoomByOriginal();
         },
         200, 100, 0, 0},
        {"Zoom 0.05 is refused", {400, 300}, {100, 100}, zoomBy(0.05, 1), 100, 100, 0, 0},
        {"ZoomToFit 400x200 in 200x200", {200, 200}, {400, 200}, [](ViewHost& h) { h.control->ZoomToFit(); }, 200,
         100, 0, 0},
        {"ZoomToFitByWidth 100x1000 in 200x100 beside the bar", {217, 100}, {100, 1000},
         [](ViewHost& h) { h.control->ZoomToFitByWidth(); }, 200, 2000, 0, 0, std::nullopt, 0},
        {"ZoomToFitByHeight 100x1000 in 200x100 is refused at 10 wide", {200, 100}, {100, 1000},
         [](ViewHost& h) { h.control->ZoomToFitByHeight(); }, 100, 1000, 0, 0},
        {"FitToWindow stretches over the client", {300, 200}, {600, 500},
         [](ViewHost& h) { h.control->FitToWindow(); }, 300, 200, 0, 0},
        {"page step of a 10-pixel overflow moves 2", {400, 300}, {410, 50},
         [](ViewHost& h) { h.window.HScroll(ScrollRequest::PageDown); }, 410, 50, -2, 0, 2},
        {"page step of a 3-pixel overflow does not move", {400, 300}, {403, 50},
         [](ViewHost& h) { h.window.HScroll(ScrollRequest::PageDown); }, 403, 50, 0, 0, 0},
        {"line steps and the far end", {400, 300}, {600, 50},
         [](ViewHost& h) {
             // Bottom goes to the overflow, 600 - 400 = 200, and one line step back gives 199. The
             // bar itself accepts one more, 600 - 400 + 1 = 201, which is where the out-of-range
             // thumb position of the next row ends.
             h.window.HScroll(ScrollRequest::Bottom);
             h.window.HScroll(ScrollRequest::LineUp);
         },
         600, 50, -199, 0, 199},
        {"thumb position is what the bar accepts", {400, 300}, {600, 50},
         [](ViewHost& h) { h.window.HScroll(ScrollRequest::ThumbPosition, 5000); }, 600, 50, -201, 0, 201},
        {"wheel down scrolls a quarter of the overflow", {400, 300}, {100, 400},
         [](ViewHost& h) { h.window.MouseWheel(-kWheelDelta, 0); }, 100, 400, 0, -25, std::nullopt, 25},
        {"wheel up stops at the start", {400, 300}, {100, 400},
         [](ViewHost& h) {
             // The overflow is 400 - 300 = 100, so a notch moves 25. The first notch up returns to
             // 0 and the second one has to stay there.
             h.window.MouseWheel(-kWheelDelta, 0);
             h.window.MouseWheel(kWheelDelta, 0);
             h.window.MouseWheel(kWheelDelta, 0);
         },
         100, 400, 0, 0, std::nullopt, 0},
        {"wheel with Ctrl scrolls horizontally", {400, 300}, {500, 100},
         [](ViewHost& h) { h.window.MouseWheel(-kWheelDelta, kMouseControl); }, 500, 100, -25, 0, 25},
        {"wheel with Ctrl and no horizontal bar scrolls nothing", {400, 300}, {100, 400},
         [](ViewHost& h) { h.window.MouseWheel(-kWheelDelta, kMouseControl); }, 100, 400, 0, 0, 0, 0},
        {"wheel delta 60 scrolls nothing", {400, 300}, {100, 400},
         [](ViewHost& h) { h.window.MouseWheel(-60, 0); }, 100, 400, 0, 0, std::nullopt, 0},
        {"SetScrollBarPos beyond the maximum ends at the negated maximum", {400, 300}, {600, 500},
         [](ViewHost& h) { h.control->SetScrollBarPos(10000, 10000); }, 600, 500, -218, -218, 218, 218},
        {"XScrollBarMode off hides both bars", {400, 300}, {600, 500},
         [](ViewHost& h) {
             // The image stays at -50 when the bars go away, but both bar positions then read 0.
             h.control->SetScrollBarPos(50, 50);
             h.control->SetXScrollBarMode(false);
         },
         600, 500, -50, -50, 0, 0},
    };
    for (const ViewScenario& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own host, so no zoom, scroll position or mode carries over to the
        // next.
        ViewHost host(row.window);
        host.Load(row.image.width, row.image.height, Solid(kImage));
        row.act(host);
        EXPECT_EQ(host.control->GetCurrentImageWidth(), row.width);
        EXPECT_EQ(host.control->GetCurrentImageHeight(), row.height);
        EXPECT_EQ(host.control->GetImageXpos(), row.left);
        EXPECT_EQ(host.control->GetImageYpos(), row.top);
        // The bar is checked apart from the image origin, since the two can differ, as in the row
        // that hides the bars.
        if (row.hPos) {
            EXPECT_EQ(host.control->GetHorzScrollBarPos(), *row.hPos);
        }
        if (row.vPos) {
            EXPECT_EQ(host.control->GetVertScrollBarPos(), *row.vPos);
        }
    }
}

TEST_F(ViewTest, ZoomsRecordTheirScales)
{
    Load(100, 100, Solid(kImage));
    // On this image the factor would give 5 x 5, a size Zoom refuses. The factor is recorded as
    // the relative scale all the same.
    control->SetXZoomValue(0.05);
    control->Zoom();
    EXPECT_DOUBLE_EQ(ViewTestAccess::RelativeScale(*control), 0.05);
    EXPECT_FALSE(ViewTestAccess::UseAbsoluteScale(*control));
    control->SetXZoomValue(3.0);
    control->ZoomByOriginal();
    EXPECT_DOUBLE_EQ(ViewTestAccess::AbsoluteScale(*control), 3.0);
    EXPECT_TRUE(ViewTestAccess::UseAbsoluteScale(*control));
    // ZoomByOriginal leaves the alignment to be applied again, whereas FitToWindow, below, leaves
    // nothing to align because the image covers the client.
    EXPECT_TRUE(ViewTestAccess::AlignPending(*control));
    EXPECT_FALSE(control->EraseBackground());
    // A zoom ends fit-to-window mode.
    control->FitToWindow();
    EXPECT_TRUE(ViewTestAccess::FitToWindow(*control));
    EXPECT_FALSE(ViewTestAccess::AlignPending(*control));
    control->Zoom();
    EXPECT_FALSE(ViewTestAccess::FitToWindow(*control));
}

TEST_F(ViewTest, ZoomingAnEmptyImageKeepsTheScale)
{
    Load(100, 100, Solid(kImage));
    // With the image cleared, Zoom and ZoomToFit must return before touching the scales, so both
    // still hold the 1.0 of a fresh load although the zoom value is 2.
    control->ClearImage();
    control->SetXZoomValue(2.0);
    control->Zoom();
    control->ZoomToFit();
    EXPECT_EQ(control->GetCurrentImageWidth(), 0);
    EXPECT_DOUBLE_EQ(ViewTestAccess::AbsoluteScale(*control), 1.0);
    EXPECT_DOUBLE_EQ(ViewTestAccess::RelativeScale(*control), 1.0);
}

TEST_F(ViewTest, ShowingTheBarsShrinksTheClient)
{
    Load(600, 500, Solid(kImage));
    EXPECT_TRUE(window.IsScrollBarVisible(ScrollBar::Horizontal));
    EXPECT_TRUE(window.IsScrollBarVisible(ScrollBar::Vertical));
    // The client loses the thickness of a bar in each direction: 400 - 17 = 383 and 300 - 17 =
    // 283.
    EXPECT_EQ(control->ClientWidth(), 400 - HeadlessWindow::kScrollBarSize);
    EXPECT_EQ(control->ClientHeight(), 300 - HeadlessWindow::kScrollBarSize);
    // Each bar's page is the client it ends up beside.
    const ScrollInfo before = window.GetScrollInfo(ScrollBar::Horizontal);
    // The maximum is the image width itself, not the width less one. With a range starting at 0
    // this lets a bar reach one position more than the overflow.
    EXPECT_EQ(before.max, 600);
    EXPECT_EQ(before.page, 383);
    EXPECT_EQ(window.GetScrollInfo(ScrollBar::Vertical).page, 283);
    // Resizing reaches the fields but not the bars' ranges.
    window.Resize({500, 400});
    // The client follows the new window at once, 500 - 17 = 483, while the bar keeps its page of
    // 383 until the next zoom sets the bars up again.
    EXPECT_EQ(control->ClientWidth(), 483);
    EXPECT_EQ(window.GetScrollInfo(ScrollBar::Horizontal).page, 383);
    control->ZoomByOriginal();
    EXPECT_EQ(window.GetScrollInfo(ScrollBar::Horizontal).page, 483);
}

TEST_F(ViewTest, ImageWiderOnlyThanTheNarrowedClientGetsBothBars)
{
    // 390 fits beside no bar, but not beside the vertical bar that 310 needs.
    Load(390, 310, Solid(kImage));
    EXPECT_TRUE(ViewTestAccess::HBarShown(*control));
    EXPECT_TRUE(ViewTestAccess::VBarShown(*control));
    // The ends are 390 - 383 = 7 and 310 - 283 = 27, both measured against the client left beside
    // the bars and not against the full window.
    window.HScroll(ScrollRequest::Bottom);
    window.VScroll(ScrollRequest::Bottom);
    // The far edges reach the client's edges.
    EXPECT_EQ(control->GetImageXpos() + 390, control->ClientWidth());
    EXPECT_EQ(control->GetImageYpos() + 310, control->ClientHeight());
    window.Paint();
    // The last client pixel belongs to the image, so no strip of background is left at the far
    // corner.
    EXPECT_EQ(PixelAt(control->ClientWidth() - 1, control->ClientHeight() - 1), kImage);
}

TEST_F(ViewTest, MovesAndShifts)
{
    EXPECT_EQ(control->GetImageXpos(), 0.0);
    control->MoveXTo(-30);  // nothing without an image
    EXPECT_EQ(control->GetImageXpos(), 0.0);
    Load(100, 100, Solid(kImage));
    control->MoveXTo(-30);
    EXPECT_EQ(control->GetImageXpos(), -30.0);
    // An explicit move cancels the pending alignment.
    EXPECT_FALSE(ViewTestAccess::AlignPending(*control));
    control->MoveTo(5, 6);
    // Shifts add to the current origin: 5 + 10 = 15 and 6 - 10 = -4. A positive origin is kept as
    // it is, since moves are not held to the scroll range.
    control->ShiftX(10);
    control->ShiftY(-10);
    EXPECT_EQ(control->GetImageXpos(), 15.0);
    EXPECT_EQ(control->GetImageYpos(), -4.0);
    // No saved positions: restoring changes nothing.
    control->RestoreScrollBarPos();
    EXPECT_EQ(control->GetImageXpos(), 15.0);
}

// --- The painted surface --------------------------------------------------------

struct Probe {
    // Client coordinates, read back from the painted surface.
    int x, y;
    OleColor expected;
};

struct PaintRow {
    const char* name;
    Size window;
    Size image;
    // Gives the colour of the source pixel at x, y, for rows where a plain colour could not show
    // which part of the image is drawn.
    viewtest::PixelRule pixels;
    // Called after the load and before the paint, so the order of the setters inside it is part of
    // the row.
    std::function<void(CKestrinCtrl&)> set;
    std::vector<Probe> probes;
};

TEST(ViewPaint, AlignmentBackgroundAndBorderOnTheSurface)
{
    // The numbers are the control's own property values. In the rows below, align 4 centres, 7
    // goes to the bottom right, 2 puts the image at the origin and 1 moves it to the top.
    const auto styled = [](int align, int backStyle, bool border) {
        return [=](CKestrinCtrl& c) {
            c.SetBackColor(kBack);
            c.SetForeColor(kFore);
            c.SetXBorderColor(kBorder);
            c.SetXShowBorder(border);
            c.SetXBackStyle(static_cast<std::int16_t>(backStyle));
            c.SetXAlign(static_cast<std::int16_t>(align));
        };
    };
    // Marks the source pixels from (500, 400) on. The 600 x 500 image overflows the 383 x 283
    // client by 217 each way, so client (300, 200) shows about (517, 417), inside the mark, and
    // (250, 150) about (467, 367), outside it.
    const OleColor kCorner = Ole(10, 20, 200);
    // Probes sit in pairs on both sides of an edge. Centred, a 100 x 50 image in 400 x 300 starts
    // at (150, 125) and ends at (249, 174), so a border of 1 takes columns 149 and 250 and rows
    // 124 and 175, and the background starts one pixel further out.
    const PaintRow rows[] = {
        {"Center: image in the middle, border hugging it, background around",
         {400, 300},
         {100, 50},
         Solid(kImage),
         styled(4, 0, true),
         {{150, 125, kImage}, {249, 174, kImage}, {149, 130, kBorder}, {250, 130, kBorder}, {200, 124, kBorder},
          {200, 175, kBorder}, {148, 130, kBack}, {251, 130, kBack}, {200, 176, kBack}, {10, 10, kBack},
          {399, 299, kBack}}},
        {"BottomRight of a larger image shows its bottom-right corner",
         {400, 300},
         {600, 500},
         [=](int x, int y) { return x >= 500 && y >= 400 ? kCorner : kImage; },
         styled(7, 0, true),
         {{382, 282, kCorner}, {300, 200, kCorner}, {250, 150, kImage}, {0, 0, kImage}}},
        {"border of width 1 at (0, 0) shows on the right and bottom only",
         {400, 300},
         {100, 50},
         Solid(kImage),
         styled(2, 0, true),
         {{0, 10, kImage}, {10, 0, kImage}, {99, 49, kImage}, {100, 10, kBorder}, {10, 50, kBorder},
          {100, 50, kBorder}, {101, 10, kBack}, {10, 51, kBack}}},
        {"no border: the background reaches the image",
         {400, 300},
         {100, 50},
         Solid(kImage),
         styled(4, 0, false),
         {{149, 130, kBack}, {250, 130, kBack}, {150, 125, kImage}}},
        {"hatch 13 is a 50 % dot pattern in BackColor on ForeColor",
         {400, 300},
         {100, 50},
         Solid(kImage),
         styled(4, 13, false),
         {{0, 0, kBack}, {1, 0, kFore}, {0, 1, kFore}, {1, 1, kBack}, {11, 7, kBack}, {12, 7, kFore},
          {150, 125, kImage}}},
        {"a style beyond 53 fills solid", {400, 300}, {100, 50}, Solid(kImage), styled(4, 54, false),
         {{0, 0, kBack}, {1, 0, kBack}, {398, 299, kBack}}},
        {"a negative style fills solid", {400, 300}, {100, 50}, Solid(kImage), styled(4, -1, false),
         {{0, 0, kBack}, {1, 0, kBack}}},
        {"fit-to-window stretches the image over the whole client",
         {400, 300},
         {100, 50},
         [](int x, int) { return x < 50 ? Ole(255, 0, 0) : Ole(0, 0, 255); },
         [=](CKestrinCtrl& c) {
             // The border is switched on first to show that a fitted image still reaches the last
             // client pixel. The source changes colour at 50 of 100, so the change falls at client
             // column 200, between the probes at 150 and 250.
             styled(4, 0, true)(c);
             c.FitToWindow();
         },
         {{0, 0, Ole(255, 0, 0)}, {150, 299, Ole(255, 0, 0)}, {250, 0, Ole(0, 0, 255)}, {399, 299, Ole(0, 0, 255)}}},
        {"Top keeps the horizontal position of the last move",
         {400, 300},
         {100, 50},
         Solid(kImage),
         [=](CKestrinCtrl& c) {
             // The move has to come before the new alignment. Align 1 then replaces only the
             // vertical 40 by 0, and the image spans columns 30 to 129.
             styled(0, 0, false)(c);
             c.MoveTo(30, 40);
             c.SetXAlign(1);
         },
         {{30, 0, kImage}, {29, 0, kBack}, {129, 49, kImage}, {130, 0, kBack}, {30, 50, kBack}}},
    };
    for (const PaintRow& row : rows) {
        SCOPED_TRACE(row.name);
        ViewHost host(row.window);
        host.Load(row.image.width, row.image.height, row.pixels);
        row.set(*host.control);
        // The probes read the surface, so the new settings have to be painted first.
        host.window.Paint();
        for (const Probe& probe : row.probes) {
            SCOPED_TRACE(testing::Message() << "at " << probe.x << "," << probe.y);
            EXPECT_EQ(host.PixelAt(probe.x, probe.y), probe.expected);
        }
    }
}

TEST_F(ViewTest, BottomRightPutsBothBarsAtTheirEnds)
{
    Load(600, 500, Solid(kImage));
    control->SetXAlign(7);
    window.Paint();
    for (const ScrollBar bar : {ScrollBar::Horizontal, ScrollBar::Vertical}) {
        const ScrollInfo info = window.GetScrollInfo(bar);
        // This is the highest position the bar accepts, 600 - 383 + 1 = 218 across and 500 - 283 +
        // 1 = 218 down.
        EXPECT_EQ(info.pos, info.max - info.page + 1);
    }
    EXPECT_EQ(control->GetHorzScrollBarPos(), 218);
    EXPECT_EQ(control->GetVertScrollBarPos(), 218);
}

TEST_F(ViewTest, HatchCoversHalfTheBackground)
{
    Load(100, 50, Solid(kImage));
    control->SetBackColor(kBack);
    control->SetForeColor(kFore);
    control->SetXBackStyle(13);
    // Centred, the image starts at (150, 125), which keeps the 40 x 40 sample at the origin clear
    // of it.
    control->SetXAlign(4);
    window.Paint();
    int back = 0, fore = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const OleColor color = PixelAt(x, y);
            // Adds 1 for a match and 0 otherwise.
            back += color == kBack;
            fore += color == kFore;
        }
    // The two counts add up to all 40 * 40 = 1600 pixels, so no third colour occurs in the sample.
    EXPECT_EQ(back, 800);
    EXPECT_EQ(fore, 800);
}

TEST_F(ViewTest, SystemColoursPaintTheirColourAroundTheImage)
{
    // The default colours are system colours (window, window text): the area
    // around the image takes their colours, not their index bytes.
    Load(100, 50, Solid(kImage));
    control->SetXAlign(4);
    // The high bit marks a system colour and the low byte is its index. Taken as plain RGB, the
    // value would give a nearly black red of 8.
    control->SetXBorderColor(0x80000008);
    window.Paint();
    EXPECT_EQ(PixelAt(5, 5), Ole(255, 255, 255));
    // The hatch mixes both default colours, so both translations are checked in one sample: white
    // from the back colour and black from the fore colour.
    control->SetXBackStyle(13);
    window.Paint();
    int white = 0, black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            white += PixelAt(x, y) == Ole(255, 255, 255);
            black += PixelAt(x, y) == Ole(0, 0, 0);
        }
    EXPECT_EQ(white, 800);
    EXPECT_EQ(black, 800);
    // The border in window-text colour hugs the image.
    EXPECT_EQ(PixelAt(149, 124), Ole(0, 0, 0));
}

TEST_F(ViewTest, FirstPaintErasesAndPreparesTheBars)
{
    // No image is loaded here, so the paint has to cover the whole client with the back colour, up
    // to its last pixel at (399, 299).
    control->SetBackColor(Ole(1, 2, 3));
    window.Paint();
    EXPECT_EQ(PixelAt(0, 0), Ole(1, 2, 3));
    EXPECT_EQ(PixelAt(399, 299), Ole(1, 2, 3));
    EXPECT_FALSE(window.IsScrollBarVisible(ScrollBar::Horizontal));
    EXPECT_FALSE(window.IsScrollBarVisible(ScrollBar::Vertical));
    // A system colour is translated for the erase.
    control->SetBackColor(0x80000005);
    window.Paint();
    // Compared with the translation and not with a fixed colour, so the check holds whatever value
    // the platform gives this index.
    EXPECT_EQ(PixelAt(5, 5), TranslateColor(0x80000005));
}

TEST_F(ViewTest, ZoomedImageIsDrawnEnlarged)
{
    // Left half red, right half blue, drawn twice as large.
    Load(20, 10, [](int x, int) { return x < 10 ? Ole(255, 0, 0) : Ole(0, 0, 255); });
    control->SetXZoomValue(2.0);
    // The image becomes 40 x 20 and the colours meet at client column 20. Column 15 still shows
    // source column 7, red, and column 25 shows source column 12, blue.
    control->ZoomByOriginal();
    window.Paint();
    EXPECT_EQ(PixelAt(5, 5), Ole(255, 0, 0));
    EXPECT_EQ(PixelAt(15, 15), Ole(255, 0, 0));
    EXPECT_EQ(PixelAt(25, 5), Ole(0, 0, 255));
    EXPECT_EQ(PixelAt(39, 19), Ole(0, 0, 255));
}

TEST_F(ViewTest, ExtremeZoomAndFarScrollStillPaint)
{
    Load(100, 50, Solid(kImage));
    control->SetBackColor(kBack);
    // 100 * 1e7 is 1e9 and 50 * 1e7 is 5e8, both still within 32 bits, so the size is exact here
    // and not saturated.
    control->SetXZoomValue(1e7);
    control->Zoom();
    EXPECT_EQ(control->GetCurrentImageWidth(), 1000000000);
    window.Paint();
    EXPECT_EQ(PixelAt(10, 10), kImage);
    EXPECT_EQ(PixelAt(300, 200), kImage);
    // Scrolled to the far end, the last image pixels show.
    window.HScroll(ScrollRequest::Bottom);
    window.VScroll(ScrollRequest::Bottom);
    window.Paint();
    EXPECT_EQ(PixelAt(control->ClientWidth() - 1, control->ClientHeight() - 1), kImage);
    // Moved far off, only the background is left.
    control->MoveTo(2000000000, -2000000000);
    window.Paint();
    EXPECT_EQ(PixelAt(10, 10), kBack);
}

// Zoom values far beyond any drawable size, and those that are no size at
// all: the drawn size saturates at the 32-bit limits, every scroll bar stays
// a consistent 32-bit bar, and scrolling, aligning and painting at those
// sizes stay within the integers (the sanitizer build checks that).
TEST(ViewZoomAndScroll, ZoomValuesBeyondThe32BitRange)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Row {
        const char* name;
        double zoom;
        std::int32_t width;   // after Zoom and after ZoomByOriginal of the 100 x 50 image
        std::int32_t height;
    };
    // 100 * 3e9 is already far above the 32-bit maximum, so the larger factors end at the same
    // size. Negative factors saturate at the minimum, and NaN leaves the loaded 100 x 50.
    const Row rows[] = {
        {"3e9", 3e9, kMax, kMax},
        {"1e10", 1e10, kMax, kMax},
        {"1e308", 1e308, kMax, kMax},
        {"infinity", kInfinity, kMax, kMax},
        {"-3e9", -3e9, kMin, kMin},
        {"minus infinity", -kInfinity, kMin, kMin},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 100, 50},
    };
    // Holds both bars to the same rules after every step: an ordered range, a page that is not
    // negative and fits the range, and a position from which a full page still fits.
    const auto expectConsistentBars = [](ViewHost& host) {
        for (const ScrollBar which : {ScrollBar::Horizontal, ScrollBar::Vertical}) {
            const ScrollInfo bar = host.window.GetScrollInfo(which);
            SCOPED_TRACE(which == ScrollBar::Horizontal ? "horizontal bar" : "vertical bar");
            EXPECT_LE(bar.min, bar.max);
            EXPECT_GE(bar.page, 0);
            // Computed in 64 bits because a range of 0 to the 32-bit maximum has 2147483648
            // positions, one more than the type holds.
            EXPECT_LE(std::int64_t {bar.page}, std::int64_t {bar.max} - bar.min + 1);
            EXPECT_GE(bar.pos, bar.min);
            // The last position is max - (page - 1). The lower limit of 0 keeps an empty page from
            // allowing a position beyond the maximum.
            EXPECT_LE(std::int64_t {bar.pos}, std::int64_t {bar.max} - std::max(bar.page - 1, 0));
        }
    };
    for (const Row& row : rows) {
        // On a freshly loaded image the current size is the original size, so both methods must
        // give the same result the first time.
        for (const char* zoom : {"Zoom", "ZoomByOriginal"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + zoom);
            ViewHost host;
            host.Load(100, 50, Solid(kImage));
            host.window.Paint();
            host.control->SetXZoomValue(row.zoom);
            // Called by name, so one loop body serves both methods.
            host.Call(zoom);
            EXPECT_EQ(host.control->GetCurrentImageWidth(), row.width);
            EXPECT_EQ(host.control->GetCurrentImageHeight(), row.height);
            // Only the sizes saturated upwards overflow the 400 x 300 client. The negative sizes
            // and the unchanged 100 x 50 need no bar. The width can stand for both directions
            // because width and height saturate together.
            const bool bars = row.width > 0 && row.width > 400;
            EXPECT_EQ(ViewTestAccess::HBarShown(*host.control), bars);
            EXPECT_EQ(ViewTestAccess::VBarShown(*host.control), bars);
            expectConsistentBars(host);
            host.window.Paint();
            if (bars) {
                // The far end of the bar is the overflow, minus nothing.
                host.window.HScroll(ScrollRequest::Bottom);
                host.window.VScroll(ScrollRequest::Bottom);
                // The client is read after the bars are shown, so the expected end is the 32-bit
                // maximum less the narrowed client.
                EXPECT_EQ(host.control->GetHorzScrollBarPos(), row.width - host.control->ClientWidth());
                EXPECT_EQ(host.control->GetVertScrollBarPos(), row.height - host.control->ClientHeight());
                expectConsistentBars(host);
                host.window.Paint();
            }
            // With bars shown, the first two requests start at the far end and must not pass it.
            // The last one, a line up from the top, must not go below the start.
            for (const ScrollRequest request : {ScrollRequest::PageDown, ScrollRequest::LineDown, ScrollRequest::PageUp,
                                                ScrollRequest::Top, ScrollRequest::LineUp}) {
                host.window.HScroll(request);
                host.window.VScroll(request);
                expectConsistentBars(host);
            }
            // The most extreme positions in both directions: the bars have to limit them instead
            // of taking them over.
            host.window.HScroll(ScrollRequest::ThumbTrack, kMax);
            host.window.VScroll(ScrollRequest::ThumbPosition, kMin);
            host.window.MouseWheel(-kWheelDelta, 0);
            host.window.MouseWheel(-kWheelDelta, kMouseControl);
            host.control->SetScrollBarPos(kMax, kMax);
            expectConsistentBars(host);
            host.window.Paint();
            // Each alignment is painted at this size, so the origin is worked out again from the
            // saturated width and height.
            for (std::int16_t align = 1; align <= 7; ++align) {
                host.control->SetXAlign(align);
                host.window.Paint();
                expectConsistentBars(host);
            }
            // A selection and a drag of the image at that size.
            host.control->SetXSelectionMode(true);
            host.window.LButtonDown({10, 10});
            host.window.MouseMove({300, 200}, kMouseLeft);
            host.window.LButtonUp({300, 200});
            // The results are not compared. The calls only have to get through the conversion to
            // image pixels at scales as odd as infinity or NaN.
            for (const char* query : {"GetSelectionLeft", "GetSelectionTop", "GetSelectionWidth", "GetSelectionHeight"})
                host.Call(query);
            host.control->SetXSelectionMode(false);
            host.control->SetXMovementMode(true);
            host.window.LButtonDown({300, 200});
            host.window.MouseMove({10, 10}, kMouseLeft);
            host.window.LButtonUp({10, 10});
            expectConsistentBars(host);
            host.window.Paint();
            host.control->SetXShowBorder(true);
            host.control->SetXBorderWidth(5);
            host.window.Paint();
            // Once more from the saturated size: nothing grows past it (a
            // negative factor turns the negative size of Zoom positive).
            host.Call(zoom);
            // Zoom multiplies the current size, so the minimum times -3e9 is positive and
            // saturates at the maximum. ZoomByOriginal starts from 100 x 50 again and ends at the
            // minimum as before.
            const bool turned = row.zoom < 0 && std::string_view(zoom) == "Zoom";
            EXPECT_EQ(host.control->GetCurrentImageWidth(), turned ? kMax : row.width);
            expectConsistentBars(host);
            host.window.Paint();
        }
    }
}

// --- Mouse and selection ----------------------------------------------------------

class SelectionTest : public ViewTest {
protected:
    // Drags with the left button held, in client coordinates. The press sets the anchor, the move
    // needs the button flag to count as a drag, and the release finishes the selection.
    void Select(Point from, Point to)
    {
        window.LButtonDown(from);
        window.MouseMove(to, kMouseLeft);
        window.LButtonUp(to);
    }
};

TEST_F(SelectionTest, PressAndReleaseWithoutMoveLeavesNoSelection)
{
    Load(200, 200, Solid(kImage));
    control->SetXSelectionMode(true);
    window.LButtonDown({50, 50});
    window.LButtonUp({50, 50});
    // The press only sets the anchor. A selection comes into being with the first move, so a plain
    // click reports a width of 0.
    EXPECT_FALSE(control->HasSelection());
    EXPECT_EQ(control->GetSelectionWidth(), 0);
    EXPECT_EQ(window.CurrentCursor(), Cursor::Cross);
}

TEST_F(SelectionTest, UpAndLeftOfTheAnchor)
{
    Load(200, 200, Solid(kImage));
    control->SetXSelectionMode(true);
    Select({150, 150}, {50, 60});
    EXPECT_TRUE(control->HasSelection());
    // The current point lies left of and above the anchor. The queries still give the smaller
    // coordinates as left and top, and positive extents: 150 - 50 = 100 and 150 - 60 = 90.
    EXPECT_EQ(ViewTestAccess::Orientation(*control), 2);
    EXPECT_EQ(control->GetSelectionLeft(), 50);
    EXPECT_EQ(control->GetSelectionTop(), 60);
    EXPECT_EQ(control->GetSelectionWidth(), 100);
    EXPECT_EQ(control->GetSelectionHeight(), 90);
}

TEST_F(SelectionTest, ZoomedSelectionReportsImagePixels)
{
    Load(100, 100, Solid(kImage));
    control->SetXZoomValue(2.0);
    control->ZoomByOriginal();
    control->SetXSelectionMode(true);
    Select({20, 20}, {120, 70});
    // The drag covers 100 x 50 drawn pixels at scale 2, which is 50 x 25 in the image. Its start
    // at 20 becomes 10 in the same way.
    EXPECT_EQ(control->GetSelectionWidth(), 50);
    EXPECT_EQ(control->GetSelectionHeight(), 25);
    EXPECT_EQ(control->GetSelectionLeft(), 10);
    EXPECT_EQ(control->GetSelectionTop(), 10);
}

TEST_F(SelectionTest, PointsOutsideTheImageAreClamped)
{
    Load(100, 100, Solid(kImage));
    // The image now covers client columns and rows 50 to 149, so both points of the drag below lie
    // left of it and the second one also below it.
    control->MoveTo(50, 50);
    control->SetXSelectionMode(true);
    // The press anchors one pixel inside the left edge, the move clamps to the edge.
    Select({10, 60}, {5, 400});
    EXPECT_EQ(ViewTestAccess::Orientation(*control), 3);
    EXPECT_EQ(control->GetSelectionLeft(), 0);
    // The anchor column is 1 and the current column 0, a width of 1. Downwards the anchor is 60 -
    // 50 = 10 and the end is held at 100, a height of 90.
    EXPECT_EQ(control->GetSelectionWidth(), 1);
    EXPECT_EQ(control->GetSelectionTop(), 10);
    EXPECT_EQ(control->GetSelectionHeight(), 90);
}

TEST_F(SelectionTest, RightButtonDropsTheSelection)
{
    Load(200, 200, Solid(kImage));
    control->SetXSelectionMode(true);
    Select({10, 10}, {60, 60});
    // Clears the pending paint, so the one found after the right click must come from dropping the
    // selection.
    window.Paint();
    ASSERT_TRUE(control->HasSelection());
    // The click lies outside the selection, which runs from 10 to 60: the position does not
    // matter.
    window.RButtonDown({5, 5});
    EXPECT_FALSE(control->HasSelection());
    EXPECT_TRUE(window.PaintPending());
    EXPECT_EQ(control->GetSelectionWidth(), 0);
}

TEST_F(SelectionTest, RubberBandIsDrawnAndErasedOnTheScreen)
{
    Load(200, 200, Solid(kImage));
    control->SetXSelectionMode(true);
    window.Paint();
    // Flips every colour bit and masks off the top byte, which is not part of the colour: (200,
    // 30, 40) becomes (55, 225, 215).
    const OleColor inverted = ~kImage & 0x00FFFFFF;
    window.LButtonDown({10, 10});
    window.MouseMove({60, 40}, kMouseLeft);
    // No paint comes between the move and this read, so the band is drawn straight onto the
    // surface while dragging.
    EXPECT_EQ(PixelAt(30, 10), inverted);
    EXPECT_EQ(PixelAt(59, 20), inverted);
    EXPECT_EQ(PixelAt(60, 20), kImage);  // right edge exclusive
    window.MouseMove({80, 30}, kMouseLeft);
    // Inverting the same pixels a second time brings back the image colour, so the old band has to
    // be drawn again at exactly its old place.
    EXPECT_EQ(PixelAt(59, 20), kImage);  // the first band is gone
    EXPECT_EQ(PixelAt(79, 20), inverted);
    EXPECT_EQ(PixelAt(30, 10), inverted);  // shared top edge: erased, then drawn again
    window.LButtonUp({80, 30});
    // The finished selection is drawn again by every paint.
    control->MoveTo(0, 0);
    window.Paint();
    EXPECT_EQ(PixelAt(79, 20), inverted);
    // A pixel inside the box keeps the image colour, since only the outline is inverted.
    EXPECT_EQ(PixelAt(40, 20), kImage);
}

TEST_F(ViewTest, DragInMovementModeScrollsTheImage)
{
    Load(800, 600, Solid(kImage));
    // The test relies on movement mode being on by default and stops here if it is not.
    ASSERT_TRUE(control->XMovementMode());
    window.LButtonDown({200, 200});
    EXPECT_EQ(window.CurrentCursor(), Cursor::Hand);
    window.MouseMove({150, 170}, kMouseLeft);
    // The image follows the pointer from the press: 150 - 200 = -50 and 170 - 200 = -30.
    EXPECT_EQ(control->GetImageXpos(), -50.0);
    EXPECT_EQ(control->GetImageYpos(), -30.0);
    window.LButtonUp({150, 170});
    // Shift without a button still follows the pointer from the last drag point.
    window.MouseMove({140, 170}, kMouseShift);
    // Another 140 - 150 = -10 is added to the -50, so the release did not forget the last drag
    // point.
    EXPECT_EQ(control->GetImageXpos(), -60.0);
    // No key, no button: only the pointer position is recorded.
    window.MouseMove({10, 20}, 0);
    EXPECT_EQ(control->GetImageXpos(), -60.0);
    EXPECT_EQ(control->GetMouseXpos(), 10.0);
    EXPECT_EQ(control->GetMouseYpos(), 20.0);
}

// Records the events a control fires.
class EventLog final : public RefCounted<IDispatch> {
public:
    explicit EventLog(std::vector<DispId>& ids) : m_ids(ids) {}
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) override { return E_NOTIMPL; }
    // An event arrives as a dispatch id. Only the id is kept, as the test checks which events fire
    // and in what order, not their arguments.
    HRESULT Invoke(DispId id, InvokeKind, std::span<const Variant>, Variant*, ExceptionInfo*, unsigned*) override
    {
        m_ids.push_back(id);
        return S_OK;
    }

private:
    // Refers to the caller's vector, so the test can read the ids without asking the log for them.
    std::vector<DispId>& m_ids;
};

TEST_F(ViewTest, HandlersEndWithTheStockMouseEvents)
{
    Load(200, 200, Solid(kImage));
    control->SetXSelectionMode(true);
    std::vector<DispId> ids;
    std::uint32_t cookie = 0;
    // Connected before the first mouse message, because events fired earlier would be missing from
    // the list.
    ASSERT_EQ(control->EventConnections().Advise(MakeCom<EventLog>(ids), cookie), S_OK);
    window.LButtonDown({10, 10});
    // The capture lasts from press to release, so a drag keeps its moves when the pointer leaves
    // the window.
    EXPECT_TRUE(window.HasCapture());
    window.MouseMove({50, 50}, kMouseLeft);
    window.LButtonUp({50, 50});
    EXPECT_FALSE(window.HasCapture());
    window.RButtonDown({5, 5});
    // The release fires mouse-up before click. The right button ends with the same mouse-down
    // event as the left one.
    EXPECT_EQ(ids, (std::vector<DispId> {stock::kMouseDown, stock::kMouseMove, stock::kMouseUp, stock::kClick,
                                         stock::kMouseDown}));
}

// --- Pixel queries ---------------------------------------------------------------

TEST_F(ViewTest, PixelQueriesReadTheWindow)
{
    Load(50, 50, Solid(Ole(10, 20, 30)));
    window.Paint();
    EXPECT_EQ(control->GetPixelRed(20, 20), 10);
    EXPECT_EQ(control->GetPixelGreen(20, 20), 20);
    EXPECT_EQ(control->GetPixelBlue(20, 20), 30);
    // Red is in the low byte: 30 is 0x1E, 20 is 0x14 and 10 is 0x0A, read from blue down to red.
    EXPECT_EQ(control->GetPixelColor(20, 20), 0x001E140A);
    // The same query through a call by name, with the coordinates and the result passed as
    // variants.
    EXPECT_EQ(Call("GetPixelColor", {Variant::FromLong(20), Variant::FromLong(20)}).AsLong(), 0x001E140A);
    struct Outside {
        const char* name;
        // Each point is the first one past its edge. The 400 x 300 client ends at column 399 and
        // row 299.
        int x, y;
    } points[] = {{"left", -1, 0}, {"above", 0, -1}, {"right", 400, 10}, {"below", 10, 300}};
    for (const Outside& point : points) {
        SCOPED_TRACE(point.name);
        // -1 has all bits set, which agrees with the 255 that each single-channel query returns
        // for the same point.
        EXPECT_EQ(control->GetPixelColor(point.x, point.y), -1);
        EXPECT_EQ(control->GetPixelRed(point.x, point.y), 255);
        EXPECT_EQ(control->GetPixelGreen(point.x, point.y), 255);
        EXPECT_EQ(control->GetPixelBlue(point.x, point.y), 255);
    }
}

TEST_F(ViewTest, PixelQueriesWorkWithoutAnImageAndAfterTheWindowGoes)
{
    control->SetBackColor(Ole(7, 8, 9));
    window.Paint();
    // With no image the query still works, because it reads the painted window and not the image
    // data.
    EXPECT_EQ(control->GetPixelColor(3, 3), static_cast<std::int32_t>(Ole(7, 8, 9)));
    window.Destroy();
    // The same point was valid a moment ago, so the -1 comes from the missing window and not from
    // the coordinates.
    EXPECT_EQ(control->GetPixelColor(3, 3), -1);
}

}  // namespace
}  // namespace kestrin
