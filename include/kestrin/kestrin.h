// The public C++ API of Kestrin for programs that embed the control
// directly (linking the static core) rather than through libkestrin.so.
//
//   kestrin::HeadlessServices services;            // or the host's own HostServices
//   kestrin::HeadlessWindow window({640, 480});    // or the host's own WindowHost
//   auto control = kestrin::CKestrinCtrl::Create(services);
//   window.Create(*control);
//   control->LoadImage("scan.tif");                // every member, typed ...
//   control->ZoomToFit();
//   kestrin::DispId id;                            // ... or by name through IDispatch
//   kestrin::GetIDOfName(*control, "SaveAsPng", id);
//   const kestrin::Variant path = kestrin::Variant::FromString("scan-copy");
//   control->Invoke(id, kestrin::InvokeKind::Method, {&path, 1}, nullptr, nullptr, nullptr);
//   window.Destroy();                              // the window goes before the control
//
// CKestrinCtrl is a facade: its members have the names and types of the
// dispatch interface (control/interface.h lists them) and hold no state of
// their own. Events reach the sinks connected with
// control->EventConnections().Advise(sink, cookie).
#pragma once

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
