/*
 * Turns the working image or the collected pages into a PDF, carrying the stored information texts
 * along. A single image, a page list and a finished page stream pass through a temporary TIFF and
 * the converter, whereas prepared pages go straight to the document writer. The multipage routes
 * take their target from the page list and end by removing the temporary files and folder.
 */
#include "pdf/save/pdf_saving.h"

#include "editing/working_image.h"
#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"

#include "pdf/page_stream.h"
#include "pdf/tiff_to_pdf.h"
#include "platform/automation/dispatch.h"
#include "platform/files/file_system.h"
#include "platform/imaging/encoders.h"

namespace kestrin::pdf {

PdfSaving::~PdfSaving()
{
    // Matters when a conversion leaves by an exception; after an ordinary save the file is already
    // gone and the check skips it.
    if (!m_tempPath.empty() && FileExists(m_tempPath))
        RemoveFile(m_tempPath);
}

bool PdfSaving::ConvertWithDocumentTexts(const std::string& tiffPath, const std::string& pdfPath)
{
    // A fresh converter each time, so no message of an earlier run is left.
    TiffToPdfConverter converter;
    converter.Options().write.progress = m_progress;
    const std::int32_t result = converter.convertTiffToPdf(tiffPath, pdfPath, m_info);
    return result == kConversionSucceeded && FileExists(pdfPath);
}

bool PdfSaving::SaveAsPdf(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    Guid tiffEncoder;
    imagefiles::ImageFiles::FindEncoder("image/tiff", &tiffEncoder);
    const std::string temporaryPath = filePath + "Temp999.tif";
    const imaging::EncoderParameter lzw[] = {
        {imaging::kEncoderCompression, static_cast<std::uint32_t>(imaging::EncoderValue::CompressionLZW)}};
    if (imaging::SaveToFile(*m_working.image, temporaryPath, tiffEncoder, lzw) != imaging::Status::Ok)
        return false;
    m_outputPath = filePath + ".pdf";
    // Recorded before the conversion starts, so the destructor can find the TIFF if that step
    // throws.
    m_tempPath = temporaryPath;
    const bool converted = ConvertWithDocumentTexts(m_tempPath, m_outputPath);
    if (!RemoveFile(m_tempPath))
        throw AutomationError {E_FAIL, "Kestrin", "cannot remove the temporary file " + m_tempPath};
    // A conversion that wrote no PDF is a failure, not a success.
    return converted;
}

bool PdfSaving::SaveAsMultipagePdf()
{
    const imagefiles::PageList& pages = m_files.Pages();
    if (pages.multipagePath.empty())
        return false;
    const bool hasPages = pages.Count() > 0;
    return CompleteMultipagePdf(m_files.WritePageList(m_folders.tempTifDestPath, 0), hasPages);
}

bool PdfSaving::FinishMultipagePdf()
{
    const imagefiles::PageList& pages = m_files.Pages();
    if (pages.multipagePath.empty()) {
        // With no target path the stream is dropped rather than finished, and nothing is
        // converted.
        m_files.AbandonPageStream();
        return false;
    }
    const bool hasPages = pages.Count() > 0;
    return CompleteMultipagePdf(m_files.FinishPageStream(), hasPages);
}

bool PdfSaving::FinishPreparedPdf(PreparedPages& pages)
{
    // The prepared pages replace whatever a page stream had begun, so that stream is given up
    // first, even if no document follows.
    m_files.AbandonPageStream();
    const imagefiles::PageList& list = m_files.Pages();
    bool result = false;
    if (!list.multipagePath.empty() && pages.PageCount() > 0) {
        // The converter's lines, from the one it gives once its input is open.
        if (m_progress)
            m_progress("Opended Image!\n");
        WriteOptions options;
        options.progress = m_progress;
        // Success needs both the writer's Ok and a file at the target path.
        result = WritePdfDocument(list.multipagePath, m_info, pages, options) == PdfError::Ok &&
                 FileExists(list.multipagePath);
    }
    // The caller's pages are emptied on failure as well, so they cannot be passed in again for a
    // retry.
    pages.Clear();
    for (const std::string* path : {&m_folders.tempTifPath, &m_folders.tempTifDestPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_folders.tempTiffFolder);
    return result;
}

// Shared ending of the page list and page stream routes. A failed write skips the conversion, and
// an empty list counts as failure even when the write succeeded; the cleanup below follows in each
// case.
bool PdfSaving::CompleteMultipagePdf(bool written, bool hasPages)
{
    const imagefiles::PageList& pages = m_files.Pages();
    bool result = written;
    if (result)
        result = hasPages && ConvertWithDocumentTexts(m_folders.tempTifDestPath, pages.multipagePath);
    for (const std::string* path : {&m_folders.tempTifPath, &m_folders.tempTifDestPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_folders.tempTiffFolder);
    return result;
}

}  // namespace kestrin::pdf
