// Saving as PDF: the working image or the collected pages written as a TIFF
// and converted, with the document information texts the host set.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pdf/pdf_document.h"

namespace kestrin::editing {
struct WorkingImage;
}

namespace kestrin::imagefiles {
class ImageFiles;
struct ControlFolders;
}  // namespace kestrin::imagefiles

namespace kestrin::pdf {

class PreparedPages;

class PdfSaving {
public:
    PdfSaving(editing::WorkingImage& working, imagefiles::ImageFiles& files, const imagefiles::ControlFolders& folders)
        : m_working(working), m_files(files), m_folders(folders)
    {
        // The control's texts are always all present, the date too (empty
        // until set).
        m_info.creationDate.emplace();
    }
    // Removes the temporary TIFF of a save that did not finish.
    ~PdfSaving();
    PdfSaving(const PdfSaving&) = delete;
    PdfSaving& operator=(const PdfSaving&) = delete;

    bool SaveAsPdf(const std::string& filePath);
    bool SaveAsMultipagePdf();
    // SaveAsMultipagePdf for a page list written by the image files' page
    // stream (begun with compression 0): its FinishPageStream in place of
    // WritePageList.
    bool FinishMultipagePdf();
    // SaveAsMultipagePdf for pages prepared in memory (pdf/page_stream.h),
    // which stand for the page list: the same document the list's TIFF
    // would make, written without it.
    bool FinishPreparedPdf(PreparedPages& pages);

    DocumentInfo& Info() { return m_info; }
    // The temporary TIFF of the latest SaveAsPdf, removed at destruction if
    // it is still there.
    std::string& TemporaryPath() { return m_tempPath; }
    const DocumentInfo& Info() const { return m_info; }

    // Where the converter's progress lines go ("Opended Image!", "Writing PDF
    // Header.", ..., each with its newline); nowhere without a sink.
    void SetProgressSink(std::function<void(std::string_view)> sink) { m_progress = std::move(sink); }

private:
    // Converts a TIFF into a PDF with the information texts, all present;
    // true when the PDF exists afterwards.
    bool ConvertWithDocumentTexts(const std::string& tiffPath, const std::string& pdfPath);
    // Steps 3 to 5 of SaveAsMultipagePdf, after the page list was written
    // (`written`) or not.
    bool CompleteMultipagePdf(bool written, bool hasPages);

    editing::WorkingImage& m_working;
    imagefiles::ImageFiles& m_files;
    const imagefiles::ControlFolders& m_folders;
    DocumentInfo m_info;
    std::function<void(std::string_view)> m_progress;
    std::string m_tempPath;
    std::string m_outputPath;
};

}  // namespace kestrin::pdf
