#include "module/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "module/registry_file.h"

namespace kestrin {

namespace {

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

template <typename Function>
Function LookUp(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

std::optional<registry::RegistryText> ReadRegistry(std::string* error)
{
    const std::string path = registry::RegistryPath();
    if (path.empty()) {
        SetError(error, "no registry file: neither KESTRIN_REGISTRY, XDG_CONFIG_HOME nor HOME is set");
        return std::nullopt;
    }
    registry::RegistryText text;
    if (!registry::ReadRegistryFile(path, text, error))
        return std::nullopt;
    return text;
}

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
    if (const std::string* path = text.Find("CLSID/" + clsid.ToString() + "/InprocServer32"); path && !path->empty())
        return *path;
    return std::nullopt;
}

}  // namespace

std::optional<LoadedModule> LoadedModule::Load(const std::string& path, std::string* error)
{
    // Only an absolute path, so that no search path decides which file loads.
    if (path.empty() || path.front() != '/') {
        SetError(error, "the module path is not absolute: " + path);
        return std::nullopt;
    }
    // Never closed: objects and factories of the module may outlive any caller.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        SetError(error, std::string("cannot load ") + path + ": " + (reason ? reason : "unknown error"));
        return std::nullopt;
    }
    LoadedModule module;
    module.m_register = LookUp<DllRegisterServerFunction>(handle, "DllRegisterServer");
    module.m_unregister = LookUp<DllUnregisterServerFunction>(handle, "DllUnregisterServer");
    module.m_getClassObject = LookUp<DllGetClassObjectFunction>(handle, "DllGetClassObject");
    module.m_canUnloadNow = LookUp<DllCanUnloadNowFunction>(handle, "DllCanUnloadNow");
    if (!module.m_register || !module.m_unregister || !module.m_getClassObject || !module.m_canUnloadNow) {
        SetError(error, path + " lacks the entry points of an in-process module");
        return std::nullopt;
    }
    return module;
}

std::optional<Guid> ResolveClassId(std::string_view progIdOrClsid)
{
    if (std::optional<Guid> clsid = Guid::Parse(progIdOrClsid))
        return clsid;
    const std::optional<registry::RegistryText> text = ReadRegistry(nullptr);
    return text ? ResolveIn(*text, progIdOrClsid) : std::nullopt;
}

std::optional<std::string> RegisteredModulePath(const Guid& clsid)
{
    const std::optional<registry::RegistryText> text = ReadRegistry(nullptr);
    return text ? ModulePathIn(*text, clsid) : std::nullopt;
}

HRESULT CreateObjectFromRegistry(std::string_view progIdOrClsid, const Guid& iid, void** object,
                                 HostServices* services, std::string* error)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;

    const std::optional<registry::RegistryText> text = ReadRegistry(error);
    if (!text)
        return REGDB_E_CLASSNOTREG;
    const std::optional<Guid> clsid = ResolveIn(*text, progIdOrClsid);
    if (!clsid) {
        SetError(error, "no class is registered as " + std::string(progIdOrClsid));
        return REGDB_E_CLASSNOTREG;
    }
    const std::optional<std::string> modulePath = ModulePathIn(*text, *clsid);
    if (!modulePath) {
        SetError(error, "no module is registered for " + clsid->ToString());
        return REGDB_E_CLASSNOTREG;
    }

    std::string loadError;
    const std::optional<LoadedModule> module = LoadedModule::Load(*modulePath, &loadError);
    if (!module) {
        SetError(error, loadError);
        const bool found = modulePath->front() == '/' && ::access(modulePath->c_str(), F_OK) == 0;
        return found ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
    }

    IClassFactory* rawFactory = nullptr;
    HRESULT hr = module->GetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&rawFactory));
    if (Failed(hr))
        return hr;
    const ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Adopt(rawFactory);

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
