// Image streams of the pages after the current one, read and Flate-encoded
// ahead of the writer on worker threads. Each worker opens the TIFF file on
// its own (libtiff handles are not shared between threads) and produces
// exactly the bytes the writer would produce for the page itself; the
// writer takes them page by page, in order, so the document is the same
// byte for byte whatever the number of workers.
//
// Memory: at most `window` pages are held at once (queued, being encoded or
// waiting to be written), each with its decoded data and its encoded stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf/tiff_image.h"

namespace kestrin::pdf {

// The number of processors this process may run on (at least 1).
unsigned AvailableProcessors();

// The bytes of one page's image stream and the plan they were made by.
struct EncodedStream {
    PdfError error = PdfError::Ok;
    ImagePlan plan;
    std::vector<std::uint8_t> bytes;
};

class StreamPipeline {
public:
    // `pageOffsets`, when given, are where the file's directories start
    // (TiffPageInfo::pageOffsets), so the workers select pages by offset.
    StreamPipeline(std::string path, const ImageOptions& options, std::int32_t pageCount, unsigned workers,
                   std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets = nullptr);
    ~StreamPipeline();
    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    // The stream of page k, made by the plan `plan`; queues the pages after k
    // so that up to `window` pages (k included) are in hand. Pages before k
    // that were never taken are dropped. nullopt when a worker could not
    // make the stream by that plan (the file could not be opened again, or
    // its page reads differently): the caller then makes it itself.
    std::optional<EncodedStream> Take(std::int32_t k, const ImagePlan& plan, unsigned window);

    unsigned Workers() const { return static_cast<unsigned>(m_threads.size()); }

private:
    struct Slot {
        bool done = false;
        bool usable = false;
        EncodedStream stream;
    };
    void Work();

    const std::string m_path;
    const ImageOptions m_options;
    const std::int32_t m_pageCount;
    const std::shared_ptr<const std::vector<std::uint64_t>> m_pageOffsets;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<std::int32_t> m_queue;
    std::map<std::int32_t, Slot> m_slots;
    std::int32_t m_nextToQueue = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace kestrin::pdf
