// The conversation with a running office over UNO. This is the one place
// that includes UNO headers; everything here speaks plain C++ and reports
// failures as OfficeFailure with the office's own message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrin::office {

struct OfficeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One document opened in the office. Releasing it does not close it.
class OfficeDocument;

struct SlideSize {
    std::int32_t width = 0;   // 1/100 mm
    std::int32_t height = 0;  // 1/100 mm
};

// The name of the pipe an office with this profile uses to find a running
// instance of itself (the office leaves it behind when it is killed).
std::string SingleInstancePipeName(const std::string& profileUrl);

class UnoOffice {
public:
    // Connects to the office listening on `pipeName`, retrying until
    // `deadline` while `starting()` says the office is still coming up.
    // Throws OfficeFailure when it cannot.
    static std::unique_ptr<UnoOffice> Connect(const std::string& pipeName, std::chrono::steady_clock::time_point deadline,
                                              const std::function<bool()>& starting);
    ~UnoOffice();

    // Loads a document hidden, without running its macros or updating its
    // links. Throws OfficeFailure when the office cannot load it.
    std::shared_ptr<OfficeDocument> Load(const std::string& path, bool readOnly, bool asTemplate);

    static std::int32_t SlideCount(OfficeDocument& document);
    // The size of the first slide (all slides of a presentation share it).
    static SlideSize SlideSizeOf(OfficeDocument& document);

    // Writes slide `index` (0-based) to `path` through the graphic export
    // filter `filterName` ("PNG", "JPG", "BMP", "GIF", "TIF", "EMF", "WMF") at
    // the pixel size given (raster filters).
    // `compression` (0..9, PNG) trades size for time; -1 keeps the filter's
    // default.
    void ExportSlide(OfficeDocument& document, std::int32_t index, const std::string& path,
                     const std::string& filterName, std::int32_t pixelWidth, std::int32_t pixelHeight,
                     std::int32_t compression = -1);

    static void Close(OfficeDocument& document);

    // Writes the whole document to `path` through the office's own PDF
    // export (text stays text).
    static void ExportPdf(OfficeDocument& document, const std::string& path);

    // Draws the picture file `path` (a metafile or any graphic the office
    // reads) into the PNG file `pngPath` at the pixel size given; 0 x 0 takes
    // the picture's own pixel size.
    void RenderGraphic(const std::string& path, const std::string& pngPath, std::int32_t pixelWidth,
                       std::int32_t pixelHeight);

    // Asks the office to end. Errors of a connection that goes away while it
    // does are expected and ignored.
    void Terminate();

    UnoOffice(const UnoOffice&) = delete;
    UnoOffice& operator=(const UnoOffice&) = delete;

private:
    struct Impl;
    explicit UnoOffice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrin::office
