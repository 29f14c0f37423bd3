/*
 * Ties member numbers to the editing calls of the control. Each table row pairs a number with a
 * lambda that unpacks the arguments by position, calls one method of CKestrinCtrl and wraps the
 * outcome in a Variant. The table is constant and the lambdas capture nothing, so all state comes
 * in through the control reference and the arguments. EditingMethods gives the rest of the program
 * its view of the rows.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// The index given to an accessor is the argument's position in the call: row 29 reads Long 0 to 3
// as left, top, width and height of Crop. Two swapped indexes of the same type still compile, so
// check them against the declaration. DrawText, GetTextFont and the three channel setters read
// Short because their parameters are 16-bit, while the other text calls read Long. Methods that
// return nothing give a default Variant. The numbers rise down the table with gaps and no repeats,
// so a new row needs an unused one.
constexpr MethodBinding kMethods[] = {
    {25, [](CKestrinCtrl& c, const MethodArgs&) { c.ClearImage(); return Variant(); }},
    {29, [](CKestrinCtrl& c, const MethodArgs& a) { c.Crop(a.Long(0), a.Long(1), a.Long(2), a.Long(3)); return Variant(); }},
    {30, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawFillOutlineText(a.Long(0), a.Long(1), a.String(2), a.Long(3)); return Variant(); }},
    {31, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawImage(a.String(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5)); return Variant(); }},
    {32, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawOutlineText(a.Long(0), a.Long(1), a.String(2)); return Variant(); }},
    {33, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawShadowText(a.Long(0), a.Long(1), a.String(2), a.Long(3)); return Variant(); }},
    {34, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawText(a.Short(0), a.Short(1), a.String(2)); return Variant(); }},
    {35, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawTransparencyImage(a.String(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5), a.Long(6)); return Variant(); }},
    {36, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawWaterMarkImage(a.String(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4)); return Variant(); }},
    {37, [](CKestrinCtrl& c, const MethodArgs& a) { c.DrawWaterMarkText(a.Long(0), a.Long(1), a.String(2)); return Variant(); }},
    {38, [](CKestrinCtrl& c, const MethodArgs& a) { c.Flip(a.Bool(0)); return Variant(); }},
    {41, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetHeight()); }},
    {54, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromString(c.GetTextFont(a.Short(0))); }},
    {55, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetTextFontCount()); }},
    {58, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetUndo()); }},
    {59, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetWidth()); }},
    {60, [](CKestrinCtrl& c, const MethodArgs&) { c.Invert(); return Variant(); }},
    {65, [](CKestrinCtrl& c, const MethodArgs& a) { c.Recolor(a.Long(0), a.Long(1)); return Variant(); }},
    {66, [](CKestrinCtrl& c, const MethodArgs& a) { c.Resize(a.Long(0), a.Long(1)); return Variant(); }},
    {68, [](CKestrinCtrl& c, const MethodArgs&) { c.Rotate180(); return Variant(); }},
    {69, [](CKestrinCtrl& c, const MethodArgs&) { c.Rotate270(); return Variant(); }},
    {70, [](CKestrinCtrl& c, const MethodArgs&) { c.Rotate90(); return Variant(); }},
    {81, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetBlue(a.Short(0)); return Variant(); }},
    {82, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetContrast(a.Double(0)); return Variant(); }},
    {83, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetGamma(a.Double(0)); return Variant(); }},
    {84, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetGreen(a.Short(0)); return Variant(); }},
    {85, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetLightness(a.Double(0)); return Variant(); }},
    {93, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetRed(a.Short(0)); return Variant(); }},
    {94, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetSaturation(a.Double(0)); return Variant(); }},
    {95, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetThreshold(a.Double(0)); return Variant(); }},
    {98, [](CKestrinCtrl& c, const MethodArgs&) { c.Undo(); return Variant(); }},
    {133, [](CKestrinCtrl& c, const MethodArgs&) { c.ImgToBlackWhite(); return Variant(); }},
    {134, [](CKestrinCtrl& c, const MethodArgs&) { c.ImgToGrayScaled(); return Variant(); }},
};

}  // namespace

std::span<const MethodBinding> EditingMethods()
{
    // The span points into the table without copying it; the array has static storage, so the view
    // stays valid after the return.
    return kMethods;
}

}  // namespace kestrin
