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

}  // namespace

unsigned AvailableProcessors()
{
    return unsigned(work::ProcessorCount());
}

StreamPipeline::StreamPipeline(std::string path, const ImageOptions& options, std::int32_t pageCount,
                               unsigned workers, std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets)
    : m_path(std::move(path)), m_options(options), m_pageCount(pageCount), m_pageOffsets(std::move(pageOffsets))
{
    workers = std::max(1u, workers);
    m_threads.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Work(); });
    } catch (...) {
        // Fewer workers than asked for still make every stream; none at all
        // leaves every page to the caller.
        if (m_threads.empty()) {
            m_stopping = true;
        }
    }
}

StreamPipeline::~StreamPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::optional<EncodedStream> StreamPipeline::Take(std::int32_t k, const ImagePlan& plan, unsigned window)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping || m_threads.empty())
        return std::nullopt;
    // Pages the writer made itself are of no use any more.
    while (!m_queue.empty() && m_queue.front() < k)
        m_queue.pop_front();
    m_slots.erase(m_slots.begin(), m_slots.lower_bound(k));
    m_nextToQueue = std::max(m_nextToQueue, k);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{k} + std::max(1u, window), m_pageCount);
    bool queued = false;
    for (; m_nextToQueue < end; ++m_nextToQueue) {
        m_slots[m_nextToQueue];
        m_queue.push_back(m_nextToQueue);
        queued = true;
    }
    if (queued)
        m_queued.notify_all();
    const auto slot = m_slots.find(k);
    if (slot == m_slots.end())
        return std::nullopt;
    m_finished.wait(lock, [&] { return slot->second.done; });
    std::optional<EncodedStream> result;
    if (slot->second.usable && SamePlan(slot->second.stream.plan, plan))
        result = std::move(slot->second.stream);
    m_slots.erase(slot);
    return result;
}

void StreamPipeline::Work()
{
    // This worker's own handle of the file, kept from page to page.
    TiffPageInfo page;
    page.options = m_options;
    bool openFailed = false;
    for (;;) {
        std::int32_t k = 0;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            k = m_queue.front();
            m_queue.pop_front();
        }
        EncodedStream stream;
        bool usable = false;
        try {
            if (!page.tiff && !openFailed) {
                page.tiff = OpenTiffForReading(m_path);
                openFailed = page.tiff == nullptr;
                if (page.tiff) {
                    page.pageOffsets = m_pageOffsets;
                    page.currentPage = 0;
                    page.LoadPageTags();
                }
            }
            // A page its file cannot hold is left to the writer, which refuses it.
            if (page.tiff && page.SelectPage(k) && page.PlausibleForFile()) {
                stream.plan = PlanImage(page, ReadPageTraits(page));
                stream.error = ReadImageStream(page, stream.plan, stream.bytes);
                usable = true;
            }
        } catch (...) {
            usable = false;
        }
        {
            std::lock_guard lock(m_mutex);
            const auto slot = m_slots.find(k);
            if (slot != m_slots.end()) {
                slot->second.stream = std::move(stream);
                slot->second.usable = usable;
                slot->second.done = true;
            }
        }
        m_finished.notify_all();
    }
}

}  // namespace kestrin::pdf
