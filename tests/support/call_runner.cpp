/*
 * Parses the arguments as a call script, runs it in this process with two temporary files as its
 * output and error streams, and reads both back into strings.
 */
#include "tests/support/call_runner.h"

#include <cstdio>

#include "hosts/cli/call_script.h"

namespace kestrin::testing {

namespace {

std::string Slurp(std::FILE* file)
{
    // The run leaves the position after its last write, so reading from there would find nothing.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

CallOutput RunKestrinCall(const std::vector<std::string>& arguments)
{
    std::string error;
    const auto script = cli::ParseCallArguments(arguments, error);
    if (!script)
        return {-1, "", error};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CallOutput result;
    result.status = cli::RunCallScript(*script, out, err);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
}

}  // namespace kestrin::testing
