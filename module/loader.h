// Creating objects of registered in-process modules: the registry file names
// the class of a ProgID and the module of a class; the module is loaded with
// dlopen and asked for the class factory through DllGetClassObject. Loaded
// modules stay loaded for the rest of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "module/kestrin_module.h"
#include "module/module_error.h"
#include "platform/export.h"

namespace kestrin {

// The platform's codes for a class the registry does not know, a module
// file that cannot be loaded, and a module without the entry point.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);

// A module loaded from a path and its entry points.
class KESTRIN_API LoadedModule {
public:
    // Loads the module at the absolute `path`; an error when the path is
    // relative, the file cannot be loaded or an entry point is missing.
    static Result<LoadedModule, ModuleError> Load(const std::string& path);

    HRESULT RegisterServer() const { return m_register(); }
    HRESULT UnregisterServer() const { return m_unregister(); }
    HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** object) const
    {
        return m_getClassObject(clsid, iid, object);
    }
    HRESULT CanUnloadNow() const { return m_canUnloadNow(); }

private:
    LoadedModule() = default;
    DllRegisterServerFunction m_register = nullptr;
    DllUnregisterServerFunction m_unregister = nullptr;
    DllGetClassObjectFunction m_getClassObject = nullptr;
    DllCanUnloadNowFunction m_canUnloadNow = nullptr;
};

// The class ID of "{...}" text or of a registered ProgID (compared without
// regard to case); nullopt when the registry does not name one.
KESTRIN_API std::optional<Guid> ResolveClassId(std::string_view progIdOrClsid);

// The module path registered for `clsid`, or nullopt.
KESTRIN_API std::optional<std::string> RegisteredModulePath(const Guid& clsid);

// Creates an object of the class named by a ProgID or "{clsid}" and hands
// out its interface `iid`. `services` go to the control's factory (see
// IKestrinClassFactory); without them the object uses headless services.
// REGDB_E_CLASSNOTREG when the registry knows no such class or module,
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when the module cannot be loaded or
// lacks DllGetClassObject, otherwise what the factory answers
// (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE, ...). `error` gets a reason
// for the loader's own failures.
KESTRIN_API HRESULT CreateObjectFromRegistry(std::string_view progIdOrClsid, const Guid& iid, void** object,
                                 HostServices* services = nullptr, std::string* error = nullptr);

}  // namespace kestrin
