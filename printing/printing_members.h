// Members of CKestrinCtrl. Printing.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    bool PrintImage();
    bool PrintImageBySize(std::int32_t width, std::int32_t height);
    bool PrintToDefaultPrinter();
    bool PrintToDefaultPrinterBySize(std::int32_t width, std::int32_t height);
    bool PrintToPrintServer(const std::string& printServerName, const std::string& printerName);
    bool PrintToPrintServerBySize(const std::string& printServerName, const std::string& printerName, std::int32_t width, std::int32_t height);

private:
    // The six methods share these steps: the printer named by a device name
    // ("\\server\printer" or a local queue), the printed size in hundredths
    // of an inch.
    bool PrintWithDialog(std::int32_t width, std::int32_t height);
    bool PrintToDefault(std::int32_t width, std::int32_t height);
    bool PrintToDevice(const std::string& deviceName, std::int32_t width, std::int32_t height);

    friend struct PrintingTestAccess;
