// Bindings of the automation members to the control's member functions.
// Each binding is derived from the member function itself: its parameter
// and result types are deduced at compile time, the arguments are taken in
// declared order, and the types are checked against the interface table when
// the method table is first built. So a binding cannot pass arguments in the
// wrong order or of another type than the member function takes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/type_info.h"
#include "platform/automation/variant.h"
#include "platform/control/colors.h"

namespace kestrin {

class CKestrinCtrl;

namespace binding {

// The variant type a C++ parameter or result travels in, and the conversions.
template <typename T>
struct Marshal;

template <>
struct Marshal<std::int16_t> {
    static constexpr VarType kType = VarType::I2;
    static std::int16_t From(const Variant& v) { return v.AsShort(); }
    static Variant To(std::int16_t value) { return Variant::FromShort(value); }
};

template <>
struct Marshal<std::int32_t> {
    static constexpr VarType kType = VarType::I4;
    static std::int32_t From(const Variant& v) { return v.AsLong(); }
    static Variant To(std::int32_t value) { return Variant::FromLong(value); }
};

// OLE colours travel as 32-bit integers, bit for bit.
template <>
struct Marshal<OleColor> {
    static constexpr VarType kType = VarType::I4;
    static OleColor From(const Variant& v) { return static_cast<OleColor>(v.AsLong()); }
    static Variant To(OleColor value) { return Variant::FromLong(static_cast<std::int32_t>(value)); }
};

template <>
struct Marshal<double> {
    static constexpr VarType kType = VarType::R8;
    static double From(const Variant& v) { return v.AsDouble(); }
    static Variant To(double value) { return Variant::FromDouble(value); }
};

template <>
struct Marshal<bool> {
    static constexpr VarType kType = VarType::Bool;
    static bool From(const Variant& v) { return v.AsBool(); }
    static Variant To(bool value) { return Variant::FromBool(value); }
};

template <>
struct Marshal<std::string> {
    static constexpr VarType kType = VarType::Bstr;
    static const std::string& From(const Variant& v) { return v.AsString(); }
    static Variant To(std::string value) { return Variant::FromString(std::move(value)); }
};

template <>
struct Marshal<void> {
    static constexpr VarType kType = VarType::Empty;
};

template <typename T>
using Bare = std::remove_cvref_t<T>;

template <typename R, typename... A>
struct Signature {
    using Result = R;
    static constexpr std::size_t kArity = sizeof...(A);
    static constexpr std::array<VarType, sizeof...(A)> kParams {Marshal<Bare<A>>::kType...};
};

template <typename R, typename C, typename... A>
Signature<R, A...> SignatureOf(R (C::*)(A...));
template <typename R, typename C, typename... A>
Signature<R, A...> SignatureOf(R (C::*)(A...) const);

template <auto Method, typename R, typename... A, std::size_t... I>
Variant Call(CKestrinCtrl& control, std::span<const Variant> args, Signature<R, A...>, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        (control.*Method)(Marshal<Bare<A>>::From(args[I])...);
        return Variant();
    } else {
        return Marshal<Bare<R>>::To((control.*Method)(Marshal<Bare<A>>::From(args[I])...));
    }
}

template <auto Method>
Variant Invoke(CKestrinCtrl& control, std::span<const Variant> args)
{
    using Sig = decltype(SignatureOf(Method));
    return Call<Method>(control, args, Sig {}, std::make_index_sequence<Sig::kArity> {});
}

template <auto Method>
inline constexpr auto kParamTypes = decltype(SignatureOf(Method))::kParams;

template <auto Getter>
Variant Get(CKestrinCtrl& control)
{
    using Sig = decltype(SignatureOf(Getter));
    return Marshal<Bare<typename Sig::Result>>::To((control.*Getter)());
}

template <auto Setter>
void Put(CKestrinCtrl& control, const Variant& value)
{
    using Sig = decltype(SignatureOf(Setter));
    static_assert(Sig::kArity == 1, "a property setter takes one value");
    Call<Setter>(control, {&value, 1}, Sig {}, std::make_index_sequence<1> {});
}

}  // namespace binding

// A method of the interface table and the member function behind it.
struct MethodBinding {
    std::string_view name;
    Variant (*invoke)(CKestrinCtrl& control, std::span<const Variant> arguments);
    std::span<const VarType> params;
    VarType result;
};

template <auto Method>
constexpr MethodBinding Bind(std::string_view name)
{
    using Sig = decltype(binding::SignatureOf(Method));
    return {name, &binding::Invoke<Method>, binding::kParamTypes<Method>,
            binding::Marshal<binding::Bare<typename Sig::Result>>::kType};
}

// A property of the interface table: its read and write member functions.
struct PropertyBinding {
    std::string_view name;
    Variant (*get)(CKestrinCtrl& control);
    void (*put)(CKestrinCtrl& control, const Variant& value);
    VarType type;
};

template <auto Getter, auto Setter>
constexpr PropertyBinding BindProperty(std::string_view name)
{
    using Sig = decltype(binding::SignatureOf(Getter));
    static_assert(decltype(binding::SignatureOf(Setter))::kParams[0]
                      == binding::Marshal<binding::Bare<typename Sig::Result>>::kType,
                  "a property's getter and setter take the same type");
    return {name, &binding::Get<Getter>, &binding::Put<Setter>,
            binding::Marshal<binding::Bare<typename Sig::Result>>::kType};
}

// Every bound method and property, by name.
std::span<const MethodBinding> MethodBindings();
std::span<const PropertyBinding> PropertyBindings();

// What does not match between the bindings and `description`: one line for
// each binding whose name, kind, parameter types or result type differ from
// the interface's member, and for each member without a binding. Empty when
// they agree.
std::vector<std::string> CheckBindings(const InterfaceDesc& description);

// The binding behind a member of the control's interface; null when none is
// bound (the member answers E_NOTIMPL).
const MethodBinding* FindMethod(DispId id);
const PropertyBinding* FindProperty(DispId id);

}  // namespace kestrin
