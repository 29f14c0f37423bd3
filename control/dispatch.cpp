// The dispatch interface of the control: every member of the interface
// table bound to the member function of the same name.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "control/control_parts.h"
#include "control/interface.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// Builds two compile-time tables that tie interface names to the control's member functions, and
// carries calls that arrive by number to them. Invoke hands a call to the dispatcher; InvokeMember
// carries out a member already looked up, passing stock members on and finding the others with
// FindProperty or FindMethod. The first such search compares the tables with the interface
// description and ends the program if they differ, so InvokeMember need not compare types itself.
#define KESTRIN_BIND_METHOD(name, ...) Bind<&CKestrinCtrl::name>(#name),
// A property Foo needs a getter Foo and a setter SetFoo. The trailing comma separates the table
// entries.
#define KESTRIN_BIND_PROPERTY(name, ...) BindProperty<&CKestrinCtrl::name, &CKestrinCtrl::Set##name>(#name),

// The tables last as long as the program, so pointers to their entries can be kept and handed out.
constexpr MethodBinding kMethods[] = {KESTRIN_METHODS(KESTRIN_BIND_METHOD)};
constexpr PropertyBinding kProperties[] = {KESTRIN_PROPERTIES(KESTRIN_BIND_PROPERTY)};

#undef KESTRIN_BIND_METHOD
#undef KESTRIN_BIND_PROPERTY

std::string TypeList(std::span<const VarType> types)
{
    std::string list;
    for (const VarType type : types) {
        // The separator goes before every name but the first; an empty list gives an empty string,
        // which a message shows as "()".
        if (!list.empty())
            list += ", ";
        list += VarTypeName(type);
    }
    return list;
}

// A binding that does not match the interface is a programming error: calls
// through it would hand members arguments of other types. Checked once.
void RequireBindingsMatch()
{
    // Initialising a static local happens once, even with several threads; later calls go straight
    // past it.
    static const bool checked = [] {
        const std::vector<std::string> problems = CheckBindings(KestrinInterface());
        // All the problems are printed before the abort, so one run shows the full list.
        for (const std::string& problem : problems)
            std::fprintf(stderr, "kestrin: %s\n", problem.c_str());
        if (!problems.empty())
            std::abort();
        return true;
    }();
    (void)checked;  // the check ran once when `checked` was made; its value says nothing more
}

template <typename Binding>
std::unordered_map<DispId, const Binding*> IndexById(std::span<const Binding> bindings)
{
    // Has to come first: the loop below uses what FindByName returns without a null test, and the
    // check has made sure that each bound name exists.
    RequireBindingsMatch();
    std::unordered_map<DispId, const Binding*> index;
    for (const Binding& binding : bindings)
        index.emplace(KestrinInterface().FindByName(binding.name)->id, &binding);
    return index;
}

}  // namespace

std::span<const MethodBinding> MethodBindings()
{
    return kMethods;
}

std::span<const PropertyBinding> PropertyBindings()
{
    return kProperties;
}

// Compares in both directions: each binding must fit the description, and each described member
// that needs a binding must have one. An empty result means they agree.
std::vector<std::string> CheckBindings(const InterfaceDesc& description)
{
    std::vector<std::string> problems;
    const auto resultType = [](const MemberDesc& member) { return member.result.varType; };
    for (const MethodBinding& binding : kMethods) {
        const MemberDesc* member = description.FindByName(binding.name);
        // The spelling is compared again, so a name that the lookup accepts in another form still
        // counts as a problem.
        if (!member || member->kind != MemberKind::Method || member->name != binding.name) {
            problems.push_back(std::string(binding.name) + ": no such method in " + std::string(description.Name()));
            continue;
        }
        std::vector<VarType> declared;
        for (const ParamDesc& param : member->params)
            declared.push_back(param.type.varType);
        // This form of std::equal also compares lengths, so one declared parameter against two
        // bound ones is a mismatch.
        if (!std::equal(declared.begin(), declared.end(), binding.params.begin(), binding.params.end()))
            problems.push_back(std::string(binding.name) + ": takes (" + TypeList(binding.params) + "), declared ("
                               + TypeList(declared) + ")");
        // Checked even when the parameters differ, so one method can add two problems.
        if (resultType(*member) != binding.result)
            problems.push_back(std::string(binding.name) + ": returns " + std::string(VarTypeName(binding.result))
                               + ", declared " + std::string(VarTypeName(resultType(*member))));
    }
    for (const PropertyBinding& binding : kProperties) {
        const MemberDesc* member = description.FindByName(binding.name);
        if (!member || member->kind != MemberKind::Property || member->name != binding.name)
            problems.push_back(std::string(binding.name) + ": no such property in " + std::string(description.Name()));
        else if (member->result.varType != binding.type)
            problems.push_back(std::string(binding.name) + ": is " + std::string(VarTypeName(binding.type))
                               + ", declared " + std::string(VarTypeName(member->result.varType)));
    }
    // The reverse pass finds members without a binding. Stock members and events are left out, as
    // the tables are not meant to hold them.
    for (const MemberDesc& member : description.Members()) {
        if (member.stock || member.kind == MemberKind::Event)
            continue;
        const bool bound = member.kind == MemberKind::Method
                               ? std::any_of(std::begin(kMethods), std::end(kMethods),
                                             [&](const MethodBinding& b) { return b.name == member.name; })
                               : std::any_of(std::begin(kProperties), std::end(kProperties),
                                             [&](const PropertyBinding& b) { return b.name == member.name; });
        if (!bound)
            problems.push_back(member.name + ": not bound");
    }
    return problems;
}

const MethodBinding* FindMethod(DispId id)
{
    // The index is built on the first call, which also triggers the check. An unknown id gives
    // null.
    static const auto index = IndexById<MethodBinding>(kMethods);
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

const PropertyBinding* FindProperty(DispId id)
{
    static const auto index = IndexById<PropertyBinding>(kProperties);
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

HRESULT CKestrinCtrl::GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids)
{
    return m_parts->dispatcher.GetIDsOfNames(names, ids);
}

HRESULT CKestrinCtrl::Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                             ExceptionInfo* exception, unsigned* badArgument)
{
    // The caller's reference may be the last one a member's event handler
    // releases; hold one for the duration of the call.
    const ComPtr<CKestrinCtrl> self(this);
    return m_parts->dispatcher.Invoke(*this, id, kind, arguments, result, exception, badArgument);
}

HRESULT CKestrinCtrl::InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                   Variant& result)
{
    // Tested ahead of the general stock branch, which would otherwise take this id if the member
    // is marked as stock.
    if (member.id == stock::kAboutBox) {
        Services().ShowModalDialog(1);
        return S_OK;
    }
    if (member.stock)
        return InvokeStock(member, kind, arguments, result);
    if (member.kind == MemberKind::Property) {
        const PropertyBinding* property = FindProperty(member.id);
        if (!property)
            return DISP_E_MEMBERNOTFOUND;
        // A put needs at least one argument and leaves `result` as it was; any other kind reads
        // the property.
        if (kind == InvokeKind::PropertyPut)
            property->put(*this, arguments[0]);
        else
            result = property->get(*this);
        return S_OK;
    }
    const MethodBinding* method = FindMethod(member.id);
    // An unbound method gives E_NOTIMPL, whereas an unbound property gives DISP_E_MEMBERNOTFOUND.
    if (!method)
        return E_NOTIMPL;
    // Neither the number nor the types of the arguments are tested here, so they must already fit
    // the member's declaration.
    result = method->invoke(*this, arguments);
    return S_OK;
}

}  // namespace kestrin
