// The workers of `kestrin serve`: N controls, each with its warm office,
// taking conversion jobs from one bounded queue. A job that runs past its
// time, or whose client went away, has its office ended and replaced; an
// office is also replaced after a set number of conversions, once the job's
// answer is out. Every file of a job lives in the pool's private folder
// under names the pool chooses.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/cli/convert_job.h"

namespace kestrin::serve {

struct PoolSettings {
    int offices = 1;
    int queue = 16;                          // jobs waiting beyond the running ones
    std::chrono::seconds timeout {120};      // one conversion
    int restartAfter = 0;                    // conversions per office, 0: never
    std::chrono::seconds keepResults {600};  // finished jobs of /jobs
    std::string folder;                      // the private folder (exists, empty)
};

enum class JobState { Queued, Running, Done, Failed, Cancelled };
const char* JobStateName(JobState state);

// What a job ended with, as the HTTP status it answers.
enum class Outcome { None, Ok, Failed, TimedOut, Cancelled, Refused };

struct JobRequest {
    const cli::OutputFormat* format = nullptr;
    std::int32_t compression = -1;
    double dpi = 0;
    bool vector = false;
    std::string deckName;  // the client's name, for messages and result names only
    std::string deckBytes;
};

struct Job {
    std::string id;
    JobRequest request;
    std::string folder;  // the job's own folder inside the pool's
    std::string deck;    // the deck's file there

    // Under the pool's mutex.
    JobState state = JobState::Queued;
    Outcome outcome = Outcome::None;
    std::string error;
    int slides = 0;
    int pages = 0;
    double fraction = 0;
    unsigned progressSerial = 0;  // moves on with every change, for the event streams
    std::string result;           // the result file, when done
    std::string resultType;       // its media type
    std::string resultName;       // the name offered for download
    std::string slideFolder;      // the slide files themselves (per-slide formats)
    std::vector<std::string> slideFiles;
    std::chrono::steady_clock::time_point finished {};
    bool cancelRequested = false;
    bool waitedFor = false;  // a synchronous request owns it; dropped once answered
};

class ConversionPool {
public:
    explicit ConversionPool(PoolSettings settings);
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    // Starts the workers and their offices; returns once every office has
    // tried to start.
    void Start();

    // Queues a job; null with `status` 429 when the queue is full, 503 when
    // the pool is stopping, 500 when its files cannot be written.
    std::shared_ptr<Job> Submit(JobRequest request, bool waitedFor, int& status, std::string& error);

    std::shared_ptr<Job> Find(const std::string& id);

    // Waits up to `wait` for the job to change from its `serial`; the new
    // serial.
    unsigned WaitForChange(Job& job, unsigned serial, std::chrono::milliseconds wait);

    // Cancels a queued or running job (a running one's office is ended).
    // False when it had already ended.
    bool Cancel(Job& job);

    // Removes a job and every file of it.
    void Drop(const std::string& id);

    // A copy of a job's fields, taken under the lock.
    Job Snapshot(Job& job);

    // Stops taking jobs and answers the queued ones 503; running jobs get
    // until `grace` to finish, then their offices are ended. Returns when
    // every worker has stopped and its office has ended.
    void Drain(std::chrono::seconds grace);

    // Offices that can convert now (started, not being replaced).
    int ReadyOffices();
    std::string Metrics();
    bool Stopping() const { return m_stopping; }

    std::atomic<std::uint64_t> bytesIn {0};
    std::atomic<std::uint64_t> bytesOut {0};

private:
    struct Worker;
    void RunWorker(Worker& worker);
    void Watch();
    bool StartOffice(Worker& worker);
    void RunJob(Worker& worker, const std::shared_ptr<Job>& job);
    // What a finished conversion left in the job's folder.
    struct JobFiles {
        std::string output;
        std::string zipped;
        std::vector<std::string> slideFiles;
    };
    cli::ConvertResult ConvertOnWorker(Worker& worker, const std::shared_ptr<Job>& job, const std::string& output);
    void SettleJob(Worker& worker, Job& job, const cli::ConvertResult& result, JobFiles files);
    void RecordDuration(double seconds);
    void Finish(Job& job, Outcome outcome, std::string error);
    void RemoveFiles(const Job& job);

    PoolSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::map<std::string, std::shared_ptr<Job>> m_jobs;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::thread m_watcher;
    std::atomic<bool> m_stopping {false};
    bool m_ending = false;  // the workers leave
    std::uint64_t m_serial = 0;
    std::string m_warmDeck;

    // Counters for /metrics, under the mutex.
    std::map<std::string, std::uint64_t> m_outcomes;
    std::vector<std::uint64_t> m_durationBuckets;
    double m_durationSum = 0;
    std::uint64_t m_durationCount = 0;
    std::uint64_t m_officeStarts = 0;
    std::uint64_t m_officeRestarts = 0;
};

}  // namespace kestrin::serve
