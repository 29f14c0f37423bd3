// The `kestrin call` command line: the input is split at zero bytes into
// arguments. Parsing ends with a script or an error, never a crash, and a
// script has at least one step unless it only asks for help.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/cli/call_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size && arguments.size() < 256; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    std::string error;
    const auto script = kestrin::cli::ParseCallArguments(arguments, error);
    if (script) {
        for (const auto& step : script->steps)
            if (step.words.empty())
                std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    for (const std::string& argument : arguments) {
        if (const auto parsed = kestrin::cli::ParseSize(argument))
            if (parsed->width <= 0 || parsed->height <= 0)
                std::abort();
    }
    return 0;
}
