/*
 * Counts sessions in an atomic: a successful start-up adds one and numbers its token; shutting
 * down a nonzero token subtracts one.
 */
#include "platform/imaging/library.h"

#include <atomic>

namespace kestrin::imaging {

namespace {
std::atomic<int> g_sessions {0};
std::atomic<LibraryToken> g_nextToken {1};
}  // namespace

Status Startup(const StartupInput& input, LibraryToken& token)
{
    // Cleared first, so a refused version leaves 0, which Shutdown ignores.
    token = 0;
    if (input.version != 1)
        return Status::UnsupportedVersion;
    token = g_nextToken++;
    ++g_sessions;
    return Status::Ok;
}

void Shutdown(LibraryToken token)
{
    if (token != 0)
        --g_sessions;
}

int ActiveSessions()
{
    return g_sessions;
}

}  // namespace kestrin::imaging
