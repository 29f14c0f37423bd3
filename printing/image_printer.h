// Printing the working image as a one-page job on a printer named by the
// print dialog, the default printer, or a server and a printer name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/host_services.h"
#include "platform/imaging/bitmap.h"

namespace kestrin::printing {

class ImagePrinter {
public:
    // `image` is the slot that holds the working image.
    ImagePrinter(const std::unique_ptr<imaging::Bitmap>& image, HostServices& services)
        : m_image(image), m_services(services)
    {
    }

    // Each prints at `width` x `height` hundredths of an inch; false without
    // an image, a printer, or when the spooler refuses the job.
    bool PrintWithDialog(std::int32_t width, std::int32_t height);
    bool PrintToDefault(std::int32_t width, std::int32_t height);
    // "\\server\printer" for a server name, the printer name alone otherwise.
    bool PrintToPrintServer(const std::string& printServerName, const std::string& printerName, std::int32_t width,
                            std::int32_t height);

private:
    bool PrintToDevice(const std::string& deviceName, std::int32_t width, std::int32_t height);

    const std::unique_ptr<imaging::Bitmap>& m_image;
    HostServices& m_services;
};

}  // namespace kestrin::printing
