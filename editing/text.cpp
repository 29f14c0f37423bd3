// The text methods: plain, outlined, filled-outline, shadow and watermark
// text with the text properties, and the installed font families. Text in
// every script is ordered, shaped and given fall-back glyphs by the shaped
// text drawing, from a module loaded with the first text drawn; text that
// needs none of that, and all text when the module cannot be loaded, draws
// as the plain layout draws it.
#include <memory>

#include "editing/image_editor.h"
#include "platform/control/colors.h"
#include "platform/fonts/font_families.h"
#include "platform/fonts/shaped_text.h"
#include "platform/imaging/text_drawing.h"
#include "view/image_view.h"

namespace kestrin::editing {

namespace {

constexpr float kOutlinePenWidth = 2.0f;
constexpr imaging::Argb kWatermarkShade = 0x99000000u;
constexpr imaging::Argb kWatermarkLight = 0x99FFFFFFu;

imaging::Argb Opaque(std::uint32_t oleColor)
{
    return OleColorToOpaqueArgb(oleColor);
}

// The text properties, read afresh at every call: family, em size in pixels
// of the image, bold and italic. A family that is not installed draws no
// glyphs, but the call still goes through the drawing-target rule and is
// recorded as an edit.
imaging::FontSpec TextFont(const EditSettings& settings)
{
    return {settings.xTextFont, static_cast<float>(settings.xTextSize), settings.xTextBold, settings.xTextItalic};
}

}  // namespace

// Each drawing method runs to its end whatever the text drawing reports: a
// family that is not installed draws no glyphs, and the call is still one
// recorded edit (the image becomes 24-bit RGB if its format needed that), so
// the statuses below are not looked at.
void ImageEditor::DrawText(std::int16_t x, std::int16_t y, const std::string& text)
{
    if (!m_working.image)
        return;
    const imaging::FontSpec font = TextFont(m_settings);
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;  // no memory for a drawable copy: nothing changes, no edit is recorded
    // Drawn or not, the call is an edit (see above).
    (void)fonts::DrawShapedPlainText(*target, font, text, x, y, Opaque(m_settings.xTextColor));
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::DrawOutlineText(std::int32_t x, std::int32_t y, const std::string& text)
{
    if (!m_working.image)
        return;
    const imaging::FontSpec font = TextFont(m_settings);
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;  // no memory for a drawable copy: nothing changes, no edit is recorded
    // Drawn or not, the call is an edit (see above).
    (void)fonts::DrawShapedOutlineText(*target, font, text, float(x), float(y), std::nullopt,
                                                                  Opaque(m_settings.xTextColor), kOutlinePenWidth);
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::DrawFillOutlineText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t fillColor)
{
    if (!m_working.image)
        return;
    const imaging::FontSpec font = TextFont(m_settings);
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;  // no memory for a drawable copy: nothing changes, no edit is recorded
    // Drawn or not, the call is an edit (see above).
    (void)fonts::DrawShapedOutlineText(*target, font, text, float(x), float(y), Opaque(static_cast<std::uint32_t>(fillColor)),
                                 Opaque(m_settings.xTextColor), kOutlinePenWidth);
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::DrawShadowText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t shadowColor)
{
    if (!m_working.image)
        return;
    const imaging::FontSpec font = TextFont(m_settings);
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;  // no memory for a drawable copy: nothing changes, no edit is recorded
    // The shadow one pixel right and down, the text on top.
    (void)fonts::DrawShapedPlainText(*target, font, text, float(x) + 1.0f, float(y) + 1.0f,
                                                                Opaque(static_cast<std::uint32_t>(shadowColor)));
    // Drawn or not, the call is an edit (see above).
    (void)fonts::DrawShapedPlainText(*target, font, text, float(x), float(y), Opaque(m_settings.xTextColor));
    m_working.EndDrawing(copy);
    CommitEdit();
}

void ImageEditor::DrawWaterMarkText(std::int32_t x, std::int32_t y, const std::string& text)
{
    if (!m_working.image)
        return;
    const imaging::FontSpec font = TextFont(m_settings);
    std::unique_ptr<imaging::Bitmap> copy;
    imaging::Bitmap* target = m_working.BeginDrawing(copy);
    if (!target)
        return;  // no memory for a drawable copy: nothing changes, no edit is recorded
    // Fixed colours at 60 % opacity: dark at (x, y), light one pixel right
    // and down on top; the text colour takes no part.
    (void)fonts::DrawShapedPlainText(*target, font, text, float(x), float(y), kWatermarkShade);
    // Drawn or not, the call is an edit (see above).
    (void)fonts::DrawShapedPlainText(*target, font, text, float(x) + 1.0f, float(y) + 1.0f, kWatermarkLight);
    m_working.EndDrawing(copy);
    CommitEdit();
}

std::int32_t ImageEditor::GetTextFontCount() const
{
    // Counted afresh, so fonts installed since construction count too.
    return static_cast<std::int32_t>(InstalledFontFamilies().size());
}

std::string ImageEditor::GetTextFont(std::int16_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_fontFamilies.size())
        return std::string();
    return m_fontFamilies[static_cast<std::size_t>(index)];
}

}  // namespace kestrin::editing
