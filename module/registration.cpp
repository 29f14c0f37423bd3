/*
 * Builds the registry entries of the type library, the control class and the property page class,
 * and adds them to or takes them out of the registry file. The entry builders touch no file; each
 * step passes a callback to registry::UpdateRegistryFile, which rewrites the file only when the
 * callback returns true, so a callback must report each change it makes. RegisterModule and
 * UnregisterModule run the library step before the class step and stop at the first failure. Steps
 * already done are not rolled back, but running the whole again is harmless, since equal values
 * and absent keys count as no change.
 */
#include "module/registration.h"

#include <cstdio>

#include "control/interface.h"
#include "module/resources.h"

namespace kestrin {

namespace {

// The dispatch interfaces' proxy: the platform's automation marshaller.
constexpr std::string_view kDispatchProxyStub = "{00020420-0000-0000-c000-000000000046}";

// Set-client-site-first, simple frame, activate-when-visible, inside-out,
// can't-link-inside, recompose-on-resize.
constexpr unsigned kMiscStatus = 0x20000 | 0x10000 | 0x100 | 0x80 | 0x10 | 0x1;
// The flags share no bit: 0x30000 + 0x180 + 0x11 = 0x30191. ControlClassEntries writes the value
// in decimal, as "197009".
static_assert(kMiscStatus == 0x30191);

// Registration and removal both build the key here, so RemoveTree finds what was written.
std::string ClassKey(const Guid& clsid)
{
    return "CLSID/" + clsid.ToString();
}

// The key above all versions of the library; each version is a subkey, which is why removal has to
// look at both levels.
std::string TypeLibraryKey()
{
    return "TypeLib/" + KestrinTypeLibrary().libraryId.ToString();
}

// Serves as a key part under TypeLib and as a value of the classes and interfaces; versions 1 and
// 0 give "1.0".
std::string VersionText()
{
    const TypeLibraryInfo& library = KestrinTypeLibrary();
    return std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
}

// "/opt/k/m.so" gives "/opt/k". "/m.so" gives "/", because cutting at slash 0 would leave an empty
// text; a path without a slash also gives "/".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

void AddInterface(std::vector<registry::Entry>& entries, const Guid& iid, std::string_view name)
{
    const std::string key = "Interface/" + iid.ToString();
    entries.push_back({key, "", std::string(name)});
    entries.push_back({key + "/ProxyStubClsid32", "", std::string(kDispatchProxyStub)});
    // UnregisterTypeLibrary reads this value back to decide whether the interface still belongs to
    // this library.
    entries.push_back({key + "/TypeLib", "", KestrinTypeLibrary().libraryId.ToString()});
    entries.push_back({key + "/TypeLib", "Version", VersionText()});
}

bool ApplyEntries(registry::RegistryText& text, const std::vector<registry::Entry>& entries)
{
    bool changed = false;
    // Set stands to the left of || so that it runs for every entry; the other way round, the first
    // change would keep the remaining entries from being written.
    for (const registry::Entry& entry : entries)
        changed = text.Set(entry) || changed;
    return changed;
}

// Removes a ProgID only while it still names our class, so that a ProgID
// another module took over stays.
bool RemoveProgId(registry::RegistryText& text, std::string_view progId, const Guid& clsid)
{
    const std::string key(progId);
    // The result points into the lines of `text`, so it is used up before RemoveTree changes them.
    const std::string* registered = text.Find(key + "/CLSID");
    // Without a CLSID value no other class claims the ProgID, and whatever is left of its tree is
    // removed. A value that does not parse as a class ID counts as another module's, and the
    // ProgID stays.
    if (registered) {
        const std::optional<Guid> id = Guid::Parse(*registered);
        if (!id || *id != clsid)
            return false;
    }
    return text.RemoveTree(key);
}

}  // namespace

std::vector<registry::Entry> TypeLibraryEntries(const std::string& modulePath)
{
    const TypeLibraryInfo& library = KestrinTypeLibrary();
    // The version is part of the key, as in "TypeLib/{id}/1.0", so another version of the library
    // keeps its own entries.
    const std::string key = TypeLibraryKey() + "/" + VersionText();
    std::vector<registry::Entry> entries {
        {key, "", std::string(library.help)},
        {key, "Name", std::string(library.name)},
        {key, "HelpFile", std::string(library.helpFile)},
        // The library is resource 1 of the module, so the module path names it.
        {key + "/0/linux", "", modulePath},
        {key + "/FLAGS", "", "0"},
        // Without a help directory of its own, the library's folder is its help folder.
        {key + "/HELPDIR", "", FolderOf(modulePath)},
    };
    // The interface keys lie outside the TypeLib tree, so removing the library's key does not take
    // them along; UnregisterTypeLibrary removes them one by one.
    AddInterface(entries, IID_DKestrin, "_DKestrin");
    AddInterface(entries, IID_DKestrinEvents, "_DKestrinEvents");
    return entries;
}

std::vector<registry::Entry> ControlClassEntries(const std::string& modulePath)
{
    const std::string key = ClassKey(CLSID_Kestrin);
    const std::string typeName(resources::LoadString(resources::kControlTypeName));
    const std::string progId(resources::kControlProgId);
    // Two trees that name each other: the class key gives the ProgID, and the ProgID's CLSID
    // subkey gives the class. Insertable and Control have empty values because it is their
    // presence that counts; an empty value still makes a line in the file.
    return {
        {key, "", typeName},
        {key + "/ProgID", "", progId},
        {key + "/InprocServer32", "", modulePath},
        {key + "/InprocServer32", "ThreadingModel", "Apartment"},
        {key + "/Insertable", "", ""},
        {key + "/Control", "", ""},
        {key + "/ToolboxBitmap32", "", modulePath + ", " + std::to_string(resources::kToolboxBitmap)},
        {key + "/MiscStatus", "", "0"},
        {key + "/MiscStatus/1", "", std::to_string(kMiscStatus)},
        {key + "/TypeLib", "", KestrinTypeLibrary().libraryId.ToString()},
        {key + "/Version", "", VersionText()},
        {key + "/Verb/0", "", "&Edit,0,2"},
        {key + "/Verb/1", "", "&Properties...,0,2"},
        {progId, "", typeName},
        {progId + "/CLSID", "", CLSID_Kestrin.ToString()},
        {progId + "/Insertable", "", ""},
    };
}

std::vector<registry::Entry> PropertyPageClassEntries(const std::string& modulePath)
{
    const std::string key = ClassKey(CLSID_KestrinPropPage);
    const std::string typeName(resources::LoadString(resources::kPropertyPageTypeName));
    const std::string progId(resources::kPropertyPageProgId);
    // Has the same server entries as the control but no Insertable, Control or Verb keys, since a
    // property page is not an object to be inserted into a document.
    return {
        {key, "", typeName},
        {key + "/ProgID", "", progId},
        {key + "/InprocServer32", "", modulePath},
        {key + "/InprocServer32", "ThreadingModel", "Apartment"},
        {progId, "", typeName},
        {progId + "/CLSID", "", CLSID_KestrinPropPage.ToString()},
    };
}

RegistryResult RegisterTypeLibrary(const std::string& registryPath, const std::string& modulePath)
{
    const std::vector<registry::Entry> entries = TypeLibraryEntries(modulePath);
    // All entries go in with a single update, so a failed write does not leave half a library. The
    // callback runs before UpdateRegistryFile returns, so capturing `entries` by reference is
    // sound.
    return registry::UpdateRegistryFile(
        registryPath, [&](registry::RegistryText& text) { return ApplyEntries(text, entries); });
}

RegistryResult UnregisterTypeLibrary(const std::string& registryPath)
{
    return registry::UpdateRegistryFile(
        registryPath,
        [](registry::RegistryText& text) {
            const std::string libraryKey = TypeLibraryKey();
            // Removes this version only. If "TypeLib/{id}/2.0" is there besides
            // "TypeLib/{id}/1.0", removing 1.0 leaves a subkey, and the library's key stays.
            bool changed = text.RemoveTree(libraryKey + "/" + VersionText());
            // The library's own key goes with its last version.
            if (!text.HasSubkeys(libraryKey))
                changed = text.RemoveTree(libraryKey) || changed;
            // Interfaces described by this library.
            for (const Guid& iid : {IID_DKestrin, IID_DKestrinEvents}) {
                const std::string key = "Interface/" + iid.ToString();
                const std::string* owner = text.Find(key + "/TypeLib");
                // An interface without an owner goes too. If the owner's text does not parse, the
                // empty optional equals no library ID, and the interface is kept.
                if (!owner || Guid::Parse(*owner) == KestrinTypeLibrary().libraryId)
                    changed = text.RemoveTree(key) || changed;
            }
            return changed;
        });
}

RegistryResult RegisterClasses(const std::string& registryPath, const std::string& modulePath)
{
    // One factory after the other, as the platform registers them: a failure
    // of the first leaves the second unregistered.
    for (const std::vector<registry::Entry>& entries :
         {ControlClassEntries(modulePath), PropertyPageClassEntries(modulePath)}) {
        // Each class is an update of its own, with the lock released in between. When the second
        // one fails, the entries of the first stay in the file.
        KESTRIN_TRY(registry::UpdateRegistryFile(
            registryPath, [&](registry::RegistryText& text) { return ApplyEntries(text, entries); }));
    }
    return {};
}

RegistryResult UnregisterClasses(const std::string& registryPath)
{
    struct ClassRecord {
        Guid clsid;
        std::string_view progId;
    };
    for (const ClassRecord& record : {ClassRecord {CLSID_Kestrin, resources::kControlProgId},
                                      ClassRecord {CLSID_KestrinPropPage, resources::kPropertyPageProgId}}) {
        KESTRIN_TRY(registry::UpdateRegistryFile(registryPath, [&](registry::RegistryText& text) {
            // Kept in a variable so that both removals run: a class key that was removed must not
            // keep RemoveProgId from being called, nor a missing one hide that the ProgID went.
            const bool classRemoved = text.RemoveTree(ClassKey(record.clsid));
            return RemoveProgId(text, record.progId, record.clsid) || classRemoved;
        }));
    }
    return {};
}

namespace {

// The outcome of a registration step as DllRegisterServer reports it: S_OK,
// or `failure` with the reason on standard error, where regsvr-like tools
// show it.
HRESULT Reported(const RegistryResult& step, const char* what, HRESULT failure)
{
    if (step.ok())
        return S_OK;
    // The caller gets only the HRESULT, which has no room for the reason, so the message is
    // printed here.
    std::fprintf(stderr, "kestrin: %s failed: %s\n", what, step.error().message.c_str());
    return failure;
}

}  // namespace

HRESULT RegisterModule(const std::string& registryPath, const std::string& modulePath)
{
    if (const HRESULT hr = Reported(RegisterTypeLibrary(registryPath, modulePath), "registering the type library",
                                    SELFREG_E_TYPELIB);
        Failed(hr))
        return hr;
    // This code tells the caller that the type library entries are already in place and only the
    // class step failed.
    return Reported(RegisterClasses(registryPath, modulePath), "registering the classes", SELFREG_E_CLASS);
}

HRESULT UnregisterModule(const std::string& registryPath)
{
    // With no registry file there is nothing to remove: the edits report no change and the result
    // is S_OK, though the folder and the lock file are created on the way.
    if (const HRESULT hr = Reported(UnregisterTypeLibrary(registryPath), "unregistering the type library",
                                    SELFREG_E_TYPELIB);
        Failed(hr))
        return hr;
    return Reported(UnregisterClasses(registryPath), "unregistering the classes", SELFREG_E_CLASS);
}

}  // namespace kestrin
