/*
 * Ties numbers to calls on CKestrinCtrl, so that the image-file methods can be invoked with packed
 * arguments. Every row of the table pairs a number with a small function that reads the arguments
 * by position, calls one control method and turns its result into a Variant. ImageFileMethods
 * hands the table out as a span. Nothing here checks the argument values or keeps state between
 * calls; the values go straight to the control.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// The rows are not sorted by number (113, 114, 120 and 135 come before 28), so a lookup must not
// assume an order. A void method returns a default Variant; a caller of LoadImage therefore cannot
// tell from the result whether anything was loaded.
constexpr MethodBinding kMethods[] = {
    {113, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadImage(a.String(0)); return Variant(); }},
    {114, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadTiffPage(a.String(0), a.Long(1)); return Variant(); }},
    {120, [](CKestrinCtrl& c, const MethodArgs& a) { c.LoadTIF(a.String(0)); return Variant(); }},
    {135, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromLong(c.GetTiffPageCount(a.String(0))); }},
    {28, [](CKestrinCtrl& c, const MethodArgs& a) {
         // Width is argument 1 and height argument 2. Both are read as Long, so swapping them
         // would still compile.
         return Variant::FromBool(c.CreateTiffThumbnail(a.String(0), a.Long(1), a.Long(2)));
     }},
    {56, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromLong(c.GetTiffThumbnailCount()); }},
    {57, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromString(c.GetTiffThumbnailName(a.Long(0))); }},
    {61, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.MoveTiffPage(a.Long(0), a.Long(1))); }},
    {71, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsBmp(a.String(0))); }},
    {72, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsEmf(a.String(0))); }},
    {73, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsGif(a.String(0))); }},
    {74, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsJpeg(a.String(0))); }},
    {76, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromBool(c.SaveAsMultipageTiff()); }},
    {78, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsPng(a.String(0))); }},
    {79, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsTiff(a.String(0))); }},
    {80, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsWmf(a.String(0))); }},
    {104, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffDateTime(a.String(0)); return Variant(); }},
    {105, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffArtist(a.String(0)); return Variant(); }},
    {106, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffDescription(a.String(0)); return Variant(); }},
    {107, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffDocumentName(a.String(0)); return Variant(); }},
    {108, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffEquipMake(a.String(0)); return Variant(); }},
    {109, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffEquipModel(a.String(0)); return Variant(); }},
    {110, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffHostComputer(a.String(0)); return Variant(); }},
    {111, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffSoftwareUsed(a.String(0)); return Variant(); }},
    {112, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffCopyright(a.String(0)); return Variant(); }},
    {132, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.ImgToBmp(a.String(0), a.String(1))); }},
    {136, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetTiffTitle(a.String(0)); return Variant(); }},
};

}  // namespace

// The span owns nothing; it stays valid because kMethods has static storage.
std::span<const MethodBinding> ImageFileMethods()
{
    // The length comes from the array type, so an added row needs no change here.
    return kMethods;
}

}  // namespace kestrin
