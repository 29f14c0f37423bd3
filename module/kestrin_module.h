// The in-process module libkestrin.so as its clients see it: the four entry
// points with C linkage, the class-factory interfaces they hand out, and the
// property page object. Clients and the module must be built from the same
// sources with the same compiler, since the interfaces are C++ classes.
#pragma once

#include <string>

#include "platform/automation/com.h"
#include "platform/export.h"

namespace kestrin {

class HostServices;

// {00000001-0000-0000-C000-000000000046}
inline constexpr Guid IID_IClassFactory {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class KESTRIN_API IClassFactory : public IUnknown {
public:
    // Creates one object of the factory's class and hands out its interface
    // `iid`. An `outer` object (aggregation) gives CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    // Keeps the module loaded while locked; calls nest.
    virtual HRESULT LockServer(bool lock) = 0;
};

// {6f1c2a50-8d5e-4b7a-9e31-520c7d84a110}
inline constexpr Guid IID_IKestrinClassFactory {0x6f1c2a50, 0x8d5e, 0x4b7a,
                                                {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};

// The control's factory also takes the embedding program's services. The
// object keeps using `services` for its whole life, so they must outlive it;
// without them (null, or through plain CreateInstance) the object gets its own
// headless services, which write message boxes to standard error.
class KESTRIN_API IKestrinClassFactory : public IClassFactory {
public:
    virtual HRESULT CreateInstanceWithServices(IUnknown* outer, HostServices* services, const Guid& iid,
                                               void** object) = 0;
};

// What the property page shows: its caption, its size in dialog units and
// the text of its one static control.
struct PropertyPageInfo {
    std::string caption;
    int width = 0;
    int height = 0;
    std::string text;
};

// {6f1c2a51-8d5e-4b7a-9e31-520c7d84a110}
inline constexpr Guid IID_IKestrinPropertyPage {0x6f1c2a51, 0x8d5e, 0x4b7a,
                                                {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};

class KESTRIN_API IKestrinPropertyPage : public IUnknown {
public:
    virtual HRESULT GetPageInfo(PropertyPageInfo& info) = 0;
};

// Signatures of the entry points, for clients that look them up with dlsym.
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
using DllGetClassObjectFunction = HRESULT (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

}  // namespace kestrin

extern "C" {
// Writes the type library and both classes to the registry file.
KESTRIN_API kestrin::HRESULT DllRegisterServer();
// Removes what DllRegisterServer wrote and nothing else.
KESTRIN_API kestrin::HRESULT DllUnregisterServer();
// The factory of class `clsid` as interface `iid` (IUnknown, IClassFactory or,
// for the control, IKestrinClassFactory); CLASS_E_CLASSNOTAVAILABLE for other classes.
KESTRIN_API kestrin::HRESULT DllGetClassObject(const kestrin::Guid& clsid, const kestrin::Guid& iid,
                                                         void** object);
// S_OK when no object of the module lives and no lock is held, else S_FALSE.
KESTRIN_API kestrin::HRESULT DllCanUnloadNow();
}
