// The process-wide request to stop: a command's signal handling sets it, and
// every long loop (folder listing, page making, the multipage TIFF and PDF
// writers, thumbnails, batches) looks at it between two steps. A loop that
// sees it gives up the way a failed step would, so the all-or-nothing rule
// of the outputs leaves nothing partial behind.
//
// Nothing but one lock-free flag: setting it is safe from a signal handler
// and from any thread, and polling it costs one load. Depends on nothing, so
// every library (the PDF converter too) can poll it.
#pragma once

namespace kestrin {

// Asks every long loop of the process to stop; async-signal-safe.
void RequestStop() noexcept;
// Withdraws the request (a process that goes on with other work, a test).
void ClearStopRequest() noexcept;
// True once RequestStop was called, until ClearStopRequest.
bool StopRequested() noexcept;

}  // namespace kestrin
