/*
 * Forwards processor counts and row splitting to the process's shared work pool; it creates no
 * threads and keeps no state itself.
 */
#include "platform/imaging/parallel_rows.h"

#include "platform/work/work_pool.h"

namespace kestrin::imaging {

int UsableProcessorCount()
{
    return work::ProcessorsForCaller();
}

void ParallelForRanges(std::size_t count, std::size_t minimumPerRange,
                       const std::function<void(std::size_t begin, std::size_t end)>& body)
{
    work::WorkPool::Shared().ParallelFor(count, minimumPerRange, body);
}

}  // namespace kestrin::imaging
