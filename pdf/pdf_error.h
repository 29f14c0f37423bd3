// The converter's one error type. A step that can fail and yields nothing
// returns a PdfError (Ok when it did not fail); one that yields a value
// returns a Result<T, PdfError> (platform/result/result.h), and KESTRIN_TRY
// passes a failure up. ErrorMessage gives the text the converter reports.
#pragma once

#include "platform/result/result.h"

namespace kestrin::pdf {

enum class [[nodiscard]] PdfError : int {
    Ok = 0,
    // The object writers' codes; each ends the document at once.
    ImageObject = -10,
    ProcSetObject = -12,
    ContentsObject = -13,
    PageObject = -14,
    PagesObject = -15,
    CatalogObject = -16,
    InformationObject = -17,
    // The objects written do not match the cross-reference table: an object
    // was never written, or one starts beyond the 4 GB the table's 32-bit
    // offsets reach.
    ObjectLayout = -18,
    DocumentTooLarge = -19,
    // The TIFF could not be opened, or its multi-strip fax pages could not
    // be re-encoded into one strip each.
    CannotOpenInput = -20,
    InvalidFaxFormat = -21,
    // The first page is CMYK, which is refused.
    CmykNotAccepted = -22,
    // zlib (or libdeflate) could not compress an image stream.
    CompressionFailed = -23,
    // The output file could not be created (nothing was written) or could
    // not be completed on disk.
    CannotCreateOutput = -30,
    CannotCompleteOutput = -31,
    // Anything else that ended the conversion, such as memory running out
    // outside a page's image.
    Unexpected = -40,
    // The process was asked to stop (StopRequested) while pages were left.
    Stopped = -41,
};

// The text the converter reports for the error; empty for Ok.
const char* ErrorMessage(PdfError error);

}  // namespace kestrin::pdf
