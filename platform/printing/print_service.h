// The print service: printers of the CUPS spooler (the local one or a print
// server reached over IPP) and one-page jobs drawn into PDF.
//
// A job is one page at the printer's default media. The image is drawn with
// its top-left corner at the top-left corner of the printable area, stretched
// over the rectangle (0, 0, width, height) in hundredths of an inch: nothing is
// scaled to the paper, centred or clipped here. The spooler receives the page
// as PDF and turns it into whatever the printer needs.
//
// The conversation with the spooler lives in the module
// lib/kestrin/libkestrin-cups.so with the CUPS client library, loaded by the
// first call that needs the spooler (print_spooler.h); drawing the page and
// reading printer names need neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/bitmap.h"

namespace kestrin::printing {

enum class PrintStatus {
    Ok,
    NoDefaultPrinter,     // the spooler names no default printer
    InvalidPrinterName,   // a printer or server name no spooler accepts
    ServerUnreachable,    // no connection to the spooler or print server
    PrinterNotFound,      // the spooler knows no printer of that name
    DrawingFailed,        // the page could not be drawn (size, memory)
    JobRefused,           // the spooler did not accept the job or its document
    NoPrintSupport,       // the spooler's module (libkestrin-cups.so) cannot be loaded
};

// A short English sentence for logs and error messages.
std::string_view PrintStatusMessage(PrintStatus status);

// Where a job goes: a queue of the local spooler (server empty: the one
// CUPS_SERVER or the client configuration names) or of a print server given
// as "host" or "host:port" (IPv6 addresses in brackets). Without a port the
// client's IPP port applies (631 unless IPP_PORT or CUPS_SERVER say otherwise).
struct PrinterLocation {
    std::string server;
    std::string queue;

    bool operator==(const PrinterLocation&) const = default;
};

// The usual form of a network printer's name: two backslashes, the server,
// one backslash and the printer when `server` is not empty; else `printer`.
std::string NetworkPrinterName(std::string_view server, std::string_view printer);

// Reads a printer name of the form above: "\\server\queue" names a queue of
// that server; any other name is a queue of the local spooler.
PrinterLocation ParsePrinterName(std::string_view name);

// The default printer's name as `lp` would pick it (LPDEST, PRINTER, the
// user's and the system's lpoptions, then the spooler's default), or nullopt
// when there is none, the spooler cannot be reached or its module cannot be
// loaded.
std::optional<std::string> DefaultPrinterName();

// A sheet in PDF points (1/72 inch): the page and the top-left corner of its
// printable area.
struct PageLayout {
    double pageWidth = 612.0;
    double pageHeight = 792.0;
    double printableLeft = 0.0;
    double printableTop = 0.0;
};

// US Letter without margins: the layout of a printer that reports no media.
inline constexpr PageLayout kFallbackLayout {};

// Draws one PDF page of `layout` with `image` stretched over the rectangle
// (0, 0, width, height) in hundredths of an inch from the printable area's
// corner, with the drawing's default quality (bilinear-class filtering).
// Negative sizes mirror the image about that corner and a zero size draws
// nothing, as the drawing surface treats them; an empty image draws nothing.
// `title` becomes the document's title. Fails (DrawingFailed) only when the
// image cannot be handed to the drawing library or the PDF cannot be written.
PrintStatus RenderPage(const imaging::Bitmap& image, float width, float height, const PageLayout& layout,
                       std::string_view title, std::string& pdf);

struct PrintOutcome {
    PrintStatus status = PrintStatus::Ok;
    int jobId = 0;             // the spooler's job id once the job was created
    PageLayout layout;         // the sheet the page was drawn for
};

// Prints one page on `printer`: looks the printer up, reads its default media,
// draws the page and submits it as a PDF job named `jobName`. Returns when the
// spooler has accepted the whole document (or refused it). A spooler that
// keeps any one step waiting longer than KESTRIN_PRINT_TIMEOUT seconds (30
// unless set) fails the job as ServerUnreachable, with a line on standard
// error that names it; so does the default printer's lookup.
PrintOutcome PrintPage(const PrinterLocation& printer, const imaging::Bitmap& image, float width, float height,
                       std::string_view jobName);

}  // namespace kestrin::printing
