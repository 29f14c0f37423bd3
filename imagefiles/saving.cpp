// Saving the working image as BMP, GIF, JPEG, PNG and enhanced metafile, and converting image files to BMP.
#include <array>

#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

int ImageFiles::FindEncoder(std::string_view mimeType, Guid* classId)
{
    return imaging::FindEncoder(mimeType, classId);
}

bool ImageFiles::SaveAsBmp(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    return SaveBitmap(*m_working.image, filePath + ".bmp", "image/bmp");
}

bool ImageFiles::SaveAsGif(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    return SaveBitmap(*m_working.image, filePath + ".gif", "image/gif");
}

bool ImageFiles::SaveAsPng(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    return SaveBitmap(*m_working.image, filePath + ".png", "image/png");
}

bool ImageFiles::SaveAsJpeg(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    // The quality goes to the encoder as it stands; the encoder clamps it.
    const std::array<imaging::EncoderParameter, 1> parameters {
        {{imaging::kEncoderQuality, static_cast<std::uint32_t>(m_settings.xJpegQuality)}}};
    return SaveBitmap(*m_working.image, filePath + ".jpg", "image/jpeg", parameters);
}

bool ImageFiles::SaveAsEmf(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    // An empty working image still gives a valid, empty drawing.
    return imaging::SaveAsMetafile(*m_working.image, filePath + ".emf") == imaging::Status::Ok;
}

bool ImageFiles::SaveAsWmf(const std::string& filePath)
{
    if (!m_working.image || filePath.empty())
        return false;
    // The file holds an enhanced metafile; only its name says WMF.
    return imaging::SaveAsMetafile(*m_working.image, filePath + ".wmf") == imaging::Status::Ok;
}

bool ImageFiles::ImgToBmp(const std::string& sourcePath, const std::string& destinationPath)
{
    if (sourcePath.empty() || destinationPath.empty())
        return false;
    if (!HasImageExtension(sourcePath) || !FileExists(sourcePath))
        return false;
    const auto decoded = imaging::DecodeFile(sourcePath);
    if (!decoded)
        return false;
    return SaveBitmap(*decoded, destinationPath + ".bmp", "image/bmp");
}

}  // namespace kestrin::imagefiles
