// Subcommands of the kestrin command. Each takes the arguments after its own
// name and returns the process exit status.
#pragma once

#include <optional>

namespace kestrin::cli {

int RunMembers(int argc, char** argv);
int RunCall(int argc, char** argv);
int RunTiff2Pdf(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunServe(int argc, char** argv);

// What `kestrin serve` answers from its command line alone, without the
// commands module: the exit status of --help or a usage error, or nothing
// when the service is to start.
std::optional<int> AnswerServeCommandLine(int argc, char** argv);

}  // namespace kestrin::cli
