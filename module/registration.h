// What registration writes: the type library, the control class and the
// property page class, each as the registry entries the platform's
// registration helpers write, and the steps that add or remove them.
#pragma once

#include <string>
#include <vector>

#include "module/registry_file.h"
#include "platform/automation/hresult.h"

namespace kestrin {

// The entries of each step for a module at `modulePath` (an absolute path).
std::vector<registry::Entry> TypeLibraryEntries(const std::string& modulePath);
std::vector<registry::Entry> ControlClassEntries(const std::string& modulePath);
std::vector<registry::Entry> PropertyPageClassEntries(const std::string& modulePath);

// The steps, each a locked, atomic replacement of the registry file at
// `registryPath`. Each fails with the reason when the file could not be
// changed.
using RegistryResult = Result<void, ModuleError>;
RegistryResult RegisterTypeLibrary(const std::string& registryPath, const std::string& modulePath);
RegistryResult UnregisterTypeLibrary(const std::string& registryPath);
RegistryResult RegisterClasses(const std::string& registryPath, const std::string& modulePath);
RegistryResult UnregisterClasses(const std::string& registryPath);

// The whole of DllRegisterServer and DllUnregisterServer: S_OK,
// SELFREG_E_TYPELIB when the type library step fails (the class step is
// then skipped), SELFREG_E_CLASS when the class step fails.
HRESULT RegisterModule(const std::string& registryPath, const std::string& modulePath);
HRESULT UnregisterModule(const std::string& registryPath);

}  // namespace kestrin
