// Image overlays: another image file drawn into a rectangle of the working
// image, unchanged, with a colour key and an alpha scale, or as a watermark.
//
// DrawImage's Transparency argument has no effect: the overlay is drawn with
// its own alpha only. Hosts that want a see-through overlay use
// DrawTransparencyImage (any level) or DrawWaterMarkImage (30 %).
//
// The overlay is scaled with the Catmull-Rom cubic of DrawImageScaled; a
// rectangle with a width or height below 1 draws nothing (the call still
// counts as an edit, like a rectangle outside the image).
#include <memory>

#include "editing/color_matrices.h"
#include "editing/image_editor.h"
#include "platform/control/colors.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/color_matrix.h"
#include "platform/imaging/compositing.h"
#include "platform/imaging/decoders.h"
#include "view/image_view.h"

namespace kestrin::editing {

namespace {

constexpr float kWatermarkAlpha = 0.3f;

}  // namespace

template <typename Adjustment>
void ImageEditor::DrawOverlay(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height, const Adjustment* adjustment)
{
    if (!m_working.image || filePath.empty() || !HasImageExtension(filePath) || !FileExists(filePath))
        return;
    // The first frame of the file, decoded apart from the working image.
    auto overlay = imaging::DecodeFile(filePath);
    if (!overlay)
        return;
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    // A drawing that fails (no memory for the target's copy or the scaled
    // overlay) leaves the image as it was and records no edit; the copy, if
    // one was made, goes.
    if (!target)
        return;
    if (imaging::DrawImageScaled(*target, *overlay, imaging::Rect {left, top, width, height}, adjustment) !=
        imaging::Status::Ok)
        return;
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::DrawImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                             std::int32_t height, std::int32_t /*transparency: no effect, see above*/)
{
    DrawOverlay<imaging::ColorAdjustment>(filePath, left, top, width, height, nullptr);
}

void ImageEditor::DrawTransparencyImage(const std::string& filePath, std::int32_t left, std::int32_t top,
                                         std::int32_t width, std::int32_t height, std::int32_t transparencyColor,
                                         std::int32_t transparencyLevel)
{
    imaging::ColorAdjustment adjustment;
    // The colour key: the opaque key colour becomes fully transparent black.
    adjustment.SetColorMap(OleColorToOpaqueArgb(static_cast<OleColor>(transparencyColor)), 0x00000000u);
    // The alpha scale: the difference as an integer (in 64 bits, so no
    // argument overflows), the product in double precision.
    const std::int64_t remaining = 100 - static_cast<std::int64_t>(transparencyLevel);
    adjustment.SetMatrix(editing::AlphaScaleMatrix(static_cast<float>(static_cast<double>(remaining) * 0.01)));
    DrawOverlay(filePath, left, top, width, height, &adjustment);
}

void ImageEditor::DrawWaterMarkImage(const std::string& filePath, std::int32_t left, std::int32_t top,
                                      std::int32_t width, std::int32_t height)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetMatrix(editing::AlphaScaleMatrix(kWatermarkAlpha));
    DrawOverlay(filePath, left, top, width, height, &adjustment);
}

}  // namespace kestrin::editing
