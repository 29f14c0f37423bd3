// The static side of the office module: UnoOffice::Connect and
// SingleInstancePipeName load libkestrin-office.so on first use and pass the
// call on to it.
#include "platform/office/uno_office.h"

#include "platform/modules/lazy_module.h"

#if defined(__SANITIZE_ADDRESS__)
// The UNO runtime keeps its type descriptions, bridges and the bootstrap
// context for the life of the process, and the font map that renders the
// text of exported slides (EMF pages through librsvg and pango) keeps its
// fontconfig patterns likewise; the leak checker is told so for every
// program that talks to the office. (The checker asks the program for them,
// not the office module, which is why this sits here; it looks among the
// program's dynamic symbols, so the function stays visible.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libuno_cppu.so\n"
           "leak:libuno_cppuhelpergcc3.so\n"
           "leak:libuno_sal.so\n"
           "leak:libuno_salhelpergcc3.so\n"
           "leak:libbinaryurplo.so\n"
           "leak:libreflectionlo.so\n"
           "leak:libstocserviceslo.so\n"
           "leak:libiolo.so\n"
           "leak:libgcc3_uno.so\n"
           "leak:libfontconfig.so\n";
}
#endif

namespace kestrin::office {

namespace {

OfficeRuntime* Runtime(std::string& reason)
{
    const auto entry = reinterpret_cast<OfficeRuntimeEntry>(
        modules::FindModuleSymbol(kOfficeModuleName, kKestrinOfficeEntry, reason));
    if (!entry)
        return nullptr;
    OfficeRuntime* runtime = entry(kOfficeRuntimeVersion);
    if (!runtime)
        reason = std::string(kOfficeModuleName) + " belongs to another version of Kestrin";
    return runtime;
}

OfficeResult<OfficeRuntime*> RequireRuntime()
{
    std::string reason;
    OfficeRuntime* runtime = Runtime(reason);
    if (!runtime)
        return OfficeError {"the office support cannot be loaded: " + reason};
    return runtime;
}

}  // namespace

bool OfficeModuleAvailable(std::string& reason)
{
    return Runtime(reason) != nullptr;
}

OfficeResult<std::string> SingleInstancePipeName(const std::string& profileUrl)
{
    KESTRIN_TRY_ASSIGN(OfficeRuntime* runtime, RequireRuntime());
    return runtime->SingleInstancePipeName(profileUrl);
}

OfficeResult<std::unique_ptr<UnoOffice>> UnoOffice::Connect(const std::string& pipeName,
                                                            std::chrono::steady_clock::time_point deadline,
                                                            const std::function<bool()>& starting)
{
    KESTRIN_TRY_ASSIGN(OfficeRuntime* runtime, RequireRuntime());
    return runtime->Connect(pipeName, deadline, starting);
}

}  // namespace kestrin::office
