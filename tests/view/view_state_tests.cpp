// The view state on its own: the reset for a new image and the selection.
#include <gtest/gtest.h>

#include "view/view_state.h"

namespace kestrin::view {
namespace {

TEST(ViewState, ResetForANewImageDrawsItAtItsOwnSizeAtTheOrigin)
{
    ViewState state;
    // These fields start away from the values expected afterwards, so one that ResetFor skipped
    // would show up below.
    state.imageLeft = -40;
    state.imageTop = 17;
    state.displayWidth = 5;
    state.displayHeight = 6;
    state.fitToWindow = true;
    state.relativeScale = 2.5;
    state.absoluteScale = 0.25;
    state.useAbsoluteScale = false;
    state.eraseBackground = true;
    state.hBarShown = true;
    state.hasSelection = true;

    state.ResetFor({300, 200});

    // In fit-to-window mode CurrentSize gives the client size, so 300 x 200 here needs the mode
    // cleared as well as the new size stored.
    EXPECT_EQ(state.CurrentSize(), (DrawnSize {300, 200}));
    EXPECT_EQ(state.imageLeft, 0);
    EXPECT_EQ(state.imageTop, 0);
    EXPECT_FALSE(state.fitToWindow);
    EXPECT_TRUE(state.alignPending);
    EXPECT_FALSE(state.eraseBackground);
    EXPECT_EQ(state.ScaleInForce(), 1.0);
    EXPECT_TRUE(state.useAbsoluteScale);
    // The bars and the selection are the window's; a new image leaves them.
    EXPECT_TRUE(state.hBarShown);
    EXPECT_TRUE(state.hasSelection);
}

TEST(ViewState, SizeAndScaleFollowTheModeInForce)
{
    ViewState state;
    state.clientWidth = 640;
    state.clientHeight = 480;
    state.displayWidth = 100;
    state.displayHeight = 50;
    state.relativeScale = 2.0;
    state.absoluteScale = 0.5;
    state.useAbsoluteScale = false;
    EXPECT_EQ(state.CurrentSize(), (DrawnSize {100, 50}));
    EXPECT_EQ(state.ScaleInForce(), 2.0);
    state.fitToWindow = true;
    // The two modes are independent: one picks the client over the stored 100 x 50, the other
    // picks the absolute 0.5 over the relative 2.0.
    state.useAbsoluteScale = true;
    EXPECT_EQ(state.CurrentSize(), (DrawnSize {640, 480}));
    EXPECT_EQ(state.ScaleInForce(), 0.5);
}

TEST(ViewState, TheSelectionIsReadInImagePixelsOnlyWhileOneIsShown)
{
    ViewState state;
    state.selAnchorX = 10;
    state.selAnchorY = 20;
    state.selCurrentX = 50;
    state.selCurrentY = 80;
    state.selOrientation = 1;
    state.useAbsoluteScale = true;
    state.absoluteScale = 2.0;
    EXPECT_EQ(state.Selection(), SelectionBox {});
    state.hasSelection = true;
    // The corners are drawn pixels and are divided by the scale in force, 2.0: left 10 / 2 = 5,
    // top 20 / 2 = 10, width (50 - 10) / 2 = 20, height (80 - 20) / 2 = 30.
    EXPECT_EQ(state.Selection(), (SelectionBox {5, 10, 20, 30}));
}

}  // namespace
}  // namespace kestrin::view
