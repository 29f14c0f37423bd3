/*
 * Converts decks on a fixed set of workers, each a thread with an office converter of its own.
 * Submit stores a deck in its job's folder and queues the job; a worker takes it, converts it
 * without holding the lock and settles the outcome, while callers follow it through WaitForChange
 * and Snapshot. One mutex guards the queue, the job table, the workers' state and the counters,
 * and one condition variable announces changes. A watcher thread ends offices whose job is past
 * its deadline and expires old results. Start must run before jobs can be converted, and Drain
 * ends the threads.
 */
#include "hosts/serve/conversion_pool.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::serve {

namespace {

// The deck each office converts once when it starts, so that the first
// client's conversion finds it warm.
constexpr char kWarmDeck[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="8cm" fo:page-height="6cm"/>
  </style:page-layout>
  <style:style style:name="dp1" style:family="drawing-page"/>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Plain" style:page-layout-name="PM1" draw:style-name="dp1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="One" draw:master-page-name="Plain">
    <draw:frame svg:x="1cm" svg:y="1cm" svg:width="6cm" svg:height="2cm"><draw:text-box><text:p>ready</text:p></draw:text-box></draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
)";

// Upper bounds in seconds of the duration histogram. The constructor, RecordDuration and Metrics
// all take their length from this array, so a bound can be added here alone.
constexpr double kDurationBuckets[] = {0.5, 1, 2, 5, 10, 30, 60, 120, 300};

// Eight draws give four digits each, so an id has 32 hexadecimal digits. Each digit is the low
// half of one byte of the draw: 0x12345678 yields "8642".
std::string RandomId()
{
    std::random_device random;
    std::string id;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned value = random();
        for (int shift = 0; shift < 32; shift += 8)
            id += digits[(value >> shift) & 0xf];
    }
    return id;
}

// The extension a deck's file gets, from the client's name: letters and
// digits only, so the name stays the server's own.
std::string DeckExtension(const std::string& name)
{
    // The dot is part of the extension, so sizes 2 to 9 allow one to eight characters after it.
    // "Talk.PPTX" gives ".pptx"; a name with no extension, or with another character in it, gives
    // an empty string and the file is called just "deck".
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension.size() < 2 || extension.size() > 9)
        return {};
    for (std::size_t i = 1; i < extension.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(extension[i])))
            return {};
    }
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// The client's deck name without any folder, for messages and download names.
std::string BaseName(const std::string& name)
{
    // Control characters, quotes and backslashes are dropped because the name is later put into
    // messages and the result's name. "a/b/talk.odp" becomes "talk.odp", and a name with nothing
    // left becomes "deck". The result holds no slash, which SettleJob relies on.
    std::string base = std::filesystem::path(name).filename().string();
    base.erase(
        std::remove_if(base.begin(), base.end(), [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }),
        base.end());
    return base.empty() ? "deck" : base;
}

// Creates a new file and writes all the bytes, or returns false. On failure a partial file may
// stay behind; Submit then removes the whole job folder.
bool WriteWhole(const std::string& path, const std::string& bytes)
{
    // O_EXCL makes an existing file an error instead of overwriting it, and the mode lets only the
    // server's user read the deck.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return false;
    std::size_t written = 0;
    // write() may take fewer bytes than asked for, so the loop goes on from where it stopped. A
    // call interrupted by a signal is simply repeated.
    while (written < bytes.size()) {
        const ssize_t got = ::write(file, bytes.data() + written, bytes.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(file);
            return false;
        }
        written += std::size_t(got);
    }
    // An error can first show up at close, so its result counts too.
    return ::close(file) == 0;
}

// Packs the files of `folder` (by name order) into the ZIP file `target`.
// Slide files by their number: slide10 after slide9.
std::vector<std::string> SlideFilesInOrder(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    }
    // Shorter names come first and equal lengths compare as text, so "slide9.png" precedes
    // "slide10.png". This gives number order only while the names differ in nothing but the
    // number.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return files;
}

// Adds the regular files of `folder` under their bare names, with no subfolders. On false the
// target may exist incomplete, and Finish later removes it with the job's folder.
bool ZipFolder(const std::string& folder, const std::string& target, std::string& reason)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    // Slide10 after Slide9: by length first.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        const std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    if (archive_write_open_filename(zip, target.c_str()) != ARCHIVE_OK) {
        reason = archive_error_string(zip) ? archive_error_string(zip) : "cannot write the ZIP file";
        archive_write_free(zip);
        return false;
    }
    bool ok = true;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The file is read whole because its size goes into the entry's header before the data.
        // Memory use is therefore bounded by the largest slide file, not by the whole archive.
        const std::string data = bytes.str();
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.filename().c_str());
        archive_entry_set_size(entry, la_int64_t(data.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        ok = archive_write_header(zip, entry) == ARCHIVE_OK &&
             archive_write_data(zip, data.data(), data.size()) == la_ssize_t(data.size());
        archive_entry_free(entry);
        if (!ok) {
            reason = archive_error_string(zip) ? archive_error_string(zip) : "cannot write the ZIP file";
            break;
        }
    }
    // The close stands first in the condition so that it runs even after a failed entry. It also
    // writes the ZIP file's directory, so an archive is good only if it succeeds.
    ok = archive_write_close(zip) == ARCHIVE_OK && ok;
    archive_write_free(zip);
    return ok;
}

// Everything but "pdf" and "tif" is taken to be slide images, which RunJob packs into a ZIP file.
// A new multipage format needs a case of its own here.
const char* MediaType(const cli::OutputFormat& format)
{
    if (std::string(format.name) == "pdf")
        return "application/pdf";
    if (std::string(format.name) == "tif")
        return "image/tiff";
    return "application/zip";
}

}  // namespace

// There is no default case, so a compiler can warn when a state is added without a name. The last
// return serves only values outside the enumeration.
const char* JobStateName(JobState state)
{
    switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
    }
    return "failed";
}

// One office and the thread that uses it. The fields from `job` on belong to the current job or to
// the office's record, and are shared with Cancel, Watch and Drain under the pool's mutex.
struct ConversionPool::Worker {
    int index = 0;
    std::thread thread;
    // Replaced only by the worker itself, and only while taken out under
    // the pool's mutex, so the watcher can end its office at any time.
    std::unique_ptr<cli::Converter> converter;
    std::shared_ptr<Job> job;  // the one it runs
    // Means something only while `job` is set; the watcher skips workers without one.
    std::chrono::steady_clock::time_point deadline {};
    bool ready = false;
    // Set by whoever ends the office, which may also be Cancel or Drain. It keeps EndOffice from
    // being called twice for a job and tells RunWorker to replace the office.
    bool officeEnded = false;  // by the watcher, for this job
    bool timedOut = false;
    int conversions = 0;
};

// Starts no threads; it only gives each duration bound a counter at zero.
ConversionPool::ConversionPool(PoolSettings settings)
    : m_settings(std::move(settings)), m_durationBuckets(std::size(kDurationBuckets), 0)
{
}

// Drain joins the threads first, so nothing is still writing into a job folder when the folders
// are removed. Results that nobody collected go with them.
ConversionPool::~ConversionPool()
{
    Drain(std::chrono::seconds(0));
    std::lock_guard lock(m_mutex);
    for (const auto& [id, job] : m_jobs)
        RemoveFiles(*job);
    m_jobs.clear();
    std::error_code ignored;
    if (!m_warmDeck.empty())
        std::filesystem::remove(m_warmDeck, ignored);
}

void ConversionPool::Start()
{
    // The deck stays on disk until the destructor, because each replaced office converts it again.
    m_warmDeck = m_settings.folder + "/warm.fodp";
    WriteWhole(m_warmDeck, kWarmDeck);
    std::atomic<int> started {0};
    // All workers are in the vector before the first thread starts, so it never grows while
    // another thread walks it.
    for (int i = 0; i < m_settings.offices; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->index = i;
        m_workers.push_back(std::move(worker));
    }
    std::mutex startMutex;
    std::condition_variable startDone;
    for (auto& worker : m_workers) {
        worker->thread = std::thread([this, &worker = *worker, &started, &startMutex, &startDone] {
            StartOffice(worker);
            {
                std::lock_guard lock(startMutex);
                ++started;
            }
            startDone.notify_all();
            RunWorker(worker);
        });
    }
    {
        // Each thread counts itself whether its warm-up succeeded or not, so an office that cannot
        // convert does not block the start. ReadyOffices tells how many can.
        std::unique_lock lock(startMutex);
        startDone.wait(lock, [&] { return started == m_settings.offices; });
    }
    m_watcher = std::thread([this] { Watch(); });
}

// Replaces the worker's converter with a new one and warms it with a small conversion. It runs on
// the worker's own thread and must be called without the mutex, which it takes for the two
// exchanges only.
bool ConversionPool::StartOffice(Worker& worker)
{
    std::unique_ptr<cli::Converter> old;
    {
        std::lock_guard lock(m_mutex);
        // Once the converter is taken out, Cancel, Watch and Drain find null and leave it alone.
        // It can then be destroyed after the lock is released, without holding up the pool.
        old = std::move(worker.converter);
        worker.ready = false;
    }
    old.reset();  // its office ends here
    cli::ConvertSettings settings;
    settings.format = cli::FindOutputFormat("pdf");
    auto converter = std::make_unique<cli::Converter>(settings);
    // The worker's index in the name keeps offices that warm up at the same time from writing to
    // one file.
    const std::string output = m_settings.folder + "/warm-" + std::to_string(worker.index) + ".pdf";
    const cli::ConvertResult result = converter->Convert({m_warmDeck, output}, {});
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    std::lock_guard lock(m_mutex);
    // The converter is installed even when the warm-up failed: the worker still takes jobs, and
    // the first one that succeeds marks it ready in SettleJob.
    worker.converter = std::move(converter);
    worker.ready = result.ok;
    worker.conversions = 0;
    ++m_officeStarts;
    if (!result.ok)
        std::fprintf(stderr, "kestrin serve: office %d cannot convert: %s\n", worker.index, result.error.c_str());
    return result.ok;
}

// Returns the queued job with status 202, or null with an HTTP status and a message. The lock is
// dropped while the deck is written, so a large deck does not stall the pool; until the job enters
// the table no other thread can see it.
std::shared_ptr<Job> ConversionPool::Submit(JobRequest request, bool waitedFor, int& status, std::string& error)
{
    auto job = std::make_shared<Job>();
    job->id = RandomId();
    job->waitedFor = waitedFor;
    request.deckName = BaseName(request.deckName);
    std::unique_lock lock(m_mutex);
    if (m_stopping) {
        status = 503;
        error = "the server is stopping";
        return nullptr;
    }
    // Only waiting jobs count, not those an office is converting. With a limit of 2, two waiting
    // jobs make the next one fail with 429.
    if (int(m_queue.size()) >= m_settings.queue) {
        status = 429;
        error = "the queue is full (" + std::to_string(m_settings.queue) + " jobs wait)";
        return nullptr;
    }
    job->folder = m_settings.folder + "/job-" + std::to_string(m_serial++);
    lock.unlock();
    job->deck = job->folder + "/deck" + DeckExtension(request.deckName);
    bytesIn += request.deckBytes.size();
    const bool written = ::mkdir(job->folder.c_str(), 0700) == 0 && WriteWhole(job->deck, request.deckBytes);
    // The bytes are on disk now and the request lives as long as its job, so the memory is given
    // back. shrink_to_fit is needed because clear() alone keeps the buffer.
    request.deckBytes.clear();
    request.deckBytes.shrink_to_fit();
    job->request = std::move(request);
    if (!written) {
        RemoveFiles(*job);
        status = 500;
        error = "cannot store the deck in the server's folder";
        return nullptr;
    }
    lock.lock();
    // Checked again because Drain may have run while the lock was open. A job queued after Drain
    // emptied the queue would never be converted or refused.
    if (m_stopping) {
        lock.unlock();
        RemoveFiles(*job);
        status = 503;
        error = "the server is stopping";
        return nullptr;
    }
    m_jobs[job->id] = job;
    m_queue.push_back(job);
    lock.unlock();
    // Workers, progress waiters, the watcher and Drain share this condition variable. notify_one
    // could wake one that has no use for the news, leaving the job waiting.
    m_changed.notify_all();
    status = 202;
    return job;
}

// Null for an unknown id. The shared pointer keeps the job's record alive after Drop or expiry,
// though its files may be gone.
std::shared_ptr<Job> ConversionPool::Find(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second;
}

// The caller passes the last serial it saw. If the job has moved on since, say from 3 to 5, the
// call returns 5 at once, so no change is missed; on a time-out it returns the same serial.
unsigned ConversionPool::WaitForChange(Job& job, unsigned serial, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return job.progressSerial != serial; });
    return job.progressSerial;
}

// The copy is made under the lock, so its fields belong together; reading the job directly could
// mix old and new values.
Job ConversionPool::Snapshot(Job& job)
{
    std::lock_guard lock(m_mutex);
    return job;
}

// A queued job ends here and now. A running one is only marked and loses its office, and its
// worker settles it later, so true does not mean that it has ended. False means it had ended
// already.
bool ConversionPool::Cancel(Job& job)
{
    std::unique_lock lock(m_mutex);
    if (job.state == JobState::Queued) {
        m_queue.erase(
            std::remove_if(m_queue.begin(), m_queue.end(), [&](const auto& queued) { return queued.get() == &job; }),
            m_queue.end());
        Finish(job, Outcome::Cancelled, "the job was cancelled");
        lock.unlock();
        m_changed.notify_all();
        return true;
    }
    if (job.state != JobState::Running)
        return false;
    job.cancelRequested = true;
    for (auto& worker : m_workers) {
        if (worker->job.get() == &job && !worker->officeEnded && worker->converter) {
            worker->officeEnded = true;
            // Called under the mutex, so the worker cannot take the converter out and destroy it
            // in the meantime.
            worker->converter->EndOffice();
        }
    }
    return true;
}

// Forgets an ended job and deletes its files; an unknown id or a job still queued or running is
// left as it is. The files go after the lock is released, so that disk work holds nobody up.
void ConversionPool::Drop(const std::string& id)
{
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_jobs.find(id);
        if (found == m_jobs.end())
            return;
        job = found->second;
        if (job->state == JobState::Queued || job->state == JobState::Running)
            return;  // removed when it ends
        m_jobs.erase(found);
    }
    RemoveFiles(*job);
}

void ConversionPool::RemoveFiles(const Job& job)
{
    if (job.folder.empty())
        return;
    // Finish may have removed the folder already; a missing folder is no error here.
    std::error_code ignored;
    std::filesystem::remove_all(job.folder, ignored);
}

// Under the mutex.
void ConversionPool::Finish(Job& job, Outcome outcome, std::string error)
{
    // Sets the final state, counts the outcome and raises the serial, but wakes nobody: the caller
    // must notify m_changed afterwards. Timed-out and refused jobs share the state Failed, and
    // only `outcome` tells them apart.
    job.outcome = outcome;
    job.error = std::move(error);
    job.state = outcome == Outcome::Ok          ? JobState::Done
                : outcome == Outcome::Cancelled ? JobState::Cancelled
                                                : JobState::Failed;
    job.finished = std::chrono::steady_clock::now();
    ++job.progressSerial;
    // Indexed by the value of Outcome, so the order must follow that enumeration. Metrics looks
    // the counters up by the same words.
    static const char* const names[] = {"none", "ok", "failed", "timeout", "cancelled", "refused"};
    ++m_outcomes[names[int(outcome)]];
    if (outcome != Outcome::Ok) {
        // Nothing of a failed job is kept but its message.
        std::error_code ignored;
        std::filesystem::remove_all(job.folder, ignored);
    }
}

// The life of a worker's thread: take a job, convert it, replace the office if needed, and start
// again until m_ending is set.
void ConversionPool::RunWorker(Worker& worker)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            // Between m_stopping and m_ending the worker waits even if something is queued, so
            // Drain can refuse the queue without a race.
            m_changed.wait(lock, [&] { return m_ending || (!m_stopping && !m_queue.empty()); });
            if (m_ending)
                break;
            job = m_queue.front();
            m_queue.pop_front();
            job->state = JobState::Running;
            ++job->progressSerial;
            worker.job = job;
            // The time allowed runs from here, so waiting in the queue does not use it up. The
            // flags below are cleared under the same lock, before the watcher can see the new job
            // with old ones.
            worker.deadline = std::chrono::steady_clock::now() + m_settings.timeout;
            worker.officeEnded = false;
            worker.timedOut = false;
        }
        m_changed.notify_all();
        RunJob(worker, job);
        bool replace = false;
        {
            std::lock_guard lock(m_mutex);
            // An ended office is always replaced. Otherwise it is replaced after restartAfter
            // conversions: with 50, the fiftieth makes the count 50 and triggers it, and
            // StartOffice sets it back to 0. Zero turns this off.
            replace = worker.officeEnded ||
                      (m_settings.restartAfter > 0 && ++worker.conversions >= m_settings.restartAfter);
            // Drain waits for this pointer to become null, so it is cleared only after the job has
            // been settled.
            worker.job.reset();
            if (replace && !m_stopping)
                ++m_officeRestarts;
        }
        m_changed.notify_all();
        // The conversion's page images were freed in this thread's arena;
        // given back, so that a long-lived server stays at its size.
        ::malloc_trim(0);
        // After the answer: the job's waiter has been told already.
        if (replace && !m_stopping)
            StartOffice(worker);
    }
    // Declared outside the block so that the converter is destroyed on return, when the mutex is
    // free again.
    std::unique_ptr<cli::Converter> converter;
    {
        std::lock_guard lock(m_mutex);
        converter = std::move(worker.converter);
        worker.ready = false;
    }
}

// Converts, packs slide images if there are any, and settles the job. The slow work is done
// without the lock, which is taken at the end for the outcome and the duration together.
void ConversionPool::RunJob(Worker& worker, const std::shared_ptr<Job>& job)
{
    const JobRequest& request = job->request;
    const auto started = std::chrono::steady_clock::now();
    // A multipage format yields one file such as "result.pdf"; the others yield a folder "slides",
    // which is then packed into "result.zip".
    const std::string output = job->folder + (request.format->multipage ? std::string("/result.") + request.format->name
                                                                        : std::string("/slides"));
    cli::ConvertResult result = ConvertOnWorker(worker, job, output);
    std::string zipped;
    std::string reason;
    std::vector<std::string> slideFiles;
    if (result.ok && !request.format->multipage) {
        zipped = job->folder + "/result.zip";
        if (!ZipFolder(output, zipped, reason)) {
            // A conversion whose slides cannot be packed counts as failed, since the client would
            // have nothing to fetch.
            result.ok = false;
            result.error = "cannot pack the slide files: " + reason;
        }
        // Kept beside the ZIP file for the web page's previews.
        slideFiles = SlideFilesInOrder(output);
    }
    std::error_code ignored;
    // The deck is no longer needed whatever the outcome, and a kept result should not hold its
    // space.
    std::filesystem::remove(job->deck, ignored);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::lock_guard lock(m_mutex);
    SettleJob(worker, *job, result, {output, zipped, std::move(slideFiles)});
    // Cancelled and refused jobs stay out of the histogram, as their times say nothing about how
    // long a conversion takes.
    if (job->outcome == Outcome::Ok || job->outcome == Outcome::Failed || job->outcome == Outcome::TimedOut)
        RecordDuration(seconds);
}

cli::ConvertResult ConversionPool::ConvertOnWorker(Worker& worker, const std::shared_ptr<Job>& job,
                                                   const std::string& output)
{
    const JobRequest& request = job->request;
    cli::ConvertSettings settings;
    settings.format = request.format;
    settings.compression = request.compression;
    settings.dpi = request.dpi;
    settings.vector = request.vector;
    // The plain pointer stays valid without the lock because only this thread replaces the
    // converter. Convert must run unlocked: both callbacks take the mutex, and others need it to
    // end the office.
    cli::Converter* converter = nullptr;
    {
        std::lock_guard lock(m_mutex);
        converter = worker.converter.get();
    }
    converter->Reconfigure(settings);
    return converter->Convert(
        {job->deck, output},
        [this, &job](double fraction) {
            {
                std::lock_guard lock(m_mutex);
                job->fraction = fraction;
                ++job->progressSerial;
            }
            m_changed.notify_all();
        },
        [this, &job, &worker] {
            // Answers true once the job was cancelled or its office was ended from another thread.
            std::lock_guard lock(m_mutex);
            return job->cancelRequested || worker.officeEnded;
        });
}

// Under the mutex.
void ConversionPool::SettleJob(Worker& worker, Job& job, const cli::ConvertResult& result, JobFiles files)
{
    const JobRequest& request = job.request;
    const std::string stem = std::filesystem::path(request.deckName).stem().string();
    // The causes are tested before the result, because an ended office can make the conversion
    // fail and the client should learn why. They also win over a conversion that succeeded just
    // before: a cancelled job stays cancelled.
    if (worker.timedOut) {
        Finish(job, Outcome::TimedOut,
               "the conversion of '" + request.deckName + "' took longer than " +
                   std::to_string(m_settings.timeout.count()) + " s; its office was ended and replaced");
    } else if (job.cancelRequested) {
        Finish(job, Outcome::Cancelled, "the job was cancelled");
    } else if (m_stopping && worker.officeEnded) {
        Finish(job, Outcome::Refused, "the server stopped before '" + request.deckName + "' was converted");
    } else if (!result.ok) {
        // The converter's message names the server's files; the client
        // knows its deck by its own name.
        std::string message = result.error;
        // The folder comes last because the other two paths lie inside it; replaced first, it
        // would leave "talk.odp/deck.odp" instead of "talk.odp". The inner loop ends because each
        // path holds a slash and the deck's name holds none.
        for (const std::string& path : {job.deck, files.output, job.folder}) {
            for (std::size_t at; (at = message.find(path)) != std::string::npos;)
                message.replace(at, path.size(), request.deckName);
        }
        Finish(job, Outcome::Failed, "'" + request.deckName + "': " + message);
    } else {
        job.pages = result.pages;
        job.slides = result.pages;
        job.fraction = 1;
        job.result = request.format->multipage ? files.output : files.zipped;
        job.resultType = MediaType(*request.format);
        // The client's name with a new ending: "talk.odp" becomes "talk.pdf", or "talk.zip" for
        // slide images.
        job.resultName = stem + "." + (request.format->multipage ? request.format->name : "zip");
        if (!request.format->multipage) {
            job.slideFolder = files.output;
            job.slideFiles = std::move(files.slideFiles);
        }
        Finish(job, Outcome::Ok, {});
        // A finished conversion proves that the office works, even if its warm-up had failed.
        worker.ready = true;
    }
}

// Under the mutex.
void ConversionPool::RecordDuration(double seconds)
{
    // Every bound at or above the time is counted, as a Prometheus histogram expects. A conversion
    // of 7 s raises the buckets 10, 30, 60, 120 and 300; one of 400 s raises none and appears only
    // in the total count.
    for (std::size_t i = 0; i < std::size(kDurationBuckets); ++i) {
        if (seconds <= kDurationBuckets[i])
            ++m_durationBuckets[i];
    }
    m_durationSum += seconds;
    ++m_durationCount;
}

// Holds the mutex except while it waits, so each round sees the workers and the job table in one
// consistent state.
void ConversionPool::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        // Any change wakes it early, and the 200 ms limit makes it notice a passed deadline when
        // nothing else happens.
        m_changed.wait_for(lock, std::chrono::milliseconds(200));
        const auto now = std::chrono::steady_clock::now();
        for (auto& worker : m_workers) {
            if (!worker->job || worker->officeEnded || !worker->converter)
                continue;
            if (now >= worker->deadline || worker->job->cancelRequested) {
                // A cancelled job is not reported as timed out, even when its deadline has passed
                // as well.
                worker->timedOut = now >= worker->deadline && !worker->job->cancelRequested;
                worker->officeEnded = true;
                worker->converter->EndOffice();
            }
        }
        // Finished jobs that nobody collected expire.
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            Job& job = *it->second;
            const bool ended = job.state != JobState::Queued && job.state != JobState::Running;
            // Jobs that a caller waits for do not expire here, so their results cannot vanish
            // before that caller has read them.
            if (ended && !job.waitedFor && now - job.finished >= m_settings.keepResults) {
                // The files go first, since erasing the entry may destroy the job and its folder
                // name with it.
                RemoveFiles(job);
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Stops in steps: no new jobs, the queue refused, up to `grace` for running jobs, then their
// offices ended and the threads joined. Refused jobs stay in the table, so their clients can still
// read why.
void ConversionPool::Drain(std::chrono::seconds grace)
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    for (const auto& job : m_queue)
        Finish(*job, Outcome::Refused, "the server is stopping");
    m_queue.clear();
    m_changed.notify_all();
    const auto busy = [&] {
        return std::any_of(m_workers.begin(), m_workers.end(),
                           [](const auto& worker) { return worker->job != nullptr; });
    };
    // With a grace of zero the condition is tested once and the wait ends at once.
    m_changed.wait_until(lock, std::chrono::steady_clock::now() + grace, [&] { return !busy(); });
    for (auto& worker : m_workers) {
        if (worker->job && !worker->officeEnded && worker->converter) {
            worker->officeEnded = true;
            worker->converter->EndOffice();
        }
    }
    // Set only after the grace, so the watcher still enforces deadlines during it. A worker in the
    // middle of a job settles that job before it sees this flag.
    m_ending = true;
    // The lock must be open before the joins, because the threads need it to finish.
    lock.unlock();
    m_changed.notify_all();
    for (auto& worker : m_workers) {
        // The joinable checks allow a second call, such as the destructor's after an explicit
        // Drain.
        if (worker->thread.joinable())
            worker->thread.join();
    }
    if (m_watcher.joinable())
        m_watcher.join();
}

// Busy offices count as well. One that is being replaced does not, as its converter is taken out
// until the warm-up is over.
int ConversionPool::ReadyOffices()
{
    std::lock_guard lock(m_mutex);
    int ready = 0;
    for (const auto& worker : m_workers)
        ready += worker->ready && worker->converter ? 1 : 0;
    return ready;
}

// Writes the counters in the Prometheus text format, all under one lock so that the pool's own
// figures agree with each other.
std::string ConversionPool::Metrics()
{
    std::lock_guard lock(m_mutex);
    int busy = 0;
    for (const auto& worker : m_workers)
        busy += worker->job ? 1 : 0;
    std::ostringstream out;
    out << "# HELP kestrin_queue_length Jobs waiting for an office.\n# TYPE kestrin_queue_length gauge\n"
        << "kestrin_queue_length " << m_queue.size() << "\n";
    out << "# HELP kestrin_offices_busy Offices converting now.\n# TYPE kestrin_offices_busy gauge\n"
        << "kestrin_offices_busy " << busy << "\n";
    // Workers without a job, which includes those whose office is still starting.
    out << "# HELP kestrin_offices_idle Offices waiting for a job.\n# TYPE kestrin_offices_idle gauge\n"
        << "kestrin_offices_idle " << (int(m_workers.size()) - busy) << "\n";
    out << "# HELP kestrin_conversions_total Conversions by outcome.\n# TYPE kestrin_conversions_total counter\n";
    // The fixed list prints each outcome from the start, with 0 for one that has not occurred yet.
    for (const char* outcome : {"ok", "failed", "timeout", "cancelled", "refused"}) {
        const auto found = m_outcomes.find(outcome);
        out << "kestrin_conversions_total{outcome=\"" << outcome << "\"} "
            << (found == m_outcomes.end() ? 0 : found->second) << "\n";
    }
    out << "# HELP kestrin_conversion_duration_seconds Time an office took for a conversion.\n"
        << "# TYPE kestrin_conversion_duration_seconds histogram\n";
    // RecordDuration has already made the buckets cumulative, so they are printed as they are.
    for (std::size_t i = 0; i < std::size(kDurationBuckets); ++i)
        out << "kestrin_conversion_duration_seconds_bucket{le=\"" << kDurationBuckets[i] << "\"} "
            << m_durationBuckets[i] << "\n";
    // The last bucket takes in every duration, so it must equal the count.
    out << "kestrin_conversion_duration_seconds_bucket{le=\"+Inf\"} " << m_durationCount << "\n"
        << "kestrin_conversion_duration_seconds_sum " << m_durationSum << "\n"
        << "kestrin_conversion_duration_seconds_count " << m_durationCount << "\n";
    out << "# HELP kestrin_office_starts_total Offices started.\n# TYPE kestrin_office_starts_total counter\n"
        << "kestrin_office_starts_total " << m_officeStarts << "\n";
    out << "# HELP kestrin_office_restarts_total Offices replaced (time-out, cancel, restart-after).\n"
        << "# TYPE kestrin_office_restarts_total counter\n"
        << "kestrin_office_restarts_total " << m_officeRestarts << "\n";
    out << "# HELP kestrin_bytes_in_total Bytes of decks received.\n# TYPE kestrin_bytes_in_total counter\n"
        << "kestrin_bytes_in_total " << bytesIn.load() << "\n";
    out << "# HELP kestrin_bytes_out_total Bytes of results sent.\n# TYPE kestrin_bytes_out_total counter\n"
        << "kestrin_bytes_out_total " << bytesOut.load() << "\n";
    return out.str();
}

}  // namespace kestrin::serve
