// Printing the working image as a one-page job.
#include "control/kestrin_ctrl.h"
#include "platform/printing/print_service.h"

namespace kestrin {

namespace {

// The name every job carries in the spooler's queue.
constexpr std::string_view kJobName = "GdiplusPrint";

}  // namespace

bool CKestrinCtrl::PrintImage()
{
    return PrintWithDialog(m_displayWidth, m_displayHeight);
}

bool CKestrinCtrl::PrintImageBySize(std::int32_t width, std::int32_t height)
{
    return PrintWithDialog(width, height);
}

bool CKestrinCtrl::PrintToDefaultPrinter()
{
    return PrintToDefault(m_displayWidth, m_displayHeight);
}

bool CKestrinCtrl::PrintToDefaultPrinterBySize(std::int32_t width, std::int32_t height)
{
    return PrintToDefault(width, height);
}

bool CKestrinCtrl::PrintToPrintServer(const std::string& printServerName, const std::string& printerName)
{
    return PrintToPrintServerBySize(printServerName, printerName, m_displayWidth, m_displayHeight);
}

bool CKestrinCtrl::PrintToPrintServerBySize(const std::string& printServerName, const std::string& printerName,
                                            std::int32_t width, std::int32_t height)
{
    if (!m_image)
        return false;
    return PrintToDevice(printing::NetworkPrinterName(printServerName, printerName), width, height);
}

bool CKestrinCtrl::PrintWithDialog(std::int32_t width, std::int32_t height)
{
    // Without an image there is nothing to print, so no dialog is shown.
    if (!m_image)
        return false;
    const std::optional<std::string> printer = Services().ShowPrintDialog();
    if (!printer)
        return false;
    return PrintToDevice(*printer, width, height);
}

bool CKestrinCtrl::PrintToDefault(std::int32_t width, std::int32_t height)
{
    if (!m_image)
        return false;
    const std::optional<std::string> printer = printing::DefaultPrinterName();
    if (!printer)
        return false;
    return PrintToDevice(*printer, width, height);
}

bool CKestrinCtrl::PrintToDevice(const std::string& deviceName, std::int32_t width, std::int32_t height)
{
    // A printer that does not exist, a server that cannot be reached or a job
    // the spooler refuses is a failure: the caller must not believe the page
    // is on its way.
    const printing::PrintOutcome outcome = printing::PrintPage(printing::ParsePrinterName(deviceName), *m_image,
                                                               static_cast<float>(width), static_cast<float>(height),
                                                               kJobName);
    return outcome.status == printing::PrintStatus::Ok;
}

}  // namespace kestrin
