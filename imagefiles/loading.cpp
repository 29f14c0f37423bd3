#include <algorithm>
#include <cctype>

#include "control/kestrin_ctrl.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"

namespace kestrin {

namespace {

constexpr std::string_view kImageExtensions[] = {".BMP", ".DIB", ".GIF", ".PNG", ".JPG", ".JPE",
                                                 ".JPEG", ".TIF", ".TIFF", ".WMF", ".EMF"};
constexpr std::string_view kTiffExtensions[] = {".TIF", ".TIFF"};

template <std::size_t N>
bool HasExtensionIn(const std::string& path, const std::string_view (&list)[N])
{
    if (path.empty())
        return false;
    // The search covers the whole path, not only the file name.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(std::begin(list), std::end(list), extension) != std::end(list);
}

}  // namespace

bool CKestrinCtrl::HasImageExtension(const std::string& path)
{
    return HasExtensionIn(path, kImageExtensions);
}

bool CKestrinCtrl::HasTiffExtension(const std::string& path)
{
    return HasExtensionIn(path, kTiffExtensions);
}

void CKestrinCtrl::LoadDecoded(const std::string& filePath, int page)
{
    m_image.reset();
    ClearUndoHistory();

    auto decoded = imaging::DecodeFile(filePath);
    if (!decoded) {
        // The old image and its history are gone already; what is left is an
        // empty image with the view as it was.
        m_image = std::make_unique<imaging::Bitmap>();
        return;
    }
    m_image = std::make_unique<imaging::Bitmap>(std::move(*decoded));
    if (page >= 0) {
        // A page that cannot be selected leaves the first one.
        [[maybe_unused]] const imaging::Status selected = m_image->SelectActiveFrame(page);
    }

    const int width = m_image->Width();
    const int height = m_image->Height();
    m_relativeScale = 1.0;
    m_absoluteScale = 1.0;
    m_displayWidth = width;
    m_displayHeight = height;
    m_imageLeft = 0;
    m_imageTop = 0;
    m_fitToWindow = false;
    m_alignPending = true;
    m_eraseBackground = false;
    m_useAbsoluteScale = true;
    // The image is held fully decoded, so no half-turns are needed to make
    // the pixels independent of the file.
    SetUndoBase();
    UpdateScrollBars();
    InvalidateClient();
}

void CKestrinCtrl::LoadImage(const std::string& filePath)
{
    if (filePath.empty() || !HasImageExtension(filePath) || !FileExists(filePath))
        return;
    LoadDecoded(filePath, -1);
}

void CKestrinCtrl::LoadTIF(const std::string& filePath)
{
    // ".tif" appended always passes the extension test: any decodable file loads.
    if (filePath.empty() || !HasImageExtension(filePath + ".tif") || !FileExists(filePath))
        return;
    LoadDecoded(filePath, -1);
}

void CKestrinCtrl::LoadTiffPage(const std::string& filePath, std::int32_t page)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return;
    if (page < 1 || page > GetTiffPageCount(filePath))
        return;
    LoadDecoded(filePath, page - 1);
}

std::int32_t CKestrinCtrl::GetTiffPageCount(const std::string& filePath)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return 0;
    const auto count = imaging::CountFrames(filePath);
    return count ? *count : 0;
}

}  // namespace kestrin
