// kestrin convert: a presentation into one PDF or multipage TIFF file, or
// into one image file per slide, with progress on a terminal.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "hosts/cli/commands.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"

namespace kestrin::cli {

namespace {

struct Format {
    const char* name;
    bool multipage;
    const char* method;  // the control's member
    const char* type;    // of the files per slide, for the listing
};

constexpr Format kFormats[] = {
    {"pdf", true, "ConvertToMultipagePDF", "PDF"}, {"tif", true, "ConvertToMultipageTIF", "TIF"},
    {"jpg", false, "ConvertToJPG", "JPG"},         {"png", false, "ConvertToPNG", "PNG"},
    {"bmp", false, "ConvertToBMP", "BMP"},         {"gif", false, "ConvertToGIF", "GIF"},
    {"emf", false, "ConvertToEMF", "EMF"},         {"wmf", false, "ConvertToWMF", "WMF"},
    {"tif-pages", false, "ConvertToTIF", "TIF"},
};

struct Compression {
    const char* name;
    std::int32_t value;  // TiffCompression
};

constexpr Compression kCompressions[] = {
    {"lzw", 0}, {"ccitt3", 1}, {"ccitt4", 2}, {"rle", 3}, {"none", 4},
};

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: kestrin convert PRESENTATION OUTPUT [--format FORMAT] [--compression C]\n"
               "\n"
               "Converts a presentation (any format LibreOffice Impress opens) with a\n"
               "private headless LibreOffice.\n"
               "\n"
               "  --format pdf|tif     one multipage file written exactly at OUTPUT\n"
               "  --format jpg|png|bmp|gif|emf|wmf|tif-pages\n"
               "                       one file per slide in the folder OUTPUT\n"
               "                       (default: taken from OUTPUT's extension .pdf, .tif, .tiff)\n"
               "  --compression lzw|ccitt3|ccitt4|rle|none\n"
               "                       page compression of --format tif (default lzw)\n"
               "\n"
               "KESTRIN_SOFFICE names the soffice program when it is not on PATH.\n",
               out);
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view ending)
{
    if (text.size() < ending.size())
        return false;
    return EqualsIgnoreCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kestrin convert: %s\n", message.c_str());
    return 1;
}

// Draws "[#####.....]  45%" on the terminal from the Processing events and
// remembers how many slides the export produced.
class ProgressSink final : public RefCounted<IDispatch> {
public:
    ProgressSink(CKestrinCtrl& control, bool terminal) : m_control(control), m_terminal(terminal) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_DKestrinEvents) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) override { return E_NOTIMPL; }
    HRESULT Invoke(DispId id, InvokeKind, std::span<const Variant> arguments, Variant*, ExceptionInfo*,
                   unsigned*) override
    {
        if (id == 1 && arguments.size() == 2) {
            const double current = arguments[0].AsDouble();
            const double maximum = arguments[1].AsDouble();
            if (current == 45)
                m_slides = m_control.GetImgCountFromFolder(m_control.PresentationExportFolder(), "EMF");
            Draw(maximum > 0 ? current / maximum : 0);
        } else if (id == 2) {
            Draw(1);
        }
        return S_OK;
    }

    void Draw(double fraction)
    {
        if (!m_terminal)
            return;
        constexpr int kWidth = 40;
        const int filled = int(fraction * kWidth);
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(kWidth - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), int(fraction * 100));
        std::fflush(stderr);
        m_drawn = true;
    }

    void Finish()
    {
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }

    int Slides() const { return m_slides; }

private:
    CKestrinCtrl& m_control;
    bool m_terminal;
    bool m_drawn = false;
    int m_slides = 0;
};

// Sends standard output elsewhere for one scope: the PDF writer reports its
// steps there, which is not what a user of this command wants to read.
class QuietStandardOutput {
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int m_saved = -1;
};

// Moves `from` to `to`, copying when they are on different file systems.
bool MoveFile(const std::string& from, const std::string& to, std::string& reason)
{
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error)
        return true;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        reason = error.message();
        return false;
    }
    std::filesystem::remove(from, error);
    return true;
}

}  // namespace

int RunConvert(int argc, char** argv)
{
    std::vector<std::string> positional;
    const Format* format = nullptr;
    // A TiffCompression value, or -1 when none was asked for.
    std::int32_t compression = -1;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (argument == "--format" || argument == "--compression") {
            if (i + 1 >= argc)
                return Fail(argument + " needs a value");
            const std::string value = argv[++i];
            if (argument == "--format") {
                format = nullptr;
                for (const Format& row : kFormats) {
                    if (value == row.name)
                        format = &row;
                }
                if (!format)
                    return Fail("unknown format '" + value + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)");
            } else {
                compression = -1;
                for (const Compression& row : kCompressions) {
                    if (value == row.name)
                        compression = row.value;
                }
                if (compression < 0)
                    return Fail("unknown compression '" + value + "' (lzw, ccitt3, ccitt4, rle, none)");
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            PrintUsage(stderr);
            return Fail("unknown option '" + argument + "'");
        }
        positional.push_back(argument);
    }
    if (positional.size() != 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string& presentation = positional[0];
    std::string output = positional[1];
    if (!format) {
        if (EndsWithIgnoringCase(output, ".pdf"))
            format = &kFormats[0];
        else if (EndsWithIgnoringCase(output, ".tif") || EndsWithIgnoringCase(output, ".tiff"))
            format = &kFormats[1];
        else
            return Fail("cannot tell the format from '" + output + "': give --format");
    }
    if (compression >= 0 && std::strcmp(format->name, "tif") != 0)
        return Fail("--compression applies to --format tif only");

    // Checked here so that a typing error is one clear line, not an error of
    // the office.
    struct stat info {};
    if (::stat(presentation.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(presentation.c_str(), R_OK) != 0)
        return Fail("cannot read the presentation '" + presentation + "'");
    if (format->multipage) {
        const std::filesystem::path parent = std::filesystem::absolute(output).parent_path();
        if (!std::filesystem::is_directory(parent) || ::access(parent.c_str(), W_OK) != 0)
            return Fail("cannot write '" + output + "': the folder " + parent.string() + " is not writable");
        if (std::filesystem::is_directory(output))
            return Fail("cannot write '" + output + "': it is a folder");
    }

    HeadlessServices services(false);
    const auto started = std::chrono::steady_clock::now();
    int exitStatus = 0;
    std::string summary;
    {
        HeadlessWindow window({640, 480});
        ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
        window.Create(*control);
        if (compression >= 0)
            control->SetXTiffCompression(compression);
        auto sink = MakeCom<ProgressSink>(*control, ::isatty(STDERR_FILENO) == 1);
        std::uint32_t cookie = 0;
        control->EventConnections().Advise(sink, cookie);

        // The multipage methods append their extension; they write into the
        // control's private folder and the file is moved to OUTPUT after.
        const std::string target = format->multipage ? control->HostFolder() + "/converted" : output;
        const std::string written = format->multipage ? target + "." + std::string(format->name) : target;

        DispId id = 0;
        GetIDOfName(*control, format->method, id);
        const Variant arguments[] = {Variant::FromString(presentation), Variant::FromString(target)};
        Variant result;
        ExceptionInfo exception;
        HRESULT hr = S_OK;
        {
            QuietStandardOutput quiet;
            if (!format->multipage)
                sink->Draw(0.1);
            hr = control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr);
            if (!format->multipage && Succeeded(hr))
                sink->Draw(1);
        }
        sink->Finish();
        control->EventConnections().Unadvise(cookie);

        const bool officeMissing = !services.Messages().empty();
        if (hr == DISP_E_EXCEPTION) {
            exitStatus = Fail(exception.description.empty() ? "the office failed" : exception.description);
        } else if (Failed(hr)) {
            exitStatus = Fail(std::string("the conversion failed (") + std::string(HResultName(hr)) + ")");
        } else if (officeMissing) {
            exitStatus = Fail("LibreOffice is not installed or did not start (soffice on PATH, or set "
                              "KESTRIN_SOFFICE)");
        } else if (!result.AsBool()) {
            exitStatus = Fail("no pages were written to '" + output + "'");
        } else if (format->multipage) {
            std::string reason;
            if (!MoveFile(written, output, reason)) {
                exitStatus = Fail("cannot write '" + output + "': " + reason);
            } else {
                const int pages = sink->Slides();
                summary = std::to_string(pages) + (pages == 1 ? " page" : " pages") + " -> " + output;
            }
        } else {
            const int files = control->GetImgCountFromFolder(output, format->type);
            summary = std::to_string(files) + " " + format->type + (files == 1 ? " file" : " files") + " -> " +
                      output + "/";
        }
        window.Destroy();
    }
    if (exitStatus != 0)
        return exitStatus;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s (%.1f s)\n", summary.c_str(), seconds);
    return 0;
}

}  // namespace kestrin::cli
