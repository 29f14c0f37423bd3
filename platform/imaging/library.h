// Start-up and shut-down of the imaging library, once per control object.
// The codecs need no global set-up beyond quiet library diagnostics, so the
// token only pairs the calls.
#pragma once

#include <cstdint>

#include "platform/imaging/status.h"

namespace kestrin::imaging {

struct StartupInput {
    std::uint32_t version = 1;
    bool suppressBackgroundThread = false;
    bool suppressExternalCodecs = false;
};

using LibraryToken = std::uintptr_t;

Status Startup(const StartupInput& input, LibraryToken& token);
void Shutdown(LibraryToken token);
// Number of start-ups not yet shut down.
int ActiveSessions();

}  // namespace kestrin::imaging
