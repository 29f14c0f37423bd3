// Printing the working image as a one-page job.
#include "platform/printing/print_service.h"
#include "printing/image_printer.h"

namespace kestrin::printing {

namespace {

// The name every job carries in the spooler's queue.
constexpr std::string_view kJobName = "GdiplusPrint";

}  // namespace

bool ImagePrinter::PrintToPrintServer(const std::string& printServerName, const std::string& printerName,
                                      std::int32_t width, std::int32_t height)
{
    if (!m_image)
        return false;
    return PrintToDevice(NetworkPrinterName(printServerName, printerName), width, height);
}

bool ImagePrinter::PrintWithDialog(std::int32_t width, std::int32_t height)
{
    // Without an image there is nothing to print, so no dialog is shown.
    if (!m_image)
        return false;
    const std::optional<std::string> printer = m_services.ShowPrintDialog();
    if (!printer)
        return false;
    return PrintToDevice(*printer, width, height);
}

bool ImagePrinter::PrintToDefault(std::int32_t width, std::int32_t height)
{
    if (!m_image)
        return false;
    const std::optional<std::string> printer = DefaultPrinterName();
    if (!printer)
        return false;
    return PrintToDevice(*printer, width, height);
}

bool ImagePrinter::PrintToDevice(const std::string& deviceName, std::int32_t width, std::int32_t height)
{
    // A printer that does not exist, a server that cannot be reached or a job
    // the spooler refuses is a failure: the caller must not believe the page
    // is on its way.
    const PrintOutcome outcome = PrintPage(ParsePrinterName(deviceName), *m_image,
                                                               static_cast<float>(width), static_cast<float>(height),
                                                               kJobName);
    return outcome.status == PrintStatus::Ok;
}

}  // namespace kestrin::printing
