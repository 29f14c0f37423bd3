// Crop, resize, quarter turns and mirroring of the working image.
//
// Arguments that describe no image (a crop rectangle that starts outside the
// image or is empty after clipping, a new size below 1 pixel) leave
// everything as it was: pixels, displayed size, scroll bars and history.
// A resize is the Catmull-Rom cubic (editing::Resample), widened when
// shrinking so every source pixel contributes; the result is 24-bit RGB, or
// 32-bit ARGB when the image has transparency.
#include <cstdint>

#include "editing/image_editor.h"
#include "editing/resample.h"
#include "view/image_view.h"

namespace kestrin::editing {

void ImageEditor::Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (!m_working.image)
        return;
    const std::int64_t imageWidth = m_working.image->Width();
    const std::int64_t imageHeight = m_working.image->Height();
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
    auto cropped = m_working.image->CopyRect(rect);
    if (!cropped)
        return;
    m_view.State().displayWidth = rect.width;
    m_view.State().displayHeight = rect.height;
    m_working.image = std::make_unique<imaging::Bitmap>(std::move(*cropped));
    CommitEdit();
    m_view.UpdateScrollBars();
}

void ImageEditor::Resize(std::int32_t newWidth, std::int32_t newHeight)
{
    if (!m_working.image || newWidth < 1 || newHeight < 1)
        return;
    // An empty image scales to an empty image.
    auto scaled = editing::Resample(*m_working.image, newWidth, newHeight);
    if (!scaled)
        return;
    m_view.State().displayWidth = newWidth;
    m_view.State().displayHeight = newHeight;
    m_working.image = std::make_unique<imaging::Bitmap>(std::move(*scaled));
    m_view.UpdateScrollBars();
    CommitEdit();
}

void ImageEditor::Rotate90()
{
    if (!m_working.image || m_working.image->ApplyRotateFlip(imaging::RotateFlip::Rotate90FlipNone) != imaging::Status::Ok)
        return;
    std::swap(m_view.State().displayWidth, m_view.State().displayHeight);
    m_view.UpdateScrollBars();
    CommitEdit();
}

void ImageEditor::Rotate180()
{
    if (!m_working.image || m_working.image->ApplyRotateFlip(imaging::RotateFlip::Rotate180FlipNone) != imaging::Status::Ok)
        return;
    m_view.UpdateScrollBars();
    CommitEdit();
}

void ImageEditor::Rotate270()
{
    if (!m_working.image || m_working.image->ApplyRotateFlip(imaging::RotateFlip::Rotate270FlipNone) != imaging::Status::Ok)
        return;
    std::swap(m_view.State().displayWidth, m_view.State().displayHeight);
    m_view.UpdateScrollBars();
    CommitEdit();
}

void ImageEditor::Flip(bool vertically)
{
    const auto operation = vertically ? imaging::RotateFlip::RotateNoneFlipY : imaging::RotateFlip::RotateNoneFlipX;
    if (!m_working.image || m_working.image->ApplyRotateFlip(operation) != imaging::Status::Ok)
        return;
    CommitEdit();
}

}  // namespace kestrin::editing
