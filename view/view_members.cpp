/*
 * Connects numbered automation calls to the image view members of the control. A caller gets the
 * table as a span, finds the entry for a number and runs its function with a control and the
 * call's arguments. The entry unpacks the arguments, calls the member and wraps the result in a
 * Variant. No state is kept here, so one table serves every control instance.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// The number selects the member, so renumbering a row redirects existing callers: 39 is the height
// and 40 the width, and 50 to 53 run height, left, top, width. Arguments are read by zero-based
// position, so number 23 with (40, 10) calls SetScrollBarPos(40, 10). Positions of the image and
// mouse return as doubles, other results as longs; members without a result give a default
// Variant. Rows that leave the arguments unnamed ignore whatever is passed.
constexpr MethodBinding kMethods[] = {
    {20, [](CKestrinCtrl& c, const MethodArgs& a) { c.MoveXTo(a.Long(0)); return Variant(); }},
    {21, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetHorzScrollBarPos()); }},
    {22, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetVertScrollBarPos()); }},
    {23, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetScrollBarPos(a.Long(0), a.Long(1)); return Variant(); }},
    {24, [](CKestrinCtrl& c, const MethodArgs& a) { c.MoveYTo(a.Long(0)); return Variant(); }},
    {39, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetCurrentImageHeight()); }},
    {40, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetCurrentImageWidth()); }},
    {42, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromDouble(c.GetImageXpos()); }},
    {43, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromDouble(c.GetImageYpos()); }},
    {44, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromDouble(c.GetMouseXpos()); }},
    {45, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromDouble(c.GetMouseYpos()); }},
    {46, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetPixelBlue(a.Long(0), a.Long(1))); }},
    {47, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetPixelColor(a.Long(0), a.Long(1))); }},
    {48, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetPixelGreen(a.Long(0), a.Long(1))); }},
    {49, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetPixelRed(a.Long(0), a.Long(1))); }},
    {50, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetSelectionHeight()); }},
    {51, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetSelectionLeft()); }},
    {52, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetSelectionTop()); }},
    {53, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetSelectionWidth()); }},
    {62, [](CKestrinCtrl& c, const MethodArgs& a) { c.MoveTo(a.Long(0), a.Long(1)); return Variant(); }},
    {67, [](CKestrinCtrl& c, const MethodArgs&) { c.RestoreScrollBarPos(); return Variant(); }},
    {96, [](CKestrinCtrl& c, const MethodArgs& a) { c.ShiftX(a.Long(0)); return Variant(); }},
    {97, [](CKestrinCtrl& c, const MethodArgs& a) { c.ShiftY(a.Long(0)); return Variant(); }},
    {99, [](CKestrinCtrl& c, const MethodArgs&) { c.Zoom(); return Variant(); }},
    {100, [](CKestrinCtrl& c, const MethodArgs&) { c.ZoomByOriginal(); return Variant(); }},
    {101, [](CKestrinCtrl& c, const MethodArgs&) { c.ZoomToFit(); return Variant(); }},
    {102, [](CKestrinCtrl& c, const MethodArgs&) { c.ZoomToFitByHeight(); return Variant(); }},
    {103, [](CKestrinCtrl& c, const MethodArgs&) { c.ZoomToFitByWidth(); return Variant(); }},
    {116, [](CKestrinCtrl& c, const MethodArgs&) { c.FitToWindow(); return Variant(); }},
};

}  // namespace

// The span takes its length from the array, so a new row needs no separate count.
std::span<const MethodBinding> ViewMethods()
{
    // The array has static storage, so the view stays valid after the return; a local array would
    // leave it dangling.
    return kMethods;
}

}  // namespace kestrin
