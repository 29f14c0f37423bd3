/*
 * Saves the control's image or page list as PDF by way of a temporary TIFF. The setters only store
 * the information texts, which the next conversion reads, so they must be called before saving.
 * Both saves hand their TIFF to the same conversion step and remove it afterwards.
 */
#include "control/kestrin_ctrl.h"
#include "pdf/tiff_to_pdf.h"
#include "platform/files/file_system.h"
#include "platform/imaging/encoders.h"

namespace kestrin {

void CKestrinCtrl::SetPdfAuthor(const std::string& author) { m_pdfAuthor = author; }
void CKestrinCtrl::SetPdfCreator(const std::string& creator) { m_pdfCreator = creator; }
void CKestrinCtrl::SetPdfDateTime(const std::string& dateTime) { m_pdfDateTime = dateTime; }
void CKestrinCtrl::SetPdfKeyword(const std::string& keyword) { m_pdfKeyword = keyword; }
void CKestrinCtrl::SetPdfProducer(const std::string& producer) { m_pdfProducer = producer; }
void CKestrinCtrl::SetPdfSubject(const std::string& subject) { m_pdfSubject = subject; }
void CKestrinCtrl::SetPdfTitle(const std::string& title) { m_pdfTitle = title; }

bool CKestrinCtrl::ConvertWithDocumentTexts(const std::string& tiffPath, const std::string& pdfPath)
{
    // A fresh converter each time, so no message of an earlier run is left.
    pdf::TiffToPdfConverter converter;
    converter.Options().write.progress = m_pdfProgress;
    const std::int32_t result = converter.convertTiffToPdf(tiffPath, pdfPath, m_pdfCreator, m_pdfDateTime, m_pdfAuthor,
                                                           m_pdfProducer, m_pdfTitle, m_pdfSubject, m_pdfKeyword);
    // The converter's success code alone is not enough; the file must also be found at the path.
    return result == pdf::kConversionSucceeded && FileExists(pdfPath);
}

bool CKestrinCtrl::SaveAsPdf(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    Guid tiffEncoder;
    FindEncoder("image/tiff", &tiffEncoder);
    // Both names are built by appending: "scan" gives "scanTemp999.tif" and "scan.pdf".
    const std::string temporaryPath = filePath + "Temp999.tif";
    const imaging::EncoderParameter lzw[] = {
        {imaging::kEncoderCompression, static_cast<std::uint32_t>(imaging::EncoderValue::CompressionLZW)}};
    if (imaging::SaveToFile(*m_image, temporaryPath, tiffEncoder, lzw) != imaging::Status::Ok)
        return false;
    m_pdfOutputPath = filePath + ".pdf";
    m_pdfTempPath = temporaryPath;
    const bool converted = ConvertWithDocumentTexts(m_pdfTempPath, m_pdfOutputPath);
    // Checked after the conversion, so the PDF may already be in place when this throws.
    if (!RemoveFile(m_pdfTempPath))
        throw AutomationError {E_FAIL, "Kestrin", "cannot remove the temporary file " + m_pdfTempPath};
    // A conversion that wrote no PDF is a failure, not a success.
    return converted;
}

bool CKestrinCtrl::SaveAsMultipagePdf()
{
    if (m_multipagePath.empty())
        return false;
    const bool hasPages = !m_pageFiles.empty();
    // The TIFF must be complete before the conversion reads it. An empty page list gives false
    // even if this write succeeds.
    bool result = WritePageList(m_tempTifDestPath, 0);
    if (result)
        result = hasPages && ConvertWithDocumentTexts(m_tempTifDestPath, m_multipagePath);
    // Cleanup runs after a failed write or conversion too; either file may be absent, hence the
    // check. The files go before their folder.
    for (const std::string* path : {&m_tempTifPath, &m_tempTifDestPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_tempTiffFolder);
    return result;
}

}  // namespace kestrin
