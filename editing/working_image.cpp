#include "control/kestrin_ctrl.h"

namespace kestrin {

std::unique_ptr<imaging::Bitmap> CKestrinCtrl::Snapshot(const imaging::Bitmap& image)
{
    if (image.IsEmpty())
        return std::make_unique<imaging::Bitmap>();
    auto copy = image.CopyRect({0, 0, image.Width(), image.Height()});
    // A copy that cannot be made still counts as a step; undoing onto it
    // leaves an empty image.
    return std::make_unique<imaging::Bitmap>(copy ? std::move(*copy) : imaging::Bitmap());
}

void CKestrinCtrl::CommitEdit()
{
    InvalidateClient();
    if (m_xSumbitUndo)
        PushUndoSnapshot();
}

void CKestrinCtrl::PushUndoSnapshot()
{
    if (!m_image)
        return;
    if (m_undoTop >= 9) {
        for (int slot = 0; slot < 9; ++slot) {
            m_undoImages[slot] = std::move(m_undoImages[slot + 1]);
            m_undoSizes[slot] = m_undoSizes[slot + 1];
        }
        m_undoImages[9].reset();
        m_undoSizes[9] = {};
        m_undoTop = 8;
    }
    const ImageSize size {m_image->Width(), m_image->Height()};
    ++m_undoTop;
    m_undoImages[m_undoTop] = Snapshot(*m_image);
    m_undoSizes[m_undoTop] = size;
}

void CKestrinCtrl::ClearUndoHistory()
{
    for (auto& slot : m_undoImages)
        slot.reset();
    m_undoTop = 0;
}

void CKestrinCtrl::SetUndoBase()
{
    m_undoTop = 0;
    m_undoImages[0] = m_image ? Snapshot(*m_image) : nullptr;
    m_undoSizes[0] = m_image ? ImageSize {m_image->Width(), m_image->Height()} : ImageSize {};
}

bool CKestrinCtrl::CanDrawOnImage() const
{
    return m_image && imaging::CanOpenDrawingSurface(m_image->Format());
}

imaging::Bitmap* CKestrinCtrl::BeginDrawing(std::unique_ptr<imaging::Bitmap>& copy)
{
    copy.reset();
    if (!m_image)
        return nullptr;
    if (CanDrawOnImage())
        return m_image.get();
    if (m_image->IsEmpty()) {
        copy = std::make_unique<imaging::Bitmap>();
    } else {
        auto rgb = m_image->CopyRect({0, 0, m_image->Width(), m_image->Height()}, imaging::PixelFormat::Rgb24);
        copy = std::make_unique<imaging::Bitmap>(rgb ? std::move(*rgb) : imaging::Bitmap());
    }
    return copy.get();
}

void CKestrinCtrl::EndDrawing(std::unique_ptr<imaging::Bitmap>& copy)
{
    if (copy)
        m_image = std::move(copy);
    CommitEdit();
}

void CKestrinCtrl::ClearImage()
{
    m_image.reset();
    ClearUndoHistory();
    m_image = std::make_unique<imaging::Bitmap>();
    m_relativeScale = 1.0;
    m_absoluteScale = 1.0;
    m_useAbsoluteScale = true;
    m_displayWidth = 0;
    m_displayHeight = 0;
    m_imageLeft = 0;
    m_imageTop = 0;
    m_alignPending = true;
    m_eraseBackground = true;
    m_fitToWindow = false;
    m_thumbnailCount = 0;
    m_undoSizes[0] = {};
    UpdateScrollBars();
    InvalidateClient();
}

void CKestrinCtrl::Undo()
{
    if (!m_image || m_undoTop == 0)
        return;
    m_undoImages[m_undoTop].reset();
    --m_undoTop;
    m_displayWidth = m_undoSizes[m_undoTop].width;
    m_displayHeight = m_undoSizes[m_undoTop].height;
    const imaging::Bitmap* snapshot = m_undoImages[m_undoTop].get();
    m_image = snapshot ? Snapshot(*snapshot) : std::make_unique<imaging::Bitmap>();
    InvalidateClient();
}

std::int32_t CKestrinCtrl::GetUndo()
{
    return m_undoTop;
}

std::int32_t CKestrinCtrl::GetWidth()
{
    return m_image ? m_image->Width() : 0;
}

std::int32_t CKestrinCtrl::GetHeight()
{
    return m_image ? m_image->Height() : 0;
}

}  // namespace kestrin
