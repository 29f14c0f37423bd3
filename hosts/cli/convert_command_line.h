// The command line of `kestrin convert`: its options, the jobs they name
// and the first look at their files. The kestrin command reads it itself, so
// that --help, --version, a usage error and a presentation that is not there
// are answered without loading the commands module; the module reads it
// again to run the jobs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hosts/cli/convert_job.h"

namespace kestrin::cli {

struct ConvertOptions {
    std::vector<std::string> positional;
    ConvertSettings settings;
    std::optional<std::string> outdir;
    std::optional<std::string> passwordFile;
    int jobs = 0;
    bool keepExtension = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// What the command will do, settled before any office starts: the jobs,
// which of them cannot run and why, and how many workers run the others.
// Whatever runs before the conversions (another way to run them, an office
// started early) reads it here.
struct ConvertPlan {
    ConvertOptions options;
    std::vector<ConvertJob> jobs;
    std::vector<std::string> refused;  // per job: why it cannot run, or empty
    std::size_t runnable = 0;
    bool batch = false;  // --outdir: one line per presentation
    int workers = 1;
};

// Reads the command line into plan.options and plan.jobs. When the command
// ends there (--help, --version, a usage error), its exit status, after the
// text it prints.
std::optional<int> PlanConvertCommandLine(int argc, char** argv, ConvertPlan& plan);

// Why a job cannot run, looked at before any office starts, or empty: a
// presentation the office can be given is an existing, readable file; an
// output is a file in a writable folder, or a folder for slide files.
std::string CheckPresentation(const std::string& path);
std::string CheckOutput(const std::string& output, bool multipage, bool derived);

// The server the command line or KESTRIN_SERVER names, if any.
std::optional<std::string> RemoteServer(int argc, char** argv);

// --help, -h and --version: the local command answers them, with or without
// a server.
bool IsHelp(const char* argument);

}  // namespace kestrin::cli
