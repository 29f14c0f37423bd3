#include "pdf/stream_pipeline.h"

#include "platform/work/work_pool.h"

#include <tiffio.h>

#include <algorithm>

namespace kestrin::pdf {
namespace {

bool SamePlan(const ImagePlan& a, const ImagePlan& b)
{
    return a.key == b.key && a.filter == b.filter && a.ccittK == b.ccittK && a.blackIs1 == b.blackIs1 &&
           a.hasDecode == b.hasDecode && a.decode0 == b.decode0 && a.decode1 == b.decode1 &&
           a.bitsPerComponent == b.bitsPerComponent && a.colourSpace == b.colourSpace && a.reader == b.reader &&
           a.encoding == b.encoding;
}

enum class SlotState { Queued, Running, Done, Abandoned };

struct Slot {
    SlotState state = SlotState::Queued;
    bool usable = false;
    EncodedStream stream;
};

}  // namespace

// Everything a task touches, shared with the tasks so that one the pool
// starts after the pipeline is gone finds it still there (and stopping).
struct StreamPipeline::State {
    std::string path;
    ImageOptions options;
    std::int32_t pageCount = 0;
    std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets;

    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::int32_t, Slot> slots;
    std::int32_t nextToQueue = 0;
    int running = 0;
    bool stopping = false;
    // Handles opened by tasks and not in use; openFailed once one could not be.
    std::vector<std::unique_ptr<TiffPageInfo>> handles;
    bool openFailed = false;

    void Run(std::int32_t k);
    // Makes the stream of page k, whose slot this thread set running.
    void Make(std::int32_t k);
    std::unique_ptr<TiffPageInfo> TakeHandle();
    bool Encode(TiffPageInfo& page, std::int32_t k, EncodedStream& stream) const;
};

std::unique_ptr<TiffPageInfo> StreamPipeline::State::TakeHandle()
{
    {
        std::lock_guard lock(mutex);
        if (!handles.empty()) {
            std::unique_ptr<TiffPageInfo> page = std::move(handles.back());
            handles.pop_back();
            return page;
        }
        if (openFailed)
            return nullptr;
    }
    auto page = std::make_unique<TiffPageInfo>();
    page->options = options;
    page->tiff = OpenTiffForReading(path);
    if (!page->tiff) {
        std::lock_guard lock(mutex);
        openFailed = true;
        return nullptr;
    }
    page->pageOffsets = pageOffsets;
    page->pageCount = pageCount;
    page->currentPage = 0;
    page->LoadPageTags();
    return page;
}

bool StreamPipeline::State::Encode(TiffPageInfo& page, std::int32_t k, EncodedStream& stream) const
{
    // A page its file cannot hold is left to the writer, which refuses it.
    if (!page.SelectPage(k) || !page.PlausibleForFile())
        return false;
    stream.plan = PlanImage(page, ReadPageTraits(page));
    auto bytes = ReadImageStream(page, stream.plan);
    stream.error = bytes.error();
    if (bytes)
        stream.bytes = std::move(*bytes);
    return true;
}

void StreamPipeline::State::Run(std::int32_t k)
{
    {
        std::lock_guard lock(mutex);
        const auto slot = slots.find(k);
        if (stopping || slot == slots.end() || slot->second.state != SlotState::Queued)
            return;
        slot->second.state = SlotState::Running;
        ++running;
    }
    Make(k);
}

void StreamPipeline::State::Make(std::int32_t k)
{
    EncodedStream stream;
    bool usable = false;
    std::unique_ptr<TiffPageInfo> page;
    try {
        page = TakeHandle();
        usable = page && Encode(*page, k, stream);
    } catch (...) {
        usable = false;
    }
    std::lock_guard lock(mutex);
    if (page)
        handles.push_back(std::move(page));
    const auto slot = slots.find(k);
    if (slot != slots.end()) {
        slot->second.stream = std::move(stream);
        slot->second.usable = usable;
        slot->second.state = SlotState::Done;
    }
    --running;
    finished.notify_all();
}

unsigned AvailableProcessors()
{
    return unsigned(work::ProcessorCount());
}

StreamPipeline::StreamPipeline(std::string path, const ImageOptions& options, std::int32_t pageCount,
                               std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
    m_state->options = options;
    m_state->pageCount = pageCount;
    m_state->pageOffsets = std::move(pageOffsets);
}

StreamPipeline::~StreamPipeline()
{
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    m_state->slots.clear();
    m_state->finished.wait(lock, [&] { return m_state->running == 0; });
    m_state->handles.clear();
}

unsigned StreamPipeline::Workers() const
{
    return unsigned(std::max(1, work::WorkPool::Shared().Threads()));
}

std::optional<EncodedStream> StreamPipeline::Take(std::int32_t k, const ImagePlan& plan, unsigned window)
{
    State& state = *m_state;
    std::vector<std::int32_t> queued;
    std::unique_lock lock(state.mutex);
    if (state.stopping)
        return std::nullopt;
    // Pages the writer made itself are of no use any more; a task of one
    // that has not started finds no slot and does nothing.
    state.slots.erase(state.slots.begin(), state.slots.lower_bound(k));
    state.nextToQueue = std::max(state.nextToQueue, k);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{k} + std::max(1u, window), state.pageCount);
    for (; state.nextToQueue < end; ++state.nextToQueue) {
        state.slots[state.nextToQueue];
        queued.push_back(state.nextToQueue);
    }
    const auto slot = state.slots.find(k);
    // The writer makes the page itself rather than wait for a task that
    // has not started.
    if (slot != state.slots.end() && slot->second.state == SlotState::Queued)
        slot->second.state = SlotState::Abandoned;
    lock.unlock();
    for (const std::int32_t page : queued) {
        if (page == k)
            continue;
        // The task reports through its slot, not through the future.
        static_cast<void>(work::WorkPool::Shared().Submit([shared = m_state, page] { shared->Run(page); }));
    }
    lock.lock();
    if (slot == state.slots.end() || slot->second.state == SlotState::Abandoned) {
        if (slot != state.slots.end())
            state.slots.erase(slot);
        return std::nullopt;
    }
    // While a worker makes page k the writer makes a page queued after it
    // rather than wait: every processor, the writer's too, is making pages.
    while (slot->second.state != SlotState::Done) {
        const auto queuedSlot = std::find_if(state.slots.upper_bound(k), state.slots.end(), [](const auto& entry) {
            return entry.second.state == SlotState::Queued;
        });
        if (queuedSlot == state.slots.end() || state.stopping) {
            state.finished.wait(lock);
            continue;
        }
        queuedSlot->second.state = SlotState::Running;
        ++state.running;
        const std::int32_t page = queuedSlot->first;
        lock.unlock();
        state.Make(page);
        lock.lock();
    }
    std::optional<EncodedStream> result;
    if (slot->second.usable && SamePlan(slot->second.stream.plan, plan))
        result = std::move(slot->second.stream);
    state.slots.erase(slot);
    return result;
}

}  // namespace kestrin::pdf
