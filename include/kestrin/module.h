// The public API of the shared library libkestrin.so, for programs built
// against an installed Kestrin (find_package(Kestrin), or pkg-config kestrin):
//
//   #include <kestrin/module.h>
//
//   kestrin::ComPtr<kestrin::IDispatch> control;
//   kestrin::HRESULT hr = kestrin::CreateControl(control);
//   kestrin::DispId id;
//   kestrin::GetIDOfName(*control, "LoadImage", id);
//   const kestrin::Variant path = kestrin::Variant::FromString("scan.tif");
//   kestrin::Variant loaded;
//   control->Invoke(id, kestrin::InvokeKind::Method, {&path, 1}, &loaded, nullptr, nullptr);
//
// The control comes from the module's class factory (DllGetClassObject), with
// headless services: no window, message boxes on standard error. Every member
// is reached through the dispatch interface by name (without regard to case)
// or by dispatch identifier; `kestrin members` lists them. Programs that use
// the registry instead create it by ProgID with kestrin::CreateObjectFromRegistry
// after DllRegisterServer.
//
// The interfaces are C++ classes: a program must be built with the same
// compiler and standard library as the module (C++20, GCC's libstdc++ ABI).
#pragma once

#include <string_view>

#include "module/kestrin_module.h"
#include "module/loader.h"
#include "platform/automation/com.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/automation/variant.h"

namespace kestrin {

// The control's class and ProgID, as DllRegisterServer registers them.
// {6f1c2a43-8d5e-4b7a-9e31-520c7d84a110}
inline constexpr Guid kControlClassId {0x6f1c2a43, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
inline constexpr std::string_view kControlProgId = "Kestrin.KestrinCtrl.1";

// Creates a control through the module's class factory and hands out its
// dispatch interface; what the factory answers on failure.
inline HRESULT CreateControl(ComPtr<IDispatch>& control)
{
    control.Reset();
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(kControlClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (Failed(hr))
        return hr;
    IDispatch* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
    factory->Release();
    if (Succeeded(hr))
        control = ComPtr<IDispatch>::Adopt(object);
    return hr;
}

}  // namespace kestrin
