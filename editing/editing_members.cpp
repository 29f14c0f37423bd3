#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

constexpr MethodBinding kMethods[] = {
    {25, [](CKestrinCtrl& c, const MethodArgs&) { c.ClearImage(); return Variant(); }},
    {41, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetHeight()); }},
    {58, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetUndo()); }},
    {59, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetWidth()); }},
    {98, [](CKestrinCtrl& c, const MethodArgs&) { c.Undo(); return Variant(); }},
};

}  // namespace

std::span<const MethodBinding> EditingMethods()
{
    return kMethods;
}

}  // namespace kestrin
