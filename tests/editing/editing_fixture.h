// A control in a headless window whose working image the tests set directly,
// and small bitmaps of known pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/bitmap.h"

namespace kestrin {

struct EditingAccess {
    static std::unique_ptr<imaging::Bitmap>& Image(CKestrinCtrl& c) { return c.Internals().working.image; }
    static std::int32_t& DisplayWidth(CKestrinCtrl& c) { return c.Internals().view.State().displayWidth; }
    static std::int32_t& DisplayHeight(CKestrinCtrl& c) { return c.Internals().view.State().displayHeight; }
    static double& RelativeScale(CKestrinCtrl& c) { return c.Internals().view.State().relativeScale; }
    static const std::vector<std::string>* FontFamilies(CKestrinCtrl& c) { return &c.Internals().editor.FontFamilies(); }
};

namespace editing_test {

using imaging::Argb;
using imaging::Bitmap;
using imaging::MakeArgb;
using imaging::PixelFormat;

inline Argb Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return MakeArgb(255, r, g, b); }

// A bitmap of `format` (Rgb24, Rgb32, Argb32, Pargb32, Gray16, Argb1555)
// whose pixels, row by row, are `pixels`.
Bitmap MakeBitmap(PixelFormat format, int width, int height, const std::vector<Argb>& pixels);
// An indexed bitmap with `palette` and the pixel indices `indices`.
Bitmap MakeIndexed(PixelFormat format, int width, int height, const std::vector<Argb>& palette,
                   const std::vector<unsigned>& indices);
// A bitmap of one colour.
Bitmap Filled(PixelFormat format, int width, int height, Argb colour);
// Every pixel as ARGB, row by row.
std::vector<Argb> PixelsOf(const Bitmap& bitmap);
// "(r, g, b, a)" for failure messages.
std::string Describe(Argb pixel);

class EditingTest : public ::testing::Test {
protected:
    EditingTest() : window({640, 480}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    ~EditingTest() override { window.Destroy(); }

    // Makes `bitmap` the working image as a load would: history restarted,
    // displayed at its pixel size.
    void SetImage(Bitmap bitmap)
    {
        const int width = bitmap.Width();
        const int height = bitmap.Height();
        EditingAccess::Image(*control) = std::make_unique<Bitmap>(std::move(bitmap));
        control->Internals().working.undo.Clear();
        control->Internals().working.undo.SetBase(control->Internals().working.image.get());
        EditingAccess::DisplayWidth(*control) = width;
        EditingAccess::DisplayHeight(*control) = height;
        window.Paint();
    }
    Bitmap& Image() { return *EditingAccess::Image(*control); }
    bool HasImage() { return EditingAccess::Image(*control) != nullptr; }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
};

}  // namespace editing_test
}  // namespace kestrin
