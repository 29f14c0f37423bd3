// Whole-presentation conversion into one multipage TIFF or PDF file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"
#include "pdf/save/pdf_saving.h"
#include "platform/control/control_base.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/files/stop_request.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "platform/work/work_pool.h"
#include "presentation/conversion_events.h"
#include "presentation/presentation_driver.h"

namespace kestrin::presentation {

namespace {

constexpr double kProgressMax = 100;

// "%d%d%d%d" of the local hour, minute, second and millisecond, then "%d"
// of the next pseudo-random number modulo 1000000: the name of a page file.
std::string PageFileName()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char name[64];
    std::snprintf(name, sizeof name, "%d%d%d%d%d", local.tm_hour, local.tm_min, local.tm_sec, int(milliseconds),
                  std::rand() % 1000000);
    return name;
}

// The office draws the slides as uncompressed BMP: the same pixels as its PNG
// drawing, in about 60% of the office's time, and nothing to inflate here.
constexpr std::string_view kDrawingFormat = "bmp";
const std::string kDrawingExtension = "." + std::string(kDrawingFormat);

// Where the office draws the slide file `page` of this export: "SlideN.emf"
// of the export folder is drawn as "SlideN.bmp" in the drawing folder.
// Empty for any other file (a leftover of an earlier run), which is decoded
// itself.
std::string SlideDrawing(const std::string& page, const std::string& exportFolder, const std::string& drawingFolder)
{
    const std::filesystem::path path(page);
    if (path.parent_path() != std::filesystem::path(exportFolder))
        return {};
    return drawingFolder + "/" + path.stem().string() + kDrawingExtension;
}

// The drawing the office makes after `drawing` ("Slide4.bmp" after
// "Slide3.bmp"): once it appears, `drawing` is complete, since the office
// draws the slides one after another. Empty when the name has no number.
std::string NextDrawing(const std::string& drawing)
{
    const std::filesystem::path path(drawing);
    const std::string stem = path.stem().string();
    constexpr std::string_view kPrefix = "Slide";
    const std::string_view digits = std::string_view(stem).substr(std::min(stem.size(), kPrefix.size()));
    if (stem.compare(0, kPrefix.size(), kPrefix) != 0 || digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    const long number = std::strtol(stem.c_str() + kPrefix.size(), nullptr, 10);
    return (path.parent_path() / (std::string(kPrefix) + std::to_string(number + 1) + kDrawingExtension)).string();
}

}  // namespace

// The office drawing the slides on a thread of its own (it mostly waits for
// the office), so that the pages of the slides it has drawn are made
// meanwhile. Joined when it goes.
class SlideDrawingRun {
public:
    // `draw` may take the run, to say when every drawing is done
    // (AllDrawn) before it goes on with other work of the office.
    template <typename Draw>
    explicit SlideDrawingRun(Draw draw)
    {
        m_thread = std::thread([this, draw] {
            std::exception_ptr error;
            try {
                if constexpr (std::is_invocable_v<Draw, SlideDrawingRun&>)
                    draw(*this);
                else
                    draw();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_error = error;
                m_done = true;
            }
            m_finished.notify_all();
        });
    }
    ~SlideDrawingRun() { Join(); }
    SlideDrawingRun(const SlideDrawingRun&) = delete;
    SlideDrawingRun& operator=(const SlideDrawingRun&) = delete;

    // True once `drawing` is complete or the office has drawn all it will
    // (or a stop is requested).
    bool Complete(const std::string& drawing)
    {
        std::lock_guard lock(m_mutex);
        return CompleteLocked(drawing);
    }

    // Returns once Complete(drawing).
    void WaitFor(const std::string& drawing)
    {
        std::unique_lock lock(m_mutex);
        while (!CompleteLocked(drawing))
            m_finished.wait_for(lock, std::chrono::milliseconds(5));
    }

    // Every drawing is complete; the office may still be busy with the run.
    void AllDrawn()
    {
        {
            std::lock_guard lock(m_mutex);
            m_drawn = true;
        }
        m_finished.notify_all();
    }

    // Marks `drawing` as made into its page, before its file goes: the page
    // of the slide before it may still be waiting to see it.
    void Consumed(const std::string& drawing)
    {
        std::lock_guard lock(m_mutex);
        m_consumed.insert(drawing);
    }

    // True once the drawing ended with an automation error.
    bool Failed()
    {
        std::lock_guard lock(m_mutex);
        return m_done && m_error;
    }

    // Waits for the end of the drawing; rethrows its automation error.
    void Finish()
    {
        Join();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool CompleteLocked(const std::string& drawing)
    {
        if (m_done || m_drawn || StopRequested())
            return true;
        const std::string next = NextDrawing(drawing);
        return !next.empty() && (m_consumed.count(next) || FileExists(next));
    }

    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_drawn = false;
    std::exception_ptr m_error;
    std::set<std::string> m_consumed;
    std::thread m_thread;
};

std::string PresentationDriver::ExportFolder() const
{
    return m_folders.hostFolder + "/temp_ppt_folder";
}

std::string PresentationDriver::RasterFolder() const
{
    return m_folders.hostFolder + "/temp_ppt_drawings";
}

void PresentationDriver::FireProcessing(double current)
{
    const Variant arguments[] = {Variant::FromDouble(current), Variant::FromDouble(kProgressMax)};
    m_control.FireEvent(kProcessingEvent, arguments);
}

bool PresentationDriver::ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath)
{
    return ConvertToMultipage(pptInputPath, tIFOutputPath, false);
}

bool PresentationDriver::ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath)
{
    return ConvertToMultipage(pptInputPath, pDFOutputPath, true);
}

bool PresentationDriver::ConvertToMultipage(const std::string& pptInputPath, const std::string& outputPath, bool pdf)
{
    const std::string exportFolder = ExportFolder();
    const std::string drawingFolder = RasterFolder();
    m_lastConversion = {};
    FireProcessing(0);
    FireProcessing(10);
    if (pdf)
        return ConvertToPdfFromOneLoad(pptInputPath, outputPath);
    // The slides are exported as EMF files, as ConvertToEMF does, and drawn
    // by the office as BMP at the same pixel size: the pages come from those
    // drawings, since reading an EMF back loses what the office drew. Only
    // drawings of this export may stand for a slide file. The export's own
    // result is not needed: the folder listing below sees what it wrote.
    // Automation errors of the application end the method here.
    DeleteFolder(drawingFolder);
    const bool opened = OpenAndExport(pptInputPath, exportFolder, "emf");
    // One scan gives every slide file, in the order and number the lookups
    // of GetImgCountFromFolder and GetImgNameFromFolder would.
    const std::vector<std::string> slides = ListImagesInFolder(exportFolder, "EMF");
    const std::int32_t count = std::int32_t(slides.size());
    m_lastConversion.slides = count;
    m_files.StartMultipage(outputPath + (pdf ? ".pdf" : ".tif"));
    std::set<std::string> reserved;
    std::vector<DrawnPage> drawn = PlanPages(slides, opened, reserved);
    const bool bilevel = PageBilevel(pdf);
    // Each page goes into the output's TIFF as soon as it is appended, and
    // its files as soon as they are used, so the disk and the memory hold
    // only the pages in flight whatever the length of the deck.
    m_files.BeginPageStream(m_folders.tempTifDestPath, pdf ? 0 : m_files.MultipageTiffCompression());
    struct StreamGuard {
        imagefiles::ImageFiles& files;
        ~StreamGuard() { files.AbandonPageStream(); }
    } streamGuard {m_files};
    std::optional<SlideDrawingRun> drawing;
    if (opened)
        drawing.emplace([this, &pptInputPath, &drawingFolder] {
            // Drawn from the deck opened afresh, as the slide image exports
            // draw it: the EMF export has laid autofit text out for itself.
            ReopenPresentation(pptInputPath);
            DrawSlides(drawingFolder, std::string(kDrawingFormat));
        });
    FireProcessing(45);
    FireProcessing(50);
    AppendPages(drawn, bilevel, reserved, drawing ? &*drawing : nullptr, nullptr);
    if (StopRequested()) {
        AbandonConversion(drawing ? &*drawing : nullptr);
        return false;
    }
    if (drawing) {
        drawing->Finish();
        ClosePresentation();
    }
    return FinishConversion(pdf, nullptr);
}

// A PDF's pages go to the PDF writer in memory, each one's stream made on
// the work pool as soon as its drawing is, where the page stream of a TIFF
// writes page files, an intermediate TIFF and reads it back; the document is
// the same byte for byte. They are made from one load of the deck: the office draws the
// slides first, from the deck as it was opened (as the slide image exports
// draw it), then exports them as EMF for the listing, so the drawing does
// not wait for a second load and the office loads the deck once. Each page
// is made on the work pool, in memory, as soon as its drawing is complete;
// the listing then decides which slide each page stands for, and every slide
// file the listing counts that was not drawn is made as before.
bool PresentationDriver::ConvertToPdfFromOneLoad(const std::string& pptInputPath, const std::string& outputPath)
{
    const std::string exportFolder = ExportFolder();
    const std::string drawingFolder = RasterFolder();
    DeleteFolder(drawingFolder);
    // Automation errors of the application end the method here, as an
    // export's would.
    const bool opened = OpenForExport(pptInputPath);
    pdf::PreparedPages prepared;
    // Every page is made before the listing says where it goes: beyond this
    // much, their streams wait in a file, so a deck of any length takes the
    // same memory.
    constexpr std::size_t kPreparedStreamsInMemory = std::size_t(64) << 20;
    prepared.KeepStreamsIn(m_folders.hostFolder, kPreparedStreamsInMemory);
    std::optional<SlideDrawingRun> drawing;
    // The pages made from the drawings, by drawing; every task is waited for
    // however this ends, since they use the drawing run.
    using Made = std::future<std::shared_ptr<DrawnPage>>;
    std::map<std::string, Made> drawn;
    const auto waitForPages = [&drawn] {
        for (auto& [name, page] : drawn)
            if (page.valid())
                page.wait();
    };
    struct Pending {
        std::function<void()> wait;
        ~Pending() { wait(); }
    } pending {waitForPages};
    if (opened) {
        drawing.emplace([this, &exportFolder, &drawingFolder](SlideDrawingRun& run) {
            DrawSlides(drawingFolder, std::string(kDrawingFormat));
            // The pages of the last drawings are made while the office
            // exports the slides.
            run.AllDrawn();
            DrawSlides(exportFolder, "emf");
        });
        // A stream is made for the number of pages of its document; until
        // that many drawings are there that a document is long, the first
        // ones wait, and those of a short deck are made once it is drawn.
        const auto submit = [this, &drawn, &drawing, &prepared](const std::shared_ptr<DrawnPage>& job,
                                                                std::int32_t pages) {
            drawn[job->drawing] = work::WorkPool::Shared().Submit([this, job, &drawing, &prepared, pages] {
                try {
                    if (!StopRequested())
                        MakeDrawnPage(*job, false, &prepared, pages);
                } catch (...) {
                    job->made = false;
                }
                drawing->Consumed(job->drawing);
                RemoveFile(job->drawing);
                return job;
            });
        };
        std::vector<std::shared_ptr<DrawnPage>> waiting;
        std::int32_t number = 1;
        for (; !StopRequested(); ++number) {
            auto job = std::make_shared<DrawnPage>();
            job->drawing = drawingFolder + "/Slide" + std::to_string(number) + kDrawingExtension;
            drawing->WaitFor(job->drawing);
            if (!std::filesystem::is_regular_file(job->drawing))
                break;
            waiting.push_back(std::move(job));
            if (number >= pdf::kBlockedDocumentPages) {
                for (const std::shared_ptr<DrawnPage>& ready : waiting)
                    submit(ready, number);
                waiting.clear();
            }
        }
        for (const std::shared_ptr<DrawnPage>& ready : waiting)
            submit(ready, number - 1);
        if (StopRequested()) {
            waitForPages();
            drawn.clear();
            AbandonConversion(&*drawing);
            return false;
        }
        drawing->Finish();
        ClosePresentation();
    }
    FireProcessing(45);
    const std::vector<std::string> slides = ListImagesInFolder(exportFolder, "EMF");
    const std::int32_t count = std::int32_t(slides.size());
    m_lastConversion.slides = count;
    m_files.StartMultipage(outputPath + ".pdf");
    std::set<std::string> reserved;
    std::vector<DrawnPage> pages = PlanPages(slides, opened, reserved);
    FireProcessing(50);
    for (std::int32_t i = 1; i <= count && !StopRequested(); ++i) {
        DrawnPage& job = pages[std::size_t(i - 1)];
        bool ready = false;
        if (!job.drawing.empty()) {
            if (const auto found = drawn.find(job.drawing); found != drawn.end()) {
                const std::shared_ptr<DrawnPage> made = found->second.get();
                drawn.erase(found);
                ready = made->made;
                job.made = made->made;
                job.prepared = std::move(made->prepared);
            }
            // A slide the office did not draw is made from its file; the
            // file of one drawn goes, as its page stands for it.
            if (ready)
                RemoveFile(job.page);
            else
                job.drawing.clear();
        }
        AppendPage(job, ready, false, reserved, &prepared, count);
        const int percent = 50 + (30 * i) / count;  // whole percents, as the events have always given
        FireProcessing(percent);
    }
    // Drawings that no slide file of the listing stands for make no page.
    waitForPages();
    drawn.clear();
    if (StopRequested()) {
        AbandonConversion(nullptr);
        return false;
    }
    return FinishConversion(true, &prepared);
}

std::vector<PresentationDriver::DrawnPage> PresentationDriver::PlanPages(const std::vector<std::string>& slides,
                                                                         bool opened, std::set<std::string>& reserved)
{
    std::vector<DrawnPage> drawn(slides.size());
    for (std::size_t i = 0; i < slides.size(); ++i) {
        DrawnPage& job = drawn[i];
        job.page = slides[i];
        job.drawing = opened ? SlideDrawing(job.page, ExportFolder(), RasterFolder()) : std::string();
        // A slide file that cannot become a page goes the usual way, which
        // refuses it.
        if (job.drawing.empty() || m_files.Pages().multipagePath.empty() || !FileExists(job.page) ||
            !HasImageExtension(job.page))
            job.drawing.clear();
        else
            job.name = ReservePageName(reserved);
    }
    return drawn;
}

void PresentationDriver::AppendPages(std::vector<DrawnPage>& drawn, bool bilevel, std::set<std::string>& reserved,
                                     SlideDrawingRun* drawing, pdf::PreparedPages* prepared)
{
    // The office's drawings are decoded and written as page files on the
    // shared work pool while the office draws the next ones, at most this
    // many ahead of the page appended last; the pages are still appended and
    // reported one by one in slide order, and a slide without a drawing is
    // made here as before. A page is handed to the pool only once its
    // drawing is complete, so the pool's threads never wait for an office
    // (other conversions of the process share them).
    const std::size_t ahead = 2 * std::size_t(std::max(1, work::ProcessorCount()));
    std::deque<std::future<bool>> made;
    // Every task handed out is waited for however this ends (an event
    // handler may throw): they use the pages and the drawing run.
    struct Pending {
        std::deque<std::future<bool>>& made;
        ~Pending()
        {
            for (std::future<bool>& result : made)
                result.wait();
        }
    } pending {made};
    std::size_t submitted = 0;
    const std::int32_t count = std::int32_t(drawn.size());
    for (std::int32_t i = 1; i <= count && !StopRequested(); ++i) {
        for (; submitted < drawn.size() && made.size() < ahead; ++submitted) {
            DrawnPage& job = drawn[submitted];
            if (!job.drawing.empty() && !drawing->Complete(job.drawing)) {
                // Nothing in hand: this page is the next to append.
                if (!made.empty())
                    break;
                drawing->WaitFor(job.drawing);
            }
            made.push_back(work::WorkPool::Shared().Submit([this, &job, bilevel, drawing, prepared, count] {
                return MakePage(job, bilevel, drawing, prepared, count);
            }));
        }
        const bool ready = made.front().get();
        made.pop_front();
        // The office failed: its error ends the method after this.
        if (drawing && drawing->Failed())
            break;
        AppendPage(drawn[std::size_t(i - 1)], ready, bilevel, reserved, prepared, count);
        const int percent = 50 + (30 * i) / count;  // whole percents, as the events have always given
        FireProcessing(percent);
    }
}

// Runs on a thread of the work pool once the page's drawing is complete: it
// touches nothing but its own page.
bool PresentationDriver::MakePage(DrawnPage& job, bool bilevel, SlideDrawingRun* drawing,
                                  const pdf::PreparedPages* prepared, std::int32_t documentPages)
{
    try {
        // A slide the office did not draw is made from its file.
        if (!job.drawing.empty() && !std::filesystem::is_regular_file(job.drawing))
            job.drawing.clear();
        // Pages left after a stop request are not made.
        const bool ok =
            !StopRequested() && (job.drawing.empty() || MakeDrawnPage(job, bilevel, prepared, documentPages));
        if (!job.drawing.empty()) {
            drawing->Consumed(job.drawing);
            RemoveFile(job.drawing);
        }
        // The slide file too, once its page stands for it: a stop then has
        // only the pages in flight to take away.
        if (job.made)
            RemoveFile(job.page);
        return ok;
    } catch (...) {
        return false;
    }
}

void PresentationDriver::AppendPage(DrawnPage& job, bool ready, bool bilevel, std::set<std::string>& reserved,
                                    pdf::PreparedPages* prepared, std::int32_t documentPages)
{
    bool added = false;
    if (!job.drawing.empty())
        added = ready && job.made && m_files.Pages().Append(job.name + ".bmp");
    else if (prepared)
        added = AddPreparedPageFile(job.page, *prepared, documentPages, reserved);
    else
        added = AddPageFile(job.page, bilevel, &reserved);
    if (added) {
        ++m_lastConversion.pages;
        // The page list names the page as the page stream would; in memory
        // its file is never made.
        if (!prepared)
            m_files.StreamPage(m_files.Pages().Last()->path);
        else if (!job.drawing.empty())
            prepared->Append(std::move(job.prepared));
    } else {
        m_lastConversion.undrawn.push_back(std::filesystem::path(job.page).filename().string());
    }
}

void PresentationDriver::AbandonConversion(SlideDrawingRun* drawing)
{
    // Asked to stop: no output is written, and the slide files, their
    // drawings and the pages made so far go, once the office has drawn all
    // it will (a command that stops ends its offices, which ends the drawing
    // at once). Its errors do not matter any more.
    if (drawing) {
        try {
            drawing->Finish();
            ClosePresentation();
        } catch (const AutomationError&) {
        }
    }
    m_files.AbandonPageStream();
    DeleteFolder(m_folders.tempTiffFolder);
    DeleteFolder(ExportFolder());
    DeleteFolder(RasterFolder());
}

bool PresentationDriver::FinishConversion(bool pdf, pdf::PreparedPages* prepared)
{
    FireProcessing(81);
    const bool written = prepared ? m_pdf.FinishPreparedPdf(*prepared)
                         : pdf    ? m_pdf.FinishMultipagePdf()
                                  : m_files.FinishMultipageTiff();
    const bool stopped = !written && StopRequested();
    // The writer saw a stop request and left nothing; the rest goes too.
    if (!stopped)
        FireProcessing(90);
    DeleteFolder(ExportFolder());
    DeleteFolder(RasterFolder());
    if (stopped)
        return false;
    FireProcessing(99);
    m_control.FireEvent(kCompleteEvent);
    // Success only when an output file was really made, with one page for
    // every slide file the export folder held.
    return written && m_lastConversion.slides > 0 && m_lastConversion.pages == m_lastConversion.slides &&
           !m_files.Pages().multipagePath.empty() && FileExists(m_files.Pages().multipagePath);
}

std::string PresentationDriver::ReservePageName(std::set<std::string>& reserved) const
{
    // Two pages made within one millisecond could draw the same number; a
    // name already taken, on disk or by another page of this run, is drawn
    // again so no page replaces another.
    std::string name = m_folders.tempTiffFolder + "/" + PageFileName();
    for (int attempt = 0; attempt < 100 && (FileExists(name + ".bmp") || reserved.count(name)); ++attempt)
        name = m_folders.tempTiffFolder + "/" + PageFileName();
    reserved.insert(name);
    return name;
}

bool PresentationDriver::PageBilevel(bool pdf)
{
    if (pdf)
        return m_files.IsBilevelCompression(0);
    const std::int32_t compression = m_files.Pages().pageEditEnabled
        ? m_files.CompressionNameToValue(m_files.GetTiffCompressionName(m_folders.tempTifPath))
        : m_settings.xTiffCompression;
    return m_files.IsBilevelCompression(compression);
}

// Runs on a worker thread: it reads and writes nothing but its own page
// (ConvertToPageBmp of a picture keeps no state of the image files).
bool PresentationDriver::MakeDrawnPage(DrawnPage& job, bool bilevel, const pdf::PreparedPages* prepared,
                                       std::int32_t documentPages)
{
    // The office's drawing, opaque over white as the metafile would be (a
    // 24-bit drawing is that already).
    auto drawing = imaging::DecodeFile(job.drawing);
    if (!drawing)
        return false;
    auto page = prepared && drawing->Format() == imaging::PixelFormat::Rgb24
                    ? std::move(drawing)
                    : imaging::FlattenOverWhite(*drawing, {0, 0, drawing->Width(), drawing->Height()},
                                                imaging::PixelFormat::Rgb24);
    if (!page)
        return false;
    if (!prepared) {
        job.made = m_files.ConvertToPageBmp(*page, job.name, bilevel);
        return job.made;
    }
    // What the page file would give back: the same pixels, the resolution
    // in whole pixels per metre.
    imagefiles::ImageFiles::KeepWhatAPageFileHolds(*page);
    const pdf::RgbPicture picture {std::uint32_t(page->Width()), std::uint32_t(page->Height()), std::as_const(*page).Row(0),
                                   page->Stride(), page->DpiX(), page->DpiY()};
    pdf::PreparedResult made = pdf::PreparePicture(picture, prepared->Options(), documentPages);
    job.made = made.ok();
    if (job.made) {
        job.prepared = std::move(*made);
        if (pdf::PreparedStreams* streams = prepared->Streams())
            job.made = streams->Keep(job.prepared) == pdf::PdfError::Ok;
    }
    return job.made;
}

bool PresentationDriver::AddPreparedPageFile(const std::string& imagePath, pdf::PreparedPages& prepared,
                                             std::int32_t documentPages, std::set<std::string>& reserved)
{
    if (m_files.Pages().multipagePath.empty() || imagePath.empty())
        return false;
    if (!FileExists(imagePath) || !HasImageExtension(imagePath))
        return false;
    const std::string name = ReservePageName(reserved);
    if (!m_files.ConvertToPageBmp(imagePath, name, PageBilevel(true)))
        return false;
    // The page as the page list's TIFF holds it: one LZW directory of the
    // page file's picture, which the converter reads as it reads that page.
    const std::string pageFile = name + ".bmp";
    const std::string tiffFile = name + ".tif";
    auto picture = imaging::DecodeFile(pageFile);
    RemoveFile(pageFile);
    if (!picture)
        return false;
    Guid tiffEncoder;
    imagefiles::ImageFiles::FindEncoder("image/tiff", &tiffEncoder);
    const imaging::EncoderParameter lzw[] = {
        {imaging::kEncoderCompression, static_cast<std::uint32_t>(imaging::EncoderValue::CompressionLZW)}};
    const bool saved = imaging::SaveToFile(*picture, tiffFile, tiffEncoder, lzw) == imaging::Status::Ok;
    pdf::PreparedResult made = saved ? pdf::PrepareTiffPage(tiffFile, prepared.Options(), documentPages)
                                     : pdf::PreparedResult(pdf::PdfError::ImageObject);
    RemoveFile(tiffFile);
    if (!made.ok())
        return false;
    prepared.Append(std::move(*made));
    return m_files.Pages().Append(pageFile);
}

bool PresentationDriver::AddPageFile(const std::string& imagePath, bool bilevel, std::set<std::string>* reserved)
{
    if (m_files.Pages().multipagePath.empty() || imagePath.empty())
        return false;
    if (!FileExists(imagePath) || !HasImageExtension(imagePath))
        return false;
    std::set<std::string> none;
    const std::string name = ReservePageName(reserved ? *reserved : none);
    return m_files.ConvertToPageBmp(imagePath, name, bilevel) && m_files.Pages().Append(name + ".bmp");
}

}  // namespace kestrin::presentation
