// A control in a headless window with paths into the test data.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/kestrin_ctrl.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "tests/support/test_data.h"

namespace kestrin {

struct MemberAccess {
    static std::unique_ptr<imaging::Bitmap>& Image(CKestrinCtrl& c) { return c.m_image; }
    static std::int32_t& DisplayWidth(CKestrinCtrl& c) { return c.m_displayWidth; }
    static std::int32_t& DisplayHeight(CKestrinCtrl& c) { return c.m_displayHeight; }
    static std::int32_t& ImageLeft(CKestrinCtrl& c) { return c.m_imageLeft; }
    static double& AbsoluteScale(CKestrinCtrl& c) { return c.m_absoluteScale; }
    static double& RelativeScale(CKestrinCtrl& c) { return c.m_relativeScale; }
    static bool& UseAbsoluteScale(CKestrinCtrl& c) { return c.m_useAbsoluteScale; }
    static bool& FitToWindow(CKestrinCtrl& c) { return c.m_fitToWindow; }
    static bool& AlignPending(CKestrinCtrl& c) { return c.m_alignPending; }
    static bool& EraseBackground(CKestrinCtrl& c) { return c.m_eraseBackground; }
    static const imaging::Bitmap* Snapshot(CKestrinCtrl& c, int slot) { return c.m_undoImages[slot].get(); }
    static ImageSize UndoSize(CKestrinCtrl& c, int slot) { return c.m_undoSizes[slot]; }
};

inline std::string Corpus(const std::string& relative)
{
    return (testing::TestDataDir() / relative).string();
}

class LoadedControlTest : public ::testing::Test {
protected:
    LoadedControlTest() : window({640, 480}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    ~LoadedControlTest() override { window.Destroy(); }

    // Every test here loads test data; without it they stop before using the image.
    void SetUp() override
    {
        if (!testing::HaveTestData())
            GTEST_FAIL() << "the loading tests need the test data";
    }

    imaging::Bitmap& Image() { return *MemberAccess::Image(*control); }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
};

}  // namespace kestrin
