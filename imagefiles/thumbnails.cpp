// Page thumbnails of a TIFF file. Each page becomes a numbered page file in
// the thumbnail folder holding the page's thumbnail as TIFF data. The page
// files of a plain split hold the full pages as BMP; for the thumbnails the
// page is taken as a BMP would give it back (where that is known exactly
// without the file) and scaled at once, pages on several threads.
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <cmath>

#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/files/stop_request.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "platform/imaging/parallel_rows.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

namespace {

// Turns `page` into what a BMP file of it decodes to, when that is known
// without writing the file: 24-bit pixels stay, an indexed page gets the
// palette a BMP holds (every entry of its depth, opaque, a grey ramp when it
// had none), the resolution is rounded to whole pixels per metre, metadata
// and further pages go. False (page untouched) for the other formats.
bool TakeAsBmpWouldGiveBack(imaging::Bitmap& page)
{
    using imaging::PixelFormat;
    const PixelFormat format = page.Format();
    if (format != PixelFormat::Rgb24 && !imaging::IsIndexed(format))
        return false;
    if (imaging::IsIndexed(format)) {
        const std::size_t size = std::size_t {1} << imaging::BitsPerPixel(format);
        const std::vector<imaging::Argb>& own = page.Palette();
        std::vector<imaging::Argb> palette(size, imaging::MakeArgb(255, 0, 0, 0));
        for (std::size_t i = 0; i < size; ++i) {
            if (own.empty()) {
                const auto level = static_cast<std::uint8_t>(i * 255 / (size - 1));
                palette[i] = imaging::MakeArgb(255, level, level, level);
            } else if (i < own.size()) {
                palette[i] = own[i] | 0xFF000000u;
            }
        }
        page.SetPalette(std::move(palette));
    }
    KeepOnlyWhatBmpHolds(page);
    return true;
}

// GetTiffPageCount without holding the file in memory.
std::int32_t ThumbnailPageCount(const std::string& path)
{
    if (path.empty() || !HasTiffExtension(path) || !FileExists(path))
        return 0;
    const auto count = imaging::CountFramesInPlace(path);
    return count ? *count : 0;
}

using PageResult = ThumbnailResult;

// One page: decoded, taken as its BMP page file would give it back (through
// the file itself for the formats that need it), scaled, and written as
// TIFF data under the page file's name.
PageResult MakeThumbnailFile(imaging::Bitmap page, const std::string& path, std::int32_t width, std::int32_t height)
{
    if (!TakeAsBmpWouldGiveBack(page)) {
        if (imaging::SaveToFile(page, path, EncoderClassFor("image/bmp"), {}) != imaging::Status::Ok)
            return PageResult::SplitFailed;
        auto reread = imaging::DecodeFile(path);
        if (!reread)
            return PageResult::ThumbnailFailed;
        page = std::move(*reread);
    }
    // Exactly the requested size: the page's proportions are not kept.
    const auto thumbnail = page.ScaledCopy(width, height);
    if (!thumbnail
        || imaging::SaveToFile(*thumbnail, path, EncoderClassFor("image/tiff"), {}) != imaging::Status::Ok)
        return PageResult::ThumbnailFailed;
    return PageResult::Ok;
}

}  // namespace

std::vector<ThumbnailResult> WriteThumbnailFiles(imaging::Bitmap image, std::int32_t count,
                                                 const std::string& folder, std::int32_t width, std::int32_t height)
{
    // Pages in parallel, each thread a run of consecutive pages, so at most
    // one decoded page per thread is held at a time (the first page is the
    // image itself, given up once its thumbnail is made).
    const std::shared_ptr<const imaging::FrameSource> frames = image.Frames();
    std::vector<PageResult> results(static_cast<std::size_t>(count), PageResult::Ok);
    imaging::ParallelForRanges(static_cast<std::size_t>(count), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // Pages left when the process is asked to stop count as not
            // split, which takes every thumbnail file away again.
            if (StopRequested()) {
                results[i] = PageResult::SplitFailed;
                continue;
            }
            try {
                const std::string path = folder + "/" + ThumbnailFileName(static_cast<std::int32_t>(i) + 1);
                imaging::Result<imaging::Bitmap> page = imaging::Status::InvalidParameter;
                if (i == 0) {
                    page = std::move(image);  // NOLINT(bugprone-use-after-move): only the first page takes it
                    page->SetFrameSource(nullptr, 0);
                } else if (frames && static_cast<int>(i) < frames->FrameCount())
                    page = frames->DecodeFrame(static_cast<int>(i));
                results[i] = page ? MakeThumbnailFile(std::move(*page), path, width, height) : PageResult::SplitFailed;
            } catch (const std::bad_alloc&) {
                results[i] = PageResult::ThumbnailFailed;
            }
        }
    });
    return results;
}

bool ImageFiles::WriteTiffThumbnails(const std::string& tiffPath, const std::string& folder, std::int32_t width,
                                       std::int32_t height, bool* split)
{
    *split = false;
    // The file is read where it lies, page by page, never held whole.
    const std::int32_t count = ThumbnailPageCount(tiffPath);
    if (count < 1)
        return false;
    auto image = imaging::DecodeFileInPlace(tiffPath);
    if (!image)
        return false;
    for (const std::uint32_t tag : kPageTagOrder)
        *PendingTagText(tag) = ReadTagText(&*image, tag);

    const std::vector<PageResult> results = WriteThumbnailFiles(std::move(*image), count, folder, width, height);

    // The page list gets the pages up to the first that could not be split.
    for (std::int32_t page = 1; page <= count; ++page) {
        if (results[static_cast<std::size_t>(page - 1)] == PageResult::SplitFailed)
            return false;
        m_pages.Append(folder + "/" + ThumbnailFileName(page));
    }
    *split = true;
    return std::all_of(results.begin(), results.end(), [](PageResult r) { return r == PageResult::Ok; });
}

bool ImageFiles::SplitTiffIntoPageFiles(const std::string& tiffPath, const std::string& folder)
{
    const std::int32_t count = GetTiffPageCount(tiffPath);
    if (count < 1)
        return false;
    auto image = imaging::DecodeFile(tiffPath);
    if (!image)
        return false;

    // The first page's texts become the pending tags, absent ones empty; the
    // pending title is not one of them.
    for (const std::uint32_t tag : kPageTagOrder)
        *PendingTagText(tag) = ReadTagText(&*image, tag);

    const Guid bmpEncoder = EncoderClassFor("image/bmp");
    for (std::int32_t page = 1; page <= count; ++page) {
        std::string name = ThumbnailFileName(page);
        const std::string path = folder + "/" + name;
        if (StopRequested())
            return false;
        // A page that cannot be decoded stops the split rather than leaving
        // the previous page's pixels under its name.
        if (image->SelectActiveFrame(page - 1) != imaging::Status::Ok)
            return false;
        if (imaging::SaveToFile(*image, path, bmpEncoder, {}) != imaging::Status::Ok)
            return false;
        m_pages.Append(path);
    }
    return true;
}

bool ImageFiles::CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height)
{
    if (filePath.empty() || !HasTiffExtension(filePath) || !FileExists(filePath))
        return false;
    const std::int32_t count = ThumbnailPageCount(filePath);
    if (count < 1)
        return false;

    DeleteFolder(m_folders.thumbnailFolder);
    if (!CopyFileReplacing(filePath, m_folders.thumbnailTifPath))
        return false;
    ::mkdir(m_folders.thumbnailFolder.c_str(), 0700);

    const auto fail = [this] {
        if (FileExists(m_folders.thumbnailTifPath))
            RemoveFile(m_folders.thumbnailTifPath);
        DeleteFolder(m_folders.thumbnailFolder);
        return false;
    };
    bool split = false;
    const bool written = WriteTiffThumbnails(m_folders.thumbnailTifPath, m_folders.thumbnailFolder, width, height, &split);
    if (!split)
        return fail();
    m_thumbnailCount = count;
    if (!written)
        return fail();
    return true;
}

std::int32_t ImageFiles::GetTiffThumbnailCount()
{
    return m_thumbnailCount;
}

std::string ImageFiles::GetTiffThumbnailName(std::int32_t page)
{
    const std::string path = m_folders.thumbnailFolder + "/" + ThumbnailFileName(page);
    return FileExists(path) ? path : std::string();
}

}  // namespace kestrin::imagefiles
