// Pages handed to the PDF writer in memory, each image stream made as soon
// as its page is, instead of a page list written as an intermediate TIFF
// and read back. The document is the same byte for byte as the one the
// TIFF route makes from the same pages: a picture is laid out as the page
// list's writer stores an 8-bit RGB page (LZW strips of its default size,
// the resolution as the file's rationals give it back) and read as the
// converter reads that page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/tiff_page.h"

namespace kestrin::pdf {

// A picture of 24-bit pixels, each stored blue, green, red (as an Rgb24
// bitmap holds them), top row first, with the resolution the page's file
// gives it.
struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    double dpiX = 0;
    double dpiY = 0;
};

// One page's image object made ahead of the document: everything but its
// name and its length's object number, which follow from its place.
struct PreparedPage {
    PageDescription description;
    // The image dictionary's filter and colour space lines.
    std::string filterLines;
    std::string colourSpace;
    int bitsPerComponent = 8;
    std::vector<std::uint8_t> stream;
    // The stream is Flate-encoded, for a document of fewer than
    // kBlockedDocumentPages pages when `blocked`.
    bool deflated = false;
    bool blocked = false;
    // Where PreparedStreams::Keep put the stream when it left memory (the
    // stream is then empty): its offset in the file and its length.
    std::uint64_t keptAt = 0;
    std::size_t keptBytes = 0;
};

// The streams of pages made ahead of their document: held in memory up to a
// budget and beyond it in a file of a folder of the caller's, so that a deck
// of any length holds no more than the budget in memory. The file has no
// name (it is unlinked as soon as it is made) and goes with this object.
class PreparedStreams {
public:
    // `folder` must exist; `budget` bytes of streams stay in memory.
    PreparedStreams(std::string folder, std::size_t budget);
    ~PreparedStreams();
    PreparedStreams(const PreparedStreams&) = delete;
    PreparedStreams& operator=(const PreparedStreams&) = delete;

    // Keeps `page`'s stream: in memory while the budget allows, otherwise in
    // the file. Any thread; CannotCompleteOutput when the file cannot take it.
    PdfError Keep(PreparedPage& page);
    // Puts a stream Keep wrote to the file back into `page` (and gives its
    // share of the budget back once the page is written).
    PdfError Restore(PreparedPage& page);
    // A stream of this many bytes written from memory leaves the budget.
    void Released(std::size_t bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

using PreparedResult = Result<PreparedPage, PdfError>;

// The page of a picture, its stream made for a document of `documentPages`
// pages. ImageObject when the picture is empty or beyond the limits,
// CompressionFailed when the encoder fails.
PreparedResult PreparePicture(const RgbPicture& picture, const ImageOptions& options, std::int32_t documentPages);

// The page of the first directory of a TIFF file, as the converter writes
// that page of a document of `documentPages` pages; for pages the picture
// route does not cover. CannotOpenInput when the file cannot be read.
PreparedResult PrepareTiffPage(const std::string& tiffPath, const ImageOptions& options, std::int32_t documentPages);

// The prepared pages of one document, in order: the page source the
// document writer walks. A stream made for a document whose page count
// lands on the other side of kBlockedDocumentPages is made again when its
// page is written.
class PreparedPages final : public PageSource {
public:
    explicit PreparedPages(const ImageOptions& options = {}) : m_options(options) {}

    const ImageOptions& Options() const { return m_options; }
    // Streams beyond `budget` bytes go to a file in `folder` (see
    // PreparedStreams); without this they all stay in memory.
    void KeepStreamsIn(const std::string& folder, std::size_t budget)
    {
        m_streams = std::make_shared<PreparedStreams>(folder, budget);
    }
    // Where pages made for this document keep their streams; null when they
    // stay in memory.
    PreparedStreams* Streams() const { return m_streams.get(); }
    void Append(PreparedPage page) { m_pages.push_back(std::move(page)); }
    void Clear() { m_pages.clear(); }

    std::int32_t PageCount() const override { return static_cast<std::int32_t>(m_pages.size()); }
    bool SelectPage(std::int32_t k) override;
    PageDescription CurrentPage() const override;
    PdfError WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber, StreamMarkers& markers) override;

private:
    ImageOptions m_options;
    std::shared_ptr<PreparedStreams> m_streams;
    std::vector<PreparedPage> m_pages;
    std::int32_t m_current = 0;
};

}  // namespace kestrin::pdf
