/*
 * Turns calls that arrive as a number and a generic argument list into typed calls on the control.
 * Each table entry pairs a number with a function that unpacks the arguments, calls the control's
 * method and wraps the result in a Variant; PresentationMethods hands the table out.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// Argument positions count from zero in the order of the method's parameters, and the Variant
// factory must fit its return type: 123 reads strings at 0 and 1 and a long at 2, then returns a
// string.
constexpr MethodBinding kPresentationMethods[] = {
    {121, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToJPG(a.String(0), a.String(1))); }},
    {122, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetImgCountFromFolder(a.String(0), a.String(1))); }},
    {123, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromString(c.GetImgNameFromFolder(a.String(0), a.String(1), a.Long(2))); }},
    {124, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToMultipageTIF(a.String(0), a.String(1))); }},
    {125, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToBMP(a.String(0), a.String(1))); }},
    {126, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToMultipagePDF(a.String(0), a.String(1))); }},
    {127, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToGIF(a.String(0), a.String(1))); }},
    {128, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToEMF(a.String(0), a.String(1))); }},
    {129, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToWMF(a.String(0), a.String(1))); }},
    {130, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToPNG(a.String(0), a.String(1))); }},
    {131, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ConvertToTIF(a.String(0), a.String(1))); }},
};

}  // namespace

std::span<const MethodBinding> PresentationMethods()
{
    // The span copies nothing; it stays valid because the array has static storage duration.
    return kPresentationMethods;
}

}  // namespace kestrin
