// Copies of the working image (or of the selected rectangle) for the clipboard.
#include "editing/clipboard.h"

#include <cstdint>

#include "control/kestrin_ctrl.h"
#include "platform/imaging/compositing.h"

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

void CKestrinCtrl::CopyToClipboard()
{
    // An empty image has no pixels to copy; the clipboard keeps what it holds.
    if (!m_image || m_image->IsEmpty())
        return;
    PutOnClipboard(Services(), *m_image, {0, 0, m_image->Width(), m_image->Height()});
}

void CKestrinCtrl::CopySelectionToClipboard()
{
    if (!m_image)
        return;
    // Wide arithmetic: the getters are not clipped to the image.
    const std::int64_t left = GetSelectionLeft();
    const std::int64_t top = GetSelectionTop();
    std::int64_t width = GetSelectionWidth();
    std::int64_t height = GetSelectionHeight();
    const std::int64_t imageWidth = m_image->Width();
    const std::int64_t imageHeight = m_image->Height();
    // Cut at the right and bottom edges as Crop does.
    if (width > imageWidth - left)
        width = imageWidth - left;
    if (height > imageHeight - top)
        height = imageHeight - top;
    if (width < 1 || height < 1 || left < 0 || top < 0 || left >= imageWidth || top >= imageHeight)
        return;
    PutOnClipboard(Services(), *m_image,
                   {static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)});
}

}  // namespace kestrin
