/*
 * Turns the arguments of the convert command into a plan of jobs and answers what needs no office:
 * help, version and usage errors. ParseOptions sorts the raw arguments into options and file
 * names, then MakePlan pairs each presentation with an output, and the rules between options are
 * checked last, once the format is settled. Parsing and planning steps hand a usage error back as
 * text, and PlanConvertCommandLine alone prints it and picks the exit status. The file checks and
 * the search for a server stand apart: they work on a path or on the raw arguments, not on the
 * plan.
 */
#include "hosts/cli/convert_command_line.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "imagefiles/tiff_compression.h"
#include "platform/automation/type_info.h"

namespace kestrin::cli {

namespace {

// Must stay the 2 that the exit status table in the help text promises for a wrong command line.
constexpr int kExitUsage = 2;

// Nothing ties this text to the parser: a new option or format has to be added here by hand as
// well as in ParseOptions, ParseFlag or OutputFormats. ParseOptions does not know --server and
// --token-file, so they have to be taken out of the arguments before it runs.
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
               "  --skip-hidden        leave hidden slides out (every format; by default every\n"
               "                       slide is converted, hidden ones too)\n"
               "  --password-file FILE open password-protected presentations with the password\n"
               "                       on the first line of FILE (never give it on the command\n"
               "                       line); presentations without one open as before\n"
               "  --outdir DIR         convert each PRESENTATION into DIR: DIR/NAME.pdf,\n"
               "                       DIR/NAME.tif, or the folder DIR/NAME/ of slide files,\n"
               "                       NAME being the presentation's base name; a symbolic\n"
               "                       link there is not followed: one to a file at\n"
               "                       DIR/NAME.pdf or .tif is replaced, any other refused\n"
               "  --keep-extension     with --outdir, NAME is the whole file name: deck.pptx\n"
               "                       gives DIR/deck.pptx.pdf, so deck.ppt and deck.pptx do\n"
               "                       not clash (without it, two presentations that would\n"
               "                       write one output are a usage error)\n"
               "  --jobs N             presentations converted at once, each with an office of\n"
               "                       its own (default: the number of cores, capped by memory;\n"
               "                       never more than the work pool has threads)\n"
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

// Prints to standard error, so that standard output carries only the help and version text, and
// returns the status for the caller to pass straight on.
int Usage(const std::string& message)
{
    std::fprintf(stderr, "kestrin convert: %s (see kestrin convert --help)\n", message.c_str());
    return kExitUsage;
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view ending)
{
    // Without this test the subtraction below would wrap around for a short text and substr would
    // throw. For "deck.PDF" and ".pdf" the tail starts at 8 - 4 = 4, and ".PDF" matches.
    if (text.size() < ending.size())
        return false;
    return EqualsIgnoreCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

// The options that take a value; a usage error is returned as its message.
std::optional<std::string> ParseValue(const std::string& option, const std::string& given, ConvertOptions& options)
{
    ConvertSettings& settings = options.settings;
    if (option == "--format") {
        // A pointer into the static table of OutputFormats, so it stays valid for the rest of the
        // run; null means no format has been chosen yet.
        settings.format = FindOutputFormat(given);
        if (!settings.format)
            return "unknown format '" + given + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)";
    } else if (option == "--compression") {
        // Reset first, so that in "--compression lzw --compression foo" the second value is
        // refused instead of leaving the first in force. A negative value also tells MakePlan that
        // no compression was chosen, so the table's values must not be negative.
        settings.compression = -1;
        for (const imagefiles::TiffCompressionRow& row : imagefiles::kTiffCompressions) {
            if (given == row.shortName)
                settings.compression = row.tiffCompression;
        }
        if (settings.compression < 0)
            return "unknown compression '" + given + "' (lzw, ccitt3, ccitt4, rle, none)";
    } else if (option == "--dpi") {
        char* end = nullptr;
        const double dpi = std::strtod(given.c_str(), &end);
        // The range is written as a negated "inside" test because strtod accepts "nan": both
        // comparisons are false for it, so it is refused, while "dpi < 10 || dpi > 1200" would let
        // it through. Text left after the number, as in "96dpi", is refused by the look at *end.
        if (given.empty() || *end != '\0' || !(dpi >= 10 && dpi <= 1200))
            return "--dpi takes a resolution from 10 to 1200, not '" + given + "'";
        settings.dpi = dpi;
    } else if (option == "--outdir" || option == "--password-file") {
        // An empty folder name must not get through, since merely having a value in outdir
        // switches the whole command to batch planning.
        if (given.empty())
            return option + (option == "--outdir" ? " needs a folder" : " needs a file");
        (option == "--outdir" ? options.outdir : options.passwordFile) = given;
    } else {
        // Reached for whatever option of kWithValue has no branch above, which is --jobs alone; a
        // new option added to that set without a branch here would be read as a job count.
        char* end = nullptr;
        const long jobs = std::strtol(given.c_str(), &end, 10);
        // A number too large for long comes back from strtol as the largest long and fails the
        // upper limit, so the cast to int below cannot cut anything off. The lower limit keeps 0,
        // the field's initial value, from being given explicitly.
        if (given.empty() || *end != '\0' || jobs < 1 || jobs > 256)
            return "--jobs takes a number from 1 to 256, not '" + given + "'";
        options.jobs = int(jobs);
    }
    return std::nullopt;
}

// The options without a value; false for an argument that is none of them.
bool ParseFlag(const std::string& argument, ConvertOptions& options)
{
    // Built anew on each call because it points into the caller's options. Two spellings of one
    // flag share a pointer, and a flag is only ever set, so repeating one changes nothing.
    const std::pair<const char*, bool*> flags[] = {
        {"--help", &options.help},
        {"-h", &options.help},
        {"--version", &options.version},
        {"--quiet", &options.quiet},
        {"-q", &options.quiet},
        {"--verbose", &options.verbose},
        {"-v", &options.verbose},
        {"--vector", &options.settings.vector},
        {"--skip-hidden", &options.settings.skipHidden},
        {"--keep-extension", &options.keepExtension},
    };
    for (const auto& [name, flag] : flags) {
        if (argument == name) {
            *flag = true;
            return true;
        }
    }
    return false;
}

// Parses the command line; a usage error is returned as its message.
std::optional<std::string> ParseOptions(int argc, char** argv, ConvertOptions& options)
{
    // Arguments are matched whole, so "--format=pdf" is not split at the sign and ends as an
    // unknown option.
    static const std::set<std::string> kWithValue = {"--format", "--compression", "--dpi",
                                                     "--outdir", "--jobs",        "--password-file"};
    bool endOfOptions = false;
    // Starts at 0: argv must begin with the first argument after the command's name, or that name
    // would be taken for a presentation.
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as file names. After "--" everything does, even a
        // second "--", because this test comes before the one for the marker.
        if (endOfOptions || argument.size() < 2 || argument[0] != '-') {
            options.positional.push_back(argument);
        } else if (argument == "--") {
            endOfOptions = true;
        } else if (kWithValue.count(argument)) {
            if (i + 1 >= argc)
                return argument + " needs a value";
            // The next argument is taken as the value whatever it looks like: "--outdir --quiet"
            // names a folder called "--quiet". When an option is repeated, the last value holds.
            if (auto error = ParseValue(argument, argv[++i], options))
                return error;
        } else if (!ParseFlag(argument, options)) {
            return "unknown option '" + argument + "'";
        }
    }
    return std::nullopt;
}

// The name of the output --outdir gives a presentation: its base name, or
// its whole file name with --keep-extension, then the format's extension
// for one file.
std::string DerivedName(const std::string& presentation, const OutputFormat& format, bool keepExtension)
{
    const std::filesystem::path given(presentation);
    // stem() drops only the last extension: "talks/deck.v2.pptx" gives "deck.v2.pdf" for pdf and
    // the folder name "deck.v2" for png. With keepExtension the pdf is "deck.v2.pptx.pdf".
    const std::string name = (keepExtension ? given.filename() : given.stem()).string();
    return format.multipage ? name + "." + format.name : name;
}

std::string ClashMessage(const std::string& first, const std::string& second, const std::string& output,
                         const OutputFormat& format, bool keepExtension)
{
    std::string message = "'" + first + "' and '" + second + "' would both write '" + output + "'";
    const std::string firstName = DerivedName(first, format, true);
    const std::string secondName = DerivedName(second, format, true);
    // The hint appears only where the option would help: "a/deck.ppt" and "b/deck.pptx" get
    // different names with it, but "a/deck.pptx" and "b/deck.pptx" would still clash.
    if (!keepExtension && firstName != secondName)
        message += "; --keep-extension names them " + firstName + " and " + secondName;
    return message;
}

// Needs options.outdir to be set, which MakePlan makes sure of. Here every positional argument is
// a presentation, the last one included.
std::optional<std::string> PlanBatch(ConvertPlan& plan)
{
    ConvertOptions& options = plan.options;
    ConvertSettings& settings = options.settings;
    if (options.positional.empty())
        return "no presentation given";
    if (!settings.format)
        settings.format = FindOutputFormat("pdf");
    // Each output path so far, with the presentation that claimed it, so that a clash is found
    // before anything is converted and one result cannot overwrite another.
    std::map<std::string, std::string> names;
    for (const std::string& presentation : options.positional) {
        const std::string output = (std::filesystem::path(*options.outdir) /
                                    DerivedName(presentation, *settings.format, options.keepExtension))
                                       .string();
        // emplace leaves an existing entry alone and returns it, so at->second is the earlier
        // presentation. The same presentation given twice is caught here too.
        if (const auto [at, added] = names.emplace(output, presentation); !added)
            return ClashMessage(at->second, presentation, output, *settings.format, options.keepExtension);
        // The last value marks the output's name as derived, which makes CheckOutput and the
        // converter apply the rules for symbolic links.
        plan.jobs.push_back({presentation, output, true});
    }
    return std::nullopt;
}

std::optional<std::string> PlanSingle(ConvertPlan& plan)
{
    ConvertOptions& options = plan.options;
    ConvertSettings& settings = options.settings;
    if (options.positional.size() != 2)
        return options.positional.size() < 2 ? "give a presentation and an output"
                                             : "give one presentation and one output, or --outdir DIR";
    if (options.keepExtension)
        return "--keep-extension applies to --outdir only";
    const std::string& output = options.positional[1];
    // The extension is consulted only when --format is absent, so "--format tif" with the output
    // "out.pdf" writes TIFF into that name. Formats with one file per slide cannot be inferred:
    // "slides.png" alone is an error.
    if (!settings.format) {
        if (EndsWithIgnoringCase(output, ".pdf"))
            settings.format = FindOutputFormat("pdf");
        else if (EndsWithIgnoringCase(output, ".tif") || EndsWithIgnoringCase(output, ".tiff"))
            settings.format = FindOutputFormat("tif");
        else
            return "cannot tell the format from '" + output + "': give --format";
    }
    plan.jobs.push_back({options.positional[0], output});
    return std::nullopt;
}

// The jobs of the command line; a usage error is returned as its message.
std::optional<std::string> MakePlan(ConvertPlan& plan)
{
    plan.batch = plan.options.outdir.has_value();
    // Must come before the checks below: both planners leave settings.format set when they
    // succeed, and the checks dereference it. It also lets them see an inferred format, so
    // "--compression ccitt4" passes with the output "out.tif" but fails with --outdir and no
    // --format, which means pdf.
    if (auto error = plan.batch ? PlanBatch(plan) : PlanSingle(plan))
        return error;
    const ConvertSettings& settings = plan.options.settings;
    // The name is compared whole, so tif-pages is refused here as well.
    if (settings.compression >= 0 && std::strcmp(settings.format->name, "tif") != 0)
        return "--compression applies to --format tif only";
    if (settings.vector && std::strcmp(settings.format->name, "pdf") != 0)
        return "--vector applies to --format pdf only";
    if (settings.vector && settings.dpi > 0)
        return "--dpi does not apply to --vector (the office's PDF keeps the slides as drawings)";
    return std::nullopt;
}

}  // namespace

const std::vector<OutputFormat>& OutputFormats()
{
    // The columns are the option's name, whether all slides go into one file, the control's method
    // to call, and the type under which slide files are counted and reported. For multipage
    // formats the name is also the extension of the output. tif and tif-pages share a type and
    // differ in the rest.
    static const std::vector<OutputFormat> formats = {
        {"pdf", true, "ConvertToMultipagePDF", "PDF"}, {"tif", true, "ConvertToMultipageTIF", "TIF"},
        {"jpg", false, "ConvertToJPG", "JPG"},         {"png", false, "ConvertToPNG", "PNG"},
        {"bmp", false, "ConvertToBMP", "BMP"},         {"gif", false, "ConvertToGIF", "GIF"},
        {"emf", false, "ConvertToEMF", "EMF"},         {"wmf", false, "ConvertToWMF", "WMF"},
        {"tif-pages", false, "ConvertToTIF", "TIF"},
    };
    return formats;
}

// Matches exactly, case included, and returns null for an unknown name.
const OutputFormat* FindOutputFormat(const std::string& name)
{
    for (const OutputFormat& format : OutputFormats()) {
        if (name == format.name)
            return &format;
    }
    return nullptr;
}

// The order decides what wins: an unknown option is an error even beside --help, while --help
// needs no presentation because planning comes after it. An empty result means the command goes on
// with plan.jobs filled; the plan's refused, runnable and workers are not touched here.
std::optional<int> PlanConvertCommandLine(int argc, char** argv, ConvertPlan& plan)
{
    if (const auto error = ParseOptions(argc, argv, plan.options))
        return Usage(*error);
    if (plan.options.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (plan.options.version) {
        std::printf("kestrin %s\n", KESTRIN_VERSION);
        return 0;
    }
    if (const auto error = MakePlan(plan))
        return Usage(*error);
    return std::nullopt;
}

// Returns the reason, or an empty string when the output may be used. The converter asks again
// just before it runs a job, as a link can appear in between.
std::string RefusedOutputLink(const std::string& output, bool multipage)
{
    struct stat link {};
    // lstat looks at the link itself, where stat would report what it points to. An output that
    // does not exist yet passes.
    if (::lstat(output.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {};
    struct stat linked {};
    if (::stat(output.c_str(), &linked) == 0 && S_ISDIR(linked.st_mode))
        return "it is a symbolic link to a folder, which is not followed";
    // Slide files would be written through the link, so even one that leads nowhere is refused. A
    // single file is renamed over its target, which replaces the link and leaves the file behind
    // it alone.
    if (!multipage)
        return "it is a symbolic link, which is not followed";
    return {};
}

std::string CheckPresentation(const std::string& path)
{
    // stat follows links, so a link to a readable file is accepted.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "cannot read the presentation '" + path + "': " + std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "cannot read the presentation '" + path + "': it is a folder";
    // The reason is fixed as EACCES because errno says nothing when the path exists but is, for
    // example, a pipe.
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return "cannot read the presentation '" + path + "': " + std::strerror(EACCES);
    return {};
}

std::string CheckOutput(const std::string& output, bool multipage, bool derived)
{
    // Only names made up by --outdir are held to this; a link that the user typed as OUTPUT is
    // followed.
    if (derived) {
        if (std::string refused = RefusedOutputLink(output, multipage); !refused.empty())
            return "cannot write '" + output + "': " + refused;
    }
    // A missing folder is fine, as the conversion creates it; only something else already standing
    // at that name is refused.
    if (!multipage) {
        if (std::filesystem::exists(output) && !std::filesystem::is_directory(output))
            return "cannot write '" + output + "': it is not a folder";
        return {};
    }
    // Made absolute first because a bare "out.pdf" has an empty parent path, which would not pass
    // as a folder.
    const std::filesystem::path parent = std::filesystem::absolute(output).parent_path();
    // The folder must exist already and be writable, since the finished file is moved into it.
    // Whether an existing output file is itself writable is not asked.
    if (!std::filesystem::is_directory(parent) || ::access(parent.c_str(), W_OK) != 0)
        return "cannot write '" + output + "': the folder " + parent.string() + " is not writable";
    if (std::filesystem::is_directory(output))
        return "cannot write '" + output + "': it is a folder";
    return {};
}

// Covers --version too, despite the name, and must be kept in step with the help and version
// entries of ParseFlag.
bool IsHelp(const char* argument)
{
    return !std::strcmp(argument, "--help") || !std::strcmp(argument, "-h") || !std::strcmp(argument, "--version");
}

// Walks the raw arguments itself, as the choice of server does not depend on a valid command line.
// The first --server counts, and one without a value after it is passed over here.
std::optional<std::string> RemoteServer(int argc, char** argv)
{
    std::optional<std::string> named;
    bool help = false;
    for (int i = 0; i < argc; ++i) {
        // What follows "--" are file names, even one spelled "--server".
        if (!std::strcmp(argv[i], "--"))
            break;
        help = help || IsHelp(argv[i]);
        if ((!std::strcmp(argv[i], "--server") || !std::strcmp(argv[i], "--token-file")) && i + 1 < argc) {
            if (!std::strcmp(argv[i], "--server") && !named)
                named = argv[i + 1];
            // Skips the value, so that a token file named "--help" is not taken for the option.
            ++i;
        }
    }
    // Help and version are the local command's: RunRemoteConvert hands them
    // on without the options of its own.
    if (named || help)
        return named;
    // Consulted only when the command line names no server. An empty variable counts as unset.
    if (const char* server = std::getenv("KESTRIN_SERVER"); server && *server)
        return std::string(server);
    return std::nullopt;
}

}  // namespace kestrin::cli
