#include "platform/office/office_application.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/automation/dispatcher.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "platform/office/office_dispids.h"
#include "platform/office/office_process.h"
#include "platform/office/profile_template.h"
#include "platform/office/uno_office.h"

namespace kestrin::office {

namespace {

constexpr std::string_view kSource = "LibreOffice Impress";
// Start-up takes a few seconds, a call a fraction of one; these leave room
// for a loaded machine while still ending a hung office.
constexpr std::chrono::seconds kStartTimeout {120};
constexpr std::chrono::seconds kCallTimeout {300};
constexpr std::chrono::seconds kTerminateTimeout {30};
constexpr std::chrono::milliseconds kQuitGrace {15000};

[[noreturn]] void Fail(std::string description)
{
    throw AutomationError {E_FAIL, std::string(kSource), std::move(description)};
}

// Ends the office when a call does not return in time: killing it breaks the
// connection, so the blocked call returns with an error.
class Watchdog {
public:
    explicit Watchdog(OfficeProcess& process) : m_process(process) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Arm(std::chrono::seconds limit)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_fired = false;
        m_wake.notify_all();
    }

    // True when the time ran out since Arm.
    bool Disarm()
    {
        std::lock_guard lock(m_mutex);
        m_deadline.reset();
        return m_fired;
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (!m_deadline) {
                m_wake.wait(lock);
                continue;
            }
            if (m_wake.wait_until(lock, *m_deadline) == std::cv_status::timeout && m_deadline &&
                std::chrono::steady_clock::now() >= *m_deadline) {
                m_fired = true;
                m_deadline.reset();
                m_process.Kill();
            }
        }
    }

    OfficeProcess& m_process;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_fired = false;
    bool m_stop = false;
    std::thread m_thread;
};

std::string UniquePipeName()
{
    static std::atomic<unsigned> counter {0};
    std::random_device device;
    char name[96];
    std::snprintf(name, sizeof name, "kestrin-%ld-%u-%08x%08x", long(::getpid()), counter++, device(), device());
    return name;
}

struct ExportFormat {
    std::string_view name;       // as the host names it
    std::string_view filter;     // the office's graphic filter
    std::string_view extension;  // of the written files
};

constexpr ExportFormat kExportFormats[] = {
    {"jpg", "JPG", "jpg"}, {"jpeg", "JPG", "jpg"}, {"png", "PNG", "png"}, {"bmp", "BMP", "bmp"},
    {"gif", "GIF", "gif"}, {"tif", "TIF", "tif"},  {"tiff", "TIF", "tif"}, {"emf", "EMF", "emf"},
    {"wmf", "WMF", "wmf"},
};

const ExportFormat* FindExportFormat(std::string_view name)
{
    for (const ExportFormat& format : kExportFormats) {
        if (EqualsIgnoreCase(format.name, name))
            return &format;
    }
    return nullptr;
}

// Pixels at `dpi` of a length in 1/100 mm.
float PixelsAtDpi(std::int32_t hundredthsOfMillimetre, double dpi)
{
    return float(double(hundredthsOfMillimetre) * dpi / 2540.0);
}

std::optional<std::pair<std::int32_t, std::int32_t>> BmpPixelSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[26] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' || header[1] != 'M')
        return std::nullopt;
    const auto read32 = [&](int at) {
        return std::int32_t(std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 |
                            std::uint32_t(header[at + 2]) << 16 | std::uint32_t(header[at + 3]) << 24);
    };
    const std::int32_t height = read32(22);
    return std::make_pair(read32(18), height < 0 ? -height : height);
}

// The first sealing setting the office's configuration does not hold, as
// "name is value"; empty when it holds them all.
OfficeResult<std::string> UnsealedSetting(UnoOffice& office)
{
    for (const OfficeSetting& setting : SealingSettings()) {
        KESTRIN_TRY_ASSIGN(const std::string value,
                           office.ConfigurationValue(std::string(setting.path), std::string(setting.name)));
        if (value != setting.value)
            return std::string(setting.name) + " is " + value;
    }
    return std::string();
}

// Where the office makes the sockets of its pipes, and the start of their
// names: "OSL_PIPE_<uid>_" and the pipe's name.
constexpr const char* kPipeFolders[] = {"/tmp", "/var/tmp"};

std::string PipeSocketPrefix()
{
    return "OSL_PIPE_" + std::to_string(::getuid()) + "_";
}

std::vector<std::string> PipePaths(const std::string& pipe)
{
    std::vector<std::string> paths;
    for (const char* folder : kPipeFolders)
        paths.push_back(std::string(folder) + "/" + PipeSocketPrefix() + pipe);
    return paths;
}

// Removes `path` when it is a socket of this user's, and nothing else.
void RemoveOwnSocket(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
        ::unlink(path.c_str());
}

// Removes the sockets of this user's offices whose kestrin process has ended
// (UniquePipeName carries its process id): a killed office leaves its pipe's
// socket behind, and the private directory that listed it, which the next
// process of the same temporary folder clears, may have been in another one.
void RemoveDeadProcessPipes()
{
    const std::string prefix = PipeSocketPrefix() + "kestrin-";
    for (const char* folder : kPipeFolders) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            char* digitsEnd = nullptr;
            const long pid = std::strtol(name.c_str() + prefix.size(), &digitsEnd, 10);
            if (pid > 0 && *digitsEnd == '-' && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                RemoveOwnSocket(entry->path().string());
        }
    }
}

// The office's BMP filter writes the file size of the header (bfSize) as if
// the pixels had four bytes where they have three; readers that check it
// (ImageMagick) refuse the file. The field is set to the file's real size.
void RepairBmpFileSize(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    unsigned char header[6] = {};
    struct stat info {};
    if (::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) && header[0] == 'B' && header[1] == 'M' &&
        ::fstat(fd, &info) == 0 && info.st_size <= 0xFFFFFFFF) {
        const auto size = std::uint32_t(info.st_size);
        const unsigned char field[4] = {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                                        std::uint8_t(size >> 24)};
        if (std::memcmp(field, header + 2, sizeof field) != 0)
            // Best effort: a header that cannot be mended is still read by
            // Kestrin, which does not use the field.
            (void)!::pwrite(fd, field, sizeof field, 2);
    }
    ::close(fd);
}

// One office: its process, its connection and what the objects share.
class OfficeInstance {
public:
    explicit OfficeInstance(std::string folder) : m_folder(std::move(folder)), m_watchdog(m_process) {}
    ~OfficeInstance() { Shutdown(std::chrono::milliseconds(5000)); }

    // Starts the office and connects; false (with the reason) when it cannot.
    bool Start(const std::string& program, std::string& reason)
    {
        const std::filesystem::path profile = std::filesystem::path(m_folder) / "profile";
        const std::string settings = ProfileSettingsFor(program);
        m_template = ProfileTemplate::For(program, settings);
        m_keepProfile = !m_template.CopyTo(profile.string());
        if (m_keepProfile && !PrepareProfile(profile.string(), reason, settings))
            return false;

        RemoveDeadProcessPipes();
        const std::string pipe = UniquePipeName();
        const OfficeResult<std::string> instancePipe = SingleInstancePipeName(FileUrlFromPath(profile.string()));
        if (!instancePipe) {
            reason = instancePipe.error().message;
            return false;
        }
        m_pipes = {pipe, *instancePipe};
        // Should this process die before Shutdown, the next start finds the
        // sockets through the private directory and removes them.
        for (const std::string& name : m_pipes)
            for (const std::string& path : PipePaths(name))
                RecordTempDirectorySocket(m_folder, path);
        const std::string log = (std::filesystem::path(m_folder) / "soffice.log").string();
        const std::string temp = (std::filesystem::path(m_folder) / "tmp").string();
        std::error_code error;
        std::filesystem::create_directories(temp, error);
        if (error) {
            reason = "cannot create " + temp + ": " + error.message();
            return false;
        }
        // A copy of the template has done its first start: the office runs
        // without LibreOffice's start script and oosplash before it. Should
        // it ask for a restart all the same, it is started again the usual
        // way, whose oosplash restarts it.
        const std::vector<std::string> arguments = SofficeArguments(FileUrlFromPath(profile.string()), pipe);
        const std::optional<std::string> binary = m_keepProfile ? std::nullopt : OfficeBinary(program);
        if (binary && m_process.Start(*binary, arguments, log, temp)) {
            const OfficeResult<void> connected = ConnectSealed(pipe);
            if (connected)
                return true;
            m_uno.reset();
            m_process.Stop(std::chrono::milliseconds(0));
            if (!m_process.AskedForRestart()) {
                reason = connected.error().message;
                return false;
            }
        }
        if (!m_process.Start(program, arguments, log, temp)) {
            reason = "cannot run " + program;
            return false;
        }
        if (const OfficeResult<void> connected = ConnectSealed(pipe); !connected) {
            reason = connected.error().message;
            m_uno.reset();
            m_process.Stop(std::chrono::milliseconds(0));
            return false;
        }
        return true;
    }

    // Connects to the office just started on `pipe` and checks its seal.
    OfficeResult<void> ConnectSealed(const std::string& pipe)
    {
        const auto deadline = std::chrono::steady_clock::now() + OfficeTimeout(kStartTimeout);
        KESTRIN_TRY_ASSIGN(m_uno, UnoOffice::Connect(pipe, deadline, [this] { return m_process.Running(); }));
        // The profile came from a template kept in the user's cache, or
        // could have been changed since it was written: the office is used
        // only when its configuration really holds the seal.
        m_watchdog.Arm(OfficeTimeout(kCallTimeout));
        const OfficeResult<std::string> unsealed = UnsealedSetting(*m_uno);
        if (m_watchdog.Disarm())
            return OfficeError {"the office did not answer in time"};
        if (!unsealed)
            return unsealed.error();
        if (!unsealed->empty())
            return OfficeError {"its profile lets documents run macros or follow links (" + *unsealed + ")"};
        return {};
    }

    // The office runs and has not been asked to quit.
    bool Usable() { return m_uno && !m_quit && m_process.Running(); }

    // Runs one call of the office under the watchdog, turning a failed
    // result into an automation error; the call's value when it has one.
    template <typename Call>
    auto Guarded(Call&& call)
    {
        if (m_quit || !m_uno)
            Fail("the presentation application has quit");
        if (!m_process.Running()) {
            m_quit = true;
            Shutdown(std::chrono::milliseconds(0));
            Fail("the presentation application has ended unexpectedly");
        }
        const std::chrono::seconds limit = OfficeTimeout(kCallTimeout);
        m_watchdog.Arm(limit);
        auto result = call(*m_uno);
        CheckAfterCall(limit, result.ok() ? nullptr : result.error().message.c_str());
        if (!result)
            Fail(result.error().message);
        if constexpr (requires { result.value(); })
            return std::move(result).value();
    }

    void Quit()
    {
        if (m_quit)
            return;
        m_quit = true;
        Shutdown(kQuitGrace);
    }

    // Ends the office at once (from any thread): a call blocked in it
    // returns with an error.
    void Kill() { m_process.Kill(); }

    // Ends the office without a word to it, for the end of the process,
    // when the UNO runtime may be gone already: the connection is kept
    // (reachable, never used again) instead of being released through it.
    void Abandon()
    {
        static auto* abandoned = new std::vector<std::unique_ptr<UnoOffice>>;
        m_quit = true;
        m_watchdog.Disarm();
        m_process.Stop(std::chrono::milliseconds(0));
        if (m_uno)
            abandoned->push_back(std::move(m_uno));
        RemoveStalePipes();
    }

    void RememberSlideSize(SlideSize size) { m_slideSize = size; }
    std::optional<SlideSize> LastSlideSize() const { return m_slideSize; }
    const std::string& Folder() const { return m_folder; }

private:
    void CheckAfterCall(std::chrono::seconds limit, const char* failure)
    {
        if (m_watchdog.Disarm()) {
            m_quit = true;
            Shutdown(std::chrono::milliseconds(0));
            Fail("the presentation application did not answer within " + std::to_string(limit.count()) +
                 " seconds and was ended");
        }
        if (failure && OfficeGone(limit)) {
            m_quit = true;
            Shutdown(std::chrono::milliseconds(0));
            Fail(std::string("the presentation application has ended unexpectedly: ") + failure);
        }
    }

    // After a failed call: true when the office has ended. An office whose
    // connection is gone is ending even while its process is still seen
    // running (its sockets close before its exit is reported), and is
    // waited for a while.
    bool OfficeGone(std::chrono::seconds limit)
    {
        if (!m_process.Running())
            return true;
        if (!m_uno)
            return false;
        // The question is a call too: an office that hangs on it is ended.
        m_watchdog.Arm(limit);
        const bool connected = m_uno->Connected();
        m_watchdog.Disarm();
        if (connected)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_process.Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    void Shutdown(std::chrono::milliseconds grace)
    {
        m_watchdog.Disarm();
        // An office whose profile is only a copy of the template has nothing
        // to keep: every document it held was opened read-only and every
        // file it wrote is complete once its call returned. It is ended at
        // once instead of being asked to write back a profile that goes with
        // the folder; only a fresh profile, which becomes the template, needs
        // the office's own orderly end.
        if (!m_keepProfile)
            m_process.Kill();
        else if (m_uno && m_process.Running()) {
            // A hung office must not hang the host at its end either.
            m_watchdog.Arm(OfficeTimeout(kTerminateTimeout));
            m_uno->Terminate();
            m_watchdog.Disarm();
        }
        m_process.Stop(grace);
        m_uno.reset();
        RemoveStalePipes();
        // A fresh profile of an office that ended by itself has done the
        // first-start work, which the offices started after it then skip.
        if (m_keepProfile && m_process.EndedCleanly()) {
            m_keepProfile = false;
            m_template.Keep((std::filesystem::path(m_folder) / "profile").string());
        }
    }

    // An office that was killed leaves the sockets of its pipes behind in
    // the system's temporary folder.
    void RemoveStalePipes()
    {
        for (const std::string& pipe : m_pipes) {
            for (const std::string& path : PipePaths(pipe))
                RemoveOwnSocket(path);
        }
        m_pipes.clear();
    }

    std::string m_folder;
    std::vector<std::string> m_pipes;
    OfficeProcess m_process;
    Watchdog m_watchdog;
    std::unique_ptr<UnoOffice> m_uno;
    std::optional<SlideSize> m_slideSize;
    bool m_quit = false;
    ProfileTemplate m_template;
    bool m_keepProfile = false;  // the profile is fresh: kept as the template once the office ends well
};

// The running offices by the directory of their creator, so that creating
// the application again reaches the office that already runs.
struct RunningOffices {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<OfficeInstance>> byFolder;
};

RunningOffices& Running()
{
    static RunningOffices offices;
    return offices;
}

// The office a command starts before it knows which control will use it:
// it comes up on a thread of its own, in a private directory of its own,
// while the command checks its arguments and prepares its folders, and the
// first presentation application created after it takes it over. One that
// nobody takes is ended with the process, without waiting for it.
class EarlyOffice {
public:
    static EarlyOffice& Instance()
    {
        static EarlyOffice office;
        return office;
    }

    void Start()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() || m_claimed)
            return;
        m_thread = std::thread([this] { Run(); });
    }

    // The office once it is up, for the first caller only; null when none
    // was started, it did not come up, or another caller has it. Only the
    // first caller waits for the start.
    std::shared_ptr<OfficeInstance> Take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_claimed || !m_thread.joinable())
                return nullptr;
            m_claimed = true;
        }
        m_thread.join();
        return std::exchange(m_office, nullptr);
    }

    // From any thread, without waiting: an office still starting fails to.
    void Kill()
    {
        if (const std::shared_ptr<OfficeInstance> office = std::atomic_load(&m_starting))
            office->Kill();
    }

    ~EarlyOffice()
    {
        // An office still starting is ended until its start gives up.
        if (m_thread.joinable()) {
            while (m_done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                Kill();
            m_thread.join();
        }
        // At the end of the process the UNO runtime may be gone already.
        if (m_office)
            m_office->Abandon();
    }

private:
    EarlyOffice() : m_done(m_finished.get_future()) {}

    // A private directory that lives as long as its office.
    struct Holder {
        PrivateTempDirectory directory;
        std::optional<OfficeInstance> office;
    };

    void Run()
    {
        struct Finish {
            std::promise<void>& finished;
            ~Finish() { finished.set_value(); }
        } finish {m_finished};
        const std::optional<std::string> program = FindSoffice();
        std::string reason;
        // The ordinary start reports whatever keeps an office from starting.
        if (!program || !OfficeModuleAvailable(reason))
            return;
        auto holder = std::make_shared<Holder>();
        if (holder->directory.Path().empty())
            return;
        holder->office.emplace(holder->directory.Path() + "/office-0");
        std::shared_ptr<OfficeInstance> office(holder, &*holder->office);
        std::atomic_store(&m_starting, office);
        if (office->Start(*program, reason))
            m_office = std::move(office);
        std::atomic_store(&m_starting, std::shared_ptr<OfficeInstance>());
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::promise<void> m_finished;
    std::future<void> m_done;
    std::shared_ptr<OfficeInstance> m_starting;
    std::shared_ptr<OfficeInstance> m_office;
    bool m_claimed = false;
};

const TypeRegistry& OfficeTypes()
{
    static const TypeRegistry types;
    return types;
}

// {91493441-5A91-11CF-8700-00AA0060263B}: the application interface.
constexpr Guid kApplicationIid {0x91493441, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
// {91493462-5A91-11CF-8700-00AA0060263B}: the collection of presentations.
constexpr Guid kPresentationsIid {0x91493462, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
// {9149349D-5A91-11CF-8700-00AA0060263B}: one presentation.
constexpr Guid kPresentationIid {0x9149349D, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};

constexpr MemberRow kApplicationRows[] = {
    {"Presentations", dispid::kPresentations, MemberKind::Property, "", "IDispatch*", "The collection of open presentations.", true},
    {"Quit", dispid::kQuit, MemberKind::Method, "", "void", "Ends the application."},
    {"Width", dispid::kWidth, MemberKind::Property, "", "float", "Slide width of the presentation opened last, in pixels (96 dpi unless the creator asked for another resolution).", true},
    {"Height", dispid::kHeight, MemberKind::Property, "", "float", "Slide height of the presentation opened last, in pixels (96 dpi unless the creator asked for another resolution).", true},
};

constexpr MemberRow kPresentationsRows[] = {
    {"Open", dispid::kOpen, MemberKind::Method, "BSTR FileName, long ReadOnly, long Untitled, long WithWindow", "IDispatch*",
     "Opens a presentation file (hidden) and returns it."},
    {"OpenWithOptions", dispid::kOpenWithOptions, MemberKind::Method,
     "BSTR FileName, long ReadOnly, long Untitled, long WithWindow, BSTR Password, long SkipHiddenSlides", "IDispatch*",
     "Open, with the password of a protected presentation (none when empty); when SkipHiddenSlides is not 0, "
     "every export of the presentation leaves its hidden slides out."},
};

constexpr MemberRow kPresentationRows[] = {
    {"Export", dispid::kExport, MemberKind::Method, "BSTR Path, BSTR FilterName, long ScaleWidth, long ScaleHeight", "void",
     "Writes every slide into the folder Path as Slide1.ext, Slide2.ext, ... at the given pixel size (a slide "
     "keeps its number when hidden slides are left out)."},
    {"SaveAs", dispid::kSaveAs, MemberKind::Method, "BSTR FileName, long FileFormat", "void",
     "Writes the presentation as FileName; FileFormat 32 (PDF) is the one format offered. Hidden slides are "
     "included unless the presentation was opened without them."},
    {"Close", dispid::kClose, MemberKind::Method, "", "void", "Closes the presentation."},
};

const InterfaceDesc& ApplicationInterface()
{
    static const InterfaceDesc description("_Application", kApplicationIid, "The presentation application.",
                                           kApplicationRows, OfficeTypes());
    return description;
}

const InterfaceDesc& PresentationsInterface()
{
    static const InterfaceDesc description("Presentations", kPresentationsIid, "The open presentations.",
                                           kPresentationsRows, OfficeTypes());
    return description;
}

const InterfaceDesc& PresentationInterface()
{
    static const InterfaceDesc description("_Presentation", kPresentationIid, "One presentation.", kPresentationRows,
                                           OfficeTypes());
    return description;
}

// The IDispatch plumbing shared by the three objects.
class OfficeObject : public RefCounted<IDispatch>, protected DispatchTarget {
public:
    OfficeObject(const InterfaceDesc& description, std::shared_ptr<OfficeInstance> office)
        : m_dispatcher(description), m_office(std::move(office))
    {
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch, m_dispatcher.Description().Iid()});
    }

    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) override
    {
        return m_dispatcher.GetIDsOfNames(names, ids);
    }

    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned* badArgument) override
    {
        return m_dispatcher.Invoke(*this, id, kind, arguments, result, exception, badArgument);
    }

protected:
    OfficeInstance& Office() { return *m_office; }
    const std::shared_ptr<OfficeInstance>& SharedOffice() const { return m_office; }

private:
    TableDispatcher m_dispatcher;
    std::shared_ptr<OfficeInstance> m_office;
};

class PresentationObject final : public OfficeObject {
public:
    PresentationObject(std::shared_ptr<OfficeInstance> office, std::shared_ptr<OfficeDocument> document,
                       bool skipHidden)
        : OfficeObject(PresentationInterface(), std::move(office)), m_document(std::move(document)),
          m_skipHidden(skipHidden)
    {
    }

protected:
    HRESULT InvokeMember(const MemberDesc& member, InvokeKind, std::span<const Variant> arguments,
                         Variant&) override
    {
        switch (member.id) {
        case dispid::kExport:
            Export(arguments[0].AsString(), arguments[1].AsString(), arguments[2].AsLong(), arguments[3].AsLong());
            return S_OK;
        case dispid::kSaveAs:
            SaveAs(arguments[0].AsString(), arguments[1].AsLong());
            return S_OK;
        case dispid::kClose:
            if (m_closed)
                Fail("the presentation is closed");
            Office().Guarded([&](UnoOffice&) { return UnoOffice::Close(*m_document); });
            m_closed = true;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    void SaveAs(const std::string& path, std::int32_t format)
    {
        constexpr std::int32_t kSaveAsPdf = 32;
        if (m_closed)
            Fail("the presentation is closed");
        if (format != kSaveAsPdf)
            Fail("the file format " + std::to_string(format) + " is not offered (32: PDF)");
        if (path.empty())
            Fail("the file name is empty");
        Office().Guarded([&](UnoOffice&) { return UnoOffice::ExportPdf(*m_document, path, !m_skipHidden); });
    }

    void Export(const std::string& folder, const std::string& filterName, std::int32_t width, std::int32_t height)
    {
        if (m_closed)
            Fail("the presentation is closed");
        const ExportFormat* format = FindExportFormat(filterName);
        if (!format)
            Fail("the export filter \"" + filterName + "\" is not known");
        if (folder.empty())
            Fail("the export folder is empty");
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder))
            Fail("cannot create the export folder \"" + folder + "\"" + (error ? ": " + error.message() : ""));

        const auto [count, size] = Office().Guarded([&](UnoOffice&) -> OfficeResult<std::pair<std::int32_t, SlideSize>> {
            KESTRIN_TRY_ASSIGN(const std::int32_t slides, UnoOffice::SlideCount(*m_document));
            KESTRIN_TRY_ASSIGN(const SlideSize first, UnoOffice::SlideSizeOf(*m_document));
            return std::make_pair(slides, first);
        });
        std::vector<bool> hidden;
        if (m_skipHidden)
            hidden = Office().Guarded([&](UnoOffice&) { return UnoOffice::HiddenSlides(*m_document); });
        // Without a size of its own the export takes the slide's size.
        if (width <= 0)
            width = std::int32_t(PixelsAtDpi(size.width, 96));
        if (height <= 0)
            height = std::int32_t(PixelsAtDpi(size.height, 96));
        width = std::max(width, 1);
        height = std::max(height, 1);

        const std::string base = folder.back() == '/' ? folder : folder + "/";
        for (std::int32_t index = 0; index < count; ++index) {
            if (std::size_t(index) < hidden.size() && hidden[std::size_t(index)])
                continue;
            const std::string path =
                base + "Slide" + std::to_string(index + 1) + "." + std::string(format->extension);
            Office().Guarded([&](UnoOffice& office) {
                return office.ExportSlide(*m_document, index, path, std::string(format->filter), width, height);
            });
            if (format->filter == "BMP") {
                EnsureBmpSize(index, path, width, height);
                RepairBmpFileSize(path);
            }
        }
    }

    // Some versions of the BMP filter keep the slide's own pixel size; the
    // slide is then rendered as PNG at the asked size and stored as BMP.
    void EnsureBmpSize(std::int32_t index, const std::string& path, std::int32_t width, std::int32_t height)
    {
        const auto written = BmpPixelSize(path);
        if (written && written->first == width && written->second == height)
            return;
        const std::string png = Office().Folder() + "/bmp-export.png";
        Office().Guarded([&](UnoOffice& office) { return office.ExportSlide(*m_document, index, png, "PNG", width, height); });
        auto decoded = imaging::DecodeFile(png);
        std::remove(png.c_str());
        Guid bmp {};
        if (!decoded || imaging::FindEncoder("image/bmp", &bmp) < 0 ||
            imaging::SaveToFile(*decoded, path, bmp, {}) != imaging::Status::Ok)
            Fail("cannot write \"" + path + "\" at " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels");
    }

    std::shared_ptr<OfficeDocument> m_document;
    bool m_skipHidden;
    bool m_closed = false;
};

class PresentationsObject final : public OfficeObject {
public:
    explicit PresentationsObject(std::shared_ptr<OfficeInstance> office)
        : OfficeObject(PresentationsInterface(), std::move(office))
    {
    }

protected:
    HRESULT InvokeMember(const MemberDesc& member, InvokeKind, std::span<const Variant> arguments,
                         Variant& result) override
    {
        if (member.id != dispid::kOpen && member.id != dispid::kOpenWithOptions)
            return DISP_E_MEMBERNOTFOUND;
        const std::string& path = arguments[0].AsString();
        // The office only ever reads the presentation (nothing here stores it
        // back), so it is opened read-only whatever the caller asks: opened
        // for writing, the office takes a write lock on the file, and another
        // office that holds the same file (another control, another process
        // converting the same deck) then refuses it ("type detection
        // failed"), as it refuses a file this process may not write.
        const bool readOnly = true;
        const bool untitled = arguments[2].AsLong() != 0;
        const bool options = member.id == dispid::kOpenWithOptions;
        const std::string password = options ? arguments[4].AsString() : std::string();
        const bool skipHidden = options && arguments[5].AsLong() != 0;
        // The office runs headless: WithWindow has nothing to show.
        auto document =
            Office().Guarded([&](UnoOffice& office) { return office.Load(path, readOnly, untitled, password); });
        Office().RememberSlideSize(Office().Guarded([&](UnoOffice&) { return UnoOffice::SlideSizeOf(*document); }));
        result = Variant::FromDispatch(MakeCom<PresentationObject>(SharedOffice(), std::move(document), skipHidden));
        return S_OK;
    }
};

class ApplicationObject final : public OfficeObject {
public:
    ApplicationObject(std::shared_ptr<OfficeInstance> office, double dpi)
        : OfficeObject(ApplicationInterface(), std::move(office)), m_dpi(dpi > 0 ? dpi : 96.0)
    {
    }

protected:
    HRESULT InvokeMember(const MemberDesc& member, InvokeKind, std::span<const Variant>, Variant& result) override
    {
        switch (member.id) {
        case dispid::kPresentations:
            if (!Office().Usable())
                Fail("the presentation application is not running");
            result = Variant::FromDispatch(MakeCom<PresentationsObject>(SharedOffice()));
            return S_OK;
        case dispid::kQuit:
            Office().Quit();
            return S_OK;
        case dispid::kWidth:
        case dispid::kHeight: {
            const auto size = Office().LastSlideSize();
            if (!size)
                Fail("no presentation has been opened");
            result = Variant::FromFloat(PixelsAtDpi(member.id == dispid::kWidth ? size->width : size->height, m_dpi));
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    double m_dpi;
};

}  // namespace

HRESULT CreatePresentationApplication(const ObjectContext& context, ComPtr<IDispatch>& object)
{
    const std::optional<std::string> program = FindSoffice();
    if (!program)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Without its module the office is as good as not installed.
    if (std::string reason; !OfficeModuleAvailable(reason)) {
        std::fprintf(stderr, "kestrin: the presentation application cannot be used: %s\n", reason.c_str());
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    RunningOffices& running = Running();
    const std::string key = context.tempDirectory;
    {
        std::lock_guard lock(running.mutex);
        if (const auto found = running.byFolder.find(key); found != running.byFolder.end()) {
            if (const std::shared_ptr<OfficeInstance> office = found->second.lock(); office && office->Usable()) {
                object = MakeCom<ApplicationObject>(office, context.exportDpi);
                return S_OK;
            }
        }
    }

    // The office started early goes to the first application that needs one.
    if (std::shared_ptr<OfficeInstance> early = EarlyOffice::Instance().Take(); early && early->Usable()) {
        std::lock_guard lock(running.mutex);
        running.byFolder[key] = early;
        object = MakeCom<ApplicationObject>(std::move(early), context.exportDpi);
        return S_OK;
    }

    // Each office of a directory gets a folder of its own there, so one that
    // ended badly leaves nothing in the way of the next.
    // The profile must not sit at a predictable place in a shared folder.
    if (context.tempDirectory.empty())
        return E_FAIL;
    static std::atomic<unsigned> serial {0};
    const std::string folder = context.tempDirectory + "/office-" + std::to_string(serial++);
    auto office = std::make_shared<OfficeInstance>(folder);
    // Started without the lock: offices of other directories (other
    // controls, other threads) start at the same time.
    std::string reason;
    if (!office->Start(*program, reason)) {
        std::fprintf(stderr, "kestrin: the presentation application cannot start: %s\n", reason.c_str());
        return E_FAIL;
    }
    {
        std::lock_guard lock(running.mutex);
        running.byFolder[key] = office;
    }
    object = MakeCom<ApplicationObject>(std::move(office), context.exportDpi);
    return S_OK;
}

namespace {

// The office that draws metafiles for the decoders: one for the process,
// started on first use in a private directory of its own, used by one
// caller at a time.
class MetafileOffice {
public:
    static MetafileOffice& Instance()
    {
        static MetafileOffice office;
        return office;
    }

    // At the end of the process.
    ~MetafileOffice()
    {
        if (m_office)
            m_office->Abandon();
    }

    imaging::Result<imaging::Bitmap> Render(std::span<const std::uint8_t> bytes, imaging::ImageFormat format,
                                            int width, int height)
    {
        std::lock_guard lock(m_mutex);
        if (!Started())
            return imaging::Status::NotImplemented;
        const std::string stem = m_directory->Path() + "/picture-" + std::to_string(m_serial++);
        const std::string source = stem + (format == imaging::ImageFormat::Wmf ? ".wmf" : ".emf");
        const std::string target = stem + ".png";
        struct Cleanup {
            std::string a, b;
            ~Cleanup()
            {
                std::remove(a.c_str());
                std::remove(b.c_str());
            }
        } cleanup {source, target};
        {
            std::ofstream file(source, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!file.flush())
                return imaging::Status::SystemError;
        }
        try {
            m_office->Guarded([&](UnoOffice& office) { return office.RenderGraphic(source, target, width, height); });
        } catch (const AutomationError& error) {
            std::fprintf(stderr, "kestrin: the office cannot draw the metafile: %s\n", error.description.c_str());
            return imaging::Status::UnknownImageFormat;
        }
        auto drawn = imaging::DecodeFile(target);
        if (!drawn)
            return drawn.error();
        // A file the office reads as nothing comes back fully transparent.
        if (Transparent(*drawn)) {
            std::fprintf(stderr, "kestrin: the office cannot draw the metafile: it draws nothing\n");
            return imaging::Status::UnknownImageFormat;
        }
        return OverWhite(*drawn, width, height);
    }

    void Kill()
    {
        // Without the lock: a render blocked in the office holds it.
        if (const std::shared_ptr<OfficeInstance> office = std::atomic_load(&m_running))
            office->Kill();
    }

private:
    bool Started()
    {
        if (m_office && m_office->Usable())
            return true;
        if (m_failed)
            return false;
        const std::optional<std::string> program = FindSoffice();
        if (!m_directory)
            m_directory = std::make_unique<PrivateTempDirectory>();
        if (!program || m_directory->Path().empty()) {
            m_failed = true;
            return false;
        }
        if (std::string reason; !OfficeModuleAvailable(reason)) {
            std::fprintf(stderr, "kestrin: the office that draws metafiles cannot be used: %s\n", reason.c_str());
            m_failed = true;
            return false;
        }
        auto office = std::make_shared<OfficeInstance>(m_directory->Path() + "/office-" + std::to_string(m_serial++));
        std::string reason;
        if (!office->Start(*program, reason)) {
            std::fprintf(stderr, "kestrin: the office that draws metafiles cannot start: %s\n", reason.c_str());
            m_failed = true;
            return false;
        }
        m_office = std::move(office);
        std::atomic_store(&m_running, m_office);
        return true;
    }

    static bool Transparent(const imaging::Bitmap& drawn)
    {
        for (int y = 0; y < drawn.Height(); ++y) {
            for (int x = 0; x < drawn.Width(); ++x) {
                if (imaging::AlphaOf(drawn.PixelAt(x, y)) != 0)
                    return false;
            }
        }
        return true;
    }

    // The drawing composited over white in Rgb24, at the asked size.
    static imaging::Result<imaging::Bitmap> OverWhite(const imaging::Bitmap& drawn, int width, int height)
    {
        if (width > 0 && height > 0 && (drawn.Width() != width || drawn.Height() != height)) {
            auto scaled = drawn.ScaledCopy(width, height);
            if (!scaled)
                return scaled.error();
            return imaging::FlattenOverWhite(*scaled, {0, 0, width, height}, imaging::PixelFormat::Rgb24);
        }
        return imaging::FlattenOverWhite(drawn, {0, 0, drawn.Width(), drawn.Height()}, imaging::PixelFormat::Rgb24);
    }

    std::mutex m_mutex;
    std::unique_ptr<PrivateTempDirectory> m_directory;
    std::shared_ptr<OfficeInstance> m_office;
    std::shared_ptr<OfficeInstance> m_running;
    unsigned m_serial = 0;
    bool m_failed = false;
};

imaging::Result<imaging::Bitmap> RenderMetafileInOffice(std::span<const std::uint8_t> bytes,
                                                        imaging::ImageFormat format, int width, int height)
{
    return MetafileOffice::Instance().Render(bytes, format, width, height);
}

}  // namespace

void RegisterMetafileRenderer()
{
    imaging::SetMetafileRenderer(&RenderMetafileInOffice);
}

void RegisterPresentationApplication()
{
    RegisterObjectClassIfAbsent(kPresentationProgId, &CreatePresentationApplication);
}

void StartOfficeEarly()
{
    EarlyOffice::Instance().Start();
}

void EndAllOffices()
{
    EarlyOffice::Instance().Kill();
    MetafileOffice::Instance().Kill();
    RunningOffices& running = Running();
    std::lock_guard lock(running.mutex);
    for (auto& [folder, weak] : running.byFolder) {
        if (const std::shared_ptr<OfficeInstance> office = weak.lock())
            office->Kill();
    }
}

void EndOfficeOf(const std::string& tempDirectory)
{
    RunningOffices& running = Running();
    std::lock_guard lock(running.mutex);
    if (const auto found = running.byFolder.find(tempDirectory); found != running.byFolder.end()) {
        if (const std::shared_ptr<OfficeInstance> office = found->second.lock())
            office->Kill();
    }
}

}  // namespace kestrin::office
