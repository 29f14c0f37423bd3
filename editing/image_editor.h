// The edits of the working image: geometry, colour adjustments, text,
// overlays, undo and the clipboard copies. Each edit repaints through the
// view and, while XSumbitUndo is set, records an undo step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editing/working_image.h"
#include "platform/control/colors.h"
#include "platform/host/host_services.h"

namespace kestrin::view {
class ImageView;
}

namespace kestrin::editing {

// The persisted properties the edits read.
struct EditSettings {
    bool xSumbitUndo = true;
    bool xTextBold = false;
    std::string xTextFont = "Arial";
    bool xTextItalic = false;
    std::int16_t xTextSize = 10;
    // Not persisted; the control gives it no value of its own, so it starts black.
    OleColor xTextColor = 0;
};

class ImageEditor {
public:
    ImageEditor(WorkingImage& working, view::ImageView& view, const EditSettings& settings, HostServices& services,
                std::vector<std::string> fontFamilies)
        : m_working(working), m_view(view), m_settings(settings), m_services(services),
          m_fontFamilies(std::move(fontFamilies))
    {
    }

    // The image and its history.
    void ClearImage();
    void Undo();
    std::int32_t GetUndo() const { return m_working.undo.Top(); }
    std::int32_t GetWidth() const { return m_working.Width(); }
    std::int32_t GetHeight() const { return m_working.Height(); }

    // Geometry.
    void Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void Resize(std::int32_t newWidth, std::int32_t newHeight);
    void Rotate90();
    void Rotate180();
    void Rotate270();
    void Flip(bool vertically);

    // Colour.
    void Invert();
    void Recolor(std::int32_t originalColor, std::int32_t newColor);
    void SetRed(std::int16_t red);
    void SetGreen(std::int16_t green);
    void SetBlue(std::int16_t blue);
    void SetContrast(double contrast);
    void SetLightness(double lightness);
    void SetSaturation(double saturation);
    void SetGamma(double gamma);
    void SetThreshold(double threshold);
    void ImgToGrayScaled();
    void ImgToBlackWhite();

    // Text.
    void DrawText(std::int16_t x, std::int16_t y, const std::string& text);
    void DrawOutlineText(std::int32_t x, std::int32_t y, const std::string& text);
    void DrawFillOutlineText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t fillColor);
    void DrawShadowText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t shadowColor);
    void DrawWaterMarkText(std::int32_t x, std::int32_t y, const std::string& text);
    // The font families installed now, and those installed when the control
    // was made, by index.
    std::int32_t GetTextFontCount() const;
    std::string GetTextFont(std::int16_t index) const;
    const std::vector<std::string>& FontFamilies() const { return m_fontFamilies; }

    // Overlays of another image file.
    void DrawImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                   std::int32_t height, std::int32_t transparency);
    void DrawTransparencyImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height, std::int32_t transparencyColor, std::int32_t transparencyLevel);
    void DrawWaterMarkImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                            std::int32_t height);

    // The clipboard.
    void CopyToClipboard();
    void CopySelectionToClipboard();

    // The end of every edit: repaint, and record the step while XSumbitUndo is set.
    void CommitEdit();

private:
    // The attribute redraw of the colour adjustments: the working image drawn
    // through `adjustment` (an imaging::ColorAdjustment) onto the drawing
    // target, then CommitEdit. With `channelRule` the formats without a
    // separate colour channel to adjust (empty, 1-bit, 4-bit, 16-bit grey)
    // are left alone, and 8-bit indexed and 16-bit ARGB 1555 images become
    // 24-bit; otherwise the drawing-target rule applies.
    template <typename Adjustment>
    void RedrawAdjusted(const Adjustment& adjustment, bool channelRule);
    // The common steps of the three overlays: checks, decoding, the drawing
    // target, drawing the overlay scaled into the rectangle through
    // `adjustment` (null for none), CommitEdit.
    template <typename Adjustment>
    void DrawOverlay(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, const Adjustment* adjustment);

    WorkingImage& m_working;
    view::ImageView& m_view;
    const EditSettings& m_settings;
    HostServices& m_services;
    std::vector<std::string> m_fontFamilies;
};

}  // namespace kestrin::editing
