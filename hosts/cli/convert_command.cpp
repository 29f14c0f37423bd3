// kestrin convert: presentations into PDF or multipage TIFF files, or into
// one image file per slide. Several presentations are converted at once,
// each worker with its own control and its own warm office, with one
// progress bar over all of them on a terminal.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/cli/convert_job.h"
#include "hosts/cli/remote_convert.h"
#include "imagefiles/tiff_compression.h"
#include "platform/automation/type_info.h"
#include "platform/files/stop_request.h"
#include "platform/office/office_application.h"
#include "platform/work/work_pool.h"

namespace kestrin::cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// A worker's office and its conversions take about this much memory.
constexpr long long kBytesPerJob = 768ll << 20;

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: kestrin convert [OPTIONS] PRESENTATION OUTPUT\n"
               "       kestrin convert [OPTIONS] PRESENTATION... --outdir DIR\n"
               "\n"
               "Converts presentations (any format LibreOffice Impress opens) with private\n"
               "headless LibreOffice instances: into one PDF or multipage TIFF file, or into\n"
               "one image file per slide.\n"
               "\n"
               "  --format pdf|tif     one multipage file of page images (default: from\n"
               "                       OUTPUT's extension .pdf, .tif, .tiff; pdf with --outdir)\n"
               "  --format jpg|png|bmp|gif|emf|wmf|tif-pages\n"
               "                       one file per slide, in the folder OUTPUT\n"
               "  --compression lzw|ccitt3|ccitt4|rle|none\n"
               "                       page compression of --format tif (default lzw)\n"
               "  --dpi N              resolution of slide images and of the pages of pdf and\n"
               "                       tif (default 96, the size the automation interface uses)\n"
               "  --vector             PDF from the office's own PDF export: text stays text,\n"
               "                       searchable and sharp at any zoom; the choice for\n"
               "                       documents meant to be read (--format pdf only)\n"
               "  --outdir DIR         convert each PRESENTATION into DIR: DIR/NAME.pdf,\n"
               "                       DIR/NAME.tif, or the folder DIR/NAME/ of slide files,\n"
               "                       NAME being the presentation's base name; a symbolic\n"
               "                       link there is not followed: one to a file at\n"
               "                       DIR/NAME.pdf or .tif is replaced, any other refused\n"
               "  --jobs N             presentations converted at once, each with an office of\n"
               "                       its own (default: the number of cores, capped by memory)\n"
               "  -q, --quiet          no progress bar\n"
               "  -v, --verbose        the PDF writer's progress lines, on standard error\n"
               "  --                   the arguments after it are file names\n"
               "  -h, --help           this text\n"
               "  --version            the version\n"
               "  --server URL         convert on a running 'kestrin serve' (default:\n"
               "                       $KESTRIN_SERVER); the outputs are written here the same way\n"
               "  --token-file FILE    the server's token (its first line), with --server\n"
               "\n"
               "Output is all or nothing: a presentation that fails leaves no output of its\n"
               "own, and an existing file at its output stays as it was.\n"
               "\n"
               "Exit status:\n"
               "  0    every presentation was converted, one page per slide\n"
               "  1    a presentation could not be converted (one line each on standard error;\n"
               "       the others were converted)\n"
               "  2    the command line is wrong\n"
               "  128+N  ended by signal N (INT, TERM, HUP); nothing partial is left\n"
               "\n"
               "KESTRIN_SOFFICE names the soffice program when it is not on PATH.\n",
               out);
}

int Usage(const std::string& message)
{
    std::fprintf(stderr, "kestrin convert: %s (see kestrin convert --help)\n", message.c_str());
    return kExitUsage;
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view ending)
{
    if (text.size() < ending.size())
        return false;
    return EqualsIgnoreCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

// The number of workers when none was asked for: one per core this process
// may use (taskset, a container's CPU quota), as many as memory holds, no
// more than there are presentations.
int DefaultJobs(std::size_t presentations)
{
    long long workers = work::ProcessorCount();
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        workers = std::min(workers, std::max(1ll, (long long)pages * pageSize / kBytesPerJob));
    return int(std::min<long long>(workers, (long long)std::max<std::size_t>(presentations, 1)));
}

// A presentation the office can be given: an existing, readable file.
std::string CheckPresentation(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "cannot read the presentation '" + path + "': " + std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "cannot read the presentation '" + path + "': it is a folder";
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return "cannot read the presentation '" + path + "': " + std::strerror(EACCES);
    return {};
}

std::string CheckOutput(const std::string& output, bool multipage, bool derived)
{
    if (derived) {
        if (std::string refused = RefusedOutputLink(output, multipage); !refused.empty())
            return "cannot write '" + output + "': " + refused;
    }
    if (!multipage) {
        if (std::filesystem::exists(output) && !std::filesystem::is_directory(output))
            return "cannot write '" + output + "': it is not a folder";
        return {};
    }
    const std::filesystem::path parent = std::filesystem::absolute(output).parent_path();
    if (!std::filesystem::is_directory(parent) || ::access(parent.c_str(), W_OK) != 0)
        return "cannot write '" + output + "': the folder " + parent.string() + " is not writable";
    if (std::filesystem::is_directory(output))
        return "cannot write '" + output + "': it is a folder";
    return {};
}

// The progress bar over all jobs on standard error, redrawn when a job
// moves on.
class ProgressBar {
public:
    ProgressBar(std::size_t jobs, bool shown) : m_fractions(jobs, 0.0), m_shown(shown) {}

    void Set(std::size_t job, double fraction)
    {
        std::lock_guard lock(m_mutex);
        m_fractions[job] = std::clamp(fraction, 0.0, 1.0);
        Draw();
    }

    void Done(std::size_t job, int pages)
    {
        std::lock_guard lock(m_mutex);
        m_fractions[job] = 1.0;
        m_pages += pages;
        ++m_done;
        Draw();
    }

    // Writes a line above the bar.
    template <typename Write>
    void Line(Write&& write)
    {
        std::lock_guard lock(m_mutex);
        Clear();
        write();
        Draw();
    }

    void Finish()
    {
        std::lock_guard lock(m_mutex);
        Clear();
        m_shown = false;
    }

private:
    void Draw()
    {
        if (!m_shown)
            return;
        double sum = 0;
        for (const double fraction : m_fractions)
            sum += fraction;
        const double fraction = m_fractions.empty() ? 1.0 : sum / double(m_fractions.size());
        constexpr int kWidth = 40;
        const int filled = int(fraction * kWidth);
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(kWidth - filled), '.');
        if (m_fractions.size() == 1)
            std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), int(fraction * 100));
        else
            std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu presentations, %d pages", bar.c_str(), int(fraction * 100),
                         m_done, m_fractions.size(), m_pages);
        std::fflush(stderr);
        m_drawn = true;
    }

    void Clear()
    {
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }

    std::mutex m_mutex;
    std::vector<double> m_fractions;
    std::size_t m_done = 0;
    int m_pages = 0;
    bool m_shown;
    bool m_drawn = false;
};

// INT, TERM and HUP are taken by the main thread while the workers run
// (they inherit the mask), so an interrupted conversion raises the stop
// request the control's loops poll, ends its offices, lets every worker
// clean up, and only then ends.
class SignalGuard {
public:
    SignalGuard()
    {
        sigemptyset(&m_signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&m_signals, signal);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    }
    ~SignalGuard()
    {
        // A signal that came too late to matter is dropped.
        const timespec now {0, 0};
        while (sigtimedwait(&m_signals, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // Waits up to `timeout` for one of the signals; 0 when none came.
    int Wait(std::chrono::milliseconds timeout)
    {
        const timespec wait {long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000000};
        const int signal = sigtimedwait(&m_signals, nullptr, &wait);
        return signal > 0 ? signal : 0;
    }

private:
    sigset_t m_signals;
    sigset_t m_previous;
};

struct Options {
    std::vector<std::string> positional;
    ConvertSettings settings;
    std::optional<std::string> outdir;
    int jobs = 0;
    bool quiet = false;
    bool verbose = false;
};

// Parses the command line; a usage error is returned as its message.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& options, bool& help, bool& version)
{
    const auto value = [&](int& i) -> std::optional<std::string> {
        if (i + 1 >= argc)
            return std::nullopt;
        return std::string(argv[++i]);
    };
    bool endOfOptions = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (endOfOptions || argument.size() < 2 || argument[0] != '-') {
            options.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            endOfOptions = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--vector") {
            options.settings.vector = true;
        } else if (argument == "--format" || argument == "--compression" || argument == "--dpi" ||
                   argument == "--outdir" || argument == "--jobs") {
            const auto given = value(i);
            if (!given)
                return argument + " needs a value";
            if (argument == "--format") {
                options.settings.format = FindOutputFormat(*given);
                if (!options.settings.format)
                    return "unknown format '" + *given + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)";
            } else if (argument == "--compression") {
                options.settings.compression = -1;
                for (const imagefiles::TiffCompressionRow& row : imagefiles::kTiffCompressions) {
                    if (*given == row.shortName)
                        options.settings.compression = row.tiffCompression;
                }
                if (options.settings.compression < 0)
                    return "unknown compression '" + *given + "' (lzw, ccitt3, ccitt4, rle, none)";
            } else if (argument == "--dpi") {
                char* end = nullptr;
                const double dpi = std::strtod(given->c_str(), &end);
                if (given->empty() || *end != '\0' || !(dpi >= 10 && dpi <= 1200))
                    return "--dpi takes a resolution from 10 to 1200, not '" + *given + "'";
                options.settings.dpi = dpi;
            } else if (argument == "--outdir") {
                if (given->empty())
                    return "--outdir needs a folder";
                options.outdir = *given;
            } else {
                char* end = nullptr;
                const long jobs = std::strtol(given->c_str(), &end, 10);
                if (given->empty() || *end != '\0' || jobs < 1 || jobs > 256)
                    return "--jobs takes a number from 1 to 256, not '" + *given + "'";
                options.jobs = int(jobs);
            }
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    return std::nullopt;
}

}  // namespace

int RunConvert(int argc, char** argv)
{
    if (const std::optional<std::string> server = RemoteServer(argc, argv))
        return RunRemoteConvert(*server, argc, argv);
    Options options;
    bool help = false;
    bool version = false;
    if (const auto error = ParseOptions(argc, argv, options, help, version))
        return Usage(*error);
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    if (version) {
        std::printf("kestrin %s\n", KESTRIN_VERSION);
        return 0;
    }

    ConvertSettings& settings = options.settings;
    std::vector<ConvertJob> jobs;
    if (options.outdir) {
        if (options.positional.empty())
            return Usage("no presentation given");
        if (!settings.format)
            settings.format = FindOutputFormat("pdf");
        std::map<std::string, std::string> names;
        for (const std::string& presentation : options.positional) {
            const std::string name = std::filesystem::path(presentation).stem().string();
            const std::string output = (std::filesystem::path(*options.outdir) /
                                        (settings.format->multipage ? name + "." + settings.format->name : name))
                                           .string();
            if (const auto [at, added] = names.emplace(output, presentation); !added)
                return Usage("'" + at->second + "' and '" + presentation + "' would both write '" + output + "'");
            jobs.push_back({presentation, output, true});
        }
    } else {
        if (options.positional.size() != 2)
            return Usage(options.positional.size() < 2 ? "give a presentation and an output"
                                                       : "give one presentation and one output, or --outdir DIR");
        const std::string& output = options.positional[1];
        if (!settings.format) {
            if (EndsWithIgnoringCase(output, ".pdf"))
                settings.format = FindOutputFormat("pdf");
            else if (EndsWithIgnoringCase(output, ".tif") || EndsWithIgnoringCase(output, ".tiff"))
                settings.format = FindOutputFormat("tif");
            else
                return Usage("cannot tell the format from '" + output + "': give --format");
        }
        jobs.push_back({options.positional[0], output});
    }
    if (settings.compression >= 0 && std::strcmp(settings.format->name, "tif") != 0)
        return Usage("--compression applies to --format tif only");
    if (settings.vector && std::strcmp(settings.format->name, "pdf") != 0)
        return Usage("--vector applies to --format pdf only");
    if (settings.vector && settings.dpi > 0)
        return Usage("--dpi does not apply to --vector (the office's PDF keeps the slides as drawings)");

    if (options.outdir) {
        std::error_code error;
        std::filesystem::create_directories(*options.outdir, error);
        if (error || !std::filesystem::is_directory(*options.outdir)) {
            std::fprintf(stderr, "kestrin convert: cannot write into '%s': %s\n", options.outdir->c_str(),
                         error ? error.message().c_str() : "it is not a folder");
            return kExitFailed;
        }
    }

    // Checked before any office starts, so a typing error is one clear line.
    std::vector<std::string> errors(jobs.size());
    std::size_t runnable = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        errors[i] = CheckPresentation(jobs[i].presentation);
        if (errors[i].empty())
            errors[i] = CheckOutput(jobs[i].output, settings.format->multipage, jobs[i].derived);
        if (errors[i].empty())
            ++runnable;
    }
    const bool batch = options.outdir.has_value();
    if (!batch && !errors[0].empty()) {
        std::fprintf(stderr, "kestrin convert: %s\n", errors[0].c_str());
        return kExitFailed;
    }

    const int workers =
        std::max(1, std::min<int>(options.jobs > 0 ? options.jobs : DefaultJobs(runnable), int(std::max<std::size_t>(runnable, 1))));
    const auto started = std::chrono::steady_clock::now();
    ProgressBar bar(jobs.size(), !options.quiet && ::isatty(STDERR_FILENO) == 1);
    if (options.verbose) {
        settings.pdfProgress = [&bar](std::string_view line) {
            bar.Line([&] {
                std::fwrite(line.data(), 1, line.size(), stderr);
                if (line.empty() || line.back() != '\n')
                    std::fputc('\n', stderr);
            });
        };
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!errors[i].empty()) {
            bar.Done(i, 0);
            bar.Line([&] { std::fprintf(stderr, "kestrin convert: %s\n", errors[i].c_str()); });
        }
    }

    std::atomic<std::size_t> next {0};
    std::atomic<bool> stopping {false};
    std::atomic<int> converted {0};
    std::atomic<int> failed {int(jobs.size() - runnable)};
    std::atomic<int> pages {0};
    std::vector<std::string> summaries(jobs.size());
    int interrupted = 0;
    {
        SignalGuard signals;
        std::atomic<int> running {workers};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                std::optional<Converter> converter;
                while (!stopping && !StopRequested()) {
                    const std::size_t i = next++;
                    if (i >= jobs.size())
                        break;
                    if (!errors[i].empty())
                        continue;
                    if (!converter)
                        converter.emplace(settings);
                    const ConvertResult result =
                        converter->Convert(jobs[i], [&bar, i](double fraction) { bar.Set(i, fraction); });
                    if (stopping)
                        break;
                    if (result.ok) {
                        ++converted;
                        pages += result.pages;
                        bar.Done(i, result.pages);
                        summaries[i] = result.summary;
                        if (batch)
                            bar.Line([&] {
                                std::printf("%s\n", result.summary.c_str());
                                std::fflush(stdout);
                            });
                    } else {
                        ++failed;
                        bar.Done(i, 0);
                        const std::string line = "kestrin convert: " +
                                                 (batch ? jobs[i].presentation + ": " : std::string()) + result.error;
                        bar.Line([&] { std::fprintf(stderr, "%s\n", line.c_str()); });
                    }
                }
                // The control (and its office and private folder) goes here.
                converter.reset();
                --running;
            });
        }
        while (running > 0) {
            if (const int signal = signals.Wait(std::chrono::milliseconds(100)); signal && !interrupted) {
                interrupted = signal;
                stopping = true;
                RequestStop();
            }
            // Calls blocked in an office return once it has ended; an office
            // that started meanwhile is ended at the next round.
            if (interrupted)
                office::EndAllOffices();
        }
        for (std::thread& thread : threads)
            thread.join();
        bar.Finish();
    }
    if (interrupted) {
        std::fprintf(stderr, "kestrin convert: interrupted by %s; nothing partial was left\n", strsignal(interrupted));
        return 128 + interrupted;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!batch) {
        if (failed > 0)
            return kExitFailed;
        std::printf("%s (%.1f s)\n", summaries[0].c_str(), seconds);
        return 0;
    }
    std::printf("%d of %zu presentations converted, %d pages -> %s (%.1f s)\n", converted.load(), jobs.size(),
                pages.load(), options.outdir->c_str(), seconds);
    return failed > 0 ? kExitFailed : 0;
}

}  // namespace kestrin::cli
