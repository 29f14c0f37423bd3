// The process's work pool: every item of a loop once, loops inside tasks of
// the pool, tasks started in order, and the processor count.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/work/work_pool.h"

namespace kestrin::work {
namespace {

TEST(WorkPool, ALoopCoversEveryItemOnceInRangesOfTheMinimumSize)
{
    WorkPool pool(3);
    struct Row {
        std::size_t count;
        std::size_t minimum;
    };
    for (const Row row : {Row {0, 1}, Row {1, 1}, Row {7, 1}, Row {100, 10}, Row {100, 60}, Row {1001, 3}}) {
        SCOPED_TRACE(std::to_string(row.count) + " items, ranges of " + std::to_string(row.minimum));
        std::vector<std::atomic<int>> seen(row.count);
        std::atomic<std::size_t> smallest {row.count};
        pool.ParallelFor(row.count, row.minimum, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
            std::size_t now = smallest;
            while (end - begin < now && !smallest.compare_exchange_weak(now, end - begin)) {
            }
        });
        for (std::size_t i = 0; i < row.count; ++i)
            EXPECT_EQ(seen[i], 1) << "item " << i;
        if (row.count >= 2 * row.minimum) {
            EXPECT_GE(smallest, row.minimum);
        }
    }
}

TEST(WorkPool, LoopsInsideTasksOfThePoolFinish)
{
    // More tasks than threads, each running a loop that wants every thread:
    // a task's loop must not wait for threads that are busy with tasks.
    WorkPool pool(2);
    std::vector<std::future<long>> sums;
    for (int task = 0; task < 6; ++task) {
        sums.push_back(pool.Submit([&pool, task] {
            std::atomic<long> sum {0};
            pool.ParallelFor(1000, 10, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    sum += long(i) * (task + 1);
            });
            return sum.load();
        }));
    }
    for (int task = 0; task < 6; ++task)
        EXPECT_EQ(sums[std::size_t(task)].get(), 499500L * (task + 1));
}

TEST(WorkPool, TasksStartInTheOrderTheyCameAndCarryTheirExceptions)
{
    WorkPool pool(1);
    std::vector<int> order;
    std::vector<std::future<void>> done;
    for (int task = 0; task < 20; ++task)
        done.push_back(pool.Submit([&order, task] { order.push_back(task); }));
    for (auto& future : done)
        future.get();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(order, expected);
    auto failing = pool.Submit([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.get(), std::runtime_error);

    // Without threads of its own the pool runs tasks at once.
    WorkPool none(0);
    EXPECT_EQ(none.Submit([] { return 7; }).get(), 7);
}

TEST(ProcessorCount, FollowsTheAffinityMask)
{
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_LE(CountProcessors(), CPU_COUNT(&mine));
    EXPECT_GE(CountProcessors(), 1);
    // In a child held to one processor, as `taskset -c N` holds a command.
    int first = 0;
    while (!CPU_ISSET(first, &mine))
        ++first;
    const pid_t child = ::fork();
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ::_exit(::sched_setaffinity(0, sizeof one, &one) == 0 ? CountProcessors() : 100);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ProcessorCount, ReadsTheCgroupQuota)
{
    struct Row {
        const char* line;
        int processors;
    };
    for (const Row row : {Row {"max 100000", 0}, Row {"200000 100000", 2}, Row {"150000 100000", 2},
                          Row {"50000 100000", 1}, Row {"100000", 0}, Row {"", 0}, Row {"abc 100000", 0},
                          Row {"100000 0", 0}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(ProcessorsOfCpuMax(row.line), row.processors);
    }
}

}  // namespace
}  // namespace kestrin::work
