/*
 * Answers name lookups and member calls from a description table, leaving the member's actual work
 * to a DispatchTarget. A call passes through fixed stages: find the member, match the call kind,
 * check the argument count, convert the arguments, run the target, convert the result. A failure
 * at any stage ends the call, so the target sees only arguments already in their declared types.
 */
#include "platform/automation/dispatcher.h"

#include <exception>
#include <new>
#include <vector>

namespace kestrin {

HRESULT GetIDOfName(IDispatch& object, std::string_view name, DispId& id)
{
    const std::string_view names[] = {name};
    // Stays -1 if the lookup fails before it writes a slot.
    DispId ids[] = {-1};
    const HRESULT hr = object.GetIDsOfNames(names, ids);
    id = ids[0];
    return hr;
}

HRESULT TableDispatcher::GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) const
{
    if (names.empty() || ids.size() < names.size())
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    const MemberDesc* member = m_description.FindByName(names[0]);
    ids[0] = member ? member->id : -1;
    if (!member)
        hr = DISP_E_UNKNOWNNAME;
    // Parameter names resolve to positions within the member found above: for parameters (a, b),
    // asking for b gives 1. Without a member each of them gets -1.
    for (std::size_t i = 1; i < names.size(); ++i) {
        ids[i] = -1;
        if (member) {
            for (std::size_t p = 0; p < member->params.size(); ++p) {
                if (EqualsIgnoreCase(member->params[p].name, names[i]))
                    ids[i] = static_cast<DispId>(p);
            }
        }
        if (ids[i] < 0)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TableDispatcher::Invoke(DispatchTarget& target, DispId id, InvokeKind kind, std::span<const Variant> arguments,
                                Variant* result, ExceptionInfo* exception, unsigned* badArgument) const
{
    const MemberDesc* member = m_description.FindById(id);
    if (!member || member->kind == MemberKind::Event)
        return DISP_E_MEMBERNOTFOUND;

    // A property read may arrive as a method call without arguments, as
    // script hosts send it.
    if (member->kind == MemberKind::Property && kind == InvokeKind::Method && arguments.empty())
        kind = InvokeKind::PropertyGet;

    std::size_t expected = 0;
    VarType putType = VarType::Empty;
    switch (kind) {
    case InvokeKind::Method:
        if (member->kind != MemberKind::Method)
            return DISP_E_MEMBERNOTFOUND;
        expected = member->params.size();
        break;
    case InvokeKind::PropertyGet:
        if (member->kind != MemberKind::Property)
            return DISP_E_MEMBERNOTFOUND;
        expected = 0;
        break;
    case InvokeKind::PropertyPut:
        if (member->kind != MemberKind::Property)
            return DISP_E_MEMBERNOTFOUND;
        if (member->readOnly)
            return CTL_E_SETNOTSUPPORTED;
        expected = 1;
        putType = member->result.varType;
        break;
    default: return DISP_E_MEMBERNOTFOUND;
    }
    // The count must match exactly; a short call is not filled up with defaults.
    if (arguments.size() != expected)
        return DISP_E_BADPARAMCOUNT;

    std::vector<Variant> converted(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A put converts to the property's own type, as its single value has no entry in params.
        const VarType type = kind == InvokeKind::PropertyPut ? putType : member->params[i].type.varType;
        if (const HRESULT hr = ChangeType(arguments[i], type, converted[i]); Failed(hr)) {
            if (badArgument)
                *badArgument = static_cast<unsigned>(i);
            return hr;
        }
    }

    Variant value;
    HRESULT hr = S_OK;
    const auto fail = [&](HRESULT code, std::string source, std::string description) {
        // The specific code travels only in `exception`; the caller's return value is
        // DISP_E_EXCEPTION whatever it was.
        if (exception)
            *exception = ExceptionInfo {code, std::move(source), std::move(description)};
        return DISP_E_EXCEPTION;
    };
    try {
        hr = target.InvokeMember(*member, kind, converted, value);
    } catch (const AutomationError& error) {
        // An AutomationError keeps its own code and source, while other standard exceptions become
        // E_FAIL under the member's name. bad_alloc has to be caught before std::exception, its
        // base class, to keep its own result.
        return fail(error.code, error.source, error.description);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        return fail(E_FAIL, member->name, error.what());
    }
    if (Failed(hr))
        return hr;

    if (result) {
        if (kind == InvokeKind::PropertyPut || member->result.varType == VarType::Empty) {
            *result = Variant();
        } else if (const HRESULT conversion = ChangeType(value, member->result.varType, *result); Failed(conversion)) {
            // The member has already run here, so this failure does not mean that its effects were
            // undone.
            return conversion;
        }
    }
    return hr;
}

}  // namespace kestrin
