// Whole-presentation conversion into one multipage TIFF or PDF file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

#include "control/kestrin_ctrl.h"
#include "platform/files/file_system.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"

namespace kestrin {

namespace {

constexpr DispId kProcessing = 1;
constexpr DispId kComplete = 2;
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

std::string CKestrinCtrl::PresentationExportFolder() const
{
    return m_hostFolder + "/temp_ppt_folder";
}

std::string CKestrinCtrl::PresentationRasterFolder() const
{
    return m_hostFolder + "/temp_ppt_drawings";
}

void CKestrinCtrl::FireProcessing(double current)
{
    const Variant arguments[] = {Variant::FromDouble(current), Variant::FromDouble(kProgressMax)};
    FireEvent(kProcessing, arguments);
}

bool CKestrinCtrl::ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath)
{
    return ConvertToMultipage(pptInputPath, tIFOutputPath, false);
}

bool CKestrinCtrl::ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath)
{
    return ConvertToMultipage(pptInputPath, pDFOutputPath, true);
}

bool CKestrinCtrl::ConvertToMultipage(const std::string& pptInputPath, const std::string& outputPath, bool pdf)
{
    const std::string exportFolder = PresentationExportFolder();
    const std::string drawingFolder = PresentationRasterFolder();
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
    if (pdf)
        StartMultipagePdf(outputPath);
    else
        StartMultipageTiff(outputPath);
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
    const bool written = pdf ? SaveAsMultipagePdf() : SaveAsMultipageTiff();
    FireProcessing(90);
    DeleteFolder(exportFolder);
    DeleteFolder(drawingFolder);
    FireProcessing(99);
    FireEvent(kComplete);
    // Success only when an output file was really made, with one page for
    // every slide file the export folder held.
    return written && count > 0 && m_lastConversion.pages == count && !m_multipagePath.empty() &&
           FileExists(m_multipagePath);
}

void CKestrinCtrl::StartMultipageTiff(const std::string& outputPath)
{
    m_multipagePath.clear();
    const std::string target = outputPath + ".tif";
    if (target.empty() || !HasTiffExtension(target))
        return;
    if (FileExists(m_tempTifPath))
        RemoveFile(m_tempTifPath);
    DeleteFolder(m_tempTiffFolder);
    ::mkdir(m_tempTiffFolder.c_str(), 0700);
    if (FileExists(m_tempTifDestPath))
        RemoveFile(m_tempTifDestPath);
    ClearPageFiles();
    m_multipagePath = target;
    m_pageEditEnabled = false;
}

void CKestrinCtrl::StartMultipagePdf(const std::string& outputPath)
{
    m_multipagePath.clear();
    const std::string target = outputPath + ".pdf";
    if (FileExists(m_tempTifPath))
        RemoveFile(m_tempTifPath);
    DeleteFolder(m_tempTiffFolder);
    ::mkdir(m_tempTiffFolder.c_str(), 0700);
    if (FileExists(m_tempTifDestPath))
        RemoveFile(m_tempTifDestPath);
    ClearPageFiles();
    m_multipagePath = target;
    m_pageEditEnabled = false;
}

bool CKestrinCtrl::AddPageForTiff(const std::string& imagePath, const std::string& drawingPath)
{
    const std::int32_t compression = m_pageEditEnabled
        ? CompressionNameToValue(GetTiffCompressionName(m_tempTifPath))
        : m_xTiffCompression;
    return AddPageFile(imagePath, IsBilevelCompression(compression), drawingPath);
}

bool CKestrinCtrl::AddPageForPdf(const std::string& imagePath, const std::string& drawingPath)
{
    // PDF pages keep their colours; the PDF writer compresses them itself.
    return AddPageFile(imagePath, IsBilevelCompression(0), drawingPath);
}

bool CKestrinCtrl::AddPageFile(const std::string& imagePath, bool bilevel, const std::string& drawingPath)
{
    if (m_multipagePath.empty() || imagePath.empty())
        return false;
    if (!FileExists(imagePath) || !HasImageExtension(imagePath))
        return false;
    // Two pages made within one millisecond could draw the same number; a
    // name already taken is drawn again so no page replaces another.
    std::string name = m_tempTiffFolder + "/" + PageFileName();
    for (int attempt = 0; attempt < 100 && FileExists(name + ".bmp"); ++attempt)
        name = m_tempTiffFolder + "/" + PageFileName();
    if (drawingPath.empty()) {
        if (!ConvertToPageBmp(imagePath, name, bilevel))
            return false;
    } else {
        // The office's drawing, opaque over white as the metafile would be.
        auto drawing = imaging::DecodeFile(drawingPath);
        if (!drawing)
            return false;
        auto page = imaging::FlattenOverWhite(*drawing, {0, 0, drawing->Width(), drawing->Height()},
                                              imaging::PixelFormat::Rgb24);
        if (!page || !ConvertToPageBmp(*page, name, bilevel))
            return false;
    }
    return AppendPageFile(name + ".bmp");
}

}  // namespace kestrin
