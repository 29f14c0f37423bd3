#include "platform/work/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace kestrin::work {

namespace {

int AffinityCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The processors the cgroup v2 of this process grants, 0 for no limit.
int CgroupQuota()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        // "0::/path" is the unified hierarchy.
        if (line.rfind("0::", 0) != 0)
            continue;
        std::ifstream limit("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
        std::string quota;
        if (std::getline(limit, quota))
            return ProcessorsOfCpuMax(quota);
    }
    return 0;
}

}  // namespace

int ProcessorsOfCpuMax(const std::string& line)
{
    std::istringstream words(line);
    std::string quota;
    long long period = 0;
    if (!(words >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    char* end = nullptr;
    const long long microseconds = std::strtoll(quota.c_str(), &end, 10);
    if (end == quota.c_str() || *end != '\0' || microseconds <= 0)
        return 0;
    return int(std::max<long long>(1, (microseconds + period - 1) / period));
}

int CountProcessors()
{
    const int affinity = AffinityCount();
    const int quota = CgroupQuota();
    return quota > 0 ? std::min(affinity, quota) : affinity;
}

int ProcessorCount()
{
    static const int count = CountProcessors();
    return count;
}

int ProcessorsForCaller()
{
    return std::min(ProcessorCount(), AffinityCount());
}

WorkPool& WorkPool::Shared()
{
    // Never destroyed: threads of the process may still use it while
    // static objects go at exit.
    static WorkPool* pool = new WorkPool(ProcessorCount() - 1);
    return *pool;
}

WorkPool::WorkPool(int threads)
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break;  // the threads that could be had do the work
        }
    }
}

WorkPool::~WorkPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkPool::Enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkPool::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void WorkPool::ParallelFor(std::size_t count, std::size_t minimumPerRange,
                           const std::function<void(std::size_t begin, std::size_t end)>& body)
{
    if (count == 0)
        return;
    minimumPerRange = std::max<std::size_t>(minimumPerRange, 1);
    const std::size_t ranges = std::min({m_threads.size() + 1, std::size_t(ProcessorsForCaller()), count / minimumPerRange});
    if (ranges < 2) {
        body(0, count);
        return;
    }
    // The ranges are taken one at a time by whoever comes: the pool's
    // threads and the caller, which takes ranges until none is left and then
    // waits only for the ranges others are running. A loop inside a task of
    // the pool therefore never waits for a thread busy with that task.
    struct Loop {
        std::size_t count;
        std::size_t ranges;
        const std::function<void(std::size_t, std::size_t)>* body;
        std::atomic<std::size_t> next {0};
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;

        // Runs ranges until none is left to take.
        void Work()
        {
            for (std::size_t i; (i = next.fetch_add(1)) < ranges;) {
                (*body)(count * i / ranges, count * (i + 1) / ranges);
                std::lock_guard lock(mutex);
                if (++done == ranges)
                    finished.notify_all();
            }
        }
    };
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->ranges = ranges;
    loop->body = &body;
    for (std::size_t i = 1; i < ranges; ++i)
        Enqueue([loop] { loop->Work(); });
    loop->Work();
    std::unique_lock lock(loop->mutex);
    loop->finished.wait(lock, [&] { return loop->done == loop->ranges; });
}

}  // namespace kestrin::work
