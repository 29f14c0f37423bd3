/*
 * Connects numeric member ids to the control's PDF methods. Each entry unpacks its arguments,
 * calls the control and wraps the outcome: the two saves give a boolean, the text setters an empty
 * Variant.
 */
#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// The lambdas capture nothing, which lets the table be constexpr; the control arrives as a
// parameter.
constexpr MethodBinding kMethods[] = {
    {75, [](CKestrinCtrl& c, const MethodArgs&) { return Variant::FromBool(c.SaveAsMultipagePdf()); }},
    {77, [](CKestrinCtrl& c, const MethodArgs& a) { return Variant::FromBool(c.SaveAsPdf(a.String(0))); }},
    {86, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfAuthor(a.String(0)); return Variant(); }},
    {87, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfCreator(a.String(0)); return Variant(); }},
    {88, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfDateTime(a.String(0)); return Variant(); }},
    {89, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfKeyword(a.String(0)); return Variant(); }},
    {90, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfProducer(a.String(0)); return Variant(); }},
    {91, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfSubject(a.String(0)); return Variant(); }},
    {92, [](CKestrinCtrl& c, const MethodArgs& a) { c.SetPdfTitle(a.String(0)); return Variant(); }},
};

}  // namespace

// The span refers to a table with static storage, so it stays valid after the call.
std::span<const MethodBinding> PdfMethods()
{
    return kMethods;
}

}  // namespace kestrin
