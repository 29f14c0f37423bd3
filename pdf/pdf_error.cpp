/*
 * Turns a PdfError into fixed English text through one switch; the result points to a string
 * literal, so callers neither free it nor see it expire, and Ok gives an empty string, not null.
 */
#include "pdf/pdf_error.h"

namespace kestrin::pdf {

const char* ErrorMessage(PdfError error)
{
    switch (error) {
    case PdfError::Ok:
        return "";
    case PdfError::ImageObject:
        return "Error in function reason - tiff conversion error -10";
    // Six codes share this text, so only the code itself tells which object failed.
    case PdfError::ProcSetObject:
    case PdfError::ContentsObject:
    case PdfError::PageObject:
    case PdfError::PagesObject:
    case PdfError::CatalogObject:
    case PdfError::InformationObject:
        // These have never named their object.
        return "Error in function reason - ";
    case PdfError::ObjectLayout:
        return "Unable to write file: an object is missing from the cross-reference table.";
    // OffsetTable::Record returns this once an object starts past offset 4294967295, the largest
    // 32-bit value.
    case PdfError::DocumentTooLarge:
        return "Unable to write file: the PDF would pass the 4 GB its cross-reference table can address.";
    case PdfError::CannotOpenInput:
        return "Unable to open file.";
    case PdfError::InvalidFaxFormat:
        return "Unable to convert tiff. invalid fax format.";
    case PdfError::CmykNotAccepted:
        return "CMYK File Format not accepted";
    case PdfError::CompressionFailed:
        return "Unable to compress the image data.";
    case PdfError::CannotCreateOutput:
        return "Unable to create file.";
    case PdfError::Stopped:
        return "Stopped before the last page.";
    case PdfError::CannotCompleteOutput:
    case PdfError::Unexpected:
        return "Error in convertTiffToPdf";
    }
    // Reached by a value with no case above; leaving out a default label lets compilers warn about
    // an unhandled enumerator.
    return "Error in convertTiffToPdf";
}

}  // namespace kestrin::pdf
