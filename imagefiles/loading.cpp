#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/decoders.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

void ImageFiles::LoadDecoded(const std::string& filePath, int page)
{
    m_working.image.reset();
    m_working.undo.Clear();

    auto decoded = imaging::DecodeFile(filePath);
    if (!decoded) {
        // The old image and its history are gone already; what is left is an
        // empty image with the view as it was.
        m_working.image = std::make_unique<imaging::Bitmap>();
        return;
    }
    m_working.image = std::make_unique<imaging::Bitmap>(std::move(*decoded));
    if (page >= 0) {
        // A page that cannot be selected leaves the first one, which is what
        // a load of such a page shows: its status changes nothing.
        (void)m_working.image->SelectActiveFrame(page);
    }

    m_view.State().ResetFor({m_working.image->Width(), m_working.image->Height()});
    // The image is held fully decoded, so no half-turns are needed to make
    // the pixels independent of the file.
    m_working.undo.SetBase(m_working.image.get());
    m_view.UpdateScrollBars();
    m_view.InvalidateClient();
}

void ImageFiles::LoadImage(const std::string& filePath)
{
    if (filePath.empty() || !HasImageExtension(filePath) || !FileExists(filePath))
        return;
    LoadDecoded(filePath, -1);
}

void ImageFiles::LoadTIF(const std::string& filePath)
{
    // ".tif" appended always passes the extension test: any decodable file loads.
    if (filePath.empty() || !HasImageExtension(filePath + ".tif") || !FileExists(filePath))
        return;
    LoadDecoded(filePath, -1);
}

void ImageFiles::LoadTiffPage(const std::string& filePath, std::int32_t page)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return;
    if (page < 1 || page > GetTiffPageCount(filePath))
        return;
    LoadDecoded(filePath, page - 1);
}

std::int32_t ImageFiles::GetTiffPageCount(const std::string& filePath)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return 0;
    const auto count = imaging::CountFrames(filePath);
    return count ? *count : 0;
}

}  // namespace kestrin::imagefiles
