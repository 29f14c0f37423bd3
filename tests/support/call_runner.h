// Runs a `kestrin call` command line in-process and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace kestrin::testing {

struct CallOutput {
    int status = -1;  // -1 when the command line does not parse
    std::string out;
    std::string err;  // the parse error, or what the run wrote to standard error
};

CallOutput RunKestrinCall(const std::vector<std::string>& arguments);

}  // namespace kestrin::testing
