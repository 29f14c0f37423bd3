// A control in a headless window with images written as small BMP files, and
// a reach into the view fields no member of the interface shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/automation/dispatch.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"

namespace kestrin {

struct ViewTestAccess {
    static std::int32_t& Orientation(CKestrinCtrl& c) { return c.Internals().view.State().selOrientation; }
    static bool& HasSelection(CKestrinCtrl& c) { return c.Internals().view.State().hasSelection; }
    static bool& AlignPending(CKestrinCtrl& c) { return c.Internals().view.State().alignPending; }
    static bool& FitToWindow(CKestrinCtrl& c) { return c.Internals().view.State().fitToWindow; }
    static bool HBarShown(CKestrinCtrl& c) { return c.Internals().view.State().hBarShown; }
    static bool VBarShown(CKestrinCtrl& c) { return c.Internals().view.State().vBarShown; }
    static double RelativeScale(CKestrinCtrl& c) { return c.Internals().view.State().relativeScale; }
    static double AbsoluteScale(CKestrinCtrl& c) { return c.Internals().view.State().absoluteScale; }
    static bool UseAbsoluteScale(CKestrinCtrl& c) { return c.Internals().view.State().useAbsoluteScale; }
    static std::int32_t ImageLeft(CKestrinCtrl& c) { return c.Internals().view.State().imageLeft; }
    static std::int32_t ImageTop(CKestrinCtrl& c) { return c.Internals().view.State().imageTop; }
    static view::ImageView& View(CKestrinCtrl& c) { return c.Internals().view; }
};

namespace viewtest {

// Colours as OLE colours (0x00BBGGRR), the form the properties and the pixel
// queries use.
constexpr OleColor Ole(int r, int g, int b)
{
    return static_cast<OleColor>(r | (g << 8) | (b << 16));
}

using PixelRule = std::function<OleColor(int x, int y)>;

// Writes a 24-bit bottom-up BMP whose pixel (x, y) has colour rule(x, y).
inline void WriteBmp(const std::string& path, int width, int height, const PixelRule& rule)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes) * height;
    std::vector<std::uint8_t> bytes(54 + imageBytes, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, imageBytes);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + 54 + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const OleColor c = rule(x, y);
            row[3 * x + 0] = static_cast<std::uint8_t>(c >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c);
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

inline PixelRule Solid(OleColor color)
{
    return [color](int, int) { return color; };
}

}  // namespace viewtest

// A control in its own window; tables of cases make one per row.
class ViewHost {
public:
    // The window's outer size; with no bar shown it is the client size.
    explicit ViewHost(Size size = {400, 300}) : window(size), control(CKestrinCtrl::Create(services))
    {
        window.Create(*control);
    }
    ~ViewHost() { window.Destroy(); }
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    // Loads a width x height image through LoadImage, as a host does.
    void Load(int width, int height, const viewtest::PixelRule& rule)
    {
        const std::string path = directory.Path() + "/image" + std::to_string(++m_files) + ".bmp";
        viewtest::WriteBmp(path, width, height, rule);
        control->LoadImage(path);
        ASSERT_NE(control->Image(), nullptr);
        ASSERT_EQ(control->GetWidth(), width);
    }

    // Calls a member by name through the dispatcher.
    Variant Call(std::string_view name, std::vector<Variant> arguments = {},
                 InvokeKind kind = InvokeKind::Method)
    {
        DispId id = 0;
        EXPECT_EQ(GetIDOfName(*control, name, id), S_OK) << name;
        Variant result;
        EXPECT_EQ(control->Invoke(id, kind, arguments, &result, nullptr, nullptr), S_OK) << name;
        return result;
    }

    OleColor PixelAt(int x, int y) { return static_cast<OleColor>(control->GetPixelColor(x, y)); }

    PrivateTempDirectory directory;
    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;

private:
    int m_files = 0;
};

class ViewTest : public ::testing::Test, public ViewHost {};

}  // namespace kestrin
