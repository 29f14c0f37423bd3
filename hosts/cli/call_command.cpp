// kestrin call: automation calls on one control in a headless window.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/event_sink.h"
#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "hosts/cli/call_script.h"
#include "hosts/cli/commands.h"
#include "platform/files/atomic_file.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/encoders.h"

namespace kestrin::cli {

namespace {

// Prints each event as "event NAME ARG...".
class PrintingSink final : public KestrinEventSink {
public:
    explicit PrintingSink(std::FILE* out) : m_out(out) {}

private:
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        // An event id that the interface description does not list is printed as its number, so
        // the event still shows up.
        const MemberDesc* event = KestrinEventsInterface().FindById(id);
        std::string line = "event " + (event ? event->name : std::to_string(id));
        for (const Variant& argument : arguments)
            line += " " + argument.ToDisplayString();
        std::fprintf(m_out, "%s\n", line.c_str());
        // Flushing each line keeps events in step with progress text and errors, which go out
        // through another stream.
        std::fflush(m_out);
    }

    std::FILE* m_out;
};

// Why a step failed. RunCallScript derives the exit status from the code and appends the detail,
// when there is one, after a colon.
struct StepError {
    HRESULT code = S_OK;
    std::string detail;
};

// Reads a decimal or 0x-prefixed integer that must fill the whole text: "0x10" gives 16 and "-5"
// gives -5, while "5px", "+5", an empty text and a value beyond int give nothing. A bare "0x" is
// too short for the prefix test and fails as decimal at the x.
std::optional<int> ParseInteger(const std::string& text)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value, base);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Maps a scroll word to its request. Both axes share one enumeration, so "lineleft" becomes LineUp
// and "right" becomes Bottom. Names are case-sensitive and belong to their axis: "lineup" is
// unknown to a horizontal scroll.
std::optional<ScrollRequest> ParseScrollRequest(const std::string& word, bool vertical)
{
    static const std::map<std::string, ScrollRequest> horizontal {
        {"lineleft", ScrollRequest::LineUp}, {"lineright", ScrollRequest::LineDown},
        {"pageleft", ScrollRequest::PageUp}, {"pageright", ScrollRequest::PageDown},
        {"thumbposition", ScrollRequest::ThumbPosition}, {"thumbtrack", ScrollRequest::ThumbTrack},
        {"left", ScrollRequest::Top}, {"right", ScrollRequest::Bottom}, {"endscroll", ScrollRequest::EndScroll},
    };
    static const std::map<std::string, ScrollRequest> verticalNames {
        {"lineup", ScrollRequest::LineUp}, {"linedown", ScrollRequest::LineDown},
        {"pageup", ScrollRequest::PageUp}, {"pagedown", ScrollRequest::PageDown},
        {"thumbposition", ScrollRequest::ThumbPosition}, {"thumbtrack", ScrollRequest::ThumbTrack},
        {"top", ScrollRequest::Top}, {"bottom", ScrollRequest::Bottom}, {"endscroll", ScrollRequest::EndScroll},
    };
    const auto& names = vertical ? verticalNames : horizontal;
    const auto found = names.find(word);
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

// Holds one control in its headless window for a whole script, so that each step sees the state
// left by the steps before it. Run sorts a step into a window message, a property assignment, or a
// property read or method call.
class CallSession {
public:
    CallSession(const CallOptions& options, std::FILE* out, std::FILE* err)
        : m_out(out), m_window(options.client), m_control(CKestrinCtrl::Create(m_services))
    {
        m_window.Create(*m_control);
        if (options.verbose) {
            // The text is written by its length because a string_view need not end in a NUL. The
            // lambda keeps the err pointer, so that stream must stay open as long as the control
            // can report progress.
            m_control->SetPdfProgressSink([err](std::string_view line) {
                std::fwrite(line.data(), 1, line.size(), err);
                std::fflush(err);
            });
        }
        // The word "cancel" leaves the choice empty, which the chooser returns as no printer; any
        // other text is returned as the chosen printer. The lambda holds its own copy, since this
        // local ends with the block.
        if (!options.printDialog.empty()) {
            std::optional<std::string> choice;
            if (options.printDialog != "cancel")
                choice = options.printDialog;
            m_services.SetPrinterChooser([choice] { return choice; });
        }
        // The sink is connected after the window has been created, so events raised during
        // creation are not printed.
        if (options.events) {
            std::uint32_t cookie = 0;
            m_control->EventConnections().Advise(MakeCom<PrintingSink>(out), cookie);
        }
    }

    ~CallSession()
    {
        // The window is taken down while the control it was created with still exists; the
        // services, being a member, outlive both.
        m_window.Destroy();
        m_control.Reset();
    }

    CKestrinCtrl& Control() { return *m_control; }
    HeadlessWindow& Window() { return m_window; }
    HeadlessServices& Services() { return m_services; }

    // Runs one step; `printed` receives the value it printed, if any.
    bool Run(const CallStep& step, std::optional<std::string>& printed, StepError& error)
    {
        // A step must have at least one word, as the first word decides what kind of step it is.
        const std::vector<std::string>& words = step.words;
        if (words[0][0] == '!')
            return RunMessage(words, error);

        // An equals sign after the first character marks an assignment. The later words are joined
        // back with single spaces, so the words "Name=a" and "b" assign "a b" to Name. A word that
        // starts with the sign is looked up whole as a member name.
        const std::size_t equals = words[0].find('=');
        if (equals != std::string::npos && equals > 0) {
            std::string value = words[0].substr(equals + 1);
            for (std::size_t i = 1; i < words.size(); ++i)
                value += " " + words[i];
            const Variant argument = Variant::FromString(value);
            return Invoke(words[0].substr(0, equals), InvokeKind::PropertyPut, {&argument, 1}, printed, error);
        }

        std::vector<Variant> arguments;
        for (std::size_t i = 1; i < words.size(); ++i)
            arguments.push_back(Variant::FromString(words[i]));
        // The interface description tells a property read from a method call. An unknown name
        // passes as a method here, and Invoke then reports it when the id lookup fails.
        const MemberDesc* member = KestrinInterface().FindByName(words[0]);
        const InvokeKind kind = member && member->kind == MemberKind::Property ? InvokeKind::PropertyGet
                                                                                : InvokeKind::Method;
        return Invoke(words[0], kind, arguments, printed, error);
    }

private:
    // Resolves the name to an id, calls the control, and turns a failure into a StepError.
    // Arguments go in as strings, so any conversion to the member's types is left to the control.
    bool Invoke(const std::string& name, InvokeKind kind, std::span<const Variant> arguments,
                std::optional<std::string>& printed, StepError& error)
    {
        DispId id = 0;
        if (const HRESULT hr = GetIDOfName(*m_control, name, id); Failed(hr)) {
            error.code = hr;
            return false;
        }
        // A property read with arguments is refused here, before the control is called.
        if (kind == InvokeKind::PropertyGet && !arguments.empty()) {
            error.code = DISP_E_BADPARAMCOUNT;
            return false;
        }
        Variant result;
        ExceptionInfo exception;
        unsigned badArgument = 0;
        const HRESULT hr = m_control->Invoke(id, kind, arguments, &result, &exception, &badArgument);
        if (Failed(hr)) {
            error.code = hr;
            // The control counts arguments from 0 and the message from 1, so a badArgument of 0 is
            // shown as "argument 1".
            if (hr == DISP_E_EXCEPTION)
                error.detail = exception.description;
            else if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
                error.detail = "argument " + std::to_string(badArgument + 1);
            return false;
        }
        // An empty result prints nothing and leaves the value unset, so a later "$N" cannot refer
        // to this step.
        if (!result.IsEmpty()) {
            printed = result.ToDisplayString();
            std::fprintf(m_out, "%s\n", printed->c_str());
            std::fflush(m_out);
        }
        return true;
    }

    // Turns a "!" step into a call on the window. The numbers are parsed before the message name
    // is checked, so a bad number is reported even when the message is unknown too.
    bool RunMessage(const std::vector<std::string>& words, StepError& error)
    {
        const std::string& message = words[0];
        std::vector<int> numbers;
        std::size_t first = 1;
        // The second word of a scroll message names the request, so its numbers start one word
        // later.
        if (message == "!hscroll" || message == "!vscroll")
            first = 2;
        for (std::size_t i = first; i < words.size(); ++i) {
            const auto number = ParseInteger(words[i]);
            if (!number) {
                error = {E_INVALIDARG, "'" + words[i] + "' is not a number"};
                return false;
            }
            numbers.push_back(*number);
        }
        // Must pass before numbers is indexed, as it is what guarantees that the elements exist.
        const auto need = [&](std::size_t least, std::size_t most) {
            if (numbers.size() < least || numbers.size() > most) {
                error = {E_INVALIDARG, message + " takes " + std::to_string(least)
                                           + (least == most ? "" : " to " + std::to_string(most)) + " numbers"};
                return false;
            }
            return true;
        };
        // Supplies the fallback when the optional mask is left out: a button press then counts its
        // own button as held, and a release counts none.
        const auto mask = [&](std::size_t index, unsigned fallback) {
            return numbers.size() > index ? static_cast<unsigned>(numbers[index]) : fallback;
        };
        if (message == "!size") {
            if (!need(2, 2))
                return false;
            // The size given is the client area without scroll bars.
            Size outer {numbers[0], numbers[1]};
            // Visibility is read before the resize. For a size of 300 by 200 with just the
            // vertical bar showing, the width grows by kScrollBarSize and the height stays 200.
            if (m_window.IsScrollBarVisible(ScrollBar::Vertical))
                outer.width += HeadlessWindow::kScrollBarSize;
            if (m_window.IsScrollBarVisible(ScrollBar::Horizontal))
                outer.height += HeadlessWindow::kScrollBarSize;
            m_window.Resize(outer);
        } else if (message == "!paint") {
            if (!need(0, 0))
                return false;
            m_window.Paint();
        } else if (message == "!lbuttondown") {
            if (!need(2, 3))
                return false;
            m_window.LButtonDown({numbers[0], numbers[1]}, mask(2, kMouseLeft));
        } else if (message == "!lbuttonup") {
            if (!need(2, 3))
                return false;
            m_window.LButtonUp({numbers[0], numbers[1]}, mask(2, 0));
        } else if (message == "!rbuttondown") {
            if (!need(2, 3))
                return false;
            m_window.RButtonDown({numbers[0], numbers[1]}, mask(2, kMouseRight));
        } else if (message == "!mousemove") {
            if (!need(3, 3))
                return false;
            m_window.MouseMove({numbers[0], numbers[1]}, mask(2, 0));
        } else if (message == "!wheel") {
            if (!need(2, 2))
                return false;
            m_window.MouseWheel(numbers[0], mask(1, 0));
        } else if (message == "!hscroll" || message == "!vscroll") {
            const bool vertical = message == "!vscroll";
            const auto request = words.size() > 1 ? ParseScrollRequest(words[1], vertical) : std::nullopt;
            if (!request) {
                error = {E_INVALIDARG, "unknown scroll request '" + (words.size() > 1 ? words[1] : "") + "'"};
                return false;
            }
            if (!need(0, 1))
                return false;
            // The position may be left out, which suits requests such as "lineup"; it is then
            // passed as 0.
            const int pos = numbers.empty() ? 0 : numbers[0];
            if (vertical)
                m_window.VScroll(*request, pos);
            else
                m_window.HScroll(*request, pos);
        } else {
            error = {E_INVALIDARG, "unknown window message " + message};
            return false;
        }
        return true;
    }

    std::FILE* m_out;
    // Declaration order matters: the control is created from the services, so they must be
    // constructed before it.
    HeadlessServices m_services;
    HeadlessWindow m_window;
    ComPtr<CKestrinCtrl> m_control;
};

// Gives the name shown in error messages, using the same test for an assignment as Run. "Name=a"
// gives "Name", so the value is not repeated; a window message stays whole.
std::string MemberNameOf(const CallStep& step)
{
    const std::string& word = step.words[0];
    const std::size_t equals = word.find('=');
    return equals != std::string::npos && equals > 0 && word[0] != '!' ? word.substr(0, equals) : word;
}

// Reads a whole file; false with the cause in `problem` when it cannot.
bool ReadFile(const std::string& path, std::string& text, std::string& problem)
{
    std::error_code error;
    // Testing for a folder first gives a clear message, since opening one as a stream can succeed
    // on some platforms. The error_code form keeps the test from throwing.
    if (std::filesystem::is_directory(path, error)) {
        problem = "is a folder, not a property file";
        return false;
    }
    // Cleared so that a value left by an earlier call is not reported as the cause. The stream
    // need not set errno, hence the fallback text.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = errno ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        problem = "cannot be read";
        return false;
    }
    // An empty file succeeds with empty text: inserting nothing marks buffer as failed, not the
    // input stream.
    text = buffer.str();
    return true;
}

// Writes a bitmap as PNG with 8-bit channels (indexed pixels as their colours).
bool WritePng(const imaging::Bitmap& bitmap, const std::string& path, std::FILE* err)
{
    const Guid* png = nullptr;
    for (const imaging::EncoderInfo& encoder : imaging::InstalledEncoders()) {
        if (encoder.mimeType == "image/png")
            png = &encoder.classId;
    }
    // This status stands when no installed encoder has the PNG type, so that case shares the error
    // message below with failed conversions and writes.
    imaging::Status status = imaging::Status::UnknownImageFormat;
    if (png) {
        auto converted = bitmap.ToArgb32();
        status = converted ? imaging::SaveToFile(*converted, path, *png, {}) : converted.error();
    }
    if (status != imaging::Status::Ok) {
        std::fprintf(err, "kestrin: cannot write %s: %s\n", path.c_str(),
                     std::string(imaging::StatusMessage(status)).c_str());
        return false;
    }
    return true;
}

// Copies the surface pixel by pixel, lowest byte first, with the fourth byte set to 0xFF: 0x112233
// is stored as 33 22 11 FF. If the bitmap cannot be created, the result is an empty one.
imaging::Bitmap SurfaceToBitmap(const Surface& surface)
{
    auto bitmap = imaging::Bitmap::Create(surface.Width(), surface.Height(), imaging::PixelFormat::Rgb32);
    if (!bitmap)
        return {};
    for (int y = 0; y < surface.Height(); ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < surface.Width(); ++x) {
            const std::uint32_t rgb = surface.Pixel(x, y);
            row[4 * x + 0] = static_cast<std::uint8_t>(rgb);
            row[4 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
            row[4 * x + 3] = 0xFF;
        }
    }
    return std::move(*bitmap);
}

// What the options ask for after the last step; false when a file could not be written.
bool WriteOutputs(const CallOptions& options, CallSession& session, std::FILE* out, std::FILE* err)
{
    // A failed output clears this flag without stopping the others. WritePng stands before "&& ok"
    // for that reason; the other way round, an earlier failure would skip the write.
    bool ok = true;
    const imaging::Bitmap* image = session.Control().Image();
    if (options.imageInfo) {
        if (image)
            std::fprintf(out, "%dx%d %s\n", image->Width(), image->Height(),
                         std::string(imaging::PixelFormatName(image->Format())).c_str());
        else
            std::fprintf(out, "none\n");
    }
    if (!options.imageOut.empty()) {
        if (!image || image->IsEmpty()) {
            std::fprintf(err, "kestrin: no working image to write to %s\n", options.imageOut.c_str());
            ok = false;
        } else {
            ok = WritePng(*image, options.imageOut, err) && ok;
        }
    }
    if (!options.snapshot.empty()) {
        // Painting first brings the client surface up to date with the last step.
        session.Window().Paint();
        ok = WritePng(SurfaceToBitmap(session.Window().ClientSurface()), options.snapshot, err) && ok;
    }
    if (!options.clipboardOut.empty()) {
        if (const imaging::Bitmap* clip = session.Services().ClipboardBitmap()) {
            ok = WritePng(*clip, options.clipboardOut, err) && ok;
        } else {
            std::fprintf(err, "kestrin: the clipboard holds no bitmap for %s\n", options.clipboardOut.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// Runs the steps in order and stops at the first failure, in which case no output or property file
// is written. Returns 0 on success, 1 when a file operation fails or a member raises an exception,
// and 2 for any other failed step.
int RunCallScript(const CallScript& script, std::FILE* out, std::FILE* err)
{
    CallSession session(script.options, out, err);
    if (!script.options.loadProps.empty()) {
        std::string text, problem;
        if (!ReadFile(script.options.loadProps, text, problem)) {
            std::fprintf(err, "kestrin: %s: %s\n", script.options.loadProps.c_str(), problem.c_str());
            return 1;
        }
        session.Control().LoadFromPropertyBag(PropertyBag::FromText(text));
    }

    // Holds one entry per completed step, empty if it printed nothing, so that "$N" is found at
    // index N - 1.
    std::vector<std::optional<std::string>> printed;
    for (std::size_t index = 0; index < script.steps.size(); ++index) {
        // A copy, because the substitution below rewrites words and the script is const.
        CallStep step = script.steps[index];
        StepError error;
        bool ok = true;
        // "$N" stands for what step N printed, as an argument or as a property's value.
        for (std::size_t w = 0; w < step.words.size() && ok; ++w) {
            std::string& word = step.words[w];
            std::size_t start = 0;
            if (w == 0) {
                // In the first word just an assigned value can be a reference, never a member name
                // or a window message. For "Name=$2" the search starts at index 5, after the
                // equals sign.
                const std::size_t equals = word.find('=');
                if (equals == std::string::npos || word[0] == '!')
                    continue;
                start = equals + 1;
            }
            // The dollar sign must open the word or value and be followed by something: "a$2" and
            // a lone "$" stay as they are.
            if (word.size() < start + 2 || word[start] != '$')
                continue;
            const auto n = ParseInteger(word.substr(start + 1));
            // The list holds earlier steps alone, so a step cannot refer to itself or to a later
            // one. Zero, text that is no number and a step without a value fail here too.
            if (!n || *n < 1 || static_cast<std::size_t>(*n) > printed.size() || !printed[*n - 1]) {
                error = {E_INVALIDARG, word.substr(start) + " names no step that printed a value"};
                ok = false;
                break;
            }
            // The inserted text is not searched again, so a printed value that itself starts with
            // a dollar sign is passed on literally.
            word = word.substr(0, start) + *printed[*n - 1];
        }
        std::optional<std::string> value;
        if (ok)
            ok = session.Run(step, value, error);
        if (!ok) {
            std::fprintf(err, "kestrin: step %zu (%s): %s (0x%08X)%s%s\n", index + 1, MemberNameOf(step).c_str(),
                         std::string(HResultName(error.code)).c_str(), static_cast<unsigned>(error.code),
                         error.detail.empty() ? "" : ": ", error.detail.c_str());
            // A member that raised an error failed; any other step was malformed.
            return error.code == DISP_E_EXCEPTION ? 1 : 2;
        }
        printed.push_back(value);
    }

    if (!WriteOutputs(script.options, session, out, err))
        return 1;
    // Reached when every requested output was written, so a failed image write also leaves the
    // property file untouched.
    if (!script.options.saveProps.empty()) {
        PropertyBag bag;
        session.Control().SaveToPropertyBag(bag);
        // All or nothing: a failed write keeps the file that was there.
        int error = 0;
        if (!WriteFileAtomically(script.options.saveProps, bag.ToText(), &error)) {
            std::fprintf(err, "kestrin: %s: cannot write the property file: %s\n", script.options.saveProps.c_str(),
                         WriteErrorMessage(error).c_str());
            return 1;
        }
    }
    return 0;
}

int RunCall(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    const auto script = ParseCallArguments(arguments, error);
    if (!script) {
        std::fprintf(stderr, "kestrin call: %s (see kestrin call --help)\n", error.c_str());
        return 2;
    }
    // Help is answered before a session exists, so no control or window is created for it.
    if (script->options.help) {
        std::fputs(kCallUsage, stdout);
        return 0;
    }
    return RunCallScript(*script, stdout, stderr);
}

}  // namespace kestrin::cli
