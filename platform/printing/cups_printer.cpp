// The module libkestrin-cups.so: printers and jobs through libcups, behind
// the PrintSpooler of print_spooler.h. Its one entry point is
// kestrin_print_spooler.
#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/printing/print_spooler.h"

namespace kestrin::printing {

namespace {

// How long a print server may keep the caller waiting, for the connection
// and then for each read and write, unless KESTRIN_PRINT_TIMEOUT says.
constexpr double kDefaultTimeoutSeconds = 30.0;
// Settings beyond these are taken as these: libcups counts the waits in
// whole milliseconds in an int, and takes 0 for "no time-out".
constexpr double kShortestTimeoutSeconds = 0.001;
constexpr double kLongestTimeoutSeconds = 86400.0;
// CUPS sizes are in hundredths of a millimetre.
constexpr double kPointsPerCupsUnit = 72.0 / 2540.0;

struct HttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};
struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using HttpPtr = std::unique_ptr<http_t, HttpDeleter>;
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// CUPS refuses queue names with spaces, control characters and the
// characters below; '/' separates a queue from one of its instances.
bool IsValidQueueName(std::string_view name)
{
    if (name.empty() || name.size() > 127 || name.front() == '/' || name.back() == '/')
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '\\' || c == '#' || c == '?' || c == '\'' || c == '"')
            return false;
    }
    return true;
}

struct ServerAddress {
    std::string host;
    int port = 0;
};

bool ParsePort(std::string_view text, int& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; host names and addresses only,
// so a server name cannot smuggle a path, user or query into the request.
std::optional<ServerAddress> ParseServer(std::string_view server)
{
    ServerAddress address;
    address.port = ippPort();
    std::string_view host = server;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = server.substr(1, close - 1);
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), address.port)))
            return std::nullopt;
        for (const char c : host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return std::nullopt;
        }
    } else {
        const std::size_t colon = server.find(':');
        if (colon != std::string_view::npos) {
            host = server.substr(0, colon);
            if (!ParsePort(server.substr(colon + 1), address.port))
                return std::nullopt;
        }
        for (const char c : host) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
                return std::nullopt;
        }
    }
    if (host.empty() || host.size() > 255)
        return std::nullopt;
    address.host = std::string(host);
    return address;
}

// KESTRIN_PRINT_TIMEOUT in seconds when it holds a positive number (read
// without the locale, so "1.5" means the same everywhere), else the default.
double PrintTimeoutSeconds()
{
    const char* setting = std::getenv("KESTRIN_PRINT_TIMEOUT");
    if (!setting || !*setting)
        return kDefaultTimeoutSeconds;
    double seconds = 0;
    const char* end = setting + std::strlen(setting);
    const auto [stop, error] = std::from_chars(setting, end, seconds);
    if (error != std::errc() || stop != end || !(seconds > 0) || !std::isfinite(seconds))
        return kDefaultTimeoutSeconds;
    return std::clamp(seconds, kShortestTimeoutSeconds, kLongestTimeoutSeconds);
}

// A connection to a spooler. Every wait for it (the connection, then each
// read and write) ends after the print time-out: libcups asks the callback
// whether to go on waiting, and the answer is always no. A server that stops
// answering so fails the request instead of holding the host's thread.
class Connection {
public:
    Connection(std::string host, int port, std::string name)
        : m_host(std::move(host)), m_port(port), m_name(std::move(name)), m_timeout(PrintTimeoutSeconds())
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Reports a server that did not answer in time, once.
    ~Connection()
    {
        if (m_timedOut)
            std::fprintf(stderr, "kestrin: the print server %s did not answer within %g s; nothing was printed\n",
                         m_name.c_str(), m_timeout);
    }

    bool Open()
    {
        const int milliseconds = static_cast<int>(std::lround(m_timeout * 1000.0));
        m_http.reset(httpConnect2(m_host.c_str(), m_port, nullptr, AF_UNSPEC, cupsEncryption(), 1, milliseconds,
                                  nullptr));
        if (!m_http) {
            // httpConnect2 gives up on its own at the time-out, with no
            // connection and ETIMEDOUT.
            m_timedOut = errno == ETIMEDOUT;
            return false;
        }
        httpSetTimeout(m_http.get(), m_timeout, &Connection::GiveUp, this);
        return true;
    }

    http_t* Get() const { return m_http.get(); }

private:
    // The connection is shut down as well: after a write that timed out
    // libcups still reads the answer, which would wait as long again.
    static int GiveUp(http_t* http, void* connection)
    {
        static_cast<Connection*>(connection)->m_timedOut = true;
        ::shutdown(httpGetFd(http), SHUT_RDWR);
        return 0;
    }

    HttpPtr m_http;
    std::string m_host;
    int m_port;
    std::string m_name;  // as the message names the server
    double m_timeout;
    bool m_timedOut = false;
};

// The local spooler: the server CUPS_SERVER or client.conf names (a host or
// the domain socket), at the client's IPP port.
std::unique_ptr<Connection> LocalSpooler()
{
    const std::string server = cupsServer();
    const std::string port = ":" + std::to_string(ippPort());
    const std::string name = server.empty() || server.front() == '/' ? server
                             : server.find(':') != std::string::npos ? "[" + server + "]" + port
                                                                     : server + port;
    return std::make_unique<Connection>(server, ippPort(), name);
}

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The queue on the spooler `http` leads to: its URI (as the spooler's own
// printer-uri) and the resource path requests for it are posted to.
struct QueueAddress {
    std::string uri;
    std::string resource;
};

std::optional<QueueAddress> AddressOf(http_t* http, const std::string& queue)
{
    char hostname[256];
    httpGetHostname(http, hostname, sizeof hostname);
    const int port = httpAddrFamily(httpGetAddress(http)) == AF_LOCAL ? ippPort() : httpAddrPort(httpGetAddress(http));
    char uri[1024];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, hostname, port, "/printers/%s",
                         queue.c_str())
        < HTTP_URI_STATUS_OK)
        return std::nullopt;
    char scheme[32], user[256], host[256], resource[1024];
    int uriPort = 0;
    if (httpSeparateURI(HTTP_URI_CODING_MOST, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                        &uriPort, resource, sizeof resource)
        < HTTP_URI_STATUS_OK)
        return std::nullopt;
    return QueueAddress {uri, resource};
}

PrintStatus StatusOfFailedRequest(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return PrintStatus::PrinterNotFound;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL: return PrintStatus::ServerUnreachable;
    default: return PrintStatus::JobRefused;
    }
}

int CollectionInteger(ipp_t* collection, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// The printer's default media (media-col-default, else the media-default
// name), in points; US Letter without margins when it reports neither.
PageLayout LayoutOf(ipp_t* attributes)
{
    int width = 0, length = 0, left = 0, top = 0;
    if (ipp_attribute_t* media = ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* collection = ippGetCollection(media, 0);
        if (ipp_attribute_t* size = ippFindAttribute(collection, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            width = CollectionInteger(ippGetCollection(size, 0), "x-dimension");
            length = CollectionInteger(ippGetCollection(size, 0), "y-dimension");
        }
        left = CollectionInteger(collection, "media-left-margin");
        top = CollectionInteger(collection, "media-top-margin");
    }
    if (width <= 0 || length <= 0) {
        left = top = 0;
        ipp_attribute_t* name = ippFindAttribute(attributes, "media-default", IPP_TAG_ZERO);
        const char* keyword = name ? ippGetString(name, 0, nullptr) : nullptr;
        const pwg_media_t* media = keyword ? pwgMediaForPWG(keyword) : nullptr;
        if (!media)
            media = keyword ? pwgMediaForLegacy(keyword) : nullptr;
        if (!media)
            return kFallbackLayout;
        width = media->width;
        length = media->length;
    }
    PageLayout layout;
    layout.pageWidth = width * kPointsPerCupsUnit;
    layout.pageHeight = length * kPointsPerCupsUnit;
    layout.printableLeft = std::max(left, 0) * kPointsPerCupsUnit;
    layout.printableTop = std::max(top, 0) * kPointsPerCupsUnit;
    return layout;
}

// Asks the spooler for the queue's default media; fails when the queue does
// not exist there.
PrintStatus QueryQueue(http_t* http, const QueueAddress& address, PageLayout& layout)
{
    static const char* const requested[] = {"media-col-default", "media-default", "printer-state"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address.uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(requested)), nullptr, requested);
    // cupsDoRequest takes the request and frees it.
    IppPtr response(cupsDoRequest(http, request, address.resource.c_str()));
    const ipp_status_t status = cupsLastError();
    if (!response || status > IPP_STATUS_OK_CONFLICTING)
        return StatusOfFailedRequest(response ? status : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
    layout = LayoutOf(response.get());
    return PrintStatus::Ok;
}

// A Print-Job request with the PDF as its document.
PrintStatus SubmitPdf(http_t* http, const QueueAddress& address, const std::string& pdf, const std::string& jobName,
                      int& jobId)
{
    IppPtr request(ippNewRequest(IPP_OP_PRINT_JOB));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address.uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    // The length covers the encoded request and the document after it.
    http_status_t sent = cupsSendRequest(http, request.get(), address.resource.c_str(),
                                         ippLength(request.get()) + pdf.size());
    if (sent == HTTP_STATUS_CONTINUE)
        sent = cupsWriteRequestData(http, pdf.data(), pdf.size());
    // The answer is read even after a failed write: it says why.
    IppPtr response(cupsGetResponse(http, address.resource.c_str()));
    const ipp_status_t status = cupsLastError();
    if (sent != HTTP_STATUS_CONTINUE || !response || status > IPP_STATUS_OK_CONFLICTING) {
        const PrintStatus failure = response ? StatusOfFailedRequest(status) : PrintStatus::ServerUnreachable;
        // A missing queue answers the job with not-found as well; it was
        // there a moment ago, so the job was refused.
        return failure == PrintStatus::PrinterNotFound ? PrintStatus::JobRefused : failure;
    }
    if (ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
        jobId = ippGetInteger(id, 0);
    return PrintStatus::Ok;
}

std::optional<std::string> DefaultPrinter()
{
    const std::unique_ptr<Connection> spooler = LocalSpooler();
    if (!spooler->Open())
        return std::nullopt;
    DestPtr dest(cupsGetNamedDest(spooler->Get(), nullptr, nullptr));
    if (!dest || !dest->name || !*dest->name)
        return std::nullopt;
    std::string name = dest->name;
    if (dest->instance && *dest->instance)
        name += '/' + std::string(dest->instance);
    return name;
}

PrintOutcome Print(const PrinterLocation& printer, std::string_view jobName, const PrintSpooler::DrawPage& draw)
{
    PrintOutcome outcome;
    if (!IsValidQueueName(printer.queue)) {
        outcome.status = PrintStatus::InvalidPrinterName;
        return outcome;
    }
    std::unique_ptr<Connection> connection;
    if (printer.server.empty()) {
        connection = LocalSpooler();
    } else {
        const std::optional<ServerAddress> server = ParseServer(printer.server);
        if (!server) {
            outcome.status = PrintStatus::InvalidPrinterName;
            return outcome;
        }
        connection = std::make_unique<Connection>(server->host, server->port, printer.server);
    }
    if (!connection->Open()) {
        outcome.status = PrintStatus::ServerUnreachable;
        return outcome;
    }
    http_t* http = connection->Get();

    // An instance ("queue/instance") is a set of the client's own options;
    // the job goes to its queue.
    const std::string queue = printer.queue.substr(0, printer.queue.find('/'));
    const std::optional<QueueAddress> address = AddressOf(http, queue);
    if (!address) {
        outcome.status = PrintStatus::InvalidPrinterName;
        return outcome;
    }
    outcome.status = QueryQueue(http, *address, outcome.layout);
    if (outcome.status != PrintStatus::Ok)
        return outcome;

    std::string pdf;
    outcome.status = draw(outcome.layout, pdf);
    if (outcome.status != PrintStatus::Ok)
        return outcome;
    outcome.status = SubmitPdf(http, *address, pdf, std::string(jobName), outcome.jobId);
    return outcome;
}

class CupsSpooler final : public PrintSpooler {
public:
    std::optional<std::string> DefaultPrinterName() override { return DefaultPrinter(); }

    PrintOutcome PrintPage(const PrinterLocation& printer, std::string_view jobName, const DrawPage& draw) override
    {
        return Print(printer, jobName, draw);
    }
};

}  // namespace

}  // namespace kestrin::printing

extern "C" __attribute__((visibility("default"))) kestrin::printing::PrintSpooler* kestrin_print_spooler(unsigned version)
{
    static kestrin::printing::CupsSpooler spooler;
    return version == kestrin::printing::kPrintSpoolerVersion ? &spooler : nullptr;
}
