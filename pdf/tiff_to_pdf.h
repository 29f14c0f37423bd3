// The TIFF-to-PDF converter: one TIFF file (one or more pages) in, one PDF
// 1.2 file out, CCITT fax data passed through.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf/tiff_page.h"

namespace kestrin::pdf {

// Result codes of convertTiffToPdf.
inline constexpr std::int32_t kConversionSucceeded = 1;
inline constexpr std::int32_t kConversionFailed = 0;
inline constexpr std::int32_t kConversionCannotOpen = -1;

struct ConversionOptions {
    WriteOptions write;
    ImageOptions image;
};

class TiffToPdfConverter {
public:
    TiffToPdfConverter() = default;
    explicit TiffToPdfConverter(ConversionOptions options) : m_options(std::move(options)) {}

    // Converts the TIFF at tiffPath into the PDF at pdfPath. Returns 1 when
    // the PDF was written, 0 when the conversion failed after the TIFF was
    // opened, -1 when the TIFF could not be opened or re-encoded. Error()
    // and Message() then say why; they are cleared at the start and stay Ok
    // and empty on success. A PDF that could not be completed is removed.
    //
    // libtiff's messages stay with the converter's own handles; the
    // process-wide handlers are left alone, so converters may run on several
    // threads at once.
    std::int32_t convertTiffToPdf(const std::string& tiffPath, const std::string& pdfPath,
                                  const DocumentInfo& info);

    // The error of the last conversion.
    PdfError Error() const { return m_error; }
    // The message of the last conversion (at most 255 characters): the
    // error's ErrorMessage, or the system's words for a full disk.
    const char* Message() const { return m_message.data(); }
    void ClearMessage()
    {
        m_error = PdfError::Ok;
        m_message.fill('\0');
    }

    ConversionOptions& Options() { return m_options; }

private:
    // The conversion; m_writeError then holds the errno of a failed write.
    PdfError Convert(const std::string& tiffPath, const std::string& pdfPath, const DocumentInfo& info);
    void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    PdfError ReencodeFax(TiffPageInfo& page, const std::string& tiffPath, const std::string& temporaryPath);

    ConversionOptions m_options;
    PdfError m_error = PdfError::Ok;
    int m_writeError = 0;
    std::array<char, 256> m_message{};
};

// Whether the re-encoding into one strip per page applies to the open file:
// its first page is a CCITT page of more than one strip, and every page is a
// CCITT page (the re-encoding keeps nothing else of a page).
bool NeedsFaxReencoding(TiffPageInfo& page);

}  // namespace kestrin::pdf
