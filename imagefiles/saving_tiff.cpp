// Saving the working image as TIFF: the compression table, the BMP re-read
// with the pending tags, and the black-and-white reduction.
#include <array>
#include <cmath>

#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

bool ImageFiles::SaveAsTiff(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;

    const TiffCompressionRow compression = CompressionRowFor(m_settings.xTiffCompression);
    // The colour compressions write the image as read back from a BMP, which
    // leaves only the pixels; the pending tags then go back on it.
    const bool reread = !compression.bilevel;
    const std::string temporaryBmp = m_folders.hostFolder + "/TempBmp00009.bmp";
    if (reread && m_working.image->Format() == imaging::PixelFormat::Rgb24) {
        // A 24-bit image comes back from a BMP with the same pixels, the
        // resolution at the BMP's precision and nothing else, so that is
        // made here without writing and reading the file.
        KeepOnlyWhatBmpHolds(*m_working.image);
        ApplyPendingTagsToWorkingImage();
    } else if (reread) {
        if (!SaveAsBmp(m_folders.hostFolder + "/TempBmp00009"))
            return false;
        auto decoded = imaging::DecodeFile(temporaryBmp);
        if (!decoded) {
            RemoveFile(temporaryBmp);
            return false;
        }
        // Same size as before: the history and the view stay as they are.
        m_working.image = std::make_unique<imaging::Bitmap>(std::move(*decoded));
        ApplyPendingTagsToWorkingImage();
    }

    if (compression.bilevel)
        m_editor.ImgToBlackWhite();

    const std::array<imaging::EncoderParameter, 1> parameters {
        {{imaging::kEncoderCompression, static_cast<std::uint32_t>(compression.encoderValue)}}};
    const bool saved = SaveBitmap(*m_working.image, filePath + ".tif", "image/tiff", parameters);

    if (reread && FileExists(temporaryBmp))
        RemoveFile(temporaryBmp);
    return saved;
}

}  // namespace kestrin::imagefiles
