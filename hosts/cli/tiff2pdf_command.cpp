// kestrin tiff2pdf [-v] [--zlib] IN.tif OUT.pdf|- [--title T --author A --subject S
//                  --keywords K --creator C --producer P --date D]
//
// Converts a TIFF file (one or more pages) into a PDF file, or onto standard
// output when OUT is "-". Texts not given are written empty; without --date
// the current date is written. The converter's progress lines go to standard
// error with -v and nowhere otherwise. --zlib encodes the Flate streams with
// zlib, giving the bytes of earlier versions, instead of libdeflate.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "hosts/cli/commands.h"
#include "pdf/tiff_to_pdf.h"
#include "platform/files/stop_request.h"
#include "platform/result/result.h"

namespace kestrin::cli {
namespace {

const char* const kSynopsis =
    "usage: kestrin tiff2pdf [-v] [--zlib] IN.tif OUT.pdf [--title T] [--author A]\n"
    "                        [--subject S] [--keywords K] [--creator C] [--producer P]\n"
    "                        [--date D]\n";

const char* const kDescription =
    "\n"
    "Converts a TIFF file (every page) into a PDF file; CCITT fax data is passed\n"
    "through. OUT.pdf '-' writes the PDF to standard output.\n"
    "\n"
    "options:\n"
    "  --title T, --author A, --subject S, --keywords K, --creator C, --producer P\n"
    "                  the document information texts (empty when not given)\n"
    "  --date D        the creation date text (default: now)\n"
    "  --zlib          compress images with zlib, giving the same bytes as earlier\n"
    "                  versions of Kestrin (default: libdeflate, faster, other bytes)\n"
    "  -v, --verbose   print the converter's progress lines on standard error\n"
    "  -h, --help      print this help and exit\n"
    "\n"
    "Exit status: 0 when the PDF was written, 1 when the conversion failed,\n"
    "2 for a usage error.\n";

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrin tiff2pdf: %s\n", message.c_str());
    std::fputs(kSynopsis, stderr);
    return 2;
}

int Failure(const std::string& file, const std::string& cause)
{
    std::fprintf(stderr, "kestrin tiff2pdf: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

bool IsFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// What the system says about reading `path`, or empty when it can be read.
std::string ReadProblem(const std::string& path)
{
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return {};
}

// Copies the file at `path` to standard output; false when writing fails.
bool CopyToStandardOutput(const std::string& path)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}

// INT, TERM and HUP during a conversion raise the stop request the
// converter looks at between pages (and break a read it waits in): the
// conversion gives up, its temporary file goes, and the command ends with
// 128 + the signal's number. The handlers the process had come back after.
class StopOnSignals {
public:
    StopOnSignals()
    {
        s_signal = 0;
        struct sigaction stop {};
        stop.sa_handler = &StopOnSignals::Handle;
        ::sigemptyset(&stop.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &stop, &m_previous[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (m_previous[i].sa_handler == SIG_IGN)
                ::sigaction(kSignals[i], &m_previous[i], nullptr);
        }
    }
    ~StopOnSignals()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // The signal that came, 0 for none.
    static int Signal() { return s_signal; }

private:
    static void Handle(int signal)
    {
        s_signal = signal;
        RequestStop();
    }

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static inline volatile std::sig_atomic_t s_signal = 0;
    struct sigaction m_previous[std::size(kSignals)] {};
};

// What the command line asks for.
struct Arguments {
    pdf::DocumentInfo info;
    bool verbose = false;
    bool zlib = false;
    std::vector<std::string> paths;
};

// The arguments, or the exit status to end with at once (0 after --help, 2
// for a usage error, which is then printed).
Result<Arguments, int> ParseArguments(int argc, char** argv)
{
    Arguments parsed;
    pdf::DocumentInfo& info = parsed.info;
    struct Option {
        const char* name;
        std::string* text;
    };
    std::string date;
    const Option options[] = {
        {"--title", &info.title},       {"--author", &info.author},     {"--subject", &info.subject},
        {"--keywords", &info.keywords}, {"--creator", &info.creator},   {"--producer", &info.producer},
        {"--date", &date},
    };
    bool dateGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kSynopsis, stdout);
            std::fputs(kDescription, stdout);
            return 0;
        }
        if (argument == "--verbose" || argument == "-v" || argument == "--zlib") {
            (argument == "--zlib" ? parsed.zlib : parsed.verbose) = true;
            continue;
        }
        if (argument == "-" || argument.empty() || argument[0] != '-') {
            parsed.paths.emplace_back(argument);
            continue;
        }
        const Option* match = nullptr;
        for (const Option& option : options) {
            if (argument == option.name)
                match = &option;
        }
        if (!match)
            return UsageError("unknown option " + std::string(argument));
        if (i + 1 >= argc)
            return UsageError(std::string(argument) + " needs a value");
        *match->text = argv[++i];
        if (match->text == &date)
            dateGiven = true;
    }
    if (parsed.paths.size() != 2)
        return UsageError("expected an input TIFF and an output PDF");
    if (dateGiven)
        info.creationDate = date;
    return parsed;
}

}  // namespace

int RunTiff2Pdf(int argc, char** argv)
{
    KESTRIN_TRY_ASSIGN(const Arguments arguments, ParseArguments(argc, argv));
    const std::vector<std::string>& paths = arguments.paths;
    const std::string& input = paths[0];
    if (IsFolder(input))
        return Failure(input, "is a folder, not a TIFF file");

    // The PDF for standard output is written to a private temporary file first,
    // so a failed conversion writes nothing there.
    const StopOnSignals signals;
    const bool toStandardOutput = paths[1] == "-";
    std::string output = paths[1];
    std::string temporaryFolder;
    if (toStandardOutput) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrin-tiff2pdf-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return Failure(pattern, std::string("cannot make a temporary folder: ") + std::strerror(errno));
        temporaryFolder = pattern;
        output = temporaryFolder + "/out.pdf";
    }

    pdf::TiffToPdfConverter converter;
    if (arguments.zlib)
        converter.Options().image.flateEncoder = pdf::FlateEncoder::Zlib;
    if (arguments.verbose) {
        converter.Options().write.progress = [](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
        };
    }
    const std::int32_t result = converter.convertTiffToPdf(input, output, arguments.info);
    int status = 0;
    if (StopOnSignals::Signal()) {
        // Said below, once the temporary files are gone.
    } else if (result != pdf::kConversionSucceeded) {
        const std::string message = converter.Message();
        if (message == "Unable to create file.")
            status = Failure(toStandardOutput ? output : paths[1], "cannot create the PDF file");
        else if (const std::string problem = ReadProblem(input); !problem.empty())
            status = Failure(input, message + " (" + problem + ")");
        else
            status = Failure(input, message.empty() ? "the conversion failed" : message);
    } else if (toStandardOutput && !CopyToStandardOutput(output)) {
        status = Failure("standard output", std::strerror(errno));
    }
    if (!temporaryFolder.empty()) {
        std::remove(output.c_str());
        ::rmdir(temporaryFolder.c_str());
    }
    if (const int signal = StopOnSignals::Signal()) {
        std::fprintf(stderr, "kestrin tiff2pdf: interrupted by %s; %s\n", strsignal(signal),
                     result == pdf::kConversionSucceeded ? "the output is complete" : "nothing partial was left");
        return 128 + signal;
    }
    return status;
}

}  // namespace kestrin::cli
