// The public C++ API of Kestrin for programs that embed the control
// directly (linking the static core) rather than through libkestrin.so.
//
//   kestrin::HeadlessServices services;            // or the host's own HostServices
//   kestrin::HeadlessWindow window({640, 480});    // or the host's own WindowHost
//   auto control = kestrin::CKestrinCtrl::Create(services);
//   window.Create(*control);
//   kestrin::DispId id;
//   kestrin::GetIDOfName(*control, "LoadImage", id);
//   const kestrin::Variant path = kestrin::Variant::FromString("scan.tif");
//   control->Invoke(id, kestrin::InvokeKind::Method, {&path, 1}, nullptr, nullptr, nullptr);
//   window.Destroy();                              // the window goes before the control
//
// Every member is reached through the dispatch interface, by name or by
// dispatch identifier (control/interface.h lists them); events reach the
// sinks connected with control->EventConnections().Advise(sink, cookie).
#pragma once

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
