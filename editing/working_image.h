// The working image and its undo history: the one image every subsystem
// works on (the view draws it, the edits change it, the file members load
// and save it), and the ten snapshots that Undo steps back through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/imaging/bitmap.h"

namespace kestrin::editing {

// Pixel width and height of an undo snapshot.
struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Snapshot 0 is the base (the image as loaded); 1 .. 9 follow the edits.
// With nine edits recorded, the next one drops the oldest.
class UndoHistory {
public:
    static constexpr int kSlots = 10;

    std::int32_t Top() const { return m_top; }
    const imaging::Bitmap* Snapshot(int slot) const { return m_images[static_cast<std::size_t>(slot)].get(); }
    ImageSize Size(int slot) const { return m_sizes[static_cast<std::size_t>(slot)]; }

    // Records `image` as the newest step.
    void Push(const imaging::Bitmap& image);
    // Makes `image` (or nothing) the base and forgets every step.
    void SetBase(const imaging::Bitmap* image);
    // Releases every snapshot; the base size stays.
    void Clear();
    // Forgets the base size too (no image at all).
    void ClearBaseSize() { m_sizes[0] = {}; }
    // Drops the newest step; false at the base.
    bool StepBack();

private:
    std::array<std::unique_ptr<imaging::Bitmap>, kSlots> m_images;
    std::array<ImageSize, kSlots> m_sizes {};
    std::int32_t m_top = 0;
};

// A copy of the whole image in its own format; an empty image (or a copy
// that failed) gives an empty one.
std::unique_ptr<imaging::Bitmap> SnapshotOf(const imaging::Bitmap& image);

struct WorkingImage {
    // Null until the first load or ClearImage.
    std::unique_ptr<imaging::Bitmap> image;
    UndoHistory undo;

    // True when a drawing surface can be opened on the image itself.
    bool CanDrawOnImage() const;
    // The drawing-target rule: the image itself when a drawing surface can be
    // opened on it, otherwise a 24-bit copy in `copy` that EndDrawing puts in
    // its place. Null when there is no image, or no memory for the copy.
    imaging::Bitmap* BeginDrawing(std::unique_ptr<imaging::Bitmap>& copy);
    void EndDrawing(std::unique_ptr<imaging::Bitmap>& copy);

    std::int32_t Width() const { return image ? image->Width() : 0; }
    std::int32_t Height() const { return image ? image->Height() : 0; }
};

}  // namespace kestrin::editing
