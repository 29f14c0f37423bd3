#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

constexpr MethodBinding kMethods[] = {
    {113, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadImage(a.String(0)); return Variant(); }},
    {114, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadTiffPage(a.String(0), a.Long(1)); return Variant(); }},
    {120, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadTIF(a.String(0)); return Variant(); }},
    {135, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetTiffPageCount(a.String(0))); }},
};

}  // namespace

std::span<const MethodBinding> ImageFileMethods()
{
    return kMethods;
}

}  // namespace kestrin
