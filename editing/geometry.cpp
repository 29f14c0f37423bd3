// Crop, resize, quarter turns and mirroring of the working image.
//
// Arguments that describe no image (a crop rectangle that starts outside the
// image or is empty after clipping, a new size below 1 pixel) leave
// everything as it was: pixels, displayed size, scroll bars and history.
// A resize is the Catmull-Rom cubic (editing::Resample), widened when
// shrinking so every source pixel contributes; the result is 24-bit RGB, or
// 32-bit ARGB when the image has transparency.
#include <cstdint>

#include "control/kestrin_ctrl.h"
#include "editing/resample.h"

namespace kestrin {

void CKestrinCtrl::Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (!m_image)
        return;
    const std::int64_t imageWidth = m_image->Width();
    const std::int64_t imageHeight = m_image->Height();
    // Cut at the right and bottom edges; the left and top stay as given.
    std::int64_t cropWidth = width;
    std::int64_t cropHeight = height;
    if (cropWidth > imageWidth - left)
        cropWidth = imageWidth - left;
    if (cropHeight > imageHeight - top)
        cropHeight = imageHeight - top;
    if (left < 0 || top < 0 || left >= imageWidth || top >= imageHeight || cropWidth < 1 || cropHeight < 1)
        return;
    const imaging::Rect rect {left, top, static_cast<int>(cropWidth), static_cast<int>(cropHeight)};
    auto cropped = m_image->CopyRect(rect);
    if (!cropped)
        return;
    m_displayWidth = rect.width;
    m_displayHeight = rect.height;
    m_image = std::make_unique<imaging::Bitmap>(std::move(*cropped));
    CommitEdit();
    UpdateScrollBars();
}

void CKestrinCtrl::Resize(std::int32_t newWidth, std::int32_t newHeight)
{
    if (!m_image || newWidth < 1 || newHeight < 1)
        return;
    // An empty image scales to an empty image.
    auto scaled = editing::Resample(*m_image, newWidth, newHeight);
    if (!scaled)
        return;
    m_displayWidth = newWidth;
    m_displayHeight = newHeight;
    m_image = std::make_unique<imaging::Bitmap>(std::move(*scaled));
    UpdateScrollBars();
    CommitEdit();
}

void CKestrinCtrl::Rotate90()
{
    if (!m_image || m_image->ApplyRotateFlip(imaging::RotateFlip::Rotate90FlipNone) != imaging::Status::Ok)
        return;
    std::swap(m_displayWidth, m_displayHeight);
    UpdateScrollBars();
    CommitEdit();
}

void CKestrinCtrl::Rotate180()
{
    if (!m_image || m_image->ApplyRotateFlip(imaging::RotateFlip::Rotate180FlipNone) != imaging::Status::Ok)
        return;
    UpdateScrollBars();
    CommitEdit();
}

void CKestrinCtrl::Rotate270()
{
    if (!m_image || m_image->ApplyRotateFlip(imaging::RotateFlip::Rotate270FlipNone) != imaging::Status::Ok)
        return;
    std::swap(m_displayWidth, m_displayHeight);
    UpdateScrollBars();
    CommitEdit();
}

void CKestrinCtrl::Flip(bool vertically)
{
    const auto operation = vertically ? imaging::RotateFlip::RotateNoneFlipY : imaging::RotateFlip::RotateNoneFlipX;
    if (!m_image || m_image->ApplyRotateFlip(operation) != imaging::Status::Ok)
        return;
    CommitEdit();
}

}  // namespace kestrin
