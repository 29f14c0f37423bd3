// The shaped text drawing as its callers see it: the shaping module
// (text_shaper.h) lays out and rasterises, this side blends its masks onto
// the bitmap and keeps the plain layout for everything else, including
// every text when the module cannot be loaded.
#include "platform/fonts/shaped_text.h"

#include "platform/fonts/text_shaper.h"
#include "platform/imaging/compositing.h"
#include "platform/modules/lazy_module.h"

namespace kestrin::fonts {

namespace {

// A prepared text of the module, released with the scope.
class PreparedText {
public:
    PreparedText(const TextShaper* shaper, const FontSpec& font, std::string_view text, bool outline)
        : m_shaper(shaper), m_prepared(shaper ? shaper->prepare(font, text, outline) : nullptr)
    {
    }
    ~PreparedText()
    {
        if (m_prepared)
            m_shaper->release(m_prepared);
    }
    PreparedText(const PreparedText&) = delete;
    PreparedText& operator=(const PreparedText&) = delete;

    void* Get() const { return m_prepared; }

private:
    const TextShaper* m_shaper;
    void* m_prepared;
};

struct Paints {
    Bitmap* target = nullptr;
    Argb text = 0, fill = 0, pen = 0;
};

void BlendMask(void* context, MaskPaint paint, const CoverageMask& mask)
{
    const Paints& paints = *static_cast<const Paints*>(context);
    const Argb colour = paint == MaskPaint::Fill ? paints.fill : paint == MaskPaint::Pen ? paints.pen : paints.text;
    for (int row = 0; row < mask.height; ++row)
        imaging::BlendCoverageSpan(*paints.target, mask.left, mask.top + row, mask.width,
                                   mask.data + std::size_t(row) * std::size_t(mask.stride), colour);
}

// The module's functions, or null when it is not there (the reason goes
// nowhere: the plain layout stands in without a word, as it always did for
// text that needs no shaping).
const TextShaper* Shaper()
{
    std::string reason;
    return LoadTextShaper(reason);
}

}  // namespace

const TextShaper* LoadTextShaper(std::string& reason)
{
    const auto entry = reinterpret_cast<KestrinTextShaperEntry>(
        modules::FindModuleSymbol(kTextModuleName, "kestrin_text_shaper", reason));
    return entry ? entry() : nullptr;
}

bool NeedsShaping(const FontSpec& font, std::string_view text)
{
    const TextShaper* shaper = Shaper();
    return shaper && shaper->needsShaping(font, text);
}

std::optional<std::vector<PlacedGlyph>> LayOutShapedText(const FontSpec& font, std::string_view text)
{
    const TextShaper* shaper = Shaper();
    return shaper ? shaper->layOut(font, text) : std::nullopt;
}

Status DrawShapedPlainText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                           Argb colour)
{
    const TextShaper* shaper = Shaper();
    const PreparedText prepared(shaper, font, text, false);
    if (!prepared.Get())
        return imaging::DrawPlainText(target, font, text, x, y, colour);
    if (target.IsEmpty())
        return Status::Ok;
    if (!imaging::CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    Paints paints {&target, colour, colour, colour};
    return shaper->drawPlain(prepared.Get(), x, y, target.Width(), target.Height(), BlendMask, &paints)
               ? Status::Ok
               : Status::OutOfMemory;
}

Status DrawShapedOutlineText(Bitmap& target, const FontSpec& font, std::string_view text, float x, float y,
                             std::optional<Argb> fill, Argb pen, float penWidth)
{
    const TextShaper* shaper = Shaper();
    const PreparedText prepared(shaper, font, text, true);
    if (!prepared.Get())
        return imaging::DrawOutlineText(target, font, text, x, y, fill, pen, penWidth);
    if (target.IsEmpty())
        return Status::Ok;
    if (!imaging::CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    Paints paints {&target, pen, fill.value_or(0), pen};
    return shaper->drawOutline(prepared.Get(), x, y, fill.has_value(), penWidth, target.Width(), target.Height(),
                               BlendMask, &paints)
               ? Status::Ok
               : Status::OutOfMemory;
}

}  // namespace kestrin::fonts
