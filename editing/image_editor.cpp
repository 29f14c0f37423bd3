/*
 * Ends edits, empties the image and steps back through its history. CommitEdit pushes the current
 * image, so it must run after the new pixels are in place; ClearImage and Undo repaint directly
 * and push no step.
 */
#include "editing/image_editor.h"

#include "view/image_view.h"

namespace kestrin::editing {

void ImageEditor::CommitEdit()
{
    m_view.InvalidateClient();
    if (m_settings.xSumbitUndo && m_working.image)
        m_working.undo.Push(*m_working.image);
}

void ImageEditor::ClearImage()
{
    m_working.undo.Clear();
    m_working.undo.ClearBaseSize();
    m_working.image = std::make_unique<imaging::Bitmap>();
    view::ViewState& state = m_view.State();
    state.ResetFor({0, 0});
    // Nothing is drawn over the client any more: it is erased whole.
    state.eraseBackground = true;
    m_view.UpdateScrollBars();
    m_view.InvalidateClient();
}

void ImageEditor::Undo()
{
    if (!m_working.image || !m_working.undo.StepBack())
        return;
    const UndoHistory& undo = m_working.undo;
    const ImageSize size = undo.Size(undo.Top());
    m_view.State().displayWidth = size.width;
    m_view.State().displayHeight = size.height;
    const imaging::Bitmap* snapshot = undo.Snapshot(undo.Top());
    // The image gets its own copy, so later edits in place leave the stored step intact.
    m_working.image = snapshot ? SnapshotOf(*snapshot) : std::make_unique<imaging::Bitmap>();
    m_view.InvalidateClient();
}

}  // namespace kestrin::editing
