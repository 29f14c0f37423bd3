// The shared module through its entry points and the loader, each test with
// a registry file of its own in a fresh temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "control/interface.h"
#include "module/loader.h"
#include "module/registry_file.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"

namespace kestrin {
namespace {

// Uses the module as a host would: it registers the classes in a registry file, creates objects
// through the loader, calls them, and unregisters again. ModuleTest gives each test a fresh
// directory and points KESTRIN_REGISTRY at a file in it. The module itself is loaded once and
// shared by the whole process, so an object left alive by one test would disturb the unload checks
// of another. Tests that depend on file permissions or on competing writers do their work in
// forked child processes. The RegistryTextTest cases parse and serialize text in memory, without
// module or file.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// readdir returns names in no fixed order; the sorted set makes two listings comparable. A folder
// that cannot be opened gives an empty set.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(directory);
    }
    return names;
}

// Registration writes the module's path with symbolic links resolved, so expected values have to
// be built from the same form. If realpath fails, the configured path is used as it is.
std::string RealModulePath()
{
    char resolved[PATH_MAX];
    return ::realpath(KESTRIN_MODULE_PATH, resolved) ? resolved : KESTRIN_MODULE_PATH;
}

// The static is initialized by the first call and kept until the process ends. A failed load
// aborts the run, since the lambda has no module to return and the tests that call this cannot go
// on; the failure is reported first so that the cause is visible.
const LoadedModule& Module()
{
    static const LoadedModule module = [] {
        Result<LoadedModule, ModuleError> loaded = LoadedModule::Load(KESTRIN_MODULE_PATH);
        if (!loaded) {
            ADD_FAILURE() << loaded.error().message;
            std::abort();
        }
        return *loaded;
    }();
    return module;
}

// The registry path travels through an environment variable, which belongs to the whole process.
// It is therefore set before each test and removed after it. googletest builds a new fixture
// object for each test, so m_directory is new each time too.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_directory.Path().empty());
        m_registry = m_directory.Path() + "/registry";
        ::setenv("KESTRIN_REGISTRY", m_registry.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KESTRIN_REGISTRY"); }

    // A read error is recorded as a test failure and answered with an empty text, so the caller's
    // own checks still run. The error message is evaluated only when the check fails, which
    // matters because a successful result holds no error.
    registry::RegistryText ReadRegistry() const
    {
        Result<registry::RegistryText, ModuleError> text = registry::ReadRegistryFile(m_registry);
        EXPECT_TRUE(text) << text.error().message;
        return text ? std::move(text).value() : registry::RegistryText {};
    }

    PrivateTempDirectory m_directory;
    std::string m_registry;
};

// --- Registration --------------------------------------------------------

struct RegistryRow {
    const char* name;
    std::string key;
    // Empty for the unnamed value of the key itself; otherwise the name that follows the colon in
    // the file, as in "A/B:Name = 3".
    std::string valueName;
    std::string value;
};

TEST_F(ModuleTest, RegisterWritesTheTypeLibraryAndBothClasses)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    const registry::RegistryText text = ReadRegistry();
    const std::string module = RealModulePath();
    // Cuts at the last slash: "/opt/k/lib.so" gives "/opt/k", which is the value expected under
    // HELPDIR.
    const std::string folder = module.substr(0, module.rfind('/'));
    const std::string library = "TypeLib/" + kKestrinLibraryId.ToString() + "/1.0";
    const std::string control = "CLSID/" + CLSID_Kestrin.ToString();
    const std::string page = "CLSID/" + CLSID_KestrinPropPage.ToString();
    const std::string dispatch = "Interface/" + IID_DKestrin.ToString();
    const std::string events = "Interface/" + IID_DKestrinEvents.ToString();

    // A row with an empty value still demands that the entry exists. Marker keys such as
    // Insertable and Control carry no text; their presence is what counts.
    const RegistryRow rows[] = {
        {"library help string", library, "", "Kestrin ActiveX Control module"},
        {"library name", library, "Name", "KestrinLib"},
        {"library help file", library, "HelpFile", "Kestrin.hlp"},
        {"library file", library + "/0/linux", "", module},
        {"library flags", library + "/FLAGS", "", "0"},
        {"library help folder", library + "/HELPDIR", "", folder},
        {"dispatch interface", dispatch, "", "_DKestrin"},
        {"dispatch proxy", dispatch + "/ProxyStubClsid32", "", "{00020420-0000-0000-c000-000000000046}"},
        {"dispatch library", dispatch + "/TypeLib", "", kKestrinLibraryId.ToString()},
        {"dispatch library version", dispatch + "/TypeLib", "Version", "1.0"},
        {"event interface", events, "", "_DKestrinEvents"},
        {"event library", events + "/TypeLib", "", kKestrinLibraryId.ToString()},
        {"control type name", control, "", "Kestrin Control"},
        {"control ProgID", control + "/ProgID", "", "Kestrin.KestrinCtrl.1"},
        {"control module", control + "/InprocServer32", "", module},
        {"control threading", control + "/InprocServer32", "ThreadingModel", "Apartment"},
        {"control insertable", control + "/Insertable", "", ""},
        {"control marker", control + "/Control", "", ""},
        {"toolbox bitmap", control + "/ToolboxBitmap32", "", module + ", 1"},
        {"misc status", control + "/MiscStatus", "", "0"},
        {"misc status of the content aspect", control + "/MiscStatus/1", "", "197009"},
        {"control type library", control + "/TypeLib", "", kKestrinLibraryId.ToString()},
        {"control version", control + "/Version", "", "1.0"},
        {"edit verb", control + "/Verb/0", "", "&Edit,0,2"},
        {"properties verb", control + "/Verb/1", "", "&Properties...,0,2"},
        {"control ProgID key", "Kestrin.KestrinCtrl.1", "", "Kestrin Control"},
        {"control ProgID class", "Kestrin.KestrinCtrl.1/CLSID", "", CLSID_Kestrin.ToString()},
        {"control ProgID insertable", "Kestrin.KestrinCtrl.1/Insertable", "", ""},
        {"page type name", page, "", "Kestrin Property Page"},
        {"page ProgID", page + "/ProgID", "", "Kestrin.KestrinPropPage.1"},
        {"page module", page + "/InprocServer32", "", module},
        {"page threading", page + "/InprocServer32", "ThreadingModel", "Apartment"},
        {"page ProgID key", "Kestrin.KestrinPropPage.1", "", "Kestrin Property Page"},
        {"page ProgID class", "Kestrin.KestrinPropPage.1/CLSID", "", CLSID_KestrinPropPage.ToString()},
    };
    for (const RegistryRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Find returns a null pointer for an absent entry and a pointer to an empty string for an
        // empty one. The ASSERT must come before the dereference below.
        const std::string* value = text.Find(row.key, row.valueName);
        ASSERT_NE(value, nullptr) << row.key << ":" << row.valueName;
        EXPECT_EQ(*value, row.value);
    }
    // The table has 34 rows and the file must hold 36 entries. An entry added to the registration
    // fails here until this count, or the table, is brought up to date.
    EXPECT_EQ(text.Entries().size(), std::size(rows) + 2) << ReadText(m_registry);
}

TEST_F(ModuleTest, RegisteringTwiceLeavesTheSameFile)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    const std::string first = ReadText(m_registry);
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    // Comparing the bytes also catches entries that were appended again or moved, which a lookup
    // by key would miss.
    EXPECT_EQ(ReadText(m_registry), first);
    // Nothing but the registry and its lock file is left in the folder.
    EXPECT_EQ(FolderEntries(m_directory.Path()), (std::set<std::string> {"registry", "registry.lock"}));
}

TEST_F(ModuleTest, UnregisterRemovesOnlyWhatRegistrationWrote)
{
    // Each entry lies close to something the module writes: another class, a class ID with nearly
    // the same beginning, another version under the module's own library ID, a similar ProgID and
    // another interface. Removal therefore has to compare whole keys. The comment and the blank
    // line check that text which is no entry survives the rewriting too.
    const std::string foreign =
        "# kept by another program\n"
        "CLSID/{11111111-2222-3333-4444-555555555555}/InprocServer32 = /opt/other/libother.so\n"
        "CLSID/{6f1c2a43-8d5e-4b7a-9e31-520c7d84a1100} = a key that only starts like ours\n"
        "\n"
        "TypeLib/" + kKestrinLibraryId.ToString() + "/2.0 = a later version of the library\n"
        "Kestrin.Other.1/CLSID = {11111111-2222-3333-4444-555555555555}\n"
        "Interface/{11111111-2222-3333-4444-555555555556}/TypeLib = {11111111-2222-3333-4444-555555555555}\n";
    WriteText(m_registry, foreign);
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    // Without this check, a registration that wrote nothing would let the final comparison pass.
    EXPECT_NE(ReadText(m_registry), foreign);
    ASSERT_EQ(Module().UnregisterServer(), S_OK);
    EXPECT_EQ(ReadText(m_registry), foreign);
}

TEST_F(ModuleTest, UnregisterRemovesTheLibraryKeyWithItsLastVersion)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    ASSERT_EQ(Module().UnregisterServer(), S_OK);
    const registry::RegistryText text = ReadRegistry();
    // The counterpart of the test above: with no 2.0 entry beside it, nothing may remain under the
    // library ID. The check looks at entries rather than at the file's text because a comment line
    // is not an entry.
    EXPECT_TRUE(text.Entries().empty()) << ReadText(m_registry);
    // Unregistering what is not registered succeeds and changes nothing.
    const std::string before = ReadText(m_registry);
    EXPECT_EQ(Module().UnregisterServer(), S_OK);
    EXPECT_EQ(ReadText(m_registry), before);
}

TEST_F(ModuleTest, ProgIdTakenOverByAnotherClassSurvivesUnregistration)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    const std::string other = "{11111111-2222-3333-4444-555555555555}";
    // Simulates a later installation that points the ProgID at its own class. The module's class
    // entries stay in place, so unregistration has to look at where the ProgID leads before it
    // removes it.
    ASSERT_TRUE(registry::UpdateRegistryFile(m_registry, [&](registry::RegistryText& text) {
        return text.Set("Kestrin.KestrinCtrl.1/CLSID", "", other);
    }));
    ASSERT_EQ(Module().UnregisterServer(), S_OK);
    const registry::RegistryText text = ReadRegistry();
    ASSERT_NE(text.Find("Kestrin.KestrinCtrl.1/CLSID"), nullptr);
    EXPECT_EQ(*text.Find("Kestrin.KestrinCtrl.1/CLSID"), other);
    // The takeover protects the ProgID alone; the module's own class still has to go.
    EXPECT_FALSE(text.HasTree("CLSID/" + CLSID_Kestrin.ToString()));
}

TEST_F(ModuleTest, DefaultRegistryIsUnderTheConfigFolder)
{
    ::unsetenv("KESTRIN_REGISTRY");
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because the setenv call below may invalidate the pointer from getenv.
    // Afterwards savedXdg serves only to tell whether the variable was set at all, so that an
    // unset variable is not restored as an empty one.
    const std::string saved = savedXdg ? savedXdg : "";
    ::setenv("XDG_CONFIG_HOME", (m_directory.Path() + "/config").c_str(), 1);
    EXPECT_EQ(registry::RegistryPath(), m_directory.Path() + "/config/kestrin/registry");
    // Neither "config" nor "config/kestrin" exists in the fresh directory, so success here means
    // that registration creates the missing folders.
    EXPECT_EQ(Module().RegisterServer(), S_OK);
    EXPECT_NE(ReadText(m_directory.Path() + "/config/kestrin/registry").find("Kestrin.KestrinCtrl.1"),
              std::string::npos);

    // A relative XDG_CONFIG_HOME is not a valid setting and falls back to ~/.config.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const char* home = std::getenv("HOME");
    // The expected path can be built only from an absolute HOME; in an environment without one,
    // this check is skipped.
    if (home && home[0] == '/') {
        EXPECT_EQ(registry::RegistryPath(), std::string(home) + "/.config/kestrin/registry");
    }
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// Runs `step` without the privileges that let root write into any folder,
// and returns its result code. Root keeps its user id but gives up every
// capability, so the build tree stays readable wherever it is (a home
// folder only its owner may enter, say) while the permissions of the test's
// folders hold for it as for anyone.
HRESULT RunUnprivileged(HRESULT (*step)())
{
    // For an ordinary user the folder permissions already hold, so the step runs directly in this
    // process.
    if (::geteuid() != 0)
        return step();
    // Given-up capabilities cannot be taken back, so they are dropped in a child. The parent keeps
    // its own and can go on to prepare and clean up folders.
    const pid_t child = ::fork();
    if (child == 0) {
        // A process ID of 0 addresses the caller itself.
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface splits each capability set over two 32-bit halves, hence an
        // array. The empty braces zero it, which clears the effective, permitted and inheritable
        // sets together.
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] {};
        // Status 100 has no case in the switch below and becomes E_FAIL. The test then fails,
        // instead of running the step with root's rights and reporting a misleading result.
        if (::syscall(SYS_capset, &header, none) != 0)
            ::_exit(100);
        // An exit status carries just eight bits, too few for an HRESULT, so the expected codes
        // are mapped to small numbers and back: SELFREG_E_CLASS leaves as 2 and is returned as
        // SELFREG_E_CLASS by the parent. _exit ends the child without running the exit handlers
        // inherited from the test program.
        const HRESULT hr = step();
        ::_exit(hr == S_OK ? 0 : hr == SELFREG_E_TYPELIB ? 1 : hr == SELFREG_E_CLASS ? 2 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to translate; the separate code tells a crash
    // from a failed step.
    if (!WIFEXITED(status))
        return E_UNEXPECTED;
    switch (WEXITSTATUS(status)) {
    case 0: return S_OK;
    case 1: return SELFREG_E_TYPELIB;
    case 2: return SELFREG_E_CLASS;
    default: return E_FAIL;
    }
}

// Plain functions, because the table rows and RunUnprivileged take a bare function pointer.
HRESULT Register() { return Module().RegisterServer(); }
HRESULT Unregister() { return Module().UnregisterServer(); }

struct ReadOnlyRow {
    const char* name;
    bool registered;         // the folder holds our registration, and a lock file anyone may lock
    std::string staleKey;    // when given, this entry of the registration holds an old module path
    bool withoutTypeLibrary; // the type library's entries were removed beforehand
    HRESULT (*step)();
    HRESULT expected;
};

TEST_F(ModuleTest, ReadOnlyFolderFailsTheStepThatMustWriteAndLeavesNoTemporaryFile)
{
    const std::string library = "TypeLib/" + kKestrinLibraryId.ToString();
    // The type library is handled before the classes, and a part that is already up to date needs
    // no write. The result code thus names the first part that had to change something: a stale
    // library path gives SELFREG_E_TYPELIB, while a stale class path lets the library pass and
    // gives SELFREG_E_CLASS.
    const ReadOnlyRow rows[] = {
        {"register into an empty folder", false, "", false, Register, SELFREG_E_TYPELIB},
        {"register over an older type library", true, library + "/1.0/0/linux", false, Register, SELFREG_E_TYPELIB},
        {"register over an older class", true, "CLSID/" + CLSID_Kestrin.ToString() + "/InprocServer32", false,
         Register, SELFREG_E_CLASS},
        {"unregister", true, "", false, Unregister, SELFREG_E_TYPELIB},
        {"unregister the classes", true, "", true, Unregister, SELFREG_E_CLASS},
    };
    Module();  // loaded before the privileges go
    int index = 0;
    for (const ReadOnlyRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::chmod(m_directory.Path().c_str(), 0755), 0);
        // A folder for each row, from "readonly0" to "readonly4", so that no row sees the
        // registration or lock file of another.
        const std::string folder = m_directory.Path() + "/readonly" + std::to_string(index++);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string path = folder + "/registry";
        ::setenv("KESTRIN_REGISTRY", path.c_str(), 1);
        if (row.registered) {
            ASSERT_EQ(Module().RegisterServer(), S_OK);
            ASSERT_TRUE(registry::UpdateRegistryFile(path, [&](registry::RegistryText& text) {
                // With the library and interface entries gone, unregistration finds nothing to
                // remove in its first part and reaches the classes, which is where this row
                // expects the failure.
                if (row.withoutTypeLibrary) {
                    text.RemoveTree(library);
                    text.RemoveTree("Interface");
                }
                // The old path makes one entry differ from what registration would write, so that
                // exactly one part is out of date.
                if (!row.staleKey.empty())
                    text.Set(row.staleKey, "", "/old/libkestrin.so");
                return true;
            }));
            ASSERT_EQ(::chmod((path + ".lock").c_str(), 0644), 0);
            // The files stay writable to their owner. What stops the step is the folder, in which
            // no file can be created or renamed.
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        // Taken after the preparation, so the lock file left by the registration above belongs to
        // the expected contents.
        const std::set<std::string> before = FolderEntries(folder);
        const std::string content = ReadText(path);
        // Mode 0555 still allows listing and entering the folder, so reading the registry works
        // and only changes to the folder's entries fail.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

        EXPECT_EQ(RunUnprivileged(row.step), row.expected);

        // A failed step must be without effect: no temporary file remains beside the registry, and
        // the old text is complete.
        EXPECT_EQ(FolderEntries(folder), before);
        EXPECT_EQ(ReadText(path), content);
        ::chmod(folder.c_str(), 0700);
    }
    ::chmod(m_directory.Path().c_str(), 0700);
}

TEST_F(ModuleTest, RegisteringWhatIsAlreadyRegisteredNeedsNoWrite)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    ASSERT_EQ(::chmod(m_registry.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((m_registry + ".lock").c_str(), 0644), 0);
    // The folder is closed only after the registration above has created the registry and its lock
    // file, both of which the second run has to open.
    ASSERT_EQ(::chmod(m_directory.Path().c_str(), 0555), 0);
    const std::string content = ReadText(m_registry);
    // Success in a folder that takes no new files shows that registration compares first and
    // leaves a file that is already right alone.
    EXPECT_EQ(RunUnprivileged(Register), S_OK);
    EXPECT_EQ(ReadText(m_registry), content);
    ::chmod(m_directory.Path().c_str(), 0700);
}

TEST_F(ModuleTest, RegistryPathUnderAFileFailsTheTypeLibraryStep)
{
    // A regular file stands where the path needs a folder, so the registry can be neither opened
    // nor created, whatever the user's rights.
    WriteText(m_directory.Path() + "/plain-file", "not a folder\n");
    ::setenv("KESTRIN_REGISTRY", (m_directory.Path() + "/plain-file/registry").c_str(), 1);
    EXPECT_EQ(Module().RegisterServer(), SELFREG_E_TYPELIB);
    // An unreachable registry is not treated as an empty one. Unregistering from an empty registry
    // succeeds, but here the first part reports its failure.
    EXPECT_EQ(Module().UnregisterServer(), SELFREG_E_TYPELIB);
    EXPECT_EQ(FolderEntries(m_directory.Path()), (std::set<std::string> {"plain-file"}));
}

// --- Creating objects ----------------------------------------------------

ComPtr<IDispatch> CreateDispatch(std::string_view name, HostServices* services = nullptr)
{
    void* object = nullptr;
    std::string error;
    const HRESULT hr = CreateObjectFromRegistry(name, IID_IDispatch, &object, services, &error);
    // A failure is recorded but does not end the test, since this function has to return a
    // pointer. The pointer is then empty, and callers check it before use.
    EXPECT_EQ(hr, S_OK) << HResultName(hr) << ": " << error;
    // Adopt takes over the reference that creation handed out without adding another. With an
    // extra one the object would outlive its ComPtr, and CanUnloadNow would keep answering
    // S_FALSE.
    return ComPtr<IDispatch>::Adopt(static_cast<IDispatch*>(object));
}

// Late-bound call in two steps, as a script host makes it: the name is turned into an ID, then the
// ID is invoked as a method, a property read or a property write. Errors are recorded with the
// member's name, and the test goes on with whatever the result holds.
Variant Call(IDispatch& object, std::string_view name, InvokeKind kind, std::initializer_list<Variant> arguments = {})
{
    DispId id = 0;
    EXPECT_EQ(GetIDOfName(object, name, id), S_OK) << name;
    const std::vector<Variant> values(arguments);
    Variant result;
    EXPECT_EQ(object.Invoke(id, kind, values, &result, nullptr, nullptr), S_OK) << name;
    return result;
}

TEST_F(ModuleTest, LoaderCreatesTheControlByProgIdAndByClassId)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    struct Row {
        const char* name;
        std::string text;
    };
    // The text form is 38 characters long, 36 without the braces, so the copy starts behind the
    // opening brace and stops before the closing one.
    std::string upperClassId = CLSID_Kestrin.ToString().substr(1, 36);
    for (char& c : upperClassId)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const Row rows[] = {
        {"ProgID", "Kestrin.KestrinCtrl.1"},
        {"ProgID in other case", "kestrin.kestrinctrl.1"},
        {"class ID in braces", CLSID_Kestrin.ToString()},
        {"class ID without braces, upper case", upperClassId},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ComPtr<IDispatch> control = CreateDispatch(row.text);
        ASSERT_TRUE(control);
        // The control of the previous row was left at 2.5 and has been released. Reading 1.0 here
        // shows that this row got a new one.
        EXPECT_EQ(Call(*control, "XZoomValue", InvokeKind::PropertyGet), Variant::FromDouble(1.0));
        Call(*control, "XZoomValue", InvokeKind::PropertyPut, {Variant::FromDouble(2.5)});
        EXPECT_EQ(Call(*control, "XZoomValue", InvokeKind::PropertyGet), Variant::FromDouble(2.5));
    }
}

TEST_F(ModuleTest, EachRequestGetsItsOwnControl)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    const ComPtr<IDispatch> first = CreateDispatch("Kestrin.KestrinCtrl.1");
    const ComPtr<IDispatch> second = CreateDispatch("Kestrin.KestrinCtrl.1");
    // Both controls have to be alive together; otherwise the second could take the address of the
    // first, and the comparison below would mean nothing.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    Call(*first, "XZoomValue", InvokeKind::PropertyPut, {Variant::FromDouble(3.0)});
    EXPECT_EQ(Call(*second, "XZoomValue", InvokeKind::PropertyGet), Variant::FromDouble(1.0));
}

TEST_F(ModuleTest, ControlUsesTheServicesItWasCreatedWith)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    // Declared outside the inner block so that the services outlive the control that uses them.
    HeadlessServices services(false);
    {
        const ComPtr<IDispatch> control = CreateDispatch("Kestrin.KestrinCtrl.1", &services);
        ASSERT_TRUE(control);
        Call(*control, "AboutBox", InvokeKind::Method);
    }
    // Exactly one dialog, number 1, was shown through the services that were passed in.
    EXPECT_EQ(services.Dialogs(), std::vector<int> {1});

    // Without services of the host, the About box closes at once all the same.
    const ComPtr<IDispatch> headless = CreateDispatch("Kestrin.KestrinCtrl.1");
    ASSERT_TRUE(headless);
    Call(*headless, "AboutBox", InvokeKind::Method);
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutLiveObjectsAndLocks)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
    {
        ComPtr<IDispatch> control = CreateDispatch("Kestrin.KestrinCtrl.1");
        ASSERT_TRUE(control);
        EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
        ComPtr<IDispatch> copy = control;
        control.Reset();
        // Two pointers shared one object, and resetting the first leaves a reference with the
        // second. The object goes at the end of this block, after which the module may be
        // unloaded.
        EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);

    void* object = nullptr;
    ASSERT_EQ(Module().GetClassObject(CLSID_Kestrin, IID_IClassFactory, &object), S_OK);
    const ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(object));
    EXPECT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    // The factory is still held here, yet the module reports that it can be unloaded: a factory
    // does not count as a live object. A host that wants to keep the module must create an object
    // or lock the server.
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
    // An unlock without a lock does not hold the count below zero.
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(factory->LockServer(true), S_OK);
    // Had the extra unlock taken the count to -1, this lock would bring it to 0, and the answer
    // would wrongly be S_OK.
    EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, FactoriesRefuseAggregation)
{
    for (const Guid& clsid : {CLSID_Kestrin, CLSID_KestrinPropPage}) {
        SCOPED_TRACE(clsid.ToString());
        void* object = nullptr;
        ASSERT_EQ(Module().GetClassObject(clsid, IID_IClassFactory, &object), S_OK);
        const ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(object));
        // Starts as some non-null value, so the check below proves that the refused call itself
        // cleared the pointer.
        void* created = reinterpret_cast<void*>(&object);
        // The factory serves as the outer object merely because it is a valid IUnknown at hand.
        // IUnknown is the interface COM demands when aggregating, so the request can be refused
        // only for the aggregation itself.
        EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &created), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(created, nullptr);
        // The refused creation left no half-made object in the module's count.
        EXPECT_EQ(Module().CanUnloadNow(), S_OK);
    }
}

TEST_F(ModuleTest, UnknownClassIsNotAvailable)
{
    const Guid unknown {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Points at itself simply to be non-null before the call.
    void* object = reinterpret_cast<void*>(&object);
    EXPECT_EQ(Module().GetClassObject(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    // A registry entry that sends an unknown class to our module gets the module's answer.
    ASSERT_TRUE(registry::UpdateRegistryFile(m_registry, [&](registry::RegistryText& text) {
        return text.Set("CLSID/" + unknown.ToString() + "/InprocServer32", "", RealModulePath());
    }));
    // The loader finds the entry and loads the module; the refusal then comes from the module and
    // is passed on unchanged.
    EXPECT_EQ(CreateObjectFromRegistry(unknown.ToString(), IID_IDispatch, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ModuleTest, LoaderFailuresNameTheCause)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    // The four IDs differ in their last byte alone. This one gets no registry entry below, which
    // makes it a class without a module.
    const Guid orphan {0x12345678, 0x1234, 0x1234, {8, 7, 6, 5, 4, 3, 2, 1}};
    const Guid missing {0x12345678, 0x1234, 0x1234, {8, 7, 6, 5, 4, 3, 2, 2}};
    const Guid relative {0x12345678, 0x1234, 0x1234, {8, 7, 6, 5, 4, 3, 2, 3}};
    const Guid notModule {0x12345678, 0x1234, 0x1234, {8, 7, 6, 5, 4, 3, 2, 4}};
    const std::string notModulePath = m_directory.Path() + "/not-a-module.so";
    WriteText(notModulePath, "plain text\n");
    ASSERT_TRUE(registry::UpdateRegistryFile(m_registry, [&](registry::RegistryText& text) {
        text.Set("CLSID/" + missing.ToString() + "/InprocServer32", "", m_directory.Path() + "/libmissing.so");
        // A bare file name would make the system's loader search its library folders. Such a value
        // has to be rejected even though the name is that of a real module.
        text.Set("CLSID/" + relative.ToString() + "/InprocServer32", "", "libkestrin.so");
        text.Set("CLSID/" + notModule.ToString() + "/InprocServer32", "", notModulePath);
        return true;
    }));
    struct Row {
        const char* name;
        std::string text;
        HRESULT expected;
    };
    // The codes separate three stages: no usable registration, no module file at the registered
    // path, and a file that exists but cannot be loaded as a module.
    const Row rows[] = {
        {"unregistered ProgID", "Kestrin.Unknown.1", REGDB_E_CLASSNOTREG},
        {"empty name", "", REGDB_E_CLASSNOTREG},
        {"class without a module", orphan.ToString(), REGDB_E_CLASSNOTREG},
        {"module file missing", missing.ToString(), CO_E_DLLNOTFOUND},
        {"relative module path", relative.ToString(), CO_E_DLLNOTFOUND},
        {"file that is no module", notModule.ToString(), CO_E_ERRORINDLL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* object = nullptr;
        std::string error;
        EXPECT_EQ(CreateObjectFromRegistry(row.text, IID_IDispatch, &object, nullptr, &error), row.expected);
        EXPECT_EQ(object, nullptr);
        // Some explanation must be given, but its wording is left open.
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(ModuleTest, PropertyPageReportsItsCaptionAndText)
{
    ASSERT_EQ(Module().RegisterServer(), S_OK);
    void* object = nullptr;
    ASSERT_EQ(CreateObjectFromRegistry("Kestrin.KestrinPropPage.1", IID_IKestrinPropertyPage, &object), S_OK);
    const ComPtr<IKestrinPropertyPage> page =
        ComPtr<IKestrinPropertyPage>::Adopt(static_cast<IKestrinPropertyPage*>(object));
    // A property page counts as a live object, just as a control does.
    EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    PropertyPageInfo info;
    ASSERT_EQ(page->GetPageInfo(info), S_OK);
    EXPECT_EQ(info.caption, "General");
    EXPECT_EQ(info.width, 250);
    EXPECT_EQ(info.height, 62);
    EXPECT_NE(info.text.find("properties window"), std::string::npos);

    void* dispatch = nullptr;
    // The page is no automation object. Asking an existing page and asking for a new one by that
    // interface both have to give E_NOINTERFACE.
    EXPECT_EQ(page->QueryInterface(IID_IDispatch, &dispatch), E_NOINTERFACE);
    EXPECT_EQ(dispatch, nullptr);
    EXPECT_EQ(CreateObjectFromRegistry("Kestrin.KestrinPropPage.1", IID_IDispatch, &dispatch), E_NOINTERFACE);
}

// --- The registry file format ----------------------------------------------

TEST_F(ModuleTest, ConcurrentWritersLoseNoEntry)
{
    // Eight writers with 20 entries each must leave 160. The keys are distinct, such as
    // "Test/3/7", so a smaller number means that one writer replaced the file with a text read
    // before another's change.
    constexpr int kWriters = 8;
    constexpr int kEntriesEach = 20;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Separate processes, not threads, because the lock file has to keep independent programs
        // apart.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int entry = 0; entry < kEntriesEach; ++entry) {
                const std::string key = "Test/" + std::to_string(writer) + "/" + std::to_string(entry);
                // The update stands before "&& ok", so it still runs after an earlier failure; the
                // other way round, one failure would skip all later entries of this writer.
                ok = registry::UpdateRegistryFile(m_registry, [&](registry::RegistryText& text) {
                    return text.Set(key, "", "value");
                }) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        // The children must be finished before the entries are counted. A writer whose update
        // failed ends with status 1 and is reported here.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadRegistry().Entries().size(), std::size_t(kWriters * kEntriesEach));
    EXPECT_EQ(FolderEntries(m_directory.Path()), (std::set<std::string> {"registry", "registry.lock"}));
}

TEST(RegistryTextTest, ValuesWithLineBreaksAndBackslashesRoundTrip)
{
    registry::RegistryText text;
    // The value contains what the file format itself uses: a line break, a backslash, " = " and a
    // carriage return at the end, where parsing would otherwise strip it.
    EXPECT_TRUE(text.Set("CLSID/{x}/InprocServer32", "", "/odd\\path\nwith = signs\r"));
    EXPECT_TRUE(text.Set("CLSID/{x}/InprocServer32", "ThreadingModel", ""));
    const std::string serialized = text.Serialize();
    const registry::RegistryText parsed = registry::RegistryText::Parse(serialized);
    // The lookups use another case than the entries were written in, since keys and value names
    // match without regard to case.
    ASSERT_NE(parsed.Find("clsid/{X}/inprocserver32"), nullptr);
    EXPECT_EQ(*parsed.Find("clsid/{X}/inprocserver32"), "/odd\\path\nwith = signs\r");
    ASSERT_NE(parsed.Find("CLSID/{x}/InprocServer32", "threadingmodel"), nullptr);
    EXPECT_EQ(*parsed.Find("CLSID/{x}/InprocServer32", "threadingmodel"), "");
    EXPECT_EQ(parsed.Serialize(), serialized);
    // One entry a line, behind one comment line.
    EXPECT_EQ(std::count(serialized.begin(), serialized.end(), '\n'), 3);
}

TEST(RegistryTextTest, ParsedTextSerializesTheSameAfterAnotherRoundTrip)
{
    // Lines ending in several carriage returns (found by fuzz_registry_file).
    for (const std::string_view text : {"\r\r", "A = 1\r\r\n# note\r\r\r\n", "\r\n\r", "B = 2\r"}) {
        // The first pass may tidy the text, so its result is not compared with the input. From
        // then on the text must be stable, or a file would change whenever it was rewritten.
        const std::string once = registry::RegistryText::Parse(text).Serialize();
        EXPECT_EQ(registry::RegistryText::Parse(once).Serialize(), once) << testing::PrintToString(std::string(text));
    }
    EXPECT_EQ(*registry::RegistryText::Parse("A = 1\r\r\n").Find("A"), "1");
}

TEST(RegistryTextTest, RemoveTreeTakesTheKeyAndItsSubkeysOnly)
{
    registry::RegistryText text = registry::RegistryText::Parse(
        "A/B = 1\nA/B/C = 2\nA/B:Name = 3\nA/BC = 4\nA = 5\n# A/B = comment\nnot an entry\n");
    EXPECT_TRUE(text.HasSubkeys("A/B"));
    // Removes "A/B", its subkey "A/B/C" and its named value "A/B:Name", three lines in all. "A/BC"
    // shares the beginning but is a different key, and the comment and the line that is no entry
    // stay where they were.
    EXPECT_TRUE(text.RemoveTree("a/b"));
    EXPECT_EQ(text.Serialize(), "A/BC = 4\nA = 5\n# A/B = comment\nnot an entry\n");
    EXPECT_FALSE(text.RemoveTree("A/B"));
    // "A/BC" has no key below it, and its parent "A" does not count.
    EXPECT_FALSE(text.HasSubkeys("A/BC"));
}

}  // namespace
}  // namespace kestrin
