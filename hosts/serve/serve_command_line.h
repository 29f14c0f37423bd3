// The command line of `kestrin serve`. The kestrin command reads it itself,
// so that --help and a usage error are answered without loading the
// commands module; the module reads it again to start the service.
#pragma once

#include <optional>
#include <string>

namespace kestrin::serve {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8720;
    int offices = 0;
    int queue = 16;
    int timeout = 120;
    int restartAfter = 200;
    long long maxUploadMb = 100;
    int keepResults = 600;
    int grace = 30;
    std::string stateDir;
    std::optional<std::string> tokenFile;
    bool noAuth = false;
};

// Reads the command line into `options`. When the command ends there
// (--help, a usage error), its exit status, after the text it prints.
std::optional<int> ReadCommandLine(int argc, char** argv, Options& options);

// A usage error: its line on standard error, and the exit status.
int Usage(const std::string& message);

}  // namespace kestrin::serve
