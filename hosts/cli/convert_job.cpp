#include "control/event_sink.h"
#include "control/control_parts.h"
#include "hosts/cli/convert_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "platform/files/atomic_file.h"
#include "platform/files/stop_request.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/office/office_application.h"

namespace kestrin::cli {

namespace {

// Turns the control's Processing and Complete events into progress.
class ProgressSink final : public KestrinEventSink {
public:
    ProgressCallback progress;

private:
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        if (!progress)
            return;
        if (id == event::kProcessing && arguments.size() == 2) {
            const double maximum = arguments[1].AsDouble();
            progress(maximum > 0 ? arguments[0].AsDouble() / maximum : 0);
        } else if (id == event::kComplete) {
            progress(1);
        }
    }
};

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// The permissions a new file of this user gets.
mode_t NewFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Pages of a PDF the office wrote: its page objects.
int CountPdfPages(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    static const std::regex page(R"(/Type\s*/Page[^s])");
    return int(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

// Why a conversion that wrote into the control's private folder failed,
// when the reason is that the folder's file system is full (the pages and
// the intermediate TIFF go there; the calls that fail report no cause).
std::string FullFolder(const std::string& folder)
{
    constexpr unsigned long long kNearlyFull = 4ull << 20;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0 ||
        (unsigned long long)info.f_bavail * info.f_frsize >= kNearlyFull)
        return {};
    return ": " + std::string(std::strerror(ENOSPC)) + " in the temporary folder " +
           std::filesystem::path(folder).parent_path().string();
}

std::string SlideList(const std::vector<std::string>& names)
{
    constexpr std::size_t kNamed = 10;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        list += (list.empty() ? "" : ", ") + names[i];
    if (names.size() > kNamed)
        list += " and " + std::to_string(names.size() - kNamed) + " more";
    return list;
}

}  // namespace

bool PlaceFile(const std::string& source, const std::string& target, std::string& reason)
{
    const std::filesystem::path absolute = std::filesystem::absolute(target);
    // On the same file system the finished file is renamed into place, once
    // it is on the disk (the private folder's files are not synced there).
    if (const int error = SyncFile(source); error != 0) {
        reason = WriteErrorMessage(error);
        return false;
    }
    if (::chmod(source.c_str(), NewFileMode()) == 0 && ::rename(source.c_str(), absolute.c_str()) == 0)
        return true;
    AtomicFile file(absolute.string());
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        file.Fail(errno);
    char buffer[1 << 16];
    while (from >= 0 && file.Ok()) {
        // A copy cut short by a stop is dropped; the target stays as it was.
        if (StopRequested()) {
            file.Fail(ECANCELED);
            break;
        }
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno != EINTR)
            file.Fail(errno);
        else if (got > 0)
            file.Write(buffer, std::size_t(got));
    }
    if (from >= 0)
        ::close(from);
    if (file.Commit())
        return true;
    reason = file.ErrorMessage();
    return false;
}

bool PlaceFolderContents(const std::string& source, const std::string& target, std::string& reason, bool followLink)
{
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error) {
        reason = error.message();
        return false;
    }
    // The files go in relative to the folder opened here, so a link put at
    // `target` since it was checked is still not followed.
    const int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (folder < 0) {
        reason = errno == ELOOP ? "it is a symbolic link, which is not followed" : SystemReason(errno);
        return false;
    }
    struct CloseFolder {
        int descriptor;
        ~CloseFolder() { ::close(descriptor); }
    } closeFolder {folder};
    for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
        if (const int synced = SyncFile(entry.path().string()); synced != 0) {
            reason = WriteErrorMessage(synced);
            return false;
        }
        if (::chmod(entry.path().c_str(), NewFileMode()) != 0 ||
            ::renameat(AT_FDCWD, entry.path().c_str(), folder, entry.path().filename().c_str()) != 0) {
            reason = SystemReason(errno);
            return false;
        }
    }
    if (error) {
        reason = error.message();
        return false;
    }
    return true;
}

struct Converter::State {
    explicit State(const ConvertSettings& chosen) : settings(chosen) {}

    // Calls a ConvertTo... member through the dispatcher, as a host would;
    // the error line, or empty when the call returned (with `result`).
    std::string Invoke(const char* method, const std::string& presentation, const std::string& output,
                       bool& result)
    {
        const std::size_t messages = services.Messages().size();
        DispId id = 0;
        GetIDOfName(*control, method, id);
        const Variant arguments[] = {Variant::FromString(presentation), Variant::FromString(output)};
        Variant value;
        ExceptionInfo exception;
        const HRESULT hr = control->Invoke(id, InvokeKind::Method, arguments, &value, &exception, nullptr);
        if (hr == DISP_E_EXCEPTION)
            return exception.description.empty() ? "the office failed" : exception.description;
        if (Failed(hr))
            return std::string("the conversion failed (") + std::string(HResultName(hr)) + ")";
        if (services.Messages().size() != messages)
            return OfficeMissing();
        result = value.AsBool();
        return {};
    }

    static std::string OfficeMissing()
    {
        return "LibreOffice is not installed or did not start (soffice on PATH, or set KESTRIN_SOFFICE)";
    }

    ConvertSettings settings;
    HeadlessServices services {false};
    HeadlessWindow window {{640, 480}};
    ComPtr<CKestrinCtrl> control;
    std::int32_t defaultCompression = 0;
    double defaultDpi = 0;
    ComPtr<ProgressSink> sink = MakeCom<ProgressSink>();
    std::uint32_t cookie = 0;
    unsigned serial = 0;
};

Converter::Converter(const ConvertSettings& settings) : m_state(std::make_unique<State>(settings))
{
    State& state = *m_state;
    state.control = CKestrinCtrl::Create(state.services);
    state.window.Create(*state.control);
    state.defaultCompression = state.control->XTiffCompression();
    state.defaultDpi = state.control->ExportResolution();
    if (settings.compression >= 0)
        state.control->SetXTiffCompression(settings.compression);
    if (settings.dpi > 0)
        state.control->SetExportResolution(settings.dpi);
    if (settings.pdfProgress)
        state.control->SetPdfProgressSink(settings.pdfProgress);
    if (!settings.password.empty() || settings.skipHidden)
        state.control->Internals().presentation.SetOpenOptions(settings.password, settings.skipHidden);
    state.control->EventConnections().Advise(state.sink, state.cookie);
}

Converter::~Converter()
{
    State& state = *m_state;
    state.control->EventConnections().Unadvise(state.cookie);
    state.window.Destroy();
}

void Converter::Reconfigure(const ConvertSettings& settings)
{
    State& state = *m_state;
    state.settings = settings;
    state.control->SetXTiffCompression(settings.compression >= 0 ? settings.compression : state.defaultCompression);
    state.control->SetExportResolution(settings.dpi > 0 ? settings.dpi : state.defaultDpi);
    if (settings.pdfProgress)
        state.control->SetPdfProgressSink(settings.pdfProgress);
}

void Converter::EndOffice()
{
    office::EndOfficeOf(m_state->control->HostFolder());
}


namespace {

ConvertResult Failure(std::string error)
{
    ConvertResult result;
    result.error = std::move(error);
    return result;
}

// Why the conversion must give up now: the command was asked to stop, or
// the caller abandoned it; null to go on. Either way no new output is left,
// even a finished one.
const char* GivenUp(const AbandonedCallback& abandoned)
{
    if (StopRequested())
        return "stopped";
    if (abandoned && abandoned())
        return "the conversion was abandoned";
    return nullptr;
}

// Lets the sink report one job's progress for as long as it lives.
class ProgressScope {
public:
    ProgressScope(ProgressSink& sink, const ProgressCallback& progress) : m_sink(sink) { m_sink.progress = progress; }
    ~ProgressScope() { m_sink.progress = nullptr; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    ProgressSink& m_sink;
};

}  // namespace

ConvertResult Converter::Convert(const ConvertJob& job, const ProgressCallback& progress,
                                 const AbandonedCallback& abandoned)
{
    State& state = *m_state;
    const ProgressScope scope(*state.sink, progress);
    // Checked again here: the link may have come since the command looked.
    if (job.derived) {
        if (std::string refused = RefusedOutputLink(job.output, state.settings.format->multipage); !refused.empty())
            return Failure("cannot write '" + job.output + "': " + refused);
    }
    return state.settings.format->multipage ? ConvertToFile(job, progress, abandoned)
                                            : ConvertToFolder(job, progress, abandoned);
}

// One PDF or TIFF file: the control writes into its private folder, and
// the finished file is moved to the output after.
ConvertResult Converter::ConvertToFile(const ConvertJob& job, const ProgressCallback& progress,
                                       const AbandonedCallback& abandoned)
{
    State& state = *m_state;
    CKestrinCtrl& control = *state.control;
    const OutputFormat& format = *state.settings.format;
    ConvertResult result;
    const std::string base = control.HostFolder() + "/converted-" + std::to_string(state.serial++);
    std::string written = base + "." + format.name;
    if (state.settings.vector) {
        if (progress)
            progress(0.1);
        if (const char* why = GivenUp(abandoned))
            return Failure(why);
        written = base + ".pdf";
        try {
            if (!control.ExportPresentationPdf(job.presentation, written))
                return Failure(State::OfficeMissing());
        } catch (const AutomationError& error) {
            return Failure(error.description.empty() ? "the office failed" : error.description);
        }
        result.pages = CountPdfPages(written);
    } else {
        bool converted = false;
        if (std::string error = state.Invoke(format.method, job.presentation, base, converted); !error.empty())
            return Failure(error);
        const presentation::ConversionReport& report = control.LastConversion();
        if (!report.undrawn.empty())
            return Failure("could not draw " + std::to_string(report.undrawn.size()) + " of " +
                           std::to_string(report.slides) + " slides (" + SlideList(report.undrawn) + ")" +
                           FullFolder(control.HostFolder()));
        if (!converted || report.slides == 0)
            return Failure((report.slides == 0 ? "the office exported no slides" : "no pages were written") +
                           FullFolder(control.HostFolder()));
        result.pages = report.pages;
    }
    if (progress)
        progress(1);
    std::string reason;
    const char* why = GivenUp(abandoned);
    const bool placed = !why && PlaceFile(written, job.output, reason);
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    if (why)
        return Failure(why);
    if (!placed)
        return Failure("cannot write '" + job.output + "': " + reason);
    result.ok = true;
    result.summary = std::to_string(result.pages) + (result.pages == 1 ? " page" : " pages") + " -> " + job.output;
    return result;
}

// Slide files: exported into a folder of their own inside the output
// folder, then moved up together.
ConvertResult Converter::ConvertToFolder(const ConvertJob& job, const ProgressCallback& progress,
                                         const AbandonedCallback& abandoned)
{
    State& state = *m_state;
    CKestrinCtrl& control = *state.control;
    const OutputFormat& format = *state.settings.format;
    std::error_code error;
    const bool existed = std::filesystem::is_directory(job.output, error);
    std::filesystem::create_directories(job.output, error);
    if (error)
        return Failure("cannot write '" + job.output + "': " + error.message());
    std::string staging = (std::filesystem::path(job.output) / ".kestrin-XXXXXX").string();
    if (!::mkdtemp(staging.data()))
        return Failure("cannot write '" + job.output + "': " + SystemReason(errno));
    // Whatever ends the job early takes the staging folder (and an output
    // folder made for it) away.
    const auto fail = [&](std::string why) {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        if (!existed)
            std::filesystem::remove(job.output, ignored);  // only when empty
        return Failure(std::move(why));
    };
    if (progress)
        progress(0.1);
    if (const char* why = GivenUp(abandoned))
        return fail(why);
    bool exported = false;
    const std::string message = state.Invoke(format.method, job.presentation, staging, exported);
    // The export leaves the presentation open in the office; the next one
    // must not find them all there.
    control.CloseExportedPresentation();
    if (!message.empty())
        return fail(message);
    const int files = control.GetImgCountFromFolder(staging, format.type);
    if (!exported || files == 0)
        return fail("the office exported no slides");
    if (const char* why = GivenUp(abandoned))
        return fail(why);
    if (progress)
        progress(1);
    if (const char* why = GivenUp(abandoned))
        return fail(why);
    std::string reason;
    if (!PlaceFolderContents(staging, job.output, reason, !job.derived))
        return fail("cannot write '" + job.output + "': " + reason);
    std::filesystem::remove_all(staging, error);
    ConvertResult result;
    result.ok = true;
    result.pages = files;
    result.summary = std::to_string(files) + " " + format.type + (files == 1 ? " file" : " files") + " -> " +
                     job.output + (job.output.back() == '/' ? "" : "/");
    return result;
}

}  // namespace kestrin::cli
