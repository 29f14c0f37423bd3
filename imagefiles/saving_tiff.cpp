// Saving the working image as TIFF: the compression table, the BMP re-read
// with the pending tags, and the black-and-white reduction.
#include <array>

#include "control/kestrin_ctrl.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"

namespace kestrin {

using imagefiles::SaveBitmap;

bool CKestrinCtrl::SaveAsTiff(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;

    const imagefiles::TiffCompressionRow compression = imagefiles::CompressionRowFor(m_xTiffCompression);
    // The colour compressions write the image as read back from a BMP, which
    // leaves only the pixels; the pending tags then go back on it.
    const bool reread = !compression.bilevel;
    const std::string temporaryBmp = m_hostFolder + "/TempBmp00009.bmp";
    if (reread) {
        if (!SaveAsBmp(m_hostFolder + "/TempBmp00009"))
            return false;
        auto decoded = imaging::DecodeFile(temporaryBmp);
        if (!decoded) {
            RemoveFile(temporaryBmp);
            return false;
        }
        // Same size as before: the history and the view stay as they are.
        m_image = std::make_unique<imaging::Bitmap>(std::move(*decoded));
        ApplyPendingTagsToWorkingImage();
    }

    if (compression.bilevel)
        ImgToBlackWhite();

    const std::array<imaging::EncoderParameter, 1> parameters {
        {{imaging::kEncoderCompression, static_cast<std::uint32_t>(compression.encoderValue)}}};
    const bool saved = SaveBitmap(*m_image, filePath + ".tif", "image/tiff", parameters);

    if (reread && FileExists(temporaryBmp))
        RemoveFile(temporaryBmp);
    return saved;
}

}  // namespace kestrin
