// Image streams of the pages after the current one, read and Flate-encoded
// ahead of the writer as tasks of the process's work pool. Each task reads
// its page through a TIFF handle of its own (libtiff handles are not shared
// between threads; the handles are kept for later tasks) and produces
// exactly the bytes the writer would produce for the page itself; the
// writer takes them page by page, in order, so the document is the same
// byte for byte whatever the number of processors.
//
// A page whose task has not started when the writer needs it is left to
// the writer: it never waits for a task that waits behind others, so a
// conversion that itself runs on the pool cannot wait for its own thread.
// While a task makes the page the writer needs, the writer makes one of the
// pages queued after it instead of waiting.
//
// Memory: at most `window` pages are held at once (queued, being encoded or
// waiting to be written), each with its decoded data and its encoded stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // (TiffPageInfo::pageOffsets), so the tasks select pages by offset.
    StreamPipeline(std::string path, const ImageOptions& options, std::int32_t pageCount,
                   std::shared_ptr<const std::vector<std::uint64_t>> pageOffsets = nullptr);
    // Waits for the tasks that are running; those not started do nothing.
    ~StreamPipeline();
    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    // The stream of page k, made by the plan `plan`; queues the pages after k
    // so that up to `window` pages (k included) are in hand. Pages before k
    // that were never taken are dropped. nullopt when no task made the
    // stream by that plan (it had not started, the file could not be opened
    // again, or its page reads differently): the caller then makes it itself.
    std::optional<EncodedStream> Take(std::int32_t k, const ImagePlan& plan, unsigned window);

    // The tasks that may run at once: the pool's threads (at least 1).
    unsigned Workers() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kestrin::pdf
