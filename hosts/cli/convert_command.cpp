// kestrin convert: presentations into PDF or multipage TIFF files, or into
// one image file per slide. Several presentations are converted at once,
// each worker (a task of the shared work pool) with its own control and its
// own warm office, with one progress bar over all of them on a terminal.
// The command runs in four steps: plan (the jobs of the command line),
// check (before any office starts), run and report.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/cli/convert_command_line.h"
#include "hosts/cli/convert_job.h"
#include "hosts/cli/remote_convert.h"
#include "platform/files/stop_request.h"
#include "platform/office/office_application.h"
#include "platform/work/work_pool.h"

namespace kestrin::cli {

namespace {

constexpr int kExitFailed = 1;
// A worker's office and its conversions take about this much memory.
constexpr long long kBytesPerJob = 768ll << 20;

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
    SignalGuard() : m_thread(pthread_self())
    {
        sigemptyset(&m_signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&m_signals, signal);
        // CONT wakes the waiting thread when a worker ends (its default
        // action, to continue, needs no handler and harms nothing).
        m_waited = m_signals;
        sigaddset(&m_waited, SIGCONT);
        pthread_sigmask(SIG_BLOCK, &m_waited, &m_previous);
    }
    ~SignalGuard()
    {
        // A signal that came too late to matter is dropped.
        const timespec now {0, 0};
        while (sigtimedwait(&m_waited, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // Waits up to `timeout` for one of the signals; 0 when none came, or
    // when Wake came first. The thread that waits takes the signals: while
    // it waits they are open to it alone.
    int Wait(std::chrono::milliseconds timeout)
    {
        const timespec wait {long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000000};
        const int signal = sigtimedwait(&m_waited, nullptr, &wait);
        return signal > 0 && signal != SIGCONT ? signal : 0;
    }

    // Ends a Wait of the thread that made the guard at once, so it sees the
    // last worker end without waiting out its time.
    void Wake() { pthread_kill(m_thread, SIGCONT); }

private:
    pthread_t m_thread;
    sigset_t m_signals;
    sigset_t m_waited;
    sigset_t m_previous;
};

// What the run did.
struct ConvertOutcome {
    int converted = 0;
    int failed = 0;
    int pages = 0;
    std::vector<std::string> summaries;
    int interrupted = 0;  // the signal that ended it, or 0
    double seconds = 0;
};

// The password on the first line of `path` (its line end taken off); the
// reason when there is none. The password itself is never shown.
std::string ReadPasswordFile(const std::string& path, std::string& password)
{
    constexpr std::size_t kLongest = 4096;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::strerror(errno);
    struct stat info {};
    if (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(file);
        return "it is a folder";
    }
    std::string text(kLongest, '\0');
    std::size_t have = 0;
    for (ssize_t got; have < text.size() && (got = ::read(file, text.data() + have, text.size() - have)) != 0;) {
        if (got < 0 && errno != EINTR) {
            ::close(file);
            return std::strerror(errno);
        }
        have += std::size_t(std::max<ssize_t>(got, 0));
    }
    ::close(file);
    text.resize(std::min(have, text.find('\n')));
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        return "its first line is empty";
    password = std::move(text);
    return {};
}

// The number of workers, each with an office of its own: as asked, or one
// per processor this process may use (taskset, a container's CPU quota) as
// far as memory holds them; no more than there are presentations to convert.
int PlanWorkers(const ConvertPlan& plan)
{
    long long workers = plan.options.jobs;
    if (workers <= 0) {
        workers = work::ProcessorsForCaller();
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            workers = std::min(workers, std::max(1ll, (long long)pages * pageSize / kBytesPerJob));
    }
    return int(std::max<long long>(1, std::min<long long>(workers, (long long)plan.runnable)));
}

// Reads the password, makes the output folder and looks at every job before
// any office starts, so a typing error is one clear line. The exit status
// when the command ends here.
std::optional<int> CheckPlan(ConvertPlan& plan)
{
    ConvertOptions& options = plan.options;
    if (options.passwordFile) {
        if (std::string why = ReadPasswordFile(*options.passwordFile, options.settings.password); !why.empty()) {
            std::fprintf(stderr, "kestrin convert: cannot read the password file '%s': %s\n",
                         options.passwordFile->c_str(), why.c_str());
            return kExitFailed;
        }
    }
    if (options.outdir) {
        std::error_code error;
        std::filesystem::create_directories(*options.outdir, error);
        if (error || !std::filesystem::is_directory(*options.outdir)) {
            std::fprintf(stderr, "kestrin convert: cannot write into '%s': %s\n", options.outdir->c_str(),
                         error ? error.message().c_str() : "it is not a folder");
            return kExitFailed;
        }
    }
    plan.refused.assign(plan.jobs.size(), {});
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
        std::string& refused = plan.refused[i];
        refused = CheckPresentation(plan.jobs[i].presentation);
        if (refused.empty())
            refused = CheckOutput(plan.jobs[i].output, options.settings.format->multipage, plan.jobs[i].derived);
        if (refused.empty())
            ++plan.runnable;
    }
    if (!plan.batch && !plan.refused[0].empty()) {
        std::fprintf(stderr, "kestrin convert: %s\n", plan.refused[0].c_str());
        return kExitFailed;
    }
    plan.workers = PlanWorkers(plan);
    return std::nullopt;
}

// The line of a failed job. The office's messages name the presentation;
// in a batch the line names it once, at its start.
std::string FailureLine(const ConvertPlan& plan, const ConvertJob& job, std::string error)
{
    if (error.find(" is password-protected") != std::string::npos && plan.options.settings.password.empty())
        error += " (give its password with --password-file FILE)";
    if (!plan.batch)
        return "kestrin convert: " + error;
    const std::string quoted = "\"" + job.presentation + "\"";
    for (std::size_t at; (at = error.find(quoted)) != std::string::npos;)
        error.replace(at, quoted.size(), "it");
    return "kestrin convert: " + job.presentation + ": " + error;
}

// What the workers share while the plan runs.
struct Run {
    Run(const ConvertPlan& given, const ConvertSettings& chosen, ProgressBar& progress, SignalGuard& guard)
        : plan(given), settings(chosen), bar(progress), signals(guard), summaries(given.jobs.size())
    {
    }

    const ConvertPlan& plan;
    const ConvertSettings& settings;
    ProgressBar& bar;
    SignalGuard& signals;
    // Signals are looked for by the workers themselves when the pool has no
    // thread to run them on and the one worker runs on the caller's thread.
    bool workersWatchSignals = false;
    std::atomic<std::size_t> next {0};
    std::atomic<bool> stopping {false};
    std::atomic<int> interrupted {0};
    std::atomic<int> converted {0};
    std::atomic<int> failed {0};
    std::atomic<int> pages {0};
    std::vector<std::string> summaries;
};

// A signal came: the conversions stop, and calls blocked in an office return
// once it has ended (an office that started meanwhile is ended at the next
// look).
void Interrupt(Run& run, int signal)
{
    if (signal && !run.interrupted) {
        run.interrupted = signal;
        run.stopping = true;
        RequestStop();
    }
    if (run.interrupted)
        office::EndAllOffices();
}

void Record(Run& run, std::size_t i, const ConvertResult& result)
{
    if (!result.ok) {
        ++run.failed;
        run.bar.Done(i, 0);
        const std::string line = FailureLine(run.plan, run.plan.jobs[i], result.error);
        run.bar.Line([&] { std::fprintf(stderr, "%s\n", line.c_str()); });
        return;
    }
    ++run.converted;
    run.pages += result.pages;
    run.bar.Done(i, result.pages);
    run.summaries[i] = result.summary;
    if (run.plan.batch)
        run.bar.Line([&] {
            std::printf("%s\n", result.summary.c_str());
            std::fflush(stdout);
        });
}

// One worker: takes the next job until none is left, on one control (so one
// warm office) for all of them.
void Work(Run& run)
{
    std::optional<Converter> converter;
    const auto progress = [&run](std::size_t i) {
        return [&run, i](double fraction) {
            if (run.workersWatchSignals)
                Interrupt(run, run.signals.Wait(std::chrono::milliseconds(0)));
            run.bar.Set(i, fraction);
        };
    };
    const auto abandoned = [&run] {
        if (run.workersWatchSignals)
            Interrupt(run, run.signals.Wait(std::chrono::milliseconds(0)));
        return run.stopping.load();
    };
    while (!run.stopping && !StopRequested()) {
        const std::size_t i = run.next++;
        if (i >= run.plan.jobs.size())
            break;
        if (!run.plan.refused[i].empty())
            continue;
        if (!converter)
            converter.emplace(run.settings);
        const ConvertResult result = converter->Convert(run.plan.jobs[i], progress(i), abandoned);
        if (run.stopping)
            break;
        Record(run, i, result);
    }
    // The control (and its office and private folder) goes here.
}

// Converts the runnable jobs on a work pool of one thread per worker while
// this thread watches for INT, TERM and HUP. The workers wait on their
// offices most of the time, so they have a pool of their own: the shared
// one keeps its threads for the pixel work inside each conversion, and
// --jobs is not bounded by the processors.
ConvertOutcome RunPlan(const ConvertPlan& plan, const ConvertSettings& settings, ProgressBar& bar)
{
    ConvertOutcome outcome;
    // Blocked before any pool's threads are made, so they never take one.
    SignalGuard signals;
    const int workers = std::max(1, plan.workers);
    work::WorkPool pool(workers);
    Run run(plan, settings, bar, signals);
    run.failed = int(plan.jobs.size() - plan.runnable);
    run.workersWatchSignals = pool.Threads() == 0;
    std::vector<std::future<void>> done;
    for (int w = 0; w < workers; ++w)
        done.push_back(pool.Submit([&run] {
            struct Woken {
                SignalGuard& signals;
                ~Woken() { signals.Wake(); }
            } woken {run.signals};
            Work(run);
        }));
    // Every worker has ended before `run` goes, even when one of them threw.
    for (std::future<void>& worker : done) {
        while (worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            Interrupt(run, signals.Wait(std::chrono::milliseconds(100)));
    }
    for (std::future<void>& worker : done)
        worker.get();
    bar.Finish();
    outcome.converted = run.converted;
    outcome.failed = run.failed;
    outcome.pages = run.pages;
    outcome.summaries = std::move(run.summaries);
    outcome.interrupted = run.interrupted;
    return outcome;
}

// The closing lines and the exit status.
int Report(const ConvertPlan& plan, const ConvertOutcome& outcome)
{
    if (outcome.interrupted) {
        std::fprintf(stderr, "kestrin convert: interrupted by %s; nothing partial was left\n",
                     strsignal(outcome.interrupted));
        return 128 + outcome.interrupted;
    }
    if (!plan.batch) {
        if (outcome.failed > 0)
            return kExitFailed;
        std::printf("%s (%.1f s)\n", outcome.summaries[0].c_str(), outcome.seconds);
        return 0;
    }
    std::printf("%d of %zu presentations converted, %d pages -> %s (%.1f s)\n", outcome.converted, plan.jobs.size(),
                outcome.pages, plan.options.outdir->c_str(), outcome.seconds);
    return outcome.failed > 0 ? kExitFailed : 0;
}

}  // namespace

int RunConvert(int argc, char** argv)
{
    if (const std::optional<std::string> server = RemoteServer(argc, argv))
        return RunRemoteConvert(*server, argc, argv);
    ConvertPlan plan;
    if (const std::optional<int> status = PlanConvertCommandLine(argc, argv, plan))
        return *status;
    // The office starts while the presentations and outputs are checked.
    office::StartOfficeEarly();
    if (const std::optional<int> status = CheckPlan(plan))
        return *status;

    const auto started = std::chrono::steady_clock::now();
    ConvertSettings settings = plan.options.settings;
    ProgressBar bar(plan.jobs.size(), !plan.options.quiet && ::isatty(STDERR_FILENO) == 1);
    if (plan.options.verbose) {
        settings.pdfProgress = [&bar](std::string_view line) {
            bar.Line([&] {
                std::fwrite(line.data(), 1, line.size(), stderr);
                if (line.empty() || line.back() != '\n')
                    std::fputc('\n', stderr);
            });
        };
    }
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
        if (!plan.refused[i].empty()) {
            bar.Done(i, 0);
            bar.Line([&] { std::fprintf(stderr, "kestrin convert: %s\n", plan.refused[i].c_str()); });
        }
    }
    ConvertOutcome outcome = RunPlan(plan, settings, bar);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return Report(plan, outcome);
}

}  // namespace kestrin::cli
