// Saving the working image as BMP, GIF, JPEG, PNG and enhanced metafile, and converting image files to BMP.
#include <array>

#include "control/kestrin_ctrl.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"

namespace kestrin {

using imagefiles::SaveBitmap;

int CKestrinCtrl::FindEncoder(std::string_view mimeType, Guid* classId)
{
    return imaging::FindEncoder(mimeType, classId);
}

bool CKestrinCtrl::SaveAsBmp(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    return SaveBitmap(*m_image, filePath + ".bmp", "image/bmp");
}

bool CKestrinCtrl::SaveAsGif(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    return SaveBitmap(*m_image, filePath + ".gif", "image/gif");
}

bool CKestrinCtrl::SaveAsPng(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    return SaveBitmap(*m_image, filePath + ".png", "image/png");
}

bool CKestrinCtrl::SaveAsJpeg(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    // The quality goes to the encoder as it stands; the encoder clamps it.
    const std::array<imaging::EncoderParameter, 1> parameters {
        {{imaging::kEncoderQuality, static_cast<std::uint32_t>(m_xJpegQuality)}}};
    return SaveBitmap(*m_image, filePath + ".jpg", "image/jpeg", parameters);
}

bool CKestrinCtrl::SaveAsEmf(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    // An empty working image still gives a valid, empty drawing.
    return imaging::SaveAsMetafile(*m_image, filePath + ".emf") == imaging::Status::Ok;
}

bool CKestrinCtrl::SaveAsWmf(const std::string& filePath)
{
    if (!m_image || filePath.empty())
        return false;
    // The file holds an enhanced metafile; only its name says WMF.
    return imaging::SaveAsMetafile(*m_image, filePath + ".wmf") == imaging::Status::Ok;
}

bool CKestrinCtrl::ImgToBmp(const std::string& sourcePath, const std::string& destinationPath)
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

}  // namespace kestrin
