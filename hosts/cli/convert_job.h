// One presentation converted on one control: the unit of work of
// `kestrin convert`. A Converter keeps its control (and so one warm office)
// for every presentation it is given, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::cli {

struct OutputFormat {
    const char* name;
    bool multipage;      // one file (pdf, tif), else a folder of slide files
    const char* method;  // the control's member
    const char* type;    // of the files per slide, for the listing
};

// The formats of --format, the multipage ones first.
const std::vector<OutputFormat>& OutputFormats();
const OutputFormat* FindOutputFormat(const std::string& name);

struct ConvertSettings {
    const OutputFormat* format = nullptr;
    std::int32_t compression = -1;  // TiffCompression, -1 for the control's default
    double dpi = 0;                 // 0: the automation interface's own size (96 dpi)
    bool vector = false;            // PDF through the office's own export
    bool skipHidden = false;        // hidden slides left out of every format
    // Opens password-protected presentations (none when empty); it is never
    // written anywhere.
    std::string password;
    // Receives the PDF writer's progress lines (-v); none when empty.
    std::function<void(std::string_view)> pdfProgress;
};

struct ConvertJob {
    std::string presentation;
    // The file (multipage formats) or the folder (slide files) to write.
    std::string output;
    // Named by the command (DIR/NAME of --outdir) rather than by the user: a
    // symbolic link found there is never followed.
    bool derived = false;
};

struct ConvertResult {
    bool ok = false;
    std::string error;     // one line, when not ok
    int pages = 0;         // pages or slide files written
    std::string summary;   // "N pages -> OUTPUT", when ok
};

// Why a derived output cannot be written because of a symbolic link at it,
// or empty. A link to a file (or to nothing) at a multipage output is
// replaced, like any file there; a link to a folder is refused, and so is
// any link where a folder of slide files goes, since its files would land
// wherever the link points.
std::string RefusedOutputLink(const std::string& output, bool multipage);

// Progress of the job that runs, 0 to 1. The last call, with 1, comes
// before the output is placed.
using ProgressCallback = std::function<void(double fraction)>;
// Asked before the conversion starts and before its output is placed; true
// ends the job as failed, with nothing placed.
using AbandonedCallback = std::function<bool()>;

class Converter {
public:
    explicit Converter(const ConvertSettings& settings);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one presentation. Output is all or nothing: a failed job
    // (an abandoned one too) leaves no file of its own behind and any
    // earlier file at the target as it was.
    ConvertResult Convert(const ConvertJob& job, const ProgressCallback& progress,
                          const AbandonedCallback& abandoned = {});

    // Takes other settings for the next conversions, on the same control
    // and office (a server converts to whatever each request asks).
    void Reconfigure(const ConvertSettings& settings);

    // Ends this converter's office at once, from any thread: a conversion
    // blocked in it returns failed. The next conversion starts a new one.
    void EndOffice();

private:
    struct State;
    ConvertResult ConvertToFile(const ConvertJob& job, const ProgressCallback& progress,
                                const AbandonedCallback& abandoned);
    ConvertResult ConvertToFolder(const ConvertJob& job, const ProgressCallback& progress,
                                  const AbandonedCallback& abandoned);
    std::unique_ptr<State> m_state;
};

// Moves a finished file into place at `target`: renamed when both are on one
// file system, otherwise copied through an AtomicFile, so `target` is either
// the old file or the whole new one. False with the reason ("No space left
// on device", ...).
bool PlaceFile(const std::string& source, const std::string& target, std::string& reason);

// Moves every file of `source` into the folder `target` (created when
// missing), replacing files of the same names; `source` must be on the same
// file system (a folder inside `target`). Unless `followLink`, a `target`
// that is a symbolic link is refused rather than followed. False with the
// reason.
bool PlaceFolderContents(const std::string& source, const std::string& target, std::string& reason,
                         bool followLink = true);

}  // namespace kestrin::cli
