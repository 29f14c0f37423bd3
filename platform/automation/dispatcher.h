// A dispatcher driven by an interface description: name lookup, argument
// count and type checks, conversions, and error translation. The object behind
// it only sees calls whose arguments already have the declared types.
#pragma once

#include <span>

#include "platform/automation/type_info.h"
#include "platform/export.h"

namespace kestrin {

class KESTRIN_API DispatchTarget {
public:
    // `arguments` hold exactly the declared types; for a property put, one
    // value of the property's type. Set `result` for gets and for methods that
    // have one. Throw AutomationError to fail with DISP_E_EXCEPTION.
    virtual HRESULT InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                 Variant& result) = 0;

protected:
    ~DispatchTarget() = default;
};

class KESTRIN_API TableDispatcher {
public:
    explicit TableDispatcher(const InterfaceDesc& description) : m_description(description) {}

    const InterfaceDesc& Description() const { return m_description; }

    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) const;

    // The checks run in this order: member, kind, count, argument types. A
    // property read may come as a method call without arguments.
    HRESULT Invoke(DispatchTarget& target, DispId id, InvokeKind kind, std::span<const Variant> arguments,
                   Variant* result, ExceptionInfo* exception, unsigned* badArgument) const;

private:
    const InterfaceDesc& m_description;
};

}  // namespace kestrin
