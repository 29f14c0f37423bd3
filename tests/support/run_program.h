// Runs an external program from tests with an argument vector (no shell) and
// collects what it writes to standard output.
#pragma once

#include <string>
#include <vector>

namespace kestrin::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it could not run or was killed
    std::string output;
};

// With `mergeErrors` standard error joins the output; otherwise it is dropped.
ProgramResult RunProgram(const std::vector<std::string>& arguments, bool mergeErrors = false);

// Standard output in `output`, standard error apart in `errors`.
ProgramResult RunProgram(const std::vector<std::string>& arguments, std::string& errors);

}  // namespace kestrin::testing
