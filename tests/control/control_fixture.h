// A control in a headless window, as a host creates it.
#pragma once

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"

namespace kestrin {

// Reaches fields that no member of the interface shows yet.
struct ControlAccess {
    // These return references, so a test can set internal state directly without running a change
    // handler. A reference is good only while the control lives.
    static bool& HasSelection(CKestrinCtrl& control) { return control.Internals().view.State().hasSelection; }
    static bool& AlignPending(CKestrinCtrl& control) { return control.Internals().view.State().alignPending; }
    static std::string& TempTifPath(CKestrinCtrl& control) { return control.Internals().folders.tempTifPath; }
    static std::string& TempTiffFolder(CKestrinCtrl& control) { return control.Internals().folders.tempTiffFolder; }
    static std::string& ThumbnailFolder(CKestrinCtrl& control) { return control.Internals().folders.thumbnailFolder; }
    static std::string& PdfTempPath(CKestrinCtrl& control) { return control.Internals().pdf.TemporaryPath(); }
};

class ControlTest : public ::testing::Test {
protected:
    // Members are built in the order declared below: services first, because the control is
    // created from them, and the control before the window can take it. The destructor body
    // detaches the window while both still exist.
    ControlTest() : window({640, 480}), control(CKestrinCtrl::Create(services)) { window.Create(*control); }
    ~ControlTest() override { window.Destroy(); }

    // Calls a member by name the way a host does; returns the result code.
    HRESULT Call(std::string_view name, InvokeKind kind, std::vector<Variant> arguments = {},
                 Variant* result = nullptr)
    {
        DispId id = 0;
        // A name that cannot be resolved returns its lookup error here, and Invoke is not reached.
        if (const HRESULT hr = GetIDOfName(*control, name, id); Failed(hr))
            return hr;
        // Gives Invoke a place for the result when the caller wants none.
        Variant ignored;
        return control->Invoke(id, kind, arguments, result ? result : &ignored, nullptr, nullptr);
    }
    // Uses EXPECT because ASSERT cannot leave a function that returns a value; after a failed call
    // the test goes on with whatever result holds.
    Variant Get(std::string_view name)
    {
        Variant result;
        EXPECT_EQ(Call(name, InvokeKind::PropertyGet, {}, &result), S_OK) << name;
        return result;
    }
    HRESULT Put(std::string_view name, const Variant& value) { return Call(name, InvokeKind::PropertyPut, {value}); }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
};

}  // namespace kestrin
