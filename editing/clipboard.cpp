// Copies of the working image (or of the selected rectangle) for the clipboard.
#include "editing/clipboard.h"

#include <cstdint>

#include "control/kestrin_ctrl.h"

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
    if (image.IsEmpty() || area.width < 1 || area.height < 1 || area.left < 0 || area.top < 0
        || area.left > image.Width() - area.width || area.top > image.Height() - area.height)
        return imaging::Status::InvalidParameter;
    auto argb = image.CopyRect(area, imaging::PixelFormat::Argb32);
    if (!argb)
        return argb.status();
    auto picture = imaging::Bitmap::Create(area.width, area.height, imaging::PixelFormat::Rgb32);
    if (!picture)
        return picture.status();
    for (int y = 0; y < area.height; ++y) {
        const std::uint8_t* in = argb->Row(y);
        std::uint8_t* out = picture->Row(y);
        for (int x = 0; x < area.width; ++x, in += 4, out += 4) {
            // Source over white, rounded to nearest: c * a + 255 * (255 - a).
            const unsigned alpha = in[3];
            for (int channel = 0; channel < 3; ++channel)
                out[channel] = static_cast<std::uint8_t>((in[channel] * alpha + 255u * (255u - alpha) + 127u) / 255u);
            out[3] = 0xFF;
        }
    }
    picture->SetResolution(image.DpiX(), image.DpiY());
    return picture;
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
