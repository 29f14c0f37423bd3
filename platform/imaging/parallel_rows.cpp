#include "platform/imaging/parallel_rows.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrin::imaging {

int UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void ParallelForRanges(std::size_t count, std::size_t minimumPerRange,
                       const std::function<void(std::size_t begin, std::size_t end)>& body)
{
    if (count == 0)
        return;
    minimumPerRange = std::max<std::size_t>(minimumPerRange, 1);
    const std::size_t ranges = std::min<std::size_t>(static_cast<std::size_t>(UsableProcessorCount()),
                                                     count / minimumPerRange);
    if (ranges < 2) {
        body(0, count);
        return;
    }
    const auto rangeBegin = [&](std::size_t i) { return count * i / ranges; };
    std::vector<std::thread> threads;
    threads.reserve(ranges - 1);
    std::size_t done = 0;  // ranges the calling thread must still run itself
    for (std::size_t i = 1; i < ranges; ++i) {
        try {
            threads.emplace_back(body, rangeBegin(i), rangeBegin(i + 1));
        } catch (const std::system_error&) {
            // No thread to be had: the ranges not started run here.
            done = i;
            break;
        }
    }
    body(rangeBegin(0), rangeBegin(1));
    if (done != 0)
        body(rangeBegin(done), count);
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace kestrin::imaging
