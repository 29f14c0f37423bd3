// What the spooler's module libkestrin-cups.so offers: its entry point
// kPrintSpoolerEntry, called with kPrintSpoolerVersion, returns the spooler
// (nullptr when the versions differ). print_service.cpp loads it on first
// use and is its one caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printing/print_service.h"

namespace kestrin::printing {

class PrintSpooler {
public:
    // Draws the page for the sheet the printer uses into `pdf`.
    using DrawPage = std::function<PrintStatus(const PageLayout& layout, std::string& pdf)>;

    // As DefaultPrinterName of print_service.h.
    virtual std::optional<std::string> DefaultPrinterName() = 0;

    // As PrintPage of print_service.h, with the page drawn by `draw` once the
    // printer's media are known.
    virtual PrintOutcome PrintPage(const PrinterLocation& printer, std::string_view jobName, const DrawPage& draw) = 0;

protected:
    ~PrintSpooler() = default;
};

inline constexpr char kCupsModuleName[] = "libkestrin-cups.so";
inline constexpr char kPrintSpoolerEntry[] = "kestrin_print_spooler";
// Raised whenever a class of this file or of print_service.h changes.
inline constexpr unsigned kPrintSpoolerVersion = 1;
using PrintSpoolerEntry = PrintSpooler* (*)(unsigned version);

}  // namespace kestrin::printing
