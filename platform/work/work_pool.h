// The one pool of worker threads of a process, and the number of processors
// the process may use. Every parallel loop runs on it instead of starting
// threads of its own: the threads are made once, on first use, and a loop
// started from inside another (a page's rows inside a batch of pages) runs
// on the same threads without waiting for a thread that waits for it.
// POSIX and the C++ library only, so every library (the PDF converter too)
// can use it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrin::work {

// The processors this process may run on: those of its affinity mask
// (taskset), no more than its cgroup's CPU quota allows (a container's
// cpu.max), at least 1. Read once, at the first call.
int ProcessorCount();
// The same, read now.
int CountProcessors();
// ProcessorCount(), or fewer when the calling thread is held to fewer (a
// host that pins a thread to one core gets its loops run on that thread).
int ProcessorsForCaller();

// The quota part on its own, for tests: the processors a cgroup v2 cpu.max
// line ("200000 100000", "max 100000") grants, rounded up; 0 for no limit
// or a line that says nothing readable.
int ProcessorsOfCpuMax(const std::string& line);

class WorkPool {
public:
    // The process's pool: ProcessorCount() - 1 threads beside the caller.
    static WorkPool& Shared();

    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Threads of the pool beside the calling one.
    int Threads() const { return int(m_threads.size()); }

    // Calls body(begin, end) for consecutive ranges covering [0, count), on
    // the pool's threads and the calling one, and returns when every range
    // is done. Ranges hold at least minimumPerRange items and there are no
    // more than the pool has threads (plus the caller), nor more than
    // ProcessorsForCaller(); with fewer than two ranges everything runs on
    // the calling thread. The split is
    // fixed by count and the pool's size alone, so a body whose result per
    // range does not depend on the thread gives the same output whichever
    // thread ran which range. `body` must not throw.
    void ParallelFor(std::size_t count, std::size_t minimumPerRange,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);

    // Runs `task` on a thread of the pool; tasks start in the order they
    // were submitted, and the future holds the task's result (or its
    // exception). A task that waits for the future of a task submitted
    // after it may wait forever: wait only for earlier ones.
    template <typename Task>
    auto Submit(Task task) -> std::future<std::invoke_result_t<Task&>>
    {
        using Result = std::invoke_result_t<Task&>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        if (m_threads.empty()) {
            (*packaged)();
            return result;
        }
        Enqueue([packaged] { (*packaged)(); });
        return result;
    }

private:
    void Enqueue(std::function<void()> job);
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace kestrin::work
