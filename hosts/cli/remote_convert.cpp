/*
 * Runs the convert command against a conversion server over HTTP instead of an office on this
 * machine. The command line is parsed and planned into one job per presentation, and the whole
 * plan is checked before anything is sent. A batch object then shares the jobs out to worker
 * threads; each uploads a presentation, follows its progress events, fetches the result and puts
 * it in place through a temporary file or folder. The threads share the job counter, the totals,
 * and a progress bar guarded by one mutex. The format must be settled before the batch is built,
 * because its constructor looks it up.
 */
#include "hosts/cli/remote_convert.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/cli/convert_command_line.h"
#include "hosts/cli/convert_job.h"
#include "imagefiles/tiff_compression.h"

namespace kestrin::cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& message)
{
    std::fprintf(stderr, "kestrin convert: %s (see kestrin convert --help)\n", message.c_str());
    return kExitUsage;
}

// Values stay as the text the user gave, because they travel to the server as form fields; an
// empty string means the option was not given and is not sent. A set `outdir` is what selects
// batch mode.
struct RemoteOptions {
    std::vector<std::string> positional;
    std::string format;
    std::string compression;
    std::string dpi;
    bool vector = false;
    std::optional<std::string> outdir;
    std::optional<std::string> tokenFile;
    int jobs = 4;
    bool quiet = false;
};

// Fills `options` and returns the usage error, or nothing when all is well. Values are checked
// here so that a typing mistake is reported without contacting the server. A later occurrence of
// an option replaces an earlier one.
std::optional<std::string> Parse(int argc, char** argv, RemoteOptions& options)
{
    bool endOfOptions = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as positional, as does everything after "--".
        if (endOfOptions || argument.size() < 2 || argument[0] != '-') {
            options.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            endOfOptions = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--verbose" || argument == "-v") {
            // The PDF writer's lines stay on the server.
        } else if (argument == "--vector") {
            options.vector = true;
        } else if (argument == "--format" || argument == "--compression" || argument == "--dpi" ||
                   argument == "--outdir" || argument == "--jobs" || argument == "--server" ||
                   argument == "--token-file") {
            // `--server` takes its value here too but the value is dropped, since the caller
            // passes the server address separately.
            if (i + 1 >= argc)
                return argument + " needs a value";
            const std::string given = argv[++i];
            if (argument == "--format") {
                if (!FindOutputFormat(given))
                    return "unknown format '" + given + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)";
                options.format = given;
            } else if (argument == "--compression") {
                const bool known = std::any_of(std::begin(imagefiles::kTiffCompressions),
                                               std::end(imagefiles::kTiffCompressions),
                                               [&](const auto& row) { return given == row.shortName; });
                if (!known)
                    return "unknown compression '" + given + "' (lzw, ccitt3, ccitt4, rle, none)";
                options.compression = given;
            } else if (argument == "--dpi") {
                char* end = nullptr;
                const double dpi = std::strtod(given.c_str(), &end);
                // The range test is written as a negated "inside" so that NaN, which strtod
                // accepts as text and which fails every comparison, is refused as well. A trailing
                // unit such as "96dpi" stops at 'd' and is refused by the end check.
                if (given.empty() || *end != '\0' || !(dpi >= 10 && dpi <= 1200))
                    return "--dpi takes a resolution from 10 to 1200, not '" + given + "'";
                options.dpi = given;
            } else if (argument == "--outdir") {
                if (given.empty())
                    return "--outdir needs a folder";
                options.outdir = given;
            } else if (argument == "--jobs") {
                char* end = nullptr;
                const long jobs = std::strtol(given.c_str(), &end, 10);
                // A number too large for long comes back from strtol as the largest long, so the
                // upper bound catches overflow too.
                if (given.empty() || *end != '\0' || jobs < 1 || jobs > 256)
                    return "--jobs takes a number from 1 to 256, not '" + given + "'";
                options.jobs = int(jobs);
            } else if (argument == "--token-file") {
                options.tokenFile = given;
            }
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    return std::nullopt;
}

// Compares backwards from the last character without regard to case, so "Deck.PDF" ends with
// ".pdf". The size check keeps the comparison from running past the start of a shorter text.
bool EndsWith(const std::string& text, std::string_view ending)
{
    if (text.size() < ending.size())
        return false;
    return std::equal(ending.rbegin(), ending.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// An empty file is read successfully as an empty string; `ok` is what tells it from a file that
// could not be opened.
std::string ReadWhole(const std::string& path, bool& ok)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    ok = bool(file) || file.eof();
    return bytes.str();
}

// Picks the most telling message there is: the transport error when no answer came, then the
// "error" text of a JSON body, then the bare status. Parsing runs with exceptions off, so an HTML
// page from a proxy simply falls through to the status.
std::string ErrorOf(const httplib::Result& answer)
{
    if (!answer)
        return "the server did not answer (" + httplib::to_string(answer.error()) + ")";
    const nlohmann::json body = nlohmann::json::parse(answer->body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return body["error"].get<std::string>();
    return "the server answered " + std::to_string(answer->status);
}

// Writes the bytes into a new file beside `target` and moves it into place.
bool WriteOutput(const std::string& bytes, const std::string& target, std::string& reason)
{
    // Made absolute so that a bare "deck.pdf" has a parent folder too. The partial file sits in
    // the target's own folder, which lets PlaceFile rename it instead of copying; for
    // "/out/deck.pdf" it is named like "/out/.deck.pdf.Ab12Cd".
    const std::filesystem::path absolute = std::filesystem::absolute(target);
    std::string partial = (absolute.parent_path() / ("." + absolute.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen name back into `partial`, so the string has to be modifiable and
    // is used as the real path from here on.
    const int file = ::mkstemp(partial.data());
    if (file < 0) {
        reason = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    // write may take fewer bytes than offered or be interrupted by a signal, so the loop continues
    // from what has been accepted so far.
    while (written < bytes.size()) {
        const ssize_t got = ::write(file, bytes.data() + written, bytes.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        written += std::size_t(got);
    }
    const bool complete = written == bytes.size();
    // errno is read before close, which could overwrite it.
    reason = complete ? "" : std::strerror(errno);
    ::close(file);
    const bool placed = complete && PlaceFile(partial, target, reason);
    std::error_code ignored;
    // After a successful rename there is nothing left under this name and the error is ignored;
    // after a failure or a copy this clears the partial file away.
    std::filesystem::remove(partial, ignored);
    return placed;
}

// Unpacks the server's ZIP of slide files into the folder `target`,
// through a staging folder inside it, as a local conversion places them.
bool WriteSlides(const std::string& zip, const std::string& target, bool derived, int& files, std::string& reason)
{
    std::error_code error;
    // Remembered before the folder is created, so that a failure removes only a folder this call
    // made.
    const bool existed = std::filesystem::is_directory(target, error);
    std::filesystem::create_directories(target, error);
    if (error) {
        reason = error.message();
        return false;
    }
    // The staging folder lies inside the target because PlaceFolderContents needs both on one file
    // system.
    std::string staging = (std::filesystem::path(target) / ".kestrin-XXXXXX").string();
    if (!::mkdtemp(staging.data())) {
        reason = std::strerror(errno);
        return false;
    }
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    bool ok = archive_read_open_memory(reader, zip.data(), zip.size()) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    files = 0;
    while (ok && archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        // Only plain names: an entry can never land outside the folder.
        const std::string name = archive_entry_pathname(entry);
        // The leading dot test turns away ".." and hidden names as well. One unsuitable entry
        // fails the whole archive, and since placing comes after the loop, none of its files reach
        // the target.
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' ||
            archive_entry_filetype(entry) != AE_IFREG) {
            ok = false;
            reason = "the server's ZIP file holds '" + name + "', not a slide file";
            break;
        }
        std::ofstream out(staging + "/" + name, std::ios::binary);
        char buffer[1 << 16];
        la_ssize_t got;
        while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
            out.write(buffer, got);
        // archive_read_data returns 0 at the end of an entry and a negative value on an error. The
        // flush brings out a write error, such as a full disk, that buffering would otherwise hide
        // until the stream closes.
        ok = got == 0 && bool(out.flush());
        ++files;
    }
    if (ok && files == 0)
        reason = "the server sent no slide files";
    ok = ok && files > 0;
    // A reason set above is more exact and is kept. The archive's own message has to be copied
    // before the reader is freed, because the text belongs to it.
    if (!ok && reason.empty())
        reason = archive_error_string(reader) ? archive_error_string(reader) : "the server's ZIP file is damaged";
    archive_read_free(reader);
    // An output folder the user named may be a symbolic link and is followed; one derived from
    // --outdir is not.
    ok = ok && PlaceFolderContents(staging, target, reason, !derived);
    // Staging goes first, otherwise the target would never be empty and the removal below could
    // not work.
    std::filesystem::remove_all(staging, error);
    if (!ok && !existed)
        std::filesystem::remove(target, error);  // only when empty
    return ok;
}

// `derived` is true for outputs named from --outdir and decides how symbolic links at the output
// are treated.
struct RemoteJob {
    std::string presentation;
    std::string output;
    bool derived = false;
};

// The arguments for the local command: the server's own options left out.
std::vector<char*> LocalArguments(int argc, char** argv, bool& help)
{
    std::vector<char*> local;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            // Everything from "--" on is copied unchanged, so a presentation called "--help" after
            // it does not count as a help request.
            local.insert(local.end(), argv + i, argv + argc);
            break;
        }
        help = help || IsHelp(argv[i]);
        // Skips the option together with its value. An option that comes last has no value to skip
        // and is kept.
        if ((!std::strcmp(argv[i], "--server") || !std::strcmp(argv[i], "--token-file")) && i + 1 < argc)
            ++i;
        else
            local.push_back(argv[i]);
    }
    return local;
}

// One job per presentation; settles the format when the options leave it
// open. Returns the usage error, if any.
std::optional<std::string> PlanJobs(RemoteOptions& options, std::vector<RemoteJob>& jobs)
{
    if (options.outdir) {
        if (options.positional.empty())
            return "no presentation given";
        if (options.format.empty())
            options.format = "pdf";
        // The lookup cannot fail: the name is either "pdf" from the line above or one that Parse
        // has already found in the table.
        const OutputFormat& format = *FindOutputFormat(options.format);
        std::map<std::string, std::string> names;
        for (const std::string& presentation : options.positional) {
            // Only the last extension is dropped: with --outdir out and pdf, "in/deck.v2.pptx"
            // becomes "out/deck.v2.pdf". For slide files the output is the folder "out/deck.v2".
            const std::string name = std::filesystem::path(presentation).stem().string();
            const std::string output =
                (std::filesystem::path(*options.outdir) / (format.multipage ? name + "." + format.name : name))
                    .string();
            // Two presentations with the same stem, such as "a/deck.pptx" and "b/deck.pptx", would
            // overwrite each other's output. The map holds the presentation that first claimed
            // each output, so the message can name both.
            if (const auto [at, added] = names.emplace(output, presentation); !added)
                return "'" + at->second + "' and '" + presentation + "' would both write '" + output + "'";
            jobs.push_back({presentation, output, true});
        }
        return std::nullopt;
    }
    if (options.positional.size() != 2)
        return options.positional.size() < 2 ? "give a presentation and an output"
                                             : "give one presentation and one output, or --outdir DIR";
    const std::string& output = options.positional[1];
    // A given --format wins over the extension. Only the two multipage formats can be told from a
    // name, because slide files go into a folder.
    if (options.format.empty()) {
        if (EndsWith(output, ".pdf"))
            options.format = "pdf";
        else if (EndsWith(output, ".tif") || EndsWith(output, ".tiff"))
            options.format = "tif";
        else
            return "cannot tell the format from '" + output + "': give --format";
    }
    jobs.push_back({options.positional[0], output});
    return std::nullopt;
}

// Has to run after PlanJobs, which settles the format: in "deck.pptx out.tif --compression lzw" it
// is known to be tif only from the output name.
std::optional<std::string> RefusedCombination(const RemoteOptions& options)
{
    if (!options.compression.empty() && options.format != "tif")
        return "--compression applies to --format tif only";
    if (options.vector && options.format != "pdf")
        return "--vector applies to --format pdf only";
    if (options.vector && !options.dpi.empty())
        return "--dpi does not apply to --vector (the office's PDF keeps the slides as drawings)";
    return std::nullopt;
}

// The token is the first line of the file, with trailing white space cut so that a carriage return
// or a stray blank does not end up in the header. An empty file counts as unreadable.
bool ReadTokenFile(const std::string& path, std::string& token)
{
    std::ifstream file(path);
    if (!file || !std::getline(file, token))
        return false;
    while (!token.empty() && std::isspace((unsigned char)token.back()))
        token.pop_back();
    return true;
}

// The jobs sent to the server by a few threads at once, with one progress
// bar and one line per finished presentation.
class RemoteBatch {
public:
    // Members are initialised in the order of their declaration, so `jobs` has to stay declared
    // before `summaries` and `m_fractions`, which take their sizes from it; `planned` is already
    // moved from by then. The server, token and options are kept by reference and must outlive the
    // batch.
    RemoteBatch(const std::string& server, const std::string& token, const RemoteOptions& options,
                std::vector<RemoteJob> planned)
        : jobs(std::move(planned)),
          summaries(jobs.size()),
          m_server(server),
          m_token(token),
          m_options(options),
          m_format(*FindOutputFormat(options.format)),
          m_batch(options.outdir.has_value()),
          m_bar(!options.quiet && ::isatty(STDERR_FILENO) == 1),
          m_fractions(jobs.size(), 0.0)
    {
    }

    void Run()
    {
        std::vector<std::thread> threads;
        // No more threads than jobs: 2 presentations with the default of 4 start 2 threads.
        const int workers = std::max(1, std::min<int>(m_options.jobs, int(jobs.size())));
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([this] { Work(); });
        // Once the threads are joined, the caller can read the totals and summaries without a
        // lock.
        for (std::thread& thread : threads)
            thread.join();
        if (m_bar)
            std::fputs("\r\033[K", stderr);
    }

    const std::vector<RemoteJob> jobs;
    std::atomic<int> converted {0};
    std::atomic<int> failed {0};
    std::atomic<int> pages {0};
    // One slot per job, in the order of the command line; the slot of a failed job stays empty.
    std::vector<std::string> summaries;

private:
    // Under `m_printing`.
    void Draw()
    {
        if (!m_bar)
            return;
        double sum = 0;
        for (const double fraction : m_fractions)
            sum += fraction;
        // Each presentation weighs the same, whatever its length. With four jobs at 1, 0.5, 0 and
        // 0 the mean is 0.375, drawn as 15 of 40 marks and 37%.
        const double fraction = sum / double(m_fractions.size());
        const int filled = int(fraction * 40);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(40 - filled), '.').c_str(), int(fraction * 100));
        std::fflush(stderr);
    }

    // Under `m_printing`.
    void Line(std::FILE* out, const std::string& text)
    {
        // The bar has no line of its own: it is erased (back to the first column, clear to the
        // end), the text is printed in its place and the bar is drawn again below.
        if (m_bar)
            std::fputs("\r\033[K", stderr);
        std::fprintf(out, "%s\n", text.c_str());
        std::fflush(out);
        Draw();
    }

    // Takes `m_printing` itself, so it must not be called with the mutex held, which is not
    // recursive. The failed job's fraction becomes 1 so that the bar can still reach its end. The
    // presentation is named only in batch mode, where several could be meant.
    void Fail(std::size_t i, const std::string& why)
    {
        ++failed;
        std::lock_guard lock(m_printing);
        m_fractions[i] = 1;
        Line(stderr, "kestrin convert: " + (m_batch ? jobs[i].presentation + ": " : std::string()) + why);
    }

    void Work()
    {
        // Each thread has its own client, reused for all the jobs it takes. The read timeout is
        // long because the event stream can be silent while a large presentation converts.
        httplib::Client client(m_server);
        client.set_read_timeout(std::chrono::hours(1));
        client.set_write_timeout(std::chrono::minutes(5));
        client.set_connection_timeout(std::chrono::seconds(30));
        if (!m_token.empty())
            client.set_bearer_token_auth(m_token.c_str());
        // The atomic increment gives each index to exactly one thread. Every thread takes one
        // index past the end before it stops, so 3 jobs and 2 threads leave the counter at 5.
        for (std::size_t i; (i = m_next++) < jobs.size();)
            Convert(client, i);
    }

    // Carries one job from upload to placed output. Every early exit goes through Fail, so a job
    // is counted once, either as converted or as failed.
    void Convert(httplib::Client& client, std::size_t i)
    {
        const RemoteJob& job = jobs[i];
        bool readable = false;
        std::string deck = ReadWhole(job.presentation, readable);
        // Folders are tested separately because on Linux a folder can be opened as a file stream
        // without an error.
        if (!readable || std::filesystem::is_directory(job.presentation))
            return Fail(i, "cannot read the presentation '" + job.presentation + "'");
        if (job.derived) {
            // Checked before the upload, so a refused output costs no conversion.
            if (const std::string refused = RefusedOutputLink(job.output, m_format.multipage); !refused.empty())
                return Fail(i, "cannot write '" + job.output + "': " + refused);
        }
        const auto posted = client.Post("/jobs", Form(job, std::move(deck)));
        // 202 means the job was accepted, not that it is done; the outcome comes with the result
        // request below.
        if (!posted || posted->status != 202)
            return Fail(i, ErrorOf(posted));
        const std::string id = nlohmann::json::parse(posted->body, nullptr, false).value("id", "");
        FollowEvents(client, id, i);
        const auto result = client.Get(("/jobs/" + id + "/result").c_str());
        // The result is already in memory, so the job can be deleted on the server whether it
        // succeeded or not. The answer is ignored, since it changes nothing about the output.
        client.Delete(("/jobs/" + id).c_str());
        if (!result || result->status != 200)
            return Fail(i, ErrorOf(result));
        std::string reason;
        int written = 0;
        std::string summary;
        if (m_format.multipage) {
            if (!WriteOutput(result->body, job.output, reason))
                return Fail(i, "cannot write '" + job.output + "': " + reason);
            // The page count comes from a response header; without it the text is empty and atoi
            // gives 0.
            written = std::atoi(result->get_header_value("X-Kestrin-Pages").c_str());
            summary = std::to_string(written) + (written == 1 ? " page" : " pages") + " -> " + job.output;
        } else {
            if (!WriteSlides(result->body, job.output, job.derived, written, reason))
                return Fail(i, "cannot write '" + job.output + "': " + reason);
            summary = std::to_string(written) + " " + m_format.type + (written == 1 ? " file" : " files") + " -> " +
                      job.output + (job.output.back() == '/' ? "" : "/");
        }
        ++converted;
        pages += written;
        // Taken only after the last call to Fail, which locks the same mutex.
        std::lock_guard lock(m_printing);
        m_fractions[i] = 1;
        summaries[i] = summary;
        // A single conversion prints no line here, because its summary is printed at the end
        // together with the time taken.
        if (m_batch)
            Line(stdout, summary);
        else
            Draw();
    }

    // Options that were not given are left out of the form, so the server applies its own
    // defaults. Only the base name of the presentation is sent, not its local path.
    httplib::MultipartFormDataItems Form(const RemoteJob& job, std::string deck) const
    {
        httplib::MultipartFormDataItems form = {{"file", std::move(deck),
                                                 std::filesystem::path(job.presentation).filename().string(),
                                                 "application/octet-stream"},
                                                {"format", m_options.format, "", ""}};
        if (!m_options.dpi.empty())
            form.push_back({"dpi", m_options.dpi, "", ""});
        if (!m_options.compression.empty())
            form.push_back({"compression", m_options.compression, "", ""});
        if (m_options.vector)
            form.push_back({"vector", "1", "", ""});
        return form;
    }

    // The progress bar follows the job's events until the last one, which
    // says how it ended.
    void FollowEvents(httplib::Client& client, const std::string& id, std::size_t i)
    {
        std::string events;
        client.Get(("/jobs/" + id + "/events").c_str(), [&](const char* data, std::size_t length) {
            events.append(data, length);
            // Chunks need not match events, so text is collected until a blank line ends an event,
            // and an unfinished tail waits for the next chunk. If "data: {...}" and one line break
            // arrive first, nothing is parsed until the second line break comes.
            for (std::size_t end; (end = events.find("\n\n")) != std::string::npos; events.erase(0, end + 2)) {
                const std::string event = events.substr(0, end);
                const std::size_t field = event.find("data: ");
                // The completion event is passed over: Convert sets the fraction to 1 itself once
                // the output is placed.
                if (field == std::string::npos || event.rfind("event: Complete", 0) == 0)
                    continue;
                const nlohmann::json body = nlohmann::json::parse(event.substr(field + 6), nullptr, false);
                if (body.is_object()) {
                    std::lock_guard lock(m_printing);
                    m_fractions[i] = body.value("progress", 0.0);
                    Draw();
                }
            }
            // Returning true keeps the stream open; it ends when the server closes it or the
            // request fails.
            return true;
        });
    }

    const std::string& m_server;
    const std::string& m_token;
    const RemoteOptions& m_options;
    const OutputFormat& m_format;
    const bool m_batch;
    const bool m_bar;
    // Guards `m_fractions` and the terminal, so that bar and lines from different threads do not
    // mix.
    std::mutex m_printing;
    std::vector<double> m_fractions;
    std::atomic<std::size_t> m_next {0};
};

}  // namespace

int RunRemoteConvert(const std::string& server, int argc, char** argv)
{
    bool help = false;
    std::vector<char*> local = LocalArguments(argc, argv, help);
    // Help is the same with or without a server, so the local command prints it, without the
    // options that select the server.
    if (help)
        return RunConvert(int(local.size()), local.data());
    RemoteOptions options;
    if (const auto error = Parse(argc, argv, options))
        return Usage(*error);
    std::vector<RemoteJob> jobs;
    if (const auto error = PlanJobs(options, jobs))
        return Usage(*error);
    if (const auto error = RefusedCombination(options))
        return Usage(*error);
    std::string token;
    if (options.tokenFile && !ReadTokenFile(*options.tokenFile, token)) {
        std::fprintf(stderr, "kestrin convert: cannot read the token file '%s'\n", options.tokenFile->c_str());
        return kExitFailed;
    }
    // Created once before any thread starts, so an unusable folder gives one error instead of one
    // per presentation.
    if (options.outdir) {
        std::error_code error;
        std::filesystem::create_directories(*options.outdir, error);
        if (error || !std::filesystem::is_directory(*options.outdir)) {
            std::fprintf(stderr, "kestrin convert: cannot write into '%s': %s\n", options.outdir->c_str(),
                         error ? error.message().c_str() : "it is not a folder");
            return kExitFailed;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    RemoteBatch run(server, token, options, std::move(jobs));
    run.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without --outdir there is exactly one job. If it failed, Fail has already printed why, and
    // otherwise its summary is in slot 0.
    if (!options.outdir) {
        if (run.failed > 0)
            return kExitFailed;
        std::printf("%s (%.1f s)\n", run.summaries[0].c_str(), seconds);
        return 0;
    }
    std::printf("%d of %zu presentations converted, %d pages -> %s (%.1f s)\n", run.converted.load(),
                run.jobs.size(), run.pages.load(), options.outdir->c_str(), seconds);
    // One failed presentation is enough for status 1, though the others have been converted and
    // stay in place.
    return run.failed > 0 ? kExitFailed : 0;
}

}  // namespace kestrin::cli
