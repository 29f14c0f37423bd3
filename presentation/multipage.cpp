// Whole-presentation conversion into one multipage TIFF or PDF file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"
#include "pdf/save/pdf_saving.h"
#include "platform/control/control_base.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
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

// The office's drawing of the slide file `page` when this export made one:
// "SlideN.emf" of the export folder is drawn as "SlideN.png" in the drawing
// folder. Empty for any other file (a leftover of an earlier run), which is
// decoded itself.
std::string SlideDrawing(const std::string& page, const std::string& exportFolder, const std::string& drawingFolder)
{
    const std::filesystem::path path(page);
    if (path.parent_path() != std::filesystem::path(exportFolder))
        return {};
    const std::string drawing = drawingFolder + "/" + path.stem().string() + ".png";
    return std::filesystem::is_regular_file(drawing) ? drawing : std::string();
}

}  // namespace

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
    // The slides are exported as EMF files, as ConvertToEMF does, and drawn
    // by the office as PNG at the same pixel size: the pages come from those
    // drawings, since reading an EMF back loses what the office drew. Only
    // drawings of this export may stand for a slide file. The export's own
    // result is not needed: the folder listing below sees what it wrote.
    // Automation errors of the application end the method here.
    DeleteFolder(drawingFolder);
    ExportPresentation(pptInputPath, exportFolder, "emf", true, drawingFolder);
    FireProcessing(45);
    const std::int32_t count = GetImgCountFromFolder(exportFolder, "EMF");
    m_lastConversion.slides = count;
    m_files.StartMultipage(outputPath + (pdf ? ".pdf" : ".tif"));
    FireProcessing(50);
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::string page = GetImgNameFromFolder(exportFolder, "EMF", i);
        const std::string drawing = SlideDrawing(page, exportFolder, drawingFolder);
        const bool added = pdf ? AddPageForPdf(page, drawing) : AddPageForTiff(page, drawing);
        if (added)
            ++m_lastConversion.pages;
        else
            m_lastConversion.undrawn.push_back(std::filesystem::path(page).filename().string());
        FireProcessing(50 + (30 * i) / count);
    }
    FireProcessing(81);
    const bool written = pdf ? m_pdf.SaveAsMultipagePdf() : m_files.SaveAsMultipageTiff();
    FireProcessing(90);
    DeleteFolder(exportFolder);
    DeleteFolder(drawingFolder);
    FireProcessing(99);
    m_control.FireEvent(kCompleteEvent);
    // Success only when an output file was really made, with one page for
    // every slide file the export folder held.
    return written && count > 0 && m_lastConversion.pages == count && !m_files.Pages().multipagePath.empty() &&
           FileExists(m_files.Pages().multipagePath);
}

bool PresentationDriver::AddPageForTiff(const std::string& imagePath, const std::string& drawingPath)
{
    const std::int32_t compression = m_files.Pages().pageEditEnabled
        ? m_files.CompressionNameToValue(m_files.GetTiffCompressionName(m_folders.tempTifPath))
        : m_settings.xTiffCompression;
    return AddPageFile(imagePath, m_files.IsBilevelCompression(compression), drawingPath);
}

bool PresentationDriver::AddPageForPdf(const std::string& imagePath, const std::string& drawingPath)
{
    // PDF pages keep their colours; the PDF writer compresses them itself.
    return AddPageFile(imagePath, m_files.IsBilevelCompression(0), drawingPath);
}

bool PresentationDriver::AddPageFile(const std::string& imagePath, bool bilevel, const std::string& drawingPath)
{
    if (m_files.Pages().multipagePath.empty() || imagePath.empty())
        return false;
    if (!FileExists(imagePath) || !HasImageExtension(imagePath))
        return false;
    // Two pages made within one millisecond could draw the same number; a
    // name already taken is drawn again so no page replaces another.
    std::string name = m_folders.tempTiffFolder + "/" + PageFileName();
    for (int attempt = 0; attempt < 100 && FileExists(name + ".bmp"); ++attempt)
        name = m_folders.tempTiffFolder + "/" + PageFileName();
    if (drawingPath.empty()) {
        if (!m_files.ConvertToPageBmp(imagePath, name, bilevel))
            return false;
    } else {
        // The office's drawing, opaque over white as the metafile would be.
        auto drawing = imaging::DecodeFile(drawingPath);
        if (!drawing)
            return false;
        auto page = imaging::FlattenOverWhite(*drawing, {0, 0, drawing->Width(), drawing->Height()},
                                              imaging::PixelFormat::Rgb24);
        if (!page || !m_files.ConvertToPageBmp(*page, name, bilevel))
            return false;
    }
    return m_files.Pages().Append(name + ".bmp");
}

}  // namespace kestrin::presentation
