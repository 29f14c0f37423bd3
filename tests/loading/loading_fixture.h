// A control in a headless window with paths into the test data.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "tests/support/test_data.h"

namespace kestrin {

// Lets loading tests reach into a control and runs them against one placed in a headless window.
// LoadingAccess hands out references into the control's working image and view state, so a test
// can set values as well as read them, while undo snapshots are read-only. LoadedControlTest sets
// up services, window and control for each test, and Corpus gives paths to the files to load.
struct LoadingAccess {
    static std::unique_ptr<imaging::Bitmap>& Image(CKestrinCtrl& c) { return c.Internals().working.image; }
    static std::int32_t& DisplayWidth(CKestrinCtrl& c) { return c.Internals().view.State().displayWidth; }
    static std::int32_t& DisplayHeight(CKestrinCtrl& c) { return c.Internals().view.State().displayHeight; }
    static std::int32_t& ImageLeft(CKestrinCtrl& c) { return c.Internals().view.State().imageLeft; }
    static double& AbsoluteScale(CKestrinCtrl& c) { return c.Internals().view.State().absoluteScale; }
    static double& RelativeScale(CKestrinCtrl& c) { return c.Internals().view.State().relativeScale; }
    static bool& UseAbsoluteScale(CKestrinCtrl& c) { return c.Internals().view.State().useAbsoluteScale; }
    static bool& FitToWindow(CKestrinCtrl& c) { return c.Internals().view.State().fitToWindow; }
    static bool& AlignPending(CKestrinCtrl& c) { return c.Internals().view.State().alignPending; }
    static bool& EraseBackground(CKestrinCtrl& c) { return c.Internals().view.State().eraseBackground; }
    static const imaging::Bitmap* Snapshot(CKestrinCtrl& c, int slot) { return c.Internals().working.undo.Snapshot(slot); }
    static editing::ImageSize UndoSize(CKestrinCtrl& c, int slot) { return c.Internals().working.undo.Size(slot); }
};

inline std::string Corpus(const std::string& relative)
{
    return (testing::TestDataDir() / relative).string();
}

class LoadedControlTest : public ::testing::Test {
protected:
    // The control is built on the services, and the window needs the finished control, so Create
    // waits for the constructor body.
    LoadedControlTest() : window({640, 480}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    // Runs before the members are destroyed, so the window is taken down while the control still
    // exists.
    ~LoadedControlTest() override { window.Destroy(); }

    // Every test here loads test data; without it they stop before using the image.
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so missing data
        // shows as a failure, not as a skipped test.
        if (!testing::HaveTestData())
            GTEST_FAIL() << "the loading tests need the test data";
    }

    // Dereferences the pointer unchecked: call it only once an image is loaded.
    imaging::Bitmap& Image() { return *LoadingAccess::Image(*control); }

    // Declared first, so it is built before the control that uses it and destroyed after it.
    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
};

}  // namespace kestrin
