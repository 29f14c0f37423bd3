// The colour adjustments: each redraws the working image through one colour
// matrix, gamma, threshold or colour map, except ImgToBlackWhite, which
// builds a new 1-bit image.
#include <memory>

#include "editing/black_white.h"
#include "editing/color_matrices.h"
#include "editing/image_editor.h"
#include "platform/control/colors.h"
#include "platform/imaging/color_matrix.h"
#include "view/image_view.h"

namespace kestrin::editing {

namespace {

// OLE colour 0x00BBGGRR as opaque ARGB; the top byte is ignored.
imaging::Argb OpaqueFromOle(std::int32_t oleColor)
{
    return OleColorToOpaqueArgb(static_cast<OleColor>(oleColor));
}

bool ChannelRuleSkips(imaging::PixelFormat format)
{
    using imaging::PixelFormat;
    return format == PixelFormat::Undefined || format == PixelFormat::Indexed1 || format == PixelFormat::Indexed4
        || format == PixelFormat::Gray16;
}

imaging::ColorAdjustment MatrixAdjustment(const imaging::ColorMatrix& matrix)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetMatrix(matrix);
    return adjustment;
}

}  // namespace

template <typename Adjustment>
void ImageEditor::RedrawAdjusted(const Adjustment& adjustment, bool channelRule)
{
    if (!m_working.image)
        return;
    if (channelRule && ChannelRuleSkips(m_working.image->Format()))
        return;
    // The remaining formats of the channel rule (8-bit indexed, 16-bit
    // ARGB 1555) are exactly those the drawing-target rule copies too.
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;
    // The image as it was before this call is the source; when the target
    // is the image itself every pixel is drawn over its own old value.
    // A redraw that fails leaves the image as it was and records no edit.
    if (imaging::DrawAdjusted(*m_working.image, *target, adjustment) != imaging::Status::Ok)
        return;
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::Invert()
{
    RedrawAdjusted(MatrixAdjustment(editing::InvertMatrix()), false);
}

void ImageEditor::Recolor(std::int32_t originalColor, std::int32_t newColor)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetColorMap(OpaqueFromOle(originalColor), OpaqueFromOle(newColor));
    RedrawAdjusted(adjustment, false);
}

void ImageEditor::SetRed(std::int16_t red)
{
    RedrawAdjusted(MatrixAdjustment(editing::ChannelOffsetMatrix(editing::Channel::Red, red)), true);
}

void ImageEditor::SetGreen(std::int16_t green)
{
    RedrawAdjusted(MatrixAdjustment(editing::ChannelOffsetMatrix(editing::Channel::Green, green)), true);
}

void ImageEditor::SetBlue(std::int16_t blue)
{
    RedrawAdjusted(MatrixAdjustment(editing::ChannelOffsetMatrix(editing::Channel::Blue, blue)), true);
}

void ImageEditor::SetContrast(double contrast)
{
    RedrawAdjusted(MatrixAdjustment(editing::ContrastMatrix(contrast)), false);
}

void ImageEditor::SetLightness(double lightness)
{
    RedrawAdjusted(MatrixAdjustment(editing::LightnessMatrix(lightness)), false);
}

void ImageEditor::SetSaturation(double saturation)
{
    RedrawAdjusted(MatrixAdjustment(editing::SaturationMatrix(saturation)), false);
}

void ImageEditor::SetGamma(double gamma)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetGamma(static_cast<float>(gamma));
    RedrawAdjusted(adjustment, false);
}

void ImageEditor::SetThreshold(double threshold)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetThreshold(static_cast<float>(threshold));
    RedrawAdjusted(adjustment, false);
}

void ImageEditor::ImgToGrayScaled()
{
    RedrawAdjusted(MatrixAdjustment(editing::GrayScaleMatrix()), true);
}

void ImageEditor::ImgToBlackWhite()
{
    if (!m_working.image || m_working.image->Format() == imaging::PixelFormat::Indexed1)
        return;
    auto converted = editing::ToBlackWhite(*m_working.image);
    // A conversion that cannot be made (lack of memory) keeps the image.
    if (!converted)
        return;
    m_working.image = std::make_unique<imaging::Bitmap>(std::move(*converted));
    CommitEdit();
}

}  // namespace kestrin::editing
