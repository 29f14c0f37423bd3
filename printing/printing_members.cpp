/*
 * Binds the dispatch numbers of the print and clipboard methods to small lambdas, each of which
 * takes its arguments by position, calls the control and wraps the outcome in a Variant; the
 * clipboard copies return an empty one.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// The clipboard copies (26, 27) are members of the editing subsystem; they
// are bound here, beside the other output of the image.
constexpr MethodBinding kMethods[] = {
    {26, [](CKestrinCtrl& c, const MethodArgs&) { c.CopySelectionToClipboard(); return Variant(); }},
    {27, [](CKestrinCtrl& c, const MethodArgs&) { c.CopyToClipboard(); return Variant(); }},
    {63, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromBool(c.PrintImage()); }},
    {64, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.PrintImageBySize(a.Long(0), a.Long(1))); }},
    {115, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromBool(c.PrintToDefaultPrinter()); }},
    {117, [](CKestrinCtrl& c, const MethodArgs& a) {
         return Variant::FromBool(c.PrintToDefaultPrinterBySize(a.Long(0), a.Long(1)));
     }},
    {118, [](CKestrinCtrl& c, const MethodArgs& a) {
         // Server first, then printer: both are strings, so a swap would still compile.
         return Variant::FromBool(c.PrintToPrintServer(a.String(0), a.String(1)));
     }},
    {119, [](CKestrinCtrl& c, const MethodArgs& a) {
         // The two names take positions 0 and 1, so width and height are read from 2 and 3.
         return Variant::FromBool(c.PrintToPrintServerBySize(a.String(0), a.String(1), a.Long(2), a.Long(3)));
     }},
};

}  // namespace

std::span<const MethodBinding> PrintingMethods()
{
    // The span copies nothing; it stays valid because the table has static storage.
    return kMethods;
}

}  // namespace kestrin
