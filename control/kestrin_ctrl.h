// CKestrinCtrl, the one control class: the persisted properties and the
// automation members (listed once, in control/member_list.h), each a forward
// to the subsystem that owns the state it works on (control/control_parts.h
// wires them together). Hosts
// call the members directly or through the dispatch interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/member_expansion.h"
#include "platform/automation/com.h"
#include "platform/automation/dispatcher.h"
#include "platform/control/control_base.h"
#include "platform/export.h"
#include "platform/imaging/bitmap.h"

namespace kestrin {

namespace presentation {
struct ConversionReport;
}

class KESTRIN_API CKestrinCtrl final : public ControlBase, public RefCounted<IDispatch>, private DispatchTarget {
public:
    // Creates a control with one reference, owned by the returned pointer.
    static ComPtr<CKestrinCtrl> Create(HostServices& services);

    // IUnknown / IDispatch
    HRESULT QueryInterface(const Guid& iid, void** object) override;
    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) override;
    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned* badArgument) override;

    // Control base
    unsigned GetControlFlags() const override;
    int OnCreate(WindowHost& window, const CreateParams& params) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnHScroll(ScrollRequest request, int pos) override;
    void OnVScroll(ScrollRequest request, int pos) override;
    void OnMouseWheel(unsigned keys, int delta, Point point) override;
    void OnLButtonDown(unsigned keys, Point point) override;
    void OnLButtonUp(unsigned keys, Point point) override;
    void OnMouseMove(unsigned keys, Point point) override;
    void OnRButtonDown(unsigned keys, Point point) override;

    // ---- The automation members (control/member_list.h) ----
    // Each property is read by Name() and written by SetName(value); a write
    // stores the value, then runs the change handler (also for an unchanged
    // value).
#define KESTRIN_DECLARE_PROPERTY(name, id, type, help) \
    KESTRIN_RESULT_##type name() const;                \
    void Set##name(KESTRIN_PARAM_##type value);
    KESTRIN_PROPERTIES(KESTRIN_DECLARE_PROPERTY)
#undef KESTRIN_DECLARE_PROPERTY

#define KESTRIN_DECLARE_METHOD(name, id, result, subsystem, help, ...) \
    KESTRIN_RESULT_##result name(KESTRIN_PARAMETERS(__VA_ARGS__));
    KESTRIN_METHODS(KESTRIN_DECLARE_METHOD)
#undef KESTRIN_DECLARE_METHOD

    // ---- Beyond the automation interface, for C++ hosts ----

    // The control's private temporary directory, which stands for the host
    // folder (and the fixed places of drive C).
    const std::string& HostFolder() const;
    // The working image (null before the first load), the client size and
    // whether a selection is shown.
    const imaging::Bitmap* Image() const;
    int ClientWidth() const;
    int ClientHeight() const;
    bool HasSelection() const;
    bool EraseBackground() const;
    // Where the PDF converter's progress lines go; nowhere without a sink.
    void SetPdfProgressSink(std::function<void(std::string_view)> sink);
    // The office's own PDF export of a presentation (text stays text).
    bool ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath);
    // Closes the presentation the latest export left open in the office.
    void CloseExportedPresentation();
    // The resolution of the slide images exports make from now on (dpi, 96 unless set).
    void SetExportResolution(double dpi);
    double ExportResolution() const;
    // What the latest multipage conversion did.
    const presentation::ConversionReport& LastConversion() const;

    // The subsystems behind the members, for the control's own tests and
    // benchmarks (control/control_parts.h defines them).
    struct Parts;
    Parts& Internals() { return *m_parts; }
    const Parts& Internals() const { return *m_parts; }

protected:
    void DoPropExchange(PropExchange& exchange) override;
    void OnDraw(Surface& surface, const RectI& bounds, const RectI& invalid) override;

private:
    explicit CKestrinCtrl(HostServices& services);
    ~CKestrinCtrl() override;

    HRESULT InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                         Variant& result) override;

    std::unique_ptr<Parts> m_parts;
};

}  // namespace kestrin
