// Shared pieces of the printing and clipboard tests: solid test images, a
// control in a headless window, and access to the view and selection fields
// that the tests set up directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "control/interface.h"
#include "platform/automation/dispatch.h"
#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/encoders.h"
#include "tests/printing/cups_test_server.h"

namespace kestrin {

struct PrintingTestAccess {
    static std::unique_ptr<imaging::Bitmap>& Image(CKestrinCtrl& c) { return c.Internals().working.image; }
    static void SetDisplaySize(CKestrinCtrl& c, std::int32_t width, std::int32_t height)
    {
        c.Internals().view.State().displayWidth = width;
        c.Internals().view.State().displayHeight = height;
    }
    static std::int32_t DisplayWidth(CKestrinCtrl& c) { return c.Internals().view.State().displayWidth; }
    static std::int32_t DisplayHeight(CKestrinCtrl& c) { return c.Internals().view.State().displayHeight; }
    static double AbsoluteScale(CKestrinCtrl& c) { return c.Internals().view.State().absoluteScale; }
    static std::int32_t ImageLeft(CKestrinCtrl& c) { return c.Internals().view.State().imageLeft; }
    // A finished selection from window corner (ax, ay) to (cx, cy), read with
    // the absolute scale `scale`; the image drawn at (left, top).
    static void SetSelection(CKestrinCtrl& c, std::int32_t ax, std::int32_t ay, std::int32_t cx, std::int32_t cy,
                             std::int32_t orientation, double scale, std::int32_t left = 0, std::int32_t top = 0)
    {
        c.Internals().view.State().hasSelection = true;
        c.Internals().view.State().selAnchorX = ax;
        c.Internals().view.State().selAnchorY = ay;
        c.Internals().view.State().selCurrentX = cx;
        c.Internals().view.State().selCurrentY = cy;
        c.Internals().view.State().selOrientation = orientation;
        c.Internals().view.State().useAbsoluteScale = true;
        c.Internals().view.State().absoluteScale = scale;
        c.Internals().view.State().imageLeft = left;
        c.Internals().view.State().imageTop = top;
    }
};

namespace testing {

// A width x height image of one colour (0xAARRGGBB) in `format`.
inline imaging::Bitmap SolidBitmap(int width, int height, imaging::Argb color,
                                   imaging::PixelFormat format = imaging::PixelFormat::Argb32)
{
    auto argb = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Argb32);
    EXPECT_TRUE(argb.ok());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = argb->Row(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = imaging::BlueOf(color);
            row[4 * x + 1] = imaging::GreenOf(color);
            row[4 * x + 2] = imaging::RedOf(color);
            row[4 * x + 3] = imaging::AlphaOf(color);
        }
    }
    if (format == imaging::PixelFormat::Argb32)
        return std::move(*argb);
    auto converted = argb->CopyRect({0, 0, width, height}, format);
    EXPECT_TRUE(converted.ok());
    return std::move(*converted);
}

// Writes `image` as a PNG file for LoadImage.
inline std::string WritePng(const imaging::Bitmap& image, const std::string& path)
{
    for (const imaging::EncoderInfo& encoder : imaging::InstalledEncoders()) {
        if (encoder.mimeType == "image/png") {
            EXPECT_EQ(imaging::SaveToFile(image, path, encoder.classId, {}), imaging::Status::Ok) << path;
            return path;
        }
    }
    ADD_FAILURE() << "no PNG encoder";
    return path;
}

// A control in a 640 x 480 headless window.
class ControlFixture : public ::testing::Test {
protected:
    ControlFixture() : window({640, 480}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    ~ControlFixture() override { window.Destroy(); }

    // Puts `image` in as the working image, drawn at `displayWidth` x `displayHeight`.
    void SetImage(imaging::Bitmap image, std::int32_t displayWidth, std::int32_t displayHeight)
    {
        PrintingTestAccess::Image(*control) = std::make_unique<imaging::Bitmap>(std::move(image));
        PrintingTestAccess::SetDisplaySize(*control, displayWidth, displayHeight);
    }

    // Calls a member by name as a host does; fails the test on a failed call.
    Variant Call(std::string_view name, std::vector<Variant> arguments = {})
    {
        DispId id = 0;
        EXPECT_EQ(GetIDOfName(*control, name, id), S_OK) << name;
        Variant result;
        EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, nullptr, nullptr), S_OK) << name;
        return result;
    }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
    PrivateTempDirectory scratch;
};

}  // namespace testing
}  // namespace kestrin
