// Glyphs are rasterised by Cairo into an 8-bit coverage mask that covers
// only the text's ink box (clipped to the bitmap), then blended with the
// colour onto the bitmap in its own format, so text draws the same way on
// every drawable format without converting the image.
#include "platform/imaging/text_drawing.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fonts/font_match.h"
#include "platform/imaging/compositing.h"

namespace kestrin::imaging {

namespace {

// Replaces every byte that does not start a well-formed UTF-8 sequence by
// U+FFFD.
std::string SanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The loop moves on by step.length, so it relies on that being at least 1 for invalid steps
    // too. A bad byte grows into three output bytes, so the reserved size is only a starting
    // point.
    for (std::size_t i = 0; i < text.size();) {
        const fonts::Utf8Step step = fonts::DecodeUtf8At(text, i);
        out.append(step.valid ? text.substr(i, step.length) : std::string_view("\xEF\xBF\xBD"));
        i += step.length;
    }
    return out;
}

// Cuts the text at line breaks and keeps empty lines, because LayOut takes a line's index as its
// vertical position: "a\r\n\nb" gives "a", "" and "b". Text without a break gives one line, and a
// trailing break gives an empty last line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected in it.
            current.clear();
            // Steps over the "\n" of a "\r\n" pair; otherwise the pair would count as two breaks
            // and add an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current.push_back(c);
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

// Plain text up to this em size (in pixels) draws through Cairo's glyph
// cache; above it, glyphs are filled as paths clipped to the bitmap.
constexpr float kLargestCachedGlyphs = 256.0f;

using fonts::ContextDeleter;
using fonts::FontFaceDeleter;
using fonts::FontOptionsDeleter;
using fonts::PatternPtr;
using fonts::ScaledFontDeleter;
using fonts::SurfaceDeleter;
// Glyph arrays are allocated by Cairo in LayOut and have to go back through cairo_glyph_free, not
// delete.
struct GlyphsDeleter {
    void operator()(cairo_glyph_t* glyphs) const { cairo_glyph_free(glyphs); }
};

// The best installed font of the family `name` stands for, with the style
// asked for; null when no installed family is that name or one of its
// metric-compatible aliases.
PatternPtr MatchFont(const std::string& name, bool bold, bool italic, double pixelSize)
{
    if (name.empty())
        return nullptr;
    // Held over both fetching the current configuration and matching against it.
    const std::lock_guard<std::mutex> lock(fonts::Fonts().Lock());
    return fonts::MatchFamily(fonts::Fonts().Current(), name, bold, italic, pixelSize);
}

// One font at one size, ready to lay glyphs out.
class Font {
public:
    // Returns null when the family has no match and also when Cairo cannot build the face or the
    // scaled font; the drawing functions report each of these as FontFamilyNotFound. They check
    // that emSize is positive and finite before calling.
    static std::unique_ptr<Font> Open(const FontSpec& spec, bool outline)
    {
        PatternPtr match = MatchFont(spec.family, spec.bold, spec.italic, spec.emSize);
        if (!match)
            return nullptr;
        // The constructor is private, which std::make_unique could not reach.
        auto font = std::unique_ptr<Font>(new Font);
        // Stays true when the pattern says nothing about smoothing.
        FcBool antialias = FcTrue;
        if (FcPatternGetBool(match.get(), FC_ANTIALIAS, 0, &antialias) == FcResultMatch)
            font->m_antialias = antialias != FcFalse;
        font->m_face.reset(cairo_ft_font_face_create_for_pattern(match.get()));
        // Cairo reports a failed creation through an object in an error state rather than a null
        // pointer, so the status has to be asked.
        if (cairo_font_face_status(font->m_face.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        // One em is scaled to emSize under an identity transform, so extents and glyph positions
        // come out directly in bitmap pixels.
        cairo_matrix_t fontMatrix;
        cairo_matrix_t identity;
        cairo_matrix_init_scale(&fontMatrix, spec.emSize, spec.emSize);
        cairo_matrix_init_identity(&identity);
        std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
        if (outline) {
            // Outlines are the designed shapes, not grid-fitted ones.
            cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
        }
        font->m_scaled.reset(cairo_scaled_font_create(font->m_face.get(), &fontMatrix, &identity, options.get()));
        if (cairo_scaled_font_status(font->m_scaled.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        cairo_scaled_font_extents(font->m_scaled.get(), &font->m_extents);
        return font;
    }

    cairo_scaled_font_t* Scaled() const { return m_scaled.get(); }
    // The desktop's smoothing setting for this font.
    bool AntiAliased() const { return m_antialias; }
    const cairo_font_extents_t& Extents() const { return m_extents; }

private:
    Font() = default;
    std::unique_ptr<cairo_font_face_t, FontFaceDeleter> m_face;
    std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter> m_scaled;
    cairo_font_extents_t m_extents {};
    // Read only where DrawPlainText fills large glyphs as paths; outline text is never smoothed.
    bool m_antialias = true;
};

// The glyphs of one line of text, owned here, with positions already absolute in bitmap
// coordinates.
struct Line {
    std::unique_ptr<cairo_glyph_t, GlyphsDeleter> glyphs;
    int count = 0;
};

// Lines without text are missing from `lines`, so an index there is not a line number; the
// vertical position is in the glyphs themselves.
struct Layout {
    std::vector<Line> lines;
    // Ink box of all lines, in bitmap coordinates.
    double left = 0, top = 0, right = 0, bottom = 0;
    // True until a line with ink is met; the box means nothing before that.
    bool empty = true;
};

// Places each line's glyphs and gathers their common ink box. With y = 10, an ascent of 12 and a
// line height of 15, the first baseline is at 22 and the third at 52, even when the second line is
// empty.
Layout LayOut(const Font& font, std::string_view text, double x, double y)
{
    Layout layout;
    const std::vector<std::string> lines = SplitLines(SanitizeUtf8(text));
    const double ascent = font.Extents().ascent;
    const double lineHeight = font.Extents().height;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        const double baseline = y + ascent + double(i) * lineHeight;
        if (cairo_scaled_font_text_to_glyphs(font.Scaled(), x, baseline, lines[i].data(), int(lines[i].size()), &glyphs,
                                             &count, nullptr, nullptr, nullptr)
            != CAIRO_STATUS_SUCCESS)
            continue;
        Line line;
        // Ownership is taken before the count is looked at, so the array is freed on the early
        // exit as well.
        line.glyphs.reset(glyphs);
        line.count = count;
        if (count <= 0)
            continue;
        cairo_text_extents_t ink;
        cairo_scaled_font_glyph_extents(font.Scaled(), glyphs, count, &ink);
        if (ink.width > 0 && ink.height > 0) {
            // The bearings are relative to the first glyph's origin. A baseline at 22 with a y
            // bearing of -9 puts the top of the ink at 13.
            const double left = glyphs[0].x + ink.x_bearing;
            const double top = glyphs[0].y + ink.y_bearing;
            if (layout.empty) {
                // The first box is taken as it is; merging it with the initial zeros would stretch
                // it to the bitmap's origin.
                layout.left = left;
                layout.top = top;
                layout.right = left + ink.width;
                layout.bottom = top + ink.height;
                layout.empty = false;
            } else {
                layout.left = std::min(layout.left, left);
                layout.top = std::min(layout.top, top);
                layout.right = std::max(layout.right, left + ink.width);
                layout.bottom = std::max(layout.bottom, top + ink.height);
            }
        }
        layout.lines.push_back(std::move(line));
    }
    return layout;
}

// The pixels of the bitmap that the ink box, widened by `pad`, touches.
struct MaskBox {
    // A width of 0 means there is nothing to draw, which the callers test before making a mask.
    int left = 0, top = 0, width = 0, height = 0;
};

// Rounds outwards, then clips to the bitmap. Ink from 21.5 to 51.5 with a pad of 2 covers columns
// 19 up to 54; on a bitmap 40 wide it ends at 40, so the width is 21.
MaskBox ClipBox(const Layout& layout, double pad, const Bitmap& target)
{
    MaskBox box;
    if (layout.empty)
        return box;
    // Clipping happens in doubles, before the conversion to int, so text far outside the bitmap
    // does not overflow an int.
    const double left = std::max(0.0, std::floor(layout.left - pad));
    const double top = std::max(0.0, std::floor(layout.top - pad));
    const double right = std::min(double(target.Width()), std::ceil(layout.right + pad));
    const double bottom = std::min(double(target.Height()), std::ceil(layout.bottom + pad));
    if (!(right > left && bottom > top))
        return box;
    box.left = int(left);
    box.top = int(top);
    box.width = int(right - left);
    box.height = int(bottom - top);
    return box;
}

// An 8-bit coverage mask over `box`, drawn by `paint` in bitmap coordinates.
template <typename Paint>
std::unique_ptr<cairo_surface_t, SurfaceDeleter> RenderMask(const MaskBox& box, Paint paint)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_A8, box.width, box.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Moves the box's corner to the mask's origin. It must stay a pure translation: the scaled
    // font was made for an identity transform, and Cairo expects the context to differ from that
    // by no more than an offset.
    cairo_translate(context.get(), -box.left, -box.top);
    // An A8 surface keeps alpha alone, so an opaque source stores plain coverage; the colour and
    // its own alpha come in later, in BlendMask.
    cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
    paint(context.get());
    // Pending drawing must reach the memory before BlendMask reads the bytes directly.
    cairo_surface_flush(surface.get());
    return surface;
}

// Blends the mask row by row, mask row 0 landing on bitmap row box.top. Rows are stepped by
// Cairo's stride, which is padded: a mask 21 wide has rows of 24 bytes.
void BlendMask(Bitmap& target, const MaskBox& box, cairo_surface_t* mask, Argb colour)
{
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < box.height; ++y)
        BlendCoverageSpan(target, box.left, box.top + y, box.width, data + std::size_t(y) * std::size_t(stride), colour);
}

}  // namespace

std::optional<std::string> ResolveFontFamily(const std::string& name)
{
    PatternPtr match = MatchFont(name, false, false, 0);
    if (!match)
        return std::nullopt;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch || !family)
        return std::nullopt;
    // The string belongs to the pattern, which is released on return, so it is copied.
    return std::string(reinterpret_cast<const char*>(family));
}

Status DrawPlainText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y, Argb colour)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(font.emSize > 0.0f) || !std::isfinite(font.emSize))
        return Status::InvalidParameter;
    const std::unique_ptr<Font> opened = Font::Open(font, false);
    if (!opened)
        return Status::FontFamilyNotFound;
    // Comes after the font is opened, so an unknown family is reported even when there is nothing
    // to draw.
    if (target.IsEmpty() || text.empty())
        return Status::Ok;
    if (!CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    // The default string format leaves 1/6 em before the first glyph.
    const double margin = font.emSize / 6.0;
    // At an em size of 24 the margin is 4, so text asked for at x = 10 starts at 14.
    const Layout layout = LayOut(*opened, text, double(x) + margin, y);
    // Coverage outside the box is lost; the pad leaves room for smoothing that spreads past the
    // measured ink.
    const MaskBox box = ClipBox(layout, 2.0, target);
    if (box.width <= 0)
        return Status::Ok;
    auto mask = RenderMask(box, [&](cairo_t* context) {
        cairo_set_scaled_font(context, opened->Scaled());
        if (font.emSize <= kLargestCachedGlyphs) {
            for (const Line& line : layout.lines)
                cairo_show_glyphs(context, line.glyphs.get(), line.count);
            return;
        }
        // Large glyphs are filled as outlines: rasterising them whole into
        // the glyph cache would take memory by the square of the size.
        cairo_new_path(context);
        for (const Line& line : layout.lines)
            cairo_glyph_path(context, line.glyphs.get(), line.count);
        // cairo_show_glyphs takes smoothing from the font, but a path fill uses the context's
        // setting, so the font's choice is passed on here.
        cairo_set_antialias(context, opened->AntiAliased() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_fill(context);
    });
    if (!mask)
        return Status::OutOfMemory;
    BlendMask(target, box, mask.get(), colour);
    return Status::Ok;
}

// Fill and stroke get a mask each and are blended in that order, so a translucent pen shows the
// fill beneath the inner half of its stroke.
Status DrawOutlineText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                       std::optional<Argb> fill, Argb pen, float penWidth)
{
    if (!(font.emSize > 0.0f) || !std::isfinite(font.emSize))
        return Status::InvalidParameter;
    const std::unique_ptr<Font> opened = Font::Open(font, true);
    if (!opened)
        return Status::FontFamilyNotFound;
    if (target.IsEmpty() || text.empty())
        return Status::Ok;
    if (!CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    const Layout layout = LayOut(*opened, text, x, y);
    // A pen 4 wide reaches 2 pixels beyond a straight edge, and the pad is then 6. A negative
    // width counts as 0, so it cannot shrink the box.
    const MaskBox box = ClipBox(layout, std::max(0.0f, penWidth) + 2.0, target);
    if (box.width <= 0)
        return Status::Ok;
    // Run once per mask, because every RenderMask call has a context of its own and starts without
    // a path.
    const auto addPath = [&](cairo_t* context) {
        cairo_set_scaled_font(context, opened->Scaled());
        cairo_new_path(context);
        for (const Line& line : layout.lines)
            cairo_glyph_path(context, line.glyphs.get(), line.count);
        cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    };
    if (fill) {
        auto mask = RenderMask(box, [&](cairo_t* context) {
            addPath(context);
            cairo_fill(context);
        });
        if (!mask)
            return Status::OutOfMemory;
        BlendMask(target, box, mask.get(), *fill);
    }
    if (penWidth > 0.0f) {
        auto mask = RenderMask(box, [&](cairo_t* context) {
            addPath(context);
            // Cairo strokes centred on the path, as the pen's centre alignment.
            cairo_set_line_width(context, penWidth);
            cairo_stroke(context);
        });
        if (!mask)
            return Status::OutOfMemory;
        BlendMask(target, box, mask.get(), pen);
    }
    return Status::Ok;
}

}  // namespace kestrin::imaging
