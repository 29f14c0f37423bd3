/*
 * Turns the words of a call command line into options and steps, and holds the help text for both.
 * ParseCallArguments cuts the words into groups at each "--", sends known options through
 * ParseOption into one CallOptions shared by all groups, and keeps each group's remaining words as
 * a step. Steps are not interpreted here, so member names and argument types pass through
 * unexamined. The first error ends the parse: its text goes into `error` and the result is empty.
 */
#include "hosts/cli/call_script.h"

#include <charconv>

namespace kestrin::cli {

// The option names are repeated in IsKnownOption and ParseOption, so adding or renaming one means
// changing all three places.
const char* const kCallUsage =
    "usage: kestrin call [OPTIONS] STEP [-- STEP]...\n"
    "\n"
    "Creates one control in a headless window, runs the steps in order and prints\n"
    "one line for every step that yields a value.\n"
    "\n"
    "steps:\n"
    "  Member ARG...        call a method; each argument is one word, converted to\n"
    "                       the declared type ($N stands for what step N printed)\n"
    "  Property=VALUE       write a property\n"
    "  Property             read a property\n"
    "  !size W H            resize the window's client area\n"
    "  !paint               deliver the pending paint\n"
    "  !lbuttondown X Y [MASK]   !lbuttonup X Y [MASK]   !rbuttondown X Y [MASK]\n"
    "  !mousemove X Y MASK  !wheel DELTA MASK\n"
    "  !hscroll REQUEST [POS]    REQUEST: lineleft lineright pageleft pageright\n"
    "                            thumbposition thumbtrack left right endscroll\n"
    "  !vscroll REQUEST [POS]    REQUEST: lineup linedown pageup pagedown\n"
    "                            thumbposition thumbtrack top bottom endscroll\n"
    "\n"
    "options:\n"
    "  --client WxH         client area of the window (default 640x480)\n"
    "  --load-props FILE    load persisted properties before the first step\n"
    "  --save-props FILE    save persisted properties after the last step\n"
    "  --events             print each event as it fires: event NAME ARG...\n"
    "  --image-out FILE.png write the working image as PNG after the last step\n"
    "  --image-info         print the working image's WIDTHxHEIGHT FORMAT after the steps\n"
    "  --snapshot FILE.png  paint what is pending and write the client area as PNG\n"
    "  --clipboard-out FILE.png  write the clipboard's bitmap as PNG after the last step\n"
    "  --print-dialog PRINTER    the print dialog picks PRINTER ('cancel' cancels it)\n"
    "  -v, --verbose        print the PDF converter's progress lines on standard error\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "Standard output carries only the values of the steps (one line each), the\n"
    "events with --events and the image information with --image-info.\n"
    "The first failing step ends the run with one line on standard error.\n"
    "Exit status: 0 when every step ran; 1 when a member raised an error\n"
    "(DISP_E_EXCEPTION) or a file given with an option cannot be read or\n"
    "written; 2 for a usage error: a malformed command line, or a step naming an\n"
    "unknown member, the wrong number or type of arguments, a read-only property.\n";

// Both numbers must fill their side of the first 'x' completely. "640x480" splits at index 3 into
// 640 and 480, while "640x480x2" fails because the second number stops at the next 'x', before the
// end.
std::optional<Size> ParseSize(const std::string& text)
{
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    int width = 0, height = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto first = std::from_chars(begin, begin + x, width);
    // Since 'x' was found inside the text, this start is at most `end`. For "640x" the range is
    // empty and from_chars reports an error instead of reading past the text.
    const auto second = std::from_chars(begin + x + 1, end, height);
    // The pointer checks catch trailing characters, which from_chars alone accepts; `ec` catches
    // missing digits and values too large for int. A minus sign does parse, so the sign is tested
    // separately.
    if (first.ec != std::errc() || first.ptr != begin + x || second.ec != std::errc() || second.ptr != end
        || width <= 0 || height <= 0)
        return std::nullopt;
    return Size {width, height};
}

namespace {

bool IsOption(const std::string& word)
{
    return word.size() > 2 && word[0] == '-' && word[1] == '-';
}

// A long option missing from this list never reaches ParseOption: at the start of a group it is
// reported as unknown, and after a step's first word it becomes an argument.
bool IsKnownOption(const std::string& word)
{
    static const char* const kNames[] = {"--help", "--verbose", "--events", "--load-props", "--save-props", "--client",
                                         "--image-out", "--image-info", "--snapshot", "--clipboard-out",
                                         "--print-dialog"};
    for (const char* name : kNames) {
        if (word == name)
            return true;
    }
    return false;
}

// Consumes the option at words[i] (and its value); false on an error.
bool ParseOption(const std::vector<std::string>& words, std::size_t& i, CallOptions& options, std::string& error)
{
    const std::string& name = words[i];
    // Takes the next word as it stands, even one that looks like an option: "--save-props
    // --events" names a file "--events". Advancing `i`, which belongs to the caller's loop, keeps
    // the value from being read again as a step word. The search ends with the group, so a value
    // can't lie beyond a "--".
    const auto value = [&](std::string& out) {
        if (i + 1 >= words.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        out = words[++i];
        return true;
    };
    if (name == "--help" || name == "-h") {
        options.help = true;
    } else if (name == "--verbose" || name == "-v") {
        options.verbose = true;
    } else if (name == "--events") {
        options.events = true;
    } else if (name == "--image-info") {
        options.imageInfo = true;
    } else if (name == "--image-out") {
        return value(options.imageOut);
    } else if (name == "--snapshot") {
        return value(options.snapshot);
    } else if (name == "--clipboard-out") {
        return value(options.clipboardOut);
    } else if (name == "--print-dialog") {
        return value(options.printDialog);
    } else if (name == "--load-props") {
        return value(options.loadProps);
    } else if (name == "--save-props") {
        return value(options.saveProps);
    } else if (name == "--client") {
        std::string text;
        // `error` is already set by the lambda when this fails.
        if (!value(text))
            return false;
        const auto size = ParseSize(text);
        if (!size) {
            error = "--client wants WIDTHxHEIGHT, not '" + text + "'";
            return false;
        }
        // Stored only after a successful parse. As with the other valued options, a repeated one
        // overwrites the earlier value.
        options.client = *size;
    } else {
        error = "unknown option " + name;
        return false;
    }
    return true;
}

}  // namespace

std::optional<CallScript> ParseCallArguments(const std::vector<std::string>& arguments, std::string& error)
{
    CallScript script;
    // Starts with one empty group so that back() is valid before any "--" has been seen.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string& word : arguments) {
        if (word == "--")
            groups.emplace_back();
        else
            groups.back().push_back(word);
    }
    for (const auto& group : groups) {
        // Known options may stand anywhere in a group; the other words form the step.
        std::vector<std::string> words;
        for (std::size_t i = 0; i < group.size(); ++i) {
            // The short options only before a group's first word, so they
            // stay possible as arguments.
            const bool shortOption = words.empty() && (group[i] == "-v" || group[i] == "-h");
            if (IsKnownOption(group[i]) || shortOption) {
                if (!ParseOption(group, i, script.options, error))
                    return std::nullopt;
            } else if (IsOption(group[i]) && words.empty()) {
                // Applies only while the group has no step word yet. After one, an unknown
                // "--name" is kept as an argument, but a known option is still taken as an option.
                error = "unknown option " + group[i];
                return std::nullopt;
            } else {
                words.push_back(group[i]);
            }
        }
        // A group that is empty or held only options adds no step, so a trailing "-- --events"
        // leaves the step list unchanged.
        if (!words.empty())
            script.steps.push_back({std::move(words)});
    }
    // Help is accepted without steps, but a malformed option anywhere has already returned its
    // error, even when --help came first.
    if (script.steps.empty() && !script.options.help) {
        error = "no steps given";
        return std::nullopt;
    }
    return script;
}

}  // namespace kestrin::cli
