// Subcommands of the kestrin command. Each takes the arguments after its own
// name and returns the process exit status.
#pragma once

namespace kestrin::cli {

int RunMembers(int argc, char** argv);
int RunCall(int argc, char** argv);
int RunTiff2Pdf(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunServe(int argc, char** argv);

}  // namespace kestrin::cli
