// Page thumbnails of a TIFF file: the file is split into numbered BMP page
// files, then each is overwritten by a thumbnail of the requested size.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "control/kestrin_ctrl.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"

namespace kestrin {

namespace {

bool EndsWithBmp(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".bmp";
}

}  // namespace

bool CKestrinCtrl::SplitTiffIntoPageFiles(const std::string& tiffPath, const std::string& folder)
{
    const std::int32_t count = GetTiffPageCount(tiffPath);
    if (count < 1)
        return false;
    auto image = imaging::DecodeFile(tiffPath);
    if (!image)
        return false;

    // The first page's texts become the pending tags, absent ones empty; the
    // pending title is not one of them.
    for (const std::uint32_t tag : imagefiles::kPageTagOrder)
        *PendingTagText(tag) = ReadTagText(&*image, tag);

    const Guid bmpEncoder = imagefiles::EncoderClassFor("image/bmp");
    for (std::int32_t page = 1; page <= count; ++page) {
        std::string name = imagefiles::ThumbnailFileName(page);
        const std::string path = folder + "/" + name;
        // A page that cannot be decoded stops the split rather than leaving
        // the previous page's pixels under its name.
        if (image->SelectActiveFrame(page - 1) != imaging::Status::Ok)
            return false;
        if (imaging::SaveToFile(*image, path, bmpEncoder, {}) != imaging::Status::Ok)
            return false;
        AppendPageFile(path);
    }
    return true;
}

bool CKestrinCtrl::CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return false;
    const std::int32_t count = GetTiffPageCount(filePath);
    if (count < 1)
        return false;

    DeleteFolder(m_thumbnailFolder);
    if (!imagefiles::CopyFileReplacing(filePath, m_thumbnailTifPath))
        return false;
    ::mkdir(m_thumbnailFolder.c_str(), 0700);

    const auto fail = [this] {
        if (FileExists(m_thumbnailTifPath))
            RemoveFile(m_thumbnailTifPath);
        DeleteFolder(m_thumbnailFolder);
        return false;
    };
    if (!SplitTiffIntoPageFiles(m_thumbnailTifPath, m_thumbnailFolder))
        return fail();
    m_thumbnailCount = count;

    std::vector<std::string> pageFiles;
    for (const DirectoryEntry& entry : ListDirectory(m_thumbnailFolder)) {
        if (!entry.isDirectory && EndsWithBmp(entry.name))
            pageFiles.push_back(m_thumbnailFolder + "/" + entry.name);
    }
    if (pageFiles.empty())
        return fail();

    // The thumbnails are TIFF data under the page files' ".bmp" names; the
    // decoder tells the formats apart by their content.
    const Guid tiffEncoder = imagefiles::EncoderClassFor("image/tiff");
    for (const std::string& path : pageFiles) {
        const auto page = imaging::DecodeFile(path);
        if (!page)
            return fail();
        // Exactly the requested size: the page's proportions are not kept.
        const auto thumbnail = page->ScaledCopy(width, height);
        if (!thumbnail || imaging::SaveToFile(*thumbnail, path, tiffEncoder, {}) != imaging::Status::Ok)
            return fail();
    }
    return true;
}

std::int32_t CKestrinCtrl::GetTiffThumbnailCount()
{
    return m_thumbnailCount;
}

std::string CKestrinCtrl::GetTiffThumbnailName(std::int32_t page)
{
    const std::string path = m_thumbnailFolder + "/" + imagefiles::ThumbnailFileName(page);
    return FileExists(path) ? path : std::string();
}

}  // namespace kestrin
