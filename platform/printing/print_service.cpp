// The print service's static side: printer names, and the calls that need
// the spooler passed on to libkestrin-cups.so, loaded on first use.
#include "platform/printing/print_service.h"

#include <string>

#include "platform/modules/lazy_module.h"
#include "platform/printing/print_spooler.h"

namespace kestrin::printing {

namespace {

// Resolves the module's entry point by name on every call and keeps no pointer here. The result is
// nullptr both when the symbol cannot be found and when the entry rejects the version, so callers
// see one kind of absence.
PrintSpooler* Spooler()
{
    std::string reason;
    const auto entry =
        reinterpret_cast<PrintSpoolerEntry>(modules::FindModuleSymbol(kCupsModuleName, kPrintSpoolerEntry, reason));
    return entry ? entry(kPrintSpoolerVersion) : nullptr;
}

}  // namespace

std::string_view PrintStatusMessage(PrintStatus status)
{
    switch (status) {
    case PrintStatus::Ok: return "the job was handed to the spooler";
    case PrintStatus::NoDefaultPrinter: return "there is no default printer";
    case PrintStatus::InvalidPrinterName: return "the printer or server name is not valid";
    case PrintStatus::ServerUnreachable: return "the print server cannot be reached";
    case PrintStatus::PrinterNotFound: return "the spooler knows no printer of that name";
    case PrintStatus::DrawingFailed: return "the page could not be drawn";
    case PrintStatus::JobRefused: return "the spooler refused the job";
    case PrintStatus::NoPrintSupport: return "printing is not installed (libkestrin-cups.so cannot be loaded)";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, because every named
    // case returns above.
    return "unknown print status";
}

std::string NetworkPrinterName(std::string_view server, std::string_view printer)
{
    if (server.empty())
        return std::string(printer);
    std::string name = "\\\\";
    name += server;
    name += '\\';
    name += printer;
    return name;
}

PrinterLocation ParsePrinterName(std::string_view name)
{
    // The prefix alone is not enough: "\\host" with no further backslash falls through and stays
    // whole as a local queue name.
    if (name.size() > 2 && name.substr(0, 2) == "\\\\") {
        const std::string_view rest = name.substr(2);
        // The first backslash after the prefix splits the name, so "\\host:631\office\a" gives
        // server "host:631" and queue "office\a".
        const std::size_t separator = rest.find('\\');
        if (separator != std::string_view::npos)
            return {std::string(rest.substr(0, separator)), std::string(rest.substr(separator + 1))};
    }
    return {std::string(), std::string(name)};
}

std::optional<std::string> DefaultPrinterName()
{
    // A spooler that cannot be loaded and one without a default printer both end as nullopt.
    PrintSpooler* spooler = Spooler();
    if (!spooler)
        return std::nullopt;
    return spooler->DefaultPrinterName();
}

PrintOutcome PrintPage(const PrinterLocation& printer, const imaging::Bitmap& image, float width, float height,
                       std::string_view jobName)
{
    PrintSpooler* spooler = Spooler();
    if (!spooler) {
        PrintOutcome outcome;
        outcome.status = PrintStatus::NoPrintSupport;
        return outcome;
    }
    // The lambda captures this call's parameters by reference, so it is valid only until PrintPage
    // returns. `jobName` also serves as the PDF's title.
    return spooler->PrintPage(printer, jobName, [&](const PageLayout& layout, std::string& pdf) {
        return RenderPage(image, width, height, layout, jobName, pdf);
    });
}

}  // namespace kestrin::printing
