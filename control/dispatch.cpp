#include <unordered_map>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

MethodInvoker FindMethod(DispId id)
{
    static const std::unordered_map<DispId, MethodInvoker> methods = [] {
        std::unordered_map<DispId, MethodInvoker> all;
        for (const auto list : {ViewMethods(), EditingMethods(), ImageFileMethods(), PdfMethods(),
                                PresentationMethods(), PrintingMethods()}) {
            for (const MethodBinding& binding : list)
                all.emplace(binding.id, binding.invoke);
        }
        return all;
    }();
    const auto found = methods.find(id);
    return found == methods.end() ? nullptr : found->second;
}

HRESULT CKestrinCtrl::GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids)
{
    return m_dispatcher.GetIDsOfNames(names, ids);
}

HRESULT CKestrinCtrl::Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                             ExceptionInfo* exception, unsigned* badArgument)
{
    // The caller's reference may be the last one a member's event handler
    // releases; hold one for the duration of the call.
    const ComPtr<CKestrinCtrl> self(this);
    return m_dispatcher.Invoke(*this, id, kind, arguments, result, exception, badArgument);
}

HRESULT CKestrinCtrl::InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                   Variant& result)
{
    if (member.id == stock::kAboutBox) {
        Services().ShowModalDialog(1);
        return S_OK;
    }
    if (member.stock)
        return InvokeStock(member, kind, arguments, result);
    if (member.kind == MemberKind::Property)
        return InvokeProperty(member, kind, arguments, result);
    const MethodInvoker invoke = FindMethod(member.id);
    if (!invoke)
        return E_NOTIMPL;
    result = invoke(*this, MethodArgs(arguments));
    return S_OK;
}

HRESULT CKestrinCtrl::InvokeProperty(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                     Variant& result)
{
    const bool put = kind == InvokeKind::PropertyPut;
    const Variant* value = put ? &arguments[0] : nullptr;
    const auto color = [](OleColor c) { return Variant::FromLong(static_cast<std::int32_t>(c)); };
    switch (member.id) {
    case 1: if (put) SetXBorderWidth(value->AsDouble()); else result = Variant::FromDouble(m_xBorderWidth); break;
    case 2: if (put) SetXBorderColor(static_cast<OleColor>(value->AsLong())); else result = color(m_xBorderColor); break;
    case 3: if (put) SetXShowBorder(value->AsBool()); else result = Variant::FromBool(m_xShowBorder); break;
    case 4: if (put) SetXBackStyle(value->AsShort()); else result = Variant::FromShort(m_xBackStyle); break;
    case 5: if (put) SetXAlign(value->AsShort()); else result = Variant::FromShort(m_xAlign); break;
    case 6: if (put) SetXMovementMode(value->AsBool()); else result = Variant::FromBool(m_xMovementMode); break;
    case 7: if (put) SetXSelectionMode(value->AsBool()); else result = Variant::FromBool(m_xSelectionMode); break;
    case 9: if (put) SetXFileName(value->AsString()); else result = Variant::FromString(m_xFileName); break;
    case 10: if (put) SetXTextBold(value->AsBool()); else result = Variant::FromBool(m_xTextBold); break;
    case 11: if (put) SetXTextColor(static_cast<OleColor>(value->AsLong())); else result = color(m_xTextColor); break;
    case 12: if (put) SetXTextFont(value->AsString()); else result = Variant::FromString(m_xTextFont); break;
    case 13: if (put) SetXTextItalic(value->AsBool()); else result = Variant::FromBool(m_xTextItalic); break;
    case 14: if (put) SetXTextSize(value->AsShort()); else result = Variant::FromShort(m_xTextSize); break;
    case 15: if (put) SetXTiffCompression(value->AsLong()); else result = Variant::FromLong(m_xTiffCompression); break;
    case 16: if (put) SetXZoomValue(value->AsDouble()); else result = Variant::FromDouble(m_xZoomValue); break;
    case 17: if (put) SetXJpegQuality(value->AsLong()); else result = Variant::FromLong(m_xJpegQuality); break;
    case 18: if (put) SetXSumbitUndo(value->AsBool()); else result = Variant::FromBool(m_xSumbitUndo); break;
    case 19: if (put) SetXScrollBarMode(value->AsBool()); else result = Variant::FromBool(m_xScrollBarMode); break;
    default: return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
}

}  // namespace kestrin
