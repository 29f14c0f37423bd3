/*
 * Keeps one process-wide atomic flag that is set, cleared and polled through three small
 * functions.
 */
#include "platform/files/stop_request.h"

#include <atomic>

namespace kestrin {

namespace {

std::atomic<bool> g_stopRequested {false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from signal handlers");

}  // namespace

void RequestStop() noexcept
{
    // Relaxed order is enough because the flag publishes no other data.
    g_stopRequested.store(true, std::memory_order_relaxed);
}

void ClearStopRequest() noexcept
{
    g_stopRequested.store(false, std::memory_order_relaxed);
}

bool StopRequested() noexcept
{
    return g_stopRequested.load(std::memory_order_relaxed);
}

}  // namespace kestrin
