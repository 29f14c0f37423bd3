// Copies of the working image (or of the selected rectangle) for the clipboard.
#include "editing/clipboard.h"

#include <cstdint>

#include "editing/image_editor.h"
#include "platform/imaging/compositing.h"
#include "view/image_view.h"

namespace kestrin {

namespace {

// Puts a flattened copy of `area` on the host's clipboard; an area that cannot
// be copied leaves the clipboard as it was.
void PutOnClipboard(HostServices& services, const imaging::Bitmap& image, imaging::Rect area)
{
    auto picture = FlattenOntoWhite(image, area);
    if (picture)
        services.SetClipboardBitmap(std::move(*picture));
}

}  // namespace

imaging::Result<imaging::Bitmap> FlattenOntoWhite(const imaging::Bitmap& image, imaging::Rect area)
{
    return imaging::FlattenOverWhite(image, area, imaging::PixelFormat::Rgb32);
}

namespace editing {

void ImageEditor::CopyToClipboard()
{
    // An empty image has no pixels to copy; the clipboard keeps what it holds.
    if (!m_working.image || m_working.image->IsEmpty())
        return;
    PutOnClipboard(m_services, *m_working.image, {0, 0, m_working.image->Width(), m_working.image->Height()});
}

void ImageEditor::CopySelectionToClipboard()
{
    if (!m_working.image)
        return;
    // Wide arithmetic: the getters are not clipped to the image.
    const std::int64_t left = m_view.GetSelectionLeft();
    const std::int64_t top = m_view.GetSelectionTop();
    std::int64_t width = m_view.GetSelectionWidth();
    std::int64_t height = m_view.GetSelectionHeight();
    const std::int64_t imageWidth = m_working.image->Width();
    const std::int64_t imageHeight = m_working.image->Height();
    // Cut at the right and bottom edges as Crop does.
    if (width > imageWidth - left)
        width = imageWidth - left;
    if (height > imageHeight - top)
        height = imageHeight - top;
    if (width < 1 || height < 1 || left < 0 || top < 0 || left >= imageWidth || top >= imageHeight)
        return;
    PutOnClipboard(m_services, *m_working.image,
                   {static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)});
}

}  // namespace editing

}  // namespace kestrin
