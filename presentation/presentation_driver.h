// The presentation driver: the presentation application opens a deck and
// exports its slides (every ConvertTo... method), the image listing of a
// folder, and the conversion of a whole deck into one multipage TIFF or PDF.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pdf/page_stream.h"
#include "platform/automation/com.h"
#include "platform/automation/dispatch.h"

namespace kestrin {
class ControlBase;
}

namespace kestrin::imagefiles {
class ImageFiles;
struct ControlFolders;
struct SaveSettings;
}  // namespace kestrin::imagefiles

namespace kestrin::pdf {
class PdfSaving;
}

namespace kestrin::presentation {

class SlideDrawingRun;

// What the latest multipage conversion did: the slides the export made,
// the pages written, and the slide files that could not be drawn.
struct ConversionReport {
    std::int32_t slides = 0;
    std::int32_t pages = 0;
    std::vector<std::string> undrawn;
};

class PresentationDriver {
public:
    PresentationDriver(ControlBase& control, imagefiles::ImageFiles& files, pdf::PdfSaving& pdf,
                       const imagefiles::ControlFolders& folders, const imagefiles::SaveSettings& settings)
        : m_control(control), m_files(files), m_pdf(pdf), m_folders(folders), m_settings(settings)
    {
    }

    bool ConvertToJPG(const std::string& pptInputPath, const std::string& jPGOutputPath);
    bool ConvertToBMP(const std::string& pptInputPath, const std::string& bMPOutputPath);
    bool ConvertToGIF(const std::string& pptInputPath, const std::string& gIFOutputPath);
    bool ConvertToEMF(const std::string& pptInputPath, const std::string& eMFOutputPath);
    bool ConvertToWMF(const std::string& pptInputPath, const std::string& wMFOutputPath);
    bool ConvertToPNG(const std::string& pptInputPath, const std::string& pNGOutputPath);
    bool ConvertToTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);
    bool ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);
    bool ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath);
    std::int32_t GetImgCountFromFolder(const std::string& folderPath, const std::string& imgType);
    std::string GetImgNameFromFolder(const std::string& folderPath, const std::string& imgType, std::int32_t pptPage);
    // The paths GetImgNameFromFolder gives for the positions 1 to
    // GetImgCountFromFolder, in that order, from one scan of the tree.
    std::vector<std::string> ListImagesInFolder(const std::string& folderPath, const std::string& imgType);

    // The one export sequence behind every ConvertTo... method: has the
    // presentation application open `presentationPath` and write every slide
    // into the folder `outputPath` through `filterName` ("jpg", "bmp", "gif",
    // "emf", "wmf", "png", "tif"), closing it afterwards when
    // `closeAfterExport`. FALSE (after the message box) when the application
    // cannot be created; its own failures throw AutomationError.
    bool ExportPresentation(const std::string& presentationPath, const std::string& outputPath,
                            const std::string& filterName, bool closeAfterExport);

    // The office's own PDF export of a presentation (text stays text), into
    // `pdfPath` as given. FALSE when the application cannot be created; its
    // failures throw AutomationError.
    bool ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath);

    // Closes the presentation the latest export left open in the application
    // (exports other than EMF leave it open), so a host that converts many
    // presentations does not keep them all; failures of the application are
    // ignored.
    void CloseExportedPresentation();
    // Ends the presentation application, if one was started.
    void QuitApplication();

    // The resolution of the slide images that exports make from now on, in
    // dots per inch (96 unless set).
    void SetExportResolution(double dpi) { m_exportDpi = dpi > 0 ? dpi : 96.0; }
    double ExportResolution() const { return m_exportDpi; }

    // How the exports from now on open their presentation: with `password`
    // (for a protected one; none when empty), and with its hidden slides
    // left out of every export when `skipHidden`. Unless set, a
    // presentation is opened as the object model's Open does and keeps
    // every slide.
    void SetOpenOptions(std::string password, bool skipHidden)
    {
        m_openPassword = std::move(password);
        m_skipHiddenSlides = skipHidden;
    }

    const ConversionReport& LastConversion() const { return m_lastConversion; }

    // The folder the multipage conversions export their slides into, and the
    // one the slides' own drawings go into.
    std::string ExportFolder() const;
    std::string RasterFolder() const;

    // Make one page file in the page folder from an image file and append it
    // to the page list; TIFF pages are bilevel when XTiffCompression is.
    bool AddPageForTiff(const std::string& imagePath) { return AddPageFile(imagePath, PageBilevel(false)); }
    bool AddPageForPdf(const std::string& imagePath) { return AddPageFile(imagePath, PageBilevel(true)); }

private:
    // One folder of the image listing: counts the files of the listing type
    // in `folderPath` and, depth-first, in its subfolders, and records the
    // path of the file at the listing target position; every matching
    // path is appended to `matches` when given.
    void ScanImageFolder(const std::string& folderPath, std::vector<std::string>* matches = nullptr);
    // `reserved` holds the names other pages of the same conversion have taken.
    bool AddPageFile(const std::string& imagePath, bool bilevel, std::set<std::string>* reserved = nullptr);
    // A slide file of a multipage conversion and, when the office drew it,
    // its drawing and the page file (without ".bmp") made from that drawing.
    // For a PDF the page is made in memory (`prepared`) instead of as a
    // page file.
    struct DrawnPage {
        std::string page;
        std::string drawing;
        std::string name;
        bool made = false;
        pdf::PreparedPage prepared;
    };
    std::string ReservePageName(std::set<std::string>& reserved) const;
    bool PageBilevel(bool pdf);
    bool MakeDrawnPage(DrawnPage& job, bool bilevel, const pdf::PreparedPages* prepared, std::int32_t documentPages);
    // The page of a slide without a drawing, made into `prepared` from its
    // page file as the page list's TIFF would hold it.
    bool AddPreparedPageFile(const std::string& imagePath, pdf::PreparedPages& prepared, std::int32_t documentPages,
                             std::set<std::string>& reserved);
    // The steps of a multipage conversion: a page for every slide file,
    // the pages made (on the work pool) and appended in slide order, and the
    // end, stopped or written.
    std::vector<DrawnPage> PlanPages(const std::vector<std::string>& slides, bool opened,
                                     std::set<std::string>& reserved);
    // With `prepared` the pages go there, in memory, instead of into the
    // page stream's TIFF.
    void AppendPages(std::vector<DrawnPage>& drawn, bool bilevel, std::set<std::string>& reserved,
                     SlideDrawingRun* drawing, pdf::PreparedPages* prepared);
    bool MakePage(DrawnPage& job, bool bilevel, SlideDrawingRun* drawing, const pdf::PreparedPages* prepared,
                  std::int32_t documentPages);
    void AppendPage(DrawnPage& job, bool ready, bool bilevel, std::set<std::string>& reserved,
                    pdf::PreparedPages* prepared, std::int32_t documentPages);
    void AbandonConversion(SlideDrawingRun* drawing);
    bool FinishConversion(bool pdf, pdf::PreparedPages* prepared);
    // ExportPresentation without the close; the presentation stays open for
    // DrawSlides.
    bool OpenAndExport(const std::string& presentationPath, const std::string& outputPath,
                       const std::string& filterName);
    // Has the application open `presentationPath` into the presentation
    // slot, with the open options when any is set; throws AutomationError.
    void OpenPresentation(const std::string& presentationPath);
    // Closes the presentation opened last and opens `presentationPath`
    // afresh. The office lays autofit text out once, for the first device
    // that draws it, and keeps that layout: after an EMF export a raster
    // drawing of the same document shows the metafile's layout, not the one
    // a slide image export (which opens the deck anew) draws.
    void ReopenPresentation(const std::string& presentationPath);
    // Every slide of the presentation opened last in the export format
    // `format` ("SlideN.<format>"), one after another into `folder`, at the
    // pixel size of its export: the office's own drawing of the slide, which
    // the multipage conversions make their pages from. Throws
    // AutomationError.
    void DrawSlides(const std::string& folder, const std::string& format);
    // Closes the presentation opened last; throws AutomationError.
    void ClosePresentation();
    bool ConvertToMultipage(const std::string& pptInputPath, const std::string& outputPath, bool pdf);
    bool ConvertToPdfFromOneLoad(const std::string& pptInputPath, const std::string& outputPath);
    // OpenAndExport without the export: the presentation is open and the
    // export's pixel size known.
    bool OpenForExport(const std::string& presentationPath);
    void FireProcessing(double current);
    bool ConnectPresentationApplication();

    ControlBase& m_control;
    imagefiles::ImageFiles& m_files;
    pdf::PdfSaving& m_pdf;
    const imagefiles::ControlFolders& m_folders;
    const imagefiles::SaveSettings& m_settings;

    ComPtr<IDispatch> m_pptApplication;
    ComPtr<IDispatch> m_pptPresentations;
    ComPtr<IDispatch> m_pptPresentation;
    double m_exportDpi = 96.0;
    std::string m_openPassword;
    bool m_skipHiddenSlides = false;
    // The pixel size of the latest export.
    std::int32_t m_exportWidth = 0;
    std::int32_t m_exportHeight = 0;
    ConversionReport m_lastConversion;

    // The listing in progress.
    std::string m_listingType;
    std::int32_t m_listingTarget = 0;
    std::int32_t m_listingCount = 0;
    std::string m_listingFoundPath;
};

}  // namespace kestrin::presentation
