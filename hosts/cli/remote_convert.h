// `kestrin convert --server URL` (or KESTRIN_SERVER): the presentations are
// sent to a running `kestrin serve` and the outputs written as a local
// conversion writes them.
#pragma once

#include <optional>
#include <string>

namespace kestrin::cli {

int RunRemoteConvert(const std::string& server, int argc, char** argv);

}  // namespace kestrin::cli
