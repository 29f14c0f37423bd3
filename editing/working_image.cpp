/*
 * Records bitmaps for Undo and chooses the bitmap that a drawing edit works on. Push fills slots
 * of a fixed array upwards, with m_top as the newest; StepBack empties that slot and moves down,
 * leaving the caller to restore the image from the new top. A drawing edit calls BeginDrawing,
 * draws on the pointer it gets, then passes the same copy holder to EndDrawing, which makes a
 * converted copy the working image.
 */
#include "editing/working_image.h"

#include "platform/imaging/bitmap.h"

namespace kestrin::editing {

std::unique_ptr<imaging::Bitmap> SnapshotOf(const imaging::Bitmap& image)
{
    if (image.IsEmpty())
        return std::make_unique<imaging::Bitmap>();
    auto copy = image.CopyRect({0, 0, image.Width(), image.Height()});
    // A copy that cannot be made still counts as a step; undoing onto it
    // leaves an empty image.
    return std::make_unique<imaging::Bitmap>(copy ? std::move(*copy) : imaging::Bitmap());
}

void UndoHistory::Push(const imaging::Bitmap& image)
{
    // Slot 0 goes too: at m_top 9, slots 1 to 9 move to 0 to 8, m_top becomes 8, and the increment
    // below puts the new snapshot in slot 9.
    if (m_top >= kSlots - 1) {
        for (int slot = 0; slot < kSlots - 1; ++slot) {
            m_images[slot] = std::move(m_images[slot + 1]);
            m_sizes[slot] = m_sizes[slot + 1];
        }
        m_images[kSlots - 1].reset();
        m_sizes[kSlots - 1] = {};
        m_top = kSlots - 2;
    }
    ++m_top;
    m_images[m_top] = SnapshotOf(image);
    // The size is the image's own even when its snapshot failed and is empty.
    m_sizes[m_top] = {image.Width(), image.Height()};
}

void UndoHistory::SetBase(const imaging::Bitmap* image)
{
    m_top = 0;
    m_images[0] = image ? SnapshotOf(*image) : nullptr;
    m_sizes[0] = image ? ImageSize {image->Width(), image->Height()} : ImageSize {};
}

void UndoHistory::Clear()
{
    for (auto& slot : m_images)
        slot.reset();
    m_top = 0;
}

bool UndoHistory::StepBack()
{
    if (m_top == 0)
        return false;
    m_images[m_top].reset();
    --m_top;
    return true;
}

bool WorkingImage::CanDrawOnImage() const
{
    return image && imaging::CanOpenDrawingSurface(image->Format());
}

imaging::Bitmap* WorkingImage::BeginDrawing(std::unique_ptr<imaging::Bitmap>& copy)
{
    // A holder left filled by an earlier call would make EndDrawing replace the image with it.
    copy.reset();
    if (!image)
        return nullptr;
    if (CanDrawOnImage())
        return image.get();
    if (image->IsEmpty()) {
        copy = std::make_unique<imaging::Bitmap>();
        return copy.get();
    }
    auto rgb = image->CopyRect({0, 0, image->Width(), image->Height()}, imaging::PixelFormat::Rgb24);
    // Without memory for the copy there is nothing to draw on; drawing on an
    // empty stand-in would replace the image with nothing.
    if (!rgb)
        return nullptr;
    copy = std::make_unique<imaging::Bitmap>(std::move(*rgb));
    return copy.get();
}

void WorkingImage::EndDrawing(std::unique_ptr<imaging::Bitmap>& copy)
{
    if (copy)
        image = std::move(copy);
}

}  // namespace kestrin::editing
