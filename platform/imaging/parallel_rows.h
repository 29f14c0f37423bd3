// Splitting row-wise work of large images over the processor cores this
// process may run on, on the process's work pool (platform/work). The
// callers' results must not depend on the split: each range of rows is
// processed exactly as one thread would process it.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrin::imaging {

// The processors this process may use, or fewer when the calling thread is
// held to fewer (work::ProcessorsForCaller).
int UsableProcessorCount();

// Calls body(begin, end) for consecutive ranges covering [0, count), on up to
// UsableProcessorCount() threads (the calling thread takes ranges too).
// Ranges hold at least minimumPerRange items; with fewer items than two such
// ranges everything runs on the calling thread. Returns after every range is
// done. `body` must not throw.
void ParallelForRanges(std::size_t count, std::size_t minimumPerRange,
                       const std::function<void(std::size_t begin, std::size_t end)>& body);

}  // namespace kestrin::imaging
