// kestrin serve: the converter of `kestrin convert` as a long-lived HTTP
// service, with a pool of warm offices (hosts/serve/conversion_pool.h).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "hosts/cli/commands.h"
#include "hosts/serve/conversion_pool.h"
#include "hosts/serve/serve.h"
#include "hosts/serve/serve_command_line.h"
#include "hosts/serve/web_page.h"
#include "imagefiles/tiff_compression.h"
#include "platform/work/work_pool.h"

namespace kestrin::serve {

namespace {

// Runs the converter as an HTTP server over a ConversionPool. RunServe reads the options and
// token, makes the private folder, starts the pool and then the server, and sleeps until a stop
// signal begins the shutdown. A request passes the guards, then a Service handler parses its form
// into a JobRequest and submits it to the pool. Handlers read a job through Snapshot copies, since
// the pool's workers change it under the pool's mutex. A synchronous request waits for its job and
// drops it, while /jobs leaves it in the pool for later requests.
constexpr int kExitFailed = 1;
constexpr long long kBytesPerOffice = 768ll << 20;
// Room for the form's other fields and boundaries beyond the deck itself.
constexpr std::size_t kFormOverhead = 64 << 10;

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const std::string& given, const std::string& secret)
{
    // A length mismatch has to be recorded here, because the loop below can miss it. With the
    // secret "ab" and the given text "abab", the wrapped index makes each XOR zero, and this flag
    // alone makes the result false.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    // The loop runs over the given text, so its time follows what the client sent. The max with 1
    // keeps the modulo from dividing by zero when the secret is empty; secret[0] is then the
    // terminating null.
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i % std::max<std::size_t>(secret.size(), 1)]);
    return difference == 0;
}

// Takes one office per processor, lowered to what the free memory carries at 768 MiB each. With 8
// processors and 3 GiB free, 3072 / 768 gives 4 offices; with 500 MiB free the division gives 0,
// which is raised to 1.
int DefaultOffices()
{
    long long offices = work::ProcessorCount();
    // sysconf answers -1 when it cannot tell. The memory limit is then skipped and the processor
    // count alone decides, within 1 to 64.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        offices = std::min(offices, std::max(1ll, (long long)pages * pageSize / kBytesPerOffice));
    return int(std::clamp(offices, 1ll, 64ll));
}

// Gives errors one JSON shape, with the status repeated in the body. A body set here also keeps
// the error handler of InstallGuards from putting its generic text in.
void SendError(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_content(nlohmann::json {{"error", message}, {"status", status}}.dump(), "application/json");
}

// The connection a request came on: the socket of this process whose peer
// and local address are the request's. -1 when not found.
int ClientSocket(const httplib::Request& request)
{
    // The request carries addresses but no descriptor, so the process's own descriptors are
    // searched. ConvertNow needs the descriptor to notice through ClientGone that its client left.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        // Skips the standard streams, and also the entries "." and "..", which atoi turns into 0.
        if (fd <= 2)
            continue;
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        // Fails for descriptors that are not connected sockets, such as files, listening sockets
        // and the folder being read here.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        int port = -1;
        if (peer.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        } else {
            continue;
        }
        if (port != request.remote_port || request.remote_addr != text)
            continue;
        sockaddr_storage local {};
        length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        // Families other than IPv4 and IPv6 were skipped above, so what is not AF_INET here is
        // read as IPv6. Both structures hold the port in network byte order, hence ntohs.
        const int localPort = local.ss_family == AF_INET
                                  ? ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port)
                                  : ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
        if (localPort == request.local_port) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// The client closed its side of the connection.
bool ClientGone(int fd)
{
    // With no descriptor found the client counts as present, so the conversion runs to its end
    // instead of being cancelled by mistake.
    if (fd < 0)
        return false;
    // The zero timeout makes this a glance that never blocks. POLLRDHUP has to be asked for, while
    // POLLHUP and POLLERR are reported anyway.
    pollfd watched {fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0)
        return false;
    // POLLRDHUP also comes when the peer has shut down just its sending side, so a client that
    // half-closes after its request counts as gone.
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char byte;
    // Readable with zero bytes means end of stream. MSG_PEEK leaves real data, such as a following
    // request, in place for the server to read, and an error (-1) does not count as gone.
    return (watched.revents & POLLIN) && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Gives the status for a job that has ended; JobResult and ConvertNow use it for jobs that are not
// Done. Failed and None both fall to the default 500.
int OutcomeStatus(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok: return 200;
    case Outcome::TimedOut: return 504;
    case Outcome::Refused: return 503;
    case Outcome::Cancelled: return 410;
    default: return 500;
    }
}

// The match is exact and case-sensitive: "True" counts as false, and so does the empty text that
// ParseForm uses for an absent field.
bool TruthyField(const std::string& value)
{
    return value == "1" || value == "true" || value == "on" || value == "yes";
}

// The conversion a form asks for; the message of a 400 when it is wrong.
std::optional<std::string> ParseForm(const httplib::Request& request, JobRequest& job)
{
    // Checks run from the form's shape to its single fields and stop at the first error. `job` may
    // be partly filled by then, so a caller must not use it once a message is returned.
    if (!request.is_multipart_form_data())
        return "send a multipart form (multipart/form-data) with the deck in the field 'file'";
    if (!request.has_file("file"))
        return "the form has no field 'file' with the deck";
    const httplib::MultipartFormData file = request.get_file_value("file");
    if (file.content.empty())
        return "the deck in 'file' is empty";
    job.deckName = file.filename.empty() ? "deck" : file.filename;
    // An absent field and an empty one look alike to the code below, and both mean the default.
    const auto field = [&](const char* name) {
        return request.has_file(name) ? request.get_file_value(name).content : std::string();
    };
    // The name is checked against the known formats before the options, because the compression
    // and vector checks below read job.format->name.
    const std::string format = field("format").empty() ? "pdf" : field("format");
    job.format = cli::FindOutputFormat(format);
    if (!job.format)
        return "unknown format '" + format + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)";
    if (const std::string dpi = field("dpi"); !dpi.empty()) {
        char* end = nullptr;
        const double value = std::strtod(dpi.c_str(), &end);
        // `end` must reach the end of the text, so "300dpi" is refused although strtod reads 300
        // from it. The range is written as a negated test because NaN fails both comparisons and
        // would slip through the plain form.
        if (*end != '\0' || !(value >= 10 && value <= 1200))
            return "dpi takes a resolution from 10 to 1200, not '" + dpi + "'";
        job.dpi = value;
    }
    if (const std::string compression = field("compression"); !compression.empty()) {
        // -1 stands for "not found" while the table is searched; it is also the value a job keeps
        // when the field is absent.
        job.compression = -1;
        for (const imagefiles::TiffCompressionRow& row : imagefiles::kTiffCompressions) {
            if (compression == row.shortName)
                job.compression = row.tiffCompression;
        }
        if (job.compression < 0)
            return "unknown compression '" + compression + "' (lzw, ccitt3, ccitt4, rle, none)";
        // The whole name must be "tif"; a format whose name merely begins with it is refused as
        // well.
        if (std::strcmp(job.format->name, "tif") != 0)
            return "compression applies to the format tif only";
    }
    job.vector = TruthyField(field("vector"));
    if (job.vector && std::strcmp(job.format->name, "pdf") != 0)
        return "vector applies to the format pdf only";
    // A dpi above 0 means the field was given: the default is 0 and the check above lets nothing
    // below 10 through.
    if (job.vector && job.dpi > 0)
        return "dpi does not apply to vector (the office's PDF keeps the slides as drawings)";
    // The deck is copied last, so a form refused for its options does not cost a second copy of a
    // large upload.
    job.deckBytes = file.content;
    return std::nullopt;
}

// Reads the job without a lock, so callers pass a Snapshot copy and not the pool's shared object.
nlohmann::json JobJson(const Job& job)
{
    nlohmann::json body = {
        {"id", job.id},
        {"state", JobStateName(job.state)},
        {"deck", job.request.deckName},
        {"format", job.request.format ? job.request.format->name : "pdf"},
        {"progress", job.fraction},
        {"slides", job.slides},
        {"pages", job.pages},
        {"error", job.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(job.error)},
    };
    // Links are given for a finished job only. The names in slide_files are the ones SlideFile
    // compares with, so each link leads back to an entry of the same list.
    if (job.state == JobState::Done) {
        body["result"] = "/jobs/" + job.id + "/result";
        nlohmann::json files = nlohmann::json::array();
        for (const std::string& name : job.slideFiles)
            files.push_back("/jobs/" + job.id + "/slides/" + name);
        body["slide_files"] = files;
    }
    return body;
}

// Loads the whole result into memory before answering. That is why ConvertNow can drop the job,
// files included, right after this returns.
bool SendResult(ConversionPool& pool, const Job& job, httplib::Response& response)
{
    std::ifstream file(job.result, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // An empty file does not trip this test: copying nothing sets the fail flag on `bytes`, not on
    // `file`.
    if (!file) {
        SendError(response, 500, "the result of '" + job.request.deckName + "' cannot be read");
        return false;
    }
    const std::string content = bytes.str();
    // bytesOut is atomic because the server's threads add to it at the same time, outside the
    // pool's mutex.
    pool.bytesOut += content.size();
    response.status = 200;
    response.set_header("Content-Disposition", "attachment; filename=\"" + job.resultName + "\"");
    response.set_header("X-Kestrin-Pages", std::to_string(job.pages));
    response.set_content(content, job.resultType);
    return true;
}

// Holds the route handlers, which the server calls from several threads at once. Its members do
// not change after construction, so it needs no lock; what changes lives in the pool. Options and
// pool are held by reference and the routes keep `this`, so all three must live until the listener
// has stopped.
class Service {
public:
    Service(const Options& options, ConversionPool& pool, std::optional<std::string> token)
        : m_options(options), m_pool(pool), m_token(std::move(token))
    {
    }

    void Install(httplib::Server& server)
    {
        InstallGuards(server);
        using Handler = void (Service::*)(const httplib::Request&, httplib::Response&);
        // A pattern must match the whole path, so the status route for /jobs/ab does not take
        // /jobs/ab/result. Its groups arrive in request.matches: 1 is the job's id, 2 the slide
        // file's name.
        struct Route {
            const char* method;
            const char* pattern;
            Handler handler;
        };
        // In the order they are matched.
        static constexpr Route kRoutes[] = {
            {"GET", "/", &Service::Page},
            {"GET", "/health", &Service::Health},
            {"GET", "/metrics", &Service::ServeMetrics},
            {"POST", "/convert", &Service::ConvertNow},
            {"POST", "/jobs", &Service::CreateJob},
            {"GET", R"(/jobs/([0-9a-f]+))", &Service::JobStatus},
            {"GET", R"(/jobs/([0-9a-f]+)/result)", &Service::JobResult},
            {"GET", R"(/jobs/([0-9a-f]+)/slides/([A-Za-z0-9._-]+))", &Service::SlideFile},
            {"GET", R"(/jobs/([0-9a-f]+)/events)", &Service::JobEvents},
            {"DELETE", R"(/jobs/([0-9a-f]+))", &Service::DeleteJob},
        };
        for (const Route& route : kRoutes) {
            // The handler is copied into the lambda by value, because the server calls it long
            // after this loop has ended.
            const Handler handler = route.handler;
            auto call = [this, handler](const httplib::Request& request, httplib::Response& response) {
                (this->*handler)(request, response);
            };
            const std::string_view method = route.method;
            // What is neither GET nor POST is registered as DELETE, so a route with another method
            // needs a branch of its own here.
            if (method == "GET")
                server.Get(route.pattern, call);
            else if (method == "POST")
                server.Post(route.pattern, call);
            else
                server.Delete(route.pattern, call);
        }
    }

private:
    // Authorization, size limits and the error bodies, for every route.
    void InstallGuards(httplib::Server& server)
    {
        // The shift turns MB into bytes: 100 becomes 104857600. The payload limit lies 65536 bytes
        // higher, since it covers the whole form; Submit holds the deck itself to the exact limit.
        const std::size_t maxUpload = std::size_t(m_options.maxUploadMb) << 20;
        server.set_payload_max_length(maxUpload + kFormOverhead);
        // Refused before a byte of the body is read: the declared length
        // says it all.
        server.set_expect_100_continue_handler(
            [this, maxUpload](const httplib::Request& request, httplib::Response& response) {
                return BeforeBody(request, response, maxUpload);
            });
        server.set_pre_routing_handler([this, maxUpload](const httplib::Request& request, httplib::Response& response) {
            return BeforeRoute(request, response, maxUpload);
        });
        // Fills in a body only where none was set, so a handler's own message stays. The server's
        // own refusals, such as an unknown path, get their text here.
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                const int status = response.status;
                SendError(response, status,
                          status == 404   ? "no such route"
                          : status == 413 ? "the upload is too large"
                                          : "the request failed");
            }
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
            SendError(response, 500, "the server failed on this request");
        });
    }

    // Runs only for clients that send "Expect: 100-continue" and wait for leave to upload.
    // Returning 100 lets them go on; another status ends the request with the error set here.
    // BeforeRoute repeats the checks for clients that do not ask first.
    int BeforeBody(const httplib::Request& request, httplib::Response& response, std::size_t maxUpload)
    {
        if (!Authorized(request)) {
            SendError(response, 401, "a valid 'Authorization: Bearer' token is required");
            return 401;
        }
        if (TooLarge(request, maxUpload)) {
            SendError(response, 413, UploadLimit());
            return 413;
        }
        return 100;
    }

    httplib::Server::HandlerResponse BeforeRoute(const httplib::Request& request, httplib::Response& response,
                                                 std::size_t maxUpload)
    {
        // These two paths answer without a token even when one is set; each other path needs it.
        const bool open = request.path == "/" || request.path == "/health";
        if (!open && !Authorized(request)) {
            response.set_header("WWW-Authenticate", "Bearer");
            SendError(response, 401, "a valid 'Authorization: Bearer' token is required");
            // The body may still be unread on this connection, where it could be taken for the
            // next request, so the client is told not to use the connection again.
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method == "POST" && TooLarge(request, maxUpload)) {
            SendError(response, 413, UploadLimit());
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        // TooLarge answers false when there is no Content-Length, so a chunked upload passes the
        // test above. It is turned away here because its size cannot be judged beforehand.
        if (request.method == "POST" && !request.has_header("Content-Length")) {
            SendError(response, 411, "send the form with a Content-Length");
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void Page(const httplib::Request&, httplib::Response& response)
    {
        // Scripts, styles and requests are held to this server by 'self'; inline code and blob or
        // data images are allowed besides.
        response.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:; style-src "
                                                       "'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'");
        response.set_content(WebPage(), "text/html; charset=utf-8");
    }

    void Health(const httplib::Request&, httplib::Response& response)
    {
        const int ready = m_pool.ReadyOffices();
        // One ready office is enough for 200. A pool that is stopping answers 503 even while its
        // offices still work, so that no new jobs are sent here.
        const bool ok = ready > 0 && !m_pool.Stopping();
        response.status = ok ? 200 : 503;
        response.set_content(nlohmann::json {{"status", ok ? "ok" : "unavailable"}, {"ready_offices", ready}}.dump(),
                             "application/json");
    }

    void ServeMetrics(const httplib::Request&, httplib::Response& response)
    {
        // The version belongs to the content type of the Prometheus text format, not to this
        // program.
        response.set_content(m_pool.Metrics(), "text/plain; version=0.0.4");
    }

    void CreateJob(const httplib::Request& request, httplib::Response& response)
    {
        // Not waited for, so the pool keeps the job after this request for the client to ask
        // about. On null, Submit has already written the error answer.
        std::shared_ptr<Job> job = Submit(request, response, false);
        if (!job)
            return;
        response.status = 202;
        response.set_header("Location", "/jobs/" + job->id);
        response.set_content(JobJson(m_pool.Snapshot(*job)).dump(), "application/json");
    }

    void JobStatus(const httplib::Request& request, httplib::Response& response)
    {
        if (const std::shared_ptr<Job> job = Lookup(request, response))
            response.set_content(JobJson(m_pool.Snapshot(*job)).dump(), "application/json");
    }

    void JobResult(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<Job> job = Lookup(request, response);
        if (!job)
            return;
        // One copy serves all the tests below, so state, outcome and error belong to the same
        // moment even if the job ends meanwhile.
        const Job seen = m_pool.Snapshot(*job);
        if (seen.state == JobState::Queued || seen.state == JobState::Running)
            return SendError(response, 409, "the job is " + std::string(JobStateName(seen.state)));
        if (seen.state != JobState::Done)
            return SendError(response, OutcomeStatus(seen.outcome), seen.error);
        SendResult(m_pool, seen, response);
    }

    void SlideFile(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<Job> job = Lookup(request, response);
        if (!job)
            return;
        const Job seen = m_pool.Snapshot(*job);
        const std::string name = request.matches[2];
        // Only a name of the job's own list, never a path.
        if (seen.state != JobState::Done ||
            std::find(seen.slideFiles.begin(), seen.slideFiles.end(), name) == seen.slideFiles.end())
            return SendError(response, 404, "the job has no slide file '" + name + "'");
        std::ifstream file(seen.slideFolder + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        const std::string type = std::filesystem::path(name).extension().string();
        // Extensions are compared in lower case as they stand; the others, such as .emf or .wmf,
        // are offered as plain bytes.
        const char* media = type == ".png"   ? "image/png"
                            : type == ".jpg" ? "image/jpeg"
                            : type == ".gif" ? "image/gif"
                            : type == ".bmp" ? "image/bmp"
                                             : "application/octet-stream";
        const std::string content = bytes.str();
        m_pool.bytesOut += content.size();
        response.set_content(content, media);
    }

    void JobEvents(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<Job> job = Lookup(request, response);
        if (!job)
            return;
        response.set_header("Cache-Control", "no-store");
        // Starts at a value that differs from a new job's serial of 0, so the first wait sees a
        // change at once and the client gets the current state. It is shared because the provider
        // outlives this call and needs it again each time.
        auto serial = std::make_shared<unsigned>(~0u);
        response.set_chunked_content_provider("text/event-stream",
                                              [this, job, serial](std::size_t, httplib::DataSink& sink) {
                                                  // The captured `job` pointer keeps the object alive
                                                  // for the stream even if the pool drops it.
                                                  // Returning true asks to be called again, until
                                                  // Stream calls done().
                                                  Stream(*job, *serial, sink);
                                                  return true;
                                              });
    }

    void DeleteJob(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<Job> job = Lookup(request, response);
        if (!job)
            return;
        // A queued or running job is cancelled and its record stays, so a second DELETE removes
        // it. For a job that had already ended Cancel answers false, and it is dropped right away.
        if (!m_pool.Cancel(*job))
            m_pool.Drop(job->id);
        // `job` is still valid after Drop, because this function holds its own pointer to it.
        nlohmann::json body = JobJson(m_pool.Snapshot(*job));
        if (body["state"] == "done")
            body["state"] = "deleted";
        response.set_content(body.dump(), "application/json");
    }

    bool Authorized(const httplib::Request& request) const
    {
        // Without a token file there is no token, and each request passes.
        if (!m_token)
            return true;
        const std::string header = request.get_header_value("Authorization");
        constexpr std::string_view kScheme = "Bearer ";
        // The scheme is compared exactly, capital letter and single space included. The size test
        // refuses a header with nothing after the space and keeps substr below within the text.
        if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0)
            return false;
        return SameSecret(header.substr(kScheme.size()), *m_token);
    }

    static bool TooLarge(const httplib::Request& request, std::size_t maxUpload)
    {
        if (!request.has_header("Content-Length"))
            return false;
        const std::string length = request.get_header_value("Content-Length");
        char* end = nullptr;
        const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
        // Trailing characters count as too large, as in "12abc". A number beyond the type's range
        // becomes the largest value and is refused too. With a limit of 1 MB, 1114112 bytes pass
        // and 1114113 do not.
        return *end != '\0' || declared > maxUpload + kFormOverhead;
    }

    std::string UploadLimit() const
    {
        return "the upload is larger than the limit of " + std::to_string(m_options.maxUploadMb) + " MB";
    }

    // Shared by ConvertNow and CreateJob. On null the response already holds the error, so callers
    // just return.
    std::shared_ptr<Job> Submit(const httplib::Request& request, httplib::Response& response, bool waitedFor)
    {
        JobRequest job;
        if (const auto error = ParseForm(request, job)) {
            SendError(response, 400, *error);
            return nullptr;
        }
        // The guards allow 64 KB more than the limit for the rest of the form, so a deck slightly
        // over it can get this far.
        if (job.deckBytes.size() > (std::size_t(m_options.maxUploadMb) << 20)) {
            SendError(response, 413, UploadLimit());
            return nullptr;
        }
        int status = 0;
        std::string error;
        std::shared_ptr<Job> submitted = m_pool.Submit(std::move(job), waitedFor, status, error);
        if (!submitted) {
            // The header is in seconds and the division drops the rest: a queue of 16 with 4
            // offices gives 4, and with 64 offices 0, which is raised to 1.
            if (status == 429) {
                // About one conversion's time per office's share of the queue.
                response.set_header("Retry-After",
                                    std::to_string(std::max(1, m_options.queue / std::max(1, m_options.offices))));
            }
            SendError(response, status, error);
        }
        return submitted;
    }

    // Answers in the same request: submits the job, then looks at it and waits in turn until it
    // has ended. The job is owned by this call, which drops it on the way out.
    void ConvertNow(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<Job> job = Submit(request, response, true);
        if (!job)
            return;
        const int client = ClientSocket(request);
        unsigned serial = 0;
        bool cancelled = false;
        for (;;) {
            // Looking before waiting means a job that has already ended is answered without delay.
            const Job seen = m_pool.Snapshot(*job);
            if (seen.state != JobState::Queued && seen.state != JobState::Running) {
                if (seen.state == JobState::Done)
                    SendResult(m_pool, seen, response);
                else
                    SendError(response, OutcomeStatus(seen.outcome), seen.error);
                break;
            }
            if (!cancelled && ClientGone(client)) {
                // Nobody waits for it any more: the office is freed now.
                cancelled = true;
                // The loop goes on after cancelling, until the job has left the running state.
                // Leaving at once would drop the job's files while its office may still be using
                // them.
                m_pool.Cancel(*job);
            }
            // The 200 ms bound is also how often a vanished client is looked for, since the pool
            // does not signal that.
            serial = m_pool.WaitForChange(*job, serial, std::chrono::milliseconds(200));
        }
        // Comes after the answer is built, because dropping the job removes the result file that
        // SendResult reads.
        m_pool.Drop(job->id);
    }

    // Finds the job named by the route's first group, or writes the 404 itself. The returned
    // pointer keeps the job usable even if it is dropped meanwhile.
    std::shared_ptr<Job> Lookup(const httplib::Request& request, httplib::Response& response)
    {
        std::shared_ptr<Job> job = m_pool.Find(request.matches[1]);
        if (!job)
            SendError(response, 404, "no job '" + std::string(request.matches[1]) + "' (it may have expired)");
        return job;
    }

    // Writes the job's events since the last call; ends the stream after
    // Complete. A comment line now and then finds a client that left.
    void Stream(Job& job, unsigned& serial, httplib::DataSink& sink)
    {
        // Holds a server thread for up to 10 seconds per call, so each open event stream takes one
        // thread of the server's pool.
        const unsigned now = m_pool.WaitForChange(job, serial, std::chrono::seconds(10));
        const Job seen = m_pool.Snapshot(job);
        std::string text;
        if (now == serial) {
            // A line that starts with a colon is a comment in an event stream and clients ignore
            // it. The blank line after each text ends the event.
            text = ": waiting\n\n";
        } else if (seen.state == JobState::Queued || seen.state == JobState::Running) {
            // The percentage is cut, not rounded: a fraction of 0.29 times 100 lies just below 29
            // and gives 28.
            text = "event: Processing\ndata: " +
                   nlohmann::json {{"state", JobStateName(seen.state)},
                                   {"progress", seen.fraction},
                                   {"percent", int(seen.fraction * 100)}}
                       .dump() +
                   "\n\n";
        } else {
            text = "event: Complete\ndata: " + JobJson(seen).dump() + "\n\n";
        }
        serial = now;
        if (!sink.write(text.data(), text.size()))
            return;
        // done() closes the chunked answer; without it the server would go on calling the provider
        // for a job that no longer changes.
        if (seen.state != JobState::Queued && seen.state != JobState::Running)
            sink.done();
    }

    const Options& m_options;
    ConversionPool& m_pool;
    std::optional<std::string> m_token;
};

std::optional<std::string> ReadToken(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    std::string token;
    // Only the first line counts, and an empty file fails getline, so it gives the same message as
    // a missing one.
    if (!file || !std::getline(file, token)) {
        error = "cannot read the token file '" + path + "'";
        return std::nullopt;
    }
    // Removes a carriage return or blanks at the end, which would make each comparison fail.
    // Leading blanks stay part of the token. The cast is needed because isspace is undefined for
    // negative characters.
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.pop_back();
    // Measured after trimming, so padding with blanks does not help a short token.
    if (token.size() < 16) {
        error = "the token in '" + path + "' is shorter than 16 characters";
        return std::nullopt;
    }
    return token;
}

std::string PrivateFolderBase(const Options& options)
{
    if (!options.stateDir.empty())
        return options.stateDir;
    // Tried in this order, and a value that is not an absolute path is passed over. RunServe must
    // call this before it sets TMPDIR itself, or the answer would be its own folder.
    for (const char* name : {"STATE_DIRECTORY", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // systemd may name several folders, separated by colons: the first.
        if (value && value[0] == '/')
            return std::string(value).substr(0, std::string(value).find(':'));
    }
    return "/tmp";
}

// Returns the exit status when the server must not start.
std::optional<int> ResolveToken(const Options& options, std::optional<std::string>& token)
{
    // With no token file `token` stays empty and the server runs without authorization. A file
    // that is named but unusable stops the start instead of falling back to that.
    if (options.tokenFile) {
        std::string error;
        token = ReadToken(*options.tokenFile, error);
        if (!token) {
            std::fprintf(stderr, "kestrin serve: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    return std::nullopt;
}

// TERM, INT and HUP are taken by the main thread only.
sigset_t BlockStopSignals()
{
    // Must run before the first thread is started: threads inherit the mask, and one without it
    // could take the signal and end the process before the drain.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return signals;
}

// sigtimedwait returns -1 when its 200 ms pass or another signal interrupts it, and the loop then
// waits again. The signals must be blocked already, as BlockStopSignals does.
int WaitForStopSignal(const sigset_t& signals)
{
    int signal = 0;
    while (signal <= 0) {
        const timespec wait {0, 200 * 1000 * 1000};
        signal = sigtimedwait(&signals, nullptr, &wait);
    }
    return signal;
}

// Settles the number of offices in `options` too: the routes use it.
PoolSettings PoolSettingsFor(Options& options, const std::string& folder)
{
    PoolSettings settings;
    settings.offices = options.offices > 0 ? options.offices : DefaultOffices();
    options.offices = settings.offices;
    settings.queue = options.queue;
    settings.timeout = std::chrono::seconds(options.timeout);
    settings.restartAfter = options.restartAfter;
    settings.keepResults = std::chrono::seconds(options.keepResults);
    settings.folder = folder;
    return settings;
}

void ConfigureServer(httplib::Server& server, std::size_t threads)
{
    // The server takes ownership of the pool returned here. Its size is fixed, and further
    // connections wait for a free thread.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(30);
    server.set_write_timeout(30);
}

}  // namespace

int RunServe(int argc, char** argv)
{
    Options options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options))
        return *status;
    std::optional<std::string> token;
    if (const auto exitCode = ResolveToken(options, token))
        return *exitCode;

    // mkdtemp replaces the X's inside this string, so `folder` holds the real name afterwards. The
    // new folder is open to this user only.
    std::string folder = PrivateFolderBase(options) + "/kestrin-serve-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "kestrin serve: cannot make a private folder in '%s': %s\n",
                     PrivateFolderBase(options).c_str(), std::strerror(errno));
        return kExitFailed;
    }
    // Declared before the pool, so it is destroyed after it: the files go once the pool is gone.
    // It also cleans up on the early return when the port cannot be bound.
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder {folder};
    // The controls' own folders and their offices' profiles go inside it too.
    const std::string temporary = folder + "/tmp";
    ::mkdir(temporary.c_str(), 0700);
    ::setenv("TMPDIR", temporary.c_str(), 1);

    // Placed ahead of pool.Start() and the listener, whose threads must inherit the blocked
    // signals.
    const sigset_t signals = BlockStopSignals();

    // Every connection has a thread; without a cap each of them would keep
    // a heap of its own, and a busy server would grow by one per client.
    ::mallopt(M_ARENA_MAX, 4);

    // Also writes the settled number of offices back into `options`, which Submit later reads for
    // Retry-After.
    const PoolSettings settings = PoolSettingsFor(options, folder);
    ConversionPool pool(settings);
    pool.Start();
    if (pool.ReadyOffices() == 0)
        std::fprintf(stderr, "kestrin serve: no office could start; /health answers 503 until one does\n");

    httplib::Server server;
    // A synchronous request keeps its thread while its job waits or runs. With 4 offices and a
    // queue of 16 that takes up to 20 of the 52 threads, and the other 32 stay for status, health
    // and event streams.
    ConfigureServer(server, std::size_t(settings.offices) + std::size_t(settings.queue) + 32);
    Service service(options, pool, token);
    service.Install(server);
    int port = options.port;
    // For port 0 the system picks a free port, and `port` takes that number so the line printed
    // below shows the real one.
    const bool bound = port == 0 ? (port = server.bind_to_any_port(options.host)) > 0
                                 : server.bind_to_port(options.host, port);
    if (!bound) {
        std::fprintf(stderr, "kestrin serve: cannot listen on %s:%d: %s\n", options.host.c_str(), options.port,
                     std::strerror(errno));
        return kExitFailed;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    std::printf("kestrin serve: listening on http://%s%s%s:%d with %d offices\n", ipv6 ? "[" : "", options.host.c_str(),
                ipv6 ? "]" : "", port, settings.offices);
    // Output to a pipe or file is held back in a buffer, so without this a program reading the
    // port from the line would keep waiting.
    std::fflush(stdout);
    // Listening blocks, so it gets a thread of its own and the main thread stays free to wait for
    // the signal.
    std::thread listener([&server] { server.listen_after_bind(); });

    const int signal = WaitForStopSignal(signals);
    if (signal > 0)
        std::fprintf(stderr, "kestrin serve: %s: draining\n", strsignal(signal));
    // No new connection from here; running jobs get the grace time, queued
    // ones are answered 503, then the offices end.
    server.stop();
    pool.Drain(std::chrono::seconds(options.grace));
    // Joined after the drain, because the listener waits for requests still being handled, and a
    // synchronous one ends only when its job does.
    listener.join();
    return 0;
}

}  // namespace kestrin::serve

namespace kestrin::cli {

// The qualified name is needed: a plain RunServe here would find this function and call itself
// without end.
int RunServe(int argc, char** argv)
{
    return serve::RunServe(argc, argv);
}

}  // namespace kestrin::cli
