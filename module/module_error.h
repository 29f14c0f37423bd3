// Why the registry file could not be read or changed, or a module not loaded.
#pragma once

#include <string>

#include "platform/result/result.h"

namespace kestrin {

// A sentence for the user.
struct ModuleError {
    std::string message;
};

}  // namespace kestrin
