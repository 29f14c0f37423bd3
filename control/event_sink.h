// The base of every receiver of the control's events (_DKestrinEvents): a
// sink says what an event does in OnEvent; answering the interface queries
// and the dispatch calls is done here, once.
#pragma once

#include <span>
#include <string_view>

#include "control/interface.h"
#include "platform/automation/com.h"
#include "platform/automation/dispatch.h"
#include "platform/export.h"

namespace kestrin {

class KESTRIN_API KestrinEventSink : public RefCounted<IDispatch> {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) final
    {
        return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch, IID_DKestrinEvents});
    }
    // Events are fired by identifier; a sink is never asked for names.
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) final { return E_NOTIMPL; }
    HRESULT Invoke(DispId id, InvokeKind, std::span<const Variant> arguments, Variant*, ExceptionInfo*,
                   unsigned*) final
    {
        OnEvent(id, arguments);
        return S_OK;
    }

protected:
    // One event with its arguments in declared order.
    virtual void OnEvent(DispId id, std::span<const Variant> arguments) = 0;
};

}  // namespace kestrin
