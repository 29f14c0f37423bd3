/*
 * Turns a ProgID or class identifier into a live object: the registry file gives the class and its
 * module path, dlopen loads the module, and the module's class factory creates the instance. The
 * registry is read afresh on each public call and nothing is cached between calls. Inner steps
 * report failure as a ModuleError or an empty optional, which CreateObjectFromRegistry translates
 * into an HRESULT. The two lookup functions give an empty optional for an unreadable registry as
 * well as for a missing entry.
 */
#include "module/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "module/registry_file.h"

namespace kestrin {

namespace {

// Gives null for a name the module does not export. The cast is unchecked, so Function must match
// the exported signature exactly.
template <typename Function>
Function LookUp(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

Result<registry::RegistryText, ModuleError> ReadRegistry()
{
    const std::string path = registry::RegistryPath();
    if (path.empty())
        return ModuleError {registry::kNoRegistryPath};
    return registry::ReadRegistryFile(path);
}

// Text that parses as a class identifier is returned without a look at the registry, so a result
// does not prove that the class is registered. A ProgID such as "Kestrin.KestrinCtrl.1" is looked
// up under "Kestrin.KestrinCtrl.1/CLSID".
std::optional<Guid> ResolveIn(const registry::RegistryText& text, std::string_view progIdOrClsid)
{
    if (std::optional<Guid> clsid = Guid::Parse(progIdOrClsid))
        return clsid;
    // A ProgID is a key of its own; it cannot contain the separators of a key path.
    if (progIdOrClsid.empty() || progIdOrClsid.find_first_of("/:\n") != std::string_view::npos)
        return std::nullopt;
    if (const std::string* value = text.Find(std::string(progIdOrClsid) + "/CLSID"))
        return Guid::Parse(*value);
    return std::nullopt;
}

std::optional<std::string> ModulePathIn(const registry::RegistryText& text, const Guid& clsid)
{
    // An empty path counts as no registration, so callers may rely on a returned path having a
    // first character.
    if (const std::string* path = text.Find("CLSID/" + clsid.ToString() + "/InprocServer32"); path && !path->empty())
        return *path;
    return std::nullopt;
}

}  // namespace

Result<LoadedModule, ModuleError> LoadedModule::Load(const std::string& path)
{
    // Only an absolute path, so that no search path decides which file loads.
    if (path.empty() || path.front() != '/')
        return ModuleError {"the module path is not absolute: " + path};
    // Never closed: objects and factories of the module may outlive any caller.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char* reason = ::dlerror();
        return ModuleError {std::string("cannot load ") + path + ": " + (reason ? reason : "unknown error")};
    }
    LoadedModule module;
    module.m_register = LookUp<DllRegisterServerFunction>(handle, "DllRegisterServer");
    module.m_unregister = LookUp<DllUnregisterServerFunction>(handle, "DllUnregisterServer");
    module.m_getClassObject = LookUp<DllGetClassObjectFunction>(handle, "DllGetClassObject");
    module.m_canUnloadNow = LookUp<DllCanUnloadNowFunction>(handle, "DllCanUnloadNow");
    // All four entry points are required, although creating an object uses only DllGetClassObject.
    // The library stays loaded on this failure too.
    if (!module.m_register || !module.m_unregister || !module.m_getClassObject || !module.m_canUnloadNow)
        return ModuleError {path + " lacks the entry points of an in-process module"};
    return module;
}

std::optional<Guid> ResolveClassId(std::string_view progIdOrClsid)
{
    // Tried before the registry is read, so an identifier resolves even when there is no registry
    // file.
    if (std::optional<Guid> clsid = Guid::Parse(progIdOrClsid))
        return clsid;
    const Result<registry::RegistryText, ModuleError> text = ReadRegistry();
    return text ? ResolveIn(*text, progIdOrClsid) : std::nullopt;
}

std::optional<std::string> RegisteredModulePath(const Guid& clsid)
{
    const Result<registry::RegistryText, ModuleError> text = ReadRegistry();
    return text ? ModulePathIn(*text, clsid) : std::nullopt;
}

HRESULT CreateObjectFromRegistry(std::string_view progIdOrClsid, const Guid& iid, void** object,
                                 HostServices* services, std::string* error)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;

    // The public entry point answers with an HRESULT, as the platform's
    // object creation does; the reason of the loader's own failures goes to
    // `error` for callers that show it.
    const auto fail = [error](HRESULT hr, ModuleError reason) {
        if (error)
            *error = std::move(reason.message);
        return hr;
    };
    // Read once for both lookups, so the class and its module path come from the same contents.
    const Result<registry::RegistryText, ModuleError> text = ReadRegistry();
    if (!text)
        return fail(REGDB_E_CLASSNOTREG, text.error());
    const std::optional<Guid> clsid = ResolveIn(*text, progIdOrClsid);
    if (!clsid)
        return fail(REGDB_E_CLASSNOTREG, {"no class is registered as " + std::string(progIdOrClsid)});
    const std::optional<std::string> modulePath = ModulePathIn(*text, *clsid);
    if (!modulePath)
        return fail(REGDB_E_CLASSNOTREG, {"no module is registered for " + clsid->ToString()});

    const Result<LoadedModule, ModuleError> module = LoadedModule::Load(*modulePath);
    if (!module) {
        // Tells a module that exists but would not load (CO_E_ERRORINDLL) from one that is absent.
        // A relative path such as "lib/x.so" is reported as not found even if the file exists,
        // since Load refuses it.
        const bool found = modulePath->front() == '/' && ::access(modulePath->c_str(), F_OK) == 0;
        return fail(found ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND, module.error());
    }

    IClassFactory* rawFactory = nullptr;
    HRESULT hr = module->GetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&rawFactory));
    // Failures from here on are the module's own answers: the HRESULT is passed on and `error`
    // stays untouched.
    if (Failed(hr))
        return hr;
    // The factory arrives with a reference already counted for the caller; Adopt takes that one
    // over instead of adding another.
    const ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Adopt(rawFactory);

    // Services can only be passed through the control's own factory interface. A factory without
    // it falls through to plain CreateInstance, and the object is made without them.
    if (services) {
        IKestrinClassFactory* raw = nullptr;
        if (Succeeded(factory->QueryInterface(IID_IKestrinClassFactory, reinterpret_cast<void**>(&raw)))) {
            const ComPtr<IKestrinClassFactory> servicesFactory = ComPtr<IKestrinClassFactory>::Adopt(raw);
            return servicesFactory->CreateInstanceWithServices(nullptr, services, iid, object);
        }
    }
    return factory->CreateInstance(nullptr, iid, object);
}

}  // namespace kestrin
