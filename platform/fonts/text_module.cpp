// The module lib/kestrin/libkestrin-text.so: text in any script laid out
// and drawn into coverage masks (see text_shaper.h).
//
// A line is split into runs of one embedding level, one script and one font;
// the runs are shaped apart by HarfBuzz (each with the whole line as its
// context, so joining carries across a change of font) and put in visual
// order by rule L2 of the bidirectional algorithm. The glyphs then go
// through the same coverage-mask path as the plain layout: Cairo draws them
// into an 8-bit mask over their ink box, which the caller blends onto the
// bitmap.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/fonts/font_match.h"
#include "platform/fonts/text_shaper.h"

namespace kestrin::fonts {

namespace {

using fonts::ContextDeleter;
using fonts::FontFaceDeleter;
using fonts::FontOptionsDeleter;
using fonts::PatternPtr;
using fonts::ScaledFontDeleter;
using fonts::SurfaceDeleter;
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct HbBlobDeleter {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct HbFaceDeleter {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Plain text up to this em size draws through Cairo's glyph cache, larger
// text is filled as outlines, as the plain layout does.
constexpr float kLargestCachedGlyphs = 256.0f;
constexpr char32_t kReplacement = 0xFFFD;
constexpr double kUnitsPerPixel = 1024.0;

// The code points of each line. A byte that does not start a well-formed
// UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF
// included) becomes U+FFFD; lines break at "\r\n", "\n" and "\r".
std::vector<std::u32string> DecodeLines(std::string_view text)
{
    std::vector<std::u32string> lines(1);
    std::size_t i = 0;
    while (i < text.size()) {
        const fonts::Utf8Step step = fonts::DecodeUtf8At(text, i);
        i += step.length;
        if (!step.valid) {
            lines.back().push_back(kReplacement);
        } else if (step.value == '\r' || step.value == '\n') {
            if (step.value == '\r' && i < text.size() && text[i] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(step.value);
        }
    }
    return lines;
}

// A font found for a font spec, with the query that found it (nullptr
// fonts remember families that do not resolve).
struct CachedMatch {
    std::string family;
    bool bold = false, italic = false;
    float emSize = 0;
    PatternPtr query, font;
};

// The matches found in the current configuration (text is mostly drawn in
// one font again and again), dropped when it is reloaded; used with the
// configuration's lock held.
class MatchCache {
public:
    // The match for `spec`, if any.
    const CachedMatch* Find(const FontSpec& spec)
    {
        if (m_generation != fonts::Fonts().Generation()) {
            m_matches.clear();
            m_generation = fonts::Fonts().Generation();
        }
        for (const CachedMatch& match : m_matches)
            if (match.family == spec.family && match.bold == spec.bold && match.italic == spec.italic
                && match.emSize == spec.emSize)
                return &match;
        return nullptr;
    }
    const CachedMatch& Add(CachedMatch match)
    {
        if (m_matches.size() >= kMatches)
            m_matches.erase(m_matches.begin());
        m_matches.push_back(std::move(match));
        return m_matches.back();
    }

private:
    static constexpr std::size_t kMatches = 16;
    std::uint64_t m_generation = 0;
    std::vector<CachedMatch> m_matches;
};

MatchCache& Matches()
{
    static MatchCache cache;
    return cache;
}

using fonts::Fonts;

// The chosen font and the query that found it, which also orders the
// fall-back fonts. The choice follows the plain layout's: the family, one
// of its metric-compatible aliases, or nothing.
struct PrimaryMatch {
    PatternPtr query;
    PatternPtr font;
};

PatternPtr Share(FcPattern* pattern)
{
    if (pattern)
        FcPatternReference(pattern);
    return PatternPtr(pattern);
}

std::optional<PrimaryMatch> MatchPrimary(const FontSpec& spec)
{
    if (spec.family.empty())
        return std::nullopt;
    const std::lock_guard<std::mutex> lock(Fonts().Lock());
    FcConfig* config = Fonts().Current();
    if (!config)
        return std::nullopt;
    const CachedMatch* match = Matches().Find(spec);
    if (!match) {
        CachedMatch found;
        found.family = spec.family;
        found.bold = spec.bold;
        found.italic = spec.italic;
        found.emSize = spec.emSize;
        found.font = fonts::MatchFamily(config, spec.family, spec.bold, spec.italic, spec.emSize, &found.query);
        match = &Matches().Add(std::move(found));
    }
    if (!match->font)
        return std::nullopt;
    return PrimaryMatch {Share(match->query.get()), Share(match->font.get())};
}

bool PatternHasChar(const FcPattern* pattern, char32_t c)
{
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(const_cast<FcPattern*>(pattern), FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
        return false;
    return FcCharSetHasChar(charset, FcChar32(c)) != FcFalse;
}

bool IsMarkOrFormat(hb_unicode_general_category_t category)
{
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK
           || category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK
           || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK
           || category == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// Scripts whose characters the glyph-by-glyph layout already draws right:
// no joining, no reordering, no contextual forms.
bool IsSimpleScript(hb_script_t script)
{
    switch (script) {
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_ARMENIAN:
    case HB_SCRIPT_GEORGIAN:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_BOPOMOFO:
        return true;
    default:
        return false;
    }
}

bool IsSimpleCharacter(const FcPattern* primary, char32_t c)
{
    // Control characters keep what the plain layout makes of them.
    if (c < 0x20 || c == 0x7F)
        return true;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    if (!IsSimpleScript(hb_unicode_script(unicode, c)))
        return false;
    if (IsMarkOrFormat(hb_unicode_general_category(unicode, c)))
        return false;
    const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c));
    if (FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type))
        return false;
    return PatternHasChar(primary, c);
}

bool AnyNeedsShaping(const FcPattern* primary, const std::vector<std::u32string>& lines)
{
    for (const std::u32string& line : lines)
        for (const char32_t c : line)
            if (!IsSimpleCharacter(primary, c))
                return true;
    return false;
}

// One font of a layout, open for shaping (HarfBuzz) and drawing (Cairo).
struct OpenFont {
    PatternPtr pattern;
    std::unique_ptr<hb_font_t, HbFontDeleter> shaper;
    std::unique_ptr<cairo_font_face_t, FontFaceDeleter> face;
    std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter> scaled;
    bool antialias = true;
};

std::unique_ptr<OpenFont> OpenPattern(PatternPtr pattern, float emSize, bool outline)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return nullptr;
    int index = 0;
    if (FcPatternGetInteger(pattern.get(), FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    auto font = std::make_unique<OpenFont>();
    std::unique_ptr<hb_blob_t, HbBlobDeleter> blob(hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file)));
    if (!blob)
        return nullptr;
    // Fontconfig keeps a named instance of a variable font in the high bits.
    std::unique_ptr<hb_face_t, HbFaceDeleter> face(hb_face_create(blob.get(), unsigned(index) & 0xFFFFu));
    if (!face || hb_face_get_glyph_count(face.get()) == 0)
        return nullptr;
    font->shaper.reset(hb_font_create(face.get()));
    if (!font->shaper)
        return nullptr;
    if ((unsigned(index) >> 16) != 0)
        hb_font_set_var_named_instance(font->shaper.get(), (unsigned(index) >> 16) - 1);
    // Positions in 1/1024 pixel: fine enough that rounding a position to
    // whole pixels rounds the designed value, not an earlier rounding.
    if (!(double(emSize) * kUnitsPerPixel < double(1 << 30)))
        return nullptr;
    const int scale = int(std::lround(double(emSize) * kUnitsPerPixel));
    hb_font_set_scale(font->shaper.get(), scale, scale);

    FcBool antialias = FcTrue;
    if (FcPatternGetBool(pattern.get(), FC_ANTIALIAS, 0, &antialias) == FcResultMatch)
        font->antialias = antialias != FcFalse;
    font->face.reset(cairo_ft_font_face_create_for_pattern(pattern.get()));
    if (cairo_font_face_status(font->face.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_matrix_t fontMatrix;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&fontMatrix, emSize, emSize);
    cairo_matrix_init_identity(&identity);
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
    if (outline) {
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
    }
    font->scaled.reset(cairo_scaled_font_create(font->face.get(), &fontMatrix, &identity, options.get()));
    if (cairo_scaled_font_status(font->scaled.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    font->pattern = std::move(pattern);
    return font;
}

// The chosen font and, opened as characters ask for them, the fonts that
// fontconfig sorts after it, for characters the chosen font lacks.
class FontChain {
public:
    FontChain(PrimaryMatch match, std::unique_ptr<OpenFont> primary, float emSize, bool outline)
        : m_query(std::move(match.query)), m_emSize(emSize), m_outline(outline)
    {
        m_fonts.push_back(std::move(primary));
    }

    OpenFont& Font(std::size_t index) { return *m_fonts[index]; }
    std::size_t Count() const { return m_fonts.size(); }

    bool Has(std::size_t font, char32_t c) const { return PatternHasChar(m_fonts[font]->pattern.get(), c); }

    // The first font of the chain that has `c`; the chosen font when none
    // has it (its missing-glyph box then stands for the character).
    std::size_t FontFor(char32_t c)
    {
        if (Has(0, c))
            return 0;
        const auto known = m_choice.find(c);
        if (known != m_choice.end())
            return known->second;
        const std::size_t chosen = Search(c);
        m_choice.emplace(c, chosen);
        return chosen;
    }

private:
    std::size_t Search(char32_t c)
    {
        if (!m_sortedTried) {
            m_sortedTried = true;
            const std::lock_guard<std::mutex> lock(Fonts().Lock());
            if (FcConfig* config = Fonts().Current()) {
                FcResult result = FcResultNoMatch;
                m_sorted.reset(FcFontSort(config, m_query.get(), FcTrue, nullptr, &result));
            }
            if (m_sorted)
                m_opened.assign(std::size_t(m_sorted->nfont), kNotOpened);
        }
        if (!m_sorted)
            return 0;
        for (int i = 0; i < m_sorted->nfont; ++i) {
            std::size_t& slot = m_opened[std::size_t(i)];
            if (slot == kUnusable || !PatternHasChar(m_sorted->fonts[i], c))
                continue;
            if (slot == kNotOpened) {
                slot = kUnusable;
                PatternPtr prepared;
                {
                    const std::lock_guard<std::mutex> lock(Fonts().Lock());
                    if (FcConfig* config = Fonts().Current())
                        prepared.reset(FcFontRenderPrepare(config, m_query.get(), m_sorted->fonts[i]));
                }
                if (!prepared)
                    continue;
                std::unique_ptr<OpenFont> font = OpenPattern(std::move(prepared), m_emSize, m_outline);
                if (!font)
                    continue;
                slot = m_fonts.size();
                m_fonts.push_back(std::move(font));
            }
            return slot;
        }
        return 0;
    }

    static constexpr std::size_t kNotOpened = std::size_t(-1);
    static constexpr std::size_t kUnusable = std::size_t(-2);

    PatternPtr m_query;
    float m_emSize;
    bool m_outline;
    std::vector<std::unique_ptr<OpenFont>> m_fonts;
    std::unique_ptr<FcFontSet, FontSetDeleter> m_sorted;
    bool m_sortedTried = false;
    std::vector<std::size_t> m_opened;  // per sorted font: its index in m_fonts, or a marker
    std::unordered_map<char32_t, std::size_t> m_choice;
};

struct Run {
    std::size_t start = 0, end = 0;  // code points [start, end) of the line
    FriBidiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    std::size_t font = 0;
};

// Embedding levels of one line in a left-to-right paragraph, with rule L1
// applied: separators and the whitespace before them and at the line's end
// go back to the paragraph's level.
std::vector<FriBidiLevel> BidiLevels(const std::u32string& line)
{
    const auto length = FriBidiStrIndex(line.size());
    std::vector<FriBidiLevel> levels(line.size(), 0);
    std::vector<FriBidiCharType> types(line.size());
    std::vector<FriBidiBracketType> brackets(line.size());
    const auto* characters = reinterpret_cast<const FriBidiChar*>(line.data());
    fribidi_get_bidi_types(characters, length, types.data());
    fribidi_get_bracket_types(characters, length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    const auto resettable = [&](std::size_t i) {
        return FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i]) || FRIBIDI_IS_ISOLATE(types[i]);
    };
    bool trailing = true;
    for (std::size_t i = line.size(); i-- > 0;) {
        if (types[i] == FRIBIDI_TYPE_SS || types[i] == FRIBIDI_TYPE_BS) {
            levels[i] = 0;
            trailing = true;
        } else if (trailing && resettable(i)) {
            levels[i] = 0;
        } else {
            trailing = false;
        }
    }
    return levels;
}

// The line's runs in logical order.
std::vector<Run> Itemize(const std::u32string& line, const std::vector<FriBidiLevel>& levels, FontChain& fonts)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(line.size(), HB_SCRIPT_COMMON);
    std::vector<std::size_t> fontOf(line.size(), 0);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const hb_script_t script = hb_unicode_script(unicode, line[i]);
        const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
        if (!neutral)
            last = script;
        scripts[i] = neutral ? last : script;
    }
    // Neutral characters before the first script take the first script.
    hb_script_t next = HB_SCRIPT_COMMON;
    for (std::size_t i = line.size(); i-- > 0;) {
        if (scripts[i] == HB_SCRIPT_INVALID)
            scripts[i] = next;
        else
            next = scripts[i];
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t c = line[i];
        // A mark or joiner stays in its base character's font whenever that
        // font can draw it, so HarfBuzz places it against its base.
        // A space stays in the font of the text before it, so a word gap
        // inside a fall-back run is that font's.
        const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
        const bool keepsFontBefore =
            i > 0
            && ((IsMarkOrFormat(category)
                 && (fonts.Has(fontOf[i - 1], c) || category == HB_UNICODE_GENERAL_CATEGORY_FORMAT))
                || (category == HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR && fonts.Has(fontOf[i - 1], c)));
        if (keepsFontBefore)
            fontOf[i] = fontOf[i - 1];
        else if (c < 0x20 || c == 0x7F)
            fontOf[i] = i > 0 ? fontOf[i - 1] : 0;
        else
            fontOf[i] = fonts.FontFor(c);
    }
    std::vector<Run> runs;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (runs.empty() || runs.back().level != levels[i] || runs.back().script != scripts[i]
            || runs.back().font != fontOf[i]) {
            Run run;
            run.start = i;
            run.level = levels[i];
            run.script = scripts[i];
            run.font = fontOf[i];
            runs.push_back(run);
        }
        runs.back().end = i + 1;
    }
    return runs;
}

// Rule L2: from the highest level down to the lowest odd one, every
// sequence of runs at that level or above is reversed.
void ReorderRuns(std::vector<Run>& runs)
{
    if (runs.empty())
        return;
    FriBidiLevel highest = runs[0].level;
    FriBidiLevel lowest = runs[0].level;
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        lowest = std::min(lowest, run.level);
    }
    // Levels run from 0 to 125, whatever the signedness of their type.
    const int lowestOdd = static_cast<unsigned char>(lowest) | 1;
    for (int level = static_cast<unsigned char>(highest); level >= lowestOdd; --level) {
        std::size_t i = 0;
        while (i < runs.size()) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < runs.size() && runs[end].level >= level)
                ++end;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
}

struct Layout {
    std::vector<PlacedGlyph> glyphs;  // absolute bitmap coordinates in x and y
};

// Shapes every line; glyph positions are absolute, starting at (x, y) as the
// layout box's corner. With hinted metrics (plain text) each advance and
// offset is a whole number of pixels, as the plain layout's advances are.
Layout LayOut(FontChain& fonts, const std::vector<std::u32string>& lines, double x, double y, bool wholePixels)
{
    Layout layout;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(fonts.Font(0).scaled.get(), &extents);
    for (std::size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const std::u32string& line = lines[lineIndex];
        // FriBiDi and HarfBuzz count in int; no real line comes near this.
        if (line.empty() || line.size() > (std::size_t(1) << 28))
            continue;
        const double baseline = y + extents.ascent + double(lineIndex) * extents.height;
        std::vector<Run> runs = Itemize(line, BidiLevels(line), fonts);
        ReorderRuns(runs);
        double pen = x;
        for (const Run& run : runs) {
            std::unique_ptr<hb_buffer_t, HbBufferDeleter> buffer(hb_buffer_create());
            if (!hb_buffer_allocation_successful(buffer.get()))
                continue;
            hb_buffer_set_direction(buffer.get(), run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_script(buffer.get(), run.script);
            unsigned flags = HB_BUFFER_FLAG_DEFAULT;
            if (run.start == 0)
                flags |= HB_BUFFER_FLAG_BOT;
            if (run.end == line.size())
                flags |= HB_BUFFER_FLAG_EOT;
            hb_buffer_set_flags(buffer.get(), hb_buffer_flags_t(flags));
            hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const std::uint32_t*>(line.data()), int(line.size()),
                                unsigned(run.start), int(run.end - run.start));
            hb_buffer_guess_segment_properties(buffer.get());
            hb_shape(fonts.Font(run.font).shaper.get(), buffer.get(), nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
            unsigned positionCount = 0;
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &positionCount);
            if (!infos || !positions || positionCount != count)
                continue;
            const auto pixels = [&](hb_position_t value) {
                const double exact = double(value) / kUnitsPerPixel;
                return wholePixels ? std::round(exact) : exact;
            };
            for (unsigned g = 0; g < count; ++g) {
                PlacedGlyph glyph;
                glyph.line = lineIndex;
                glyph.cluster = infos[g].cluster;
                glyph.glyph = infos[g].codepoint;
                glyph.font = run.font;
                glyph.x = pen + pixels(positions[g].x_offset);
                glyph.y = baseline - pixels(positions[g].y_offset);
                layout.glyphs.push_back(glyph);
                pen += pixels(positions[g].x_advance);
            }
        }
    }
    return layout;
}

// Consecutive glyphs of one font, as Cairo draws them.
struct GlyphGroup {
    std::size_t font = 0;
    std::vector<cairo_glyph_t> glyphs;
};

std::vector<GlyphGroup> GroupByFont(const Layout& layout)
{
    std::vector<GlyphGroup> groups;
    for (const PlacedGlyph& placed : layout.glyphs) {
        if (groups.empty() || groups.back().font != placed.font) {
            groups.emplace_back();
            groups.back().font = placed.font;
        }
        groups.back().glyphs.push_back(cairo_glyph_t {placed.glyph, placed.x, placed.y});
    }
    return groups;
}

struct MaskBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// The pixels of a width x height target that the glyphs' ink, widened by
// `pad`, touches.
MaskBox InkBox(FontChain& fonts, const std::vector<GlyphGroup>& groups, double pad, int width, int height)
{
    bool empty = true;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const GlyphGroup& group : groups) {
        if (group.glyphs.empty())
            continue;
        cairo_text_extents_t ink;
        cairo_scaled_font_glyph_extents(fonts.Font(group.font).scaled.get(), group.glyphs.data(),
                                        int(group.glyphs.size()), &ink);
        if (!(ink.width > 0 && ink.height > 0))
            continue;
        const double l = group.glyphs[0].x + ink.x_bearing;
        const double t = group.glyphs[0].y + ink.y_bearing;
        if (empty) {
            left = l;
            top = t;
            right = l + ink.width;
            bottom = t + ink.height;
            empty = false;
        } else {
            left = std::min(left, l);
            top = std::min(top, t);
            right = std::max(right, l + ink.width);
            bottom = std::max(bottom, t + ink.height);
        }
    }
    MaskBox box;
    if (empty)
        return box;
    const double l = std::max(0.0, std::floor(left - pad));
    const double t = std::max(0.0, std::floor(top - pad));
    const double r = std::min(double(width), std::ceil(right + pad));
    const double b = std::min(double(height), std::ceil(bottom + pad));
    if (!(r > l && b > t))
        return box;
    box.left = int(l);
    box.top = int(t);
    box.width = int(r - l);
    box.height = int(b - t);
    return box;
}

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
    cairo_translate(context.get(), -box.left, -box.top);
    cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
    paint(context.get());
    cairo_surface_flush(surface.get());
    return surface;
}

// Hands the mask to the caller's sink (a surface without pixels draws
// nothing).
void SendMask(const MaskBox& box, cairo_surface_t* surface, MaskPaint paint, MaskSink sink, void* context)
{
    CoverageMask mask;
    mask.left = box.left;
    mask.top = box.top;
    mask.width = box.width;
    mask.height = box.height;
    mask.stride = cairo_image_surface_get_stride(surface);
    mask.data = cairo_image_surface_get_data(surface);
    if (mask.data)
        sink(context, paint, mask);
}

void AddGlyphPaths(cairo_t* context, FontChain& fonts, const std::vector<GlyphGroup>& groups)
{
    cairo_new_path(context);
    for (const GlyphGroup& group : groups) {
        cairo_set_scaled_font(context, fonts.Font(group.font).scaled.get());
        cairo_glyph_path(context, group.glyphs.data(), int(group.glyphs.size()));
    }
}

// The text's lines and font chain when it takes the shaping path.
struct Prepared {
    std::vector<std::u32string> lines;
    std::unique_ptr<FontChain> fonts;
    float emSize = 0;
};

void* Prepare(const FontSpec& font, std::string_view text, bool outline)
{
    if (text.empty() || !(font.emSize > 0.0f) || !std::isfinite(font.emSize))
        return nullptr;
    std::optional<PrimaryMatch> match = MatchPrimary(font);
    if (!match)
        return nullptr;
    auto prepared = std::make_unique<Prepared>();
    prepared->lines = DecodeLines(text);
    if (!AnyNeedsShaping(match->font.get(), prepared->lines))
        return nullptr;
    PatternPtr primaryPattern(FcPatternDuplicate(match->font.get()));
    if (!primaryPattern)
        return nullptr;
    std::unique_ptr<OpenFont> primary = OpenPattern(std::move(primaryPattern), font.emSize, outline);
    if (!primary)
        return nullptr;
    prepared->fonts = std::make_unique<FontChain>(std::move(*match), std::move(primary), font.emSize, outline);
    prepared->emSize = font.emSize;
    return prepared.release();
}

void Release(void* prepared)
{
    delete static_cast<Prepared*>(prepared);
}

bool DrawPlain(void* handle, float x, float y, int width, int height, MaskSink sink, void* context)
{
    Prepared& prepared = *static_cast<Prepared*>(handle);
    FontChain& fonts = *prepared.fonts;
    // The default string format leaves 1/6 em before the first glyph.
    const double margin = prepared.emSize / 6.0;
    const Layout layout = LayOut(fonts, prepared.lines, double(x) + margin, double(y), true);
    const std::vector<GlyphGroup> groups = GroupByFont(layout);
    const MaskBox box = InkBox(fonts, groups, 2.0, width, height);
    if (box.width <= 0)
        return true;
    auto mask = RenderMask(box, [&](cairo_t* cairo) {
        if (prepared.emSize <= kLargestCachedGlyphs) {
            for (const GlyphGroup& group : groups) {
                cairo_set_scaled_font(cairo, fonts.Font(group.font).scaled.get());
                cairo_show_glyphs(cairo, group.glyphs.data(), int(group.glyphs.size()));
            }
            return;
        }
        AddGlyphPaths(cairo, fonts, groups);
        cairo_set_antialias(cairo, fonts.Font(0).antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_fill(cairo);
    });
    if (!mask)
        return false;
    SendMask(box, mask.get(), MaskPaint::Text, sink, context);
    return true;
}

bool DrawOutline(void* handle, float x, float y, bool fill, float penWidth, int width, int height, MaskSink sink,
                 void* context)
{
    Prepared& prepared = *static_cast<Prepared*>(handle);
    FontChain& fonts = *prepared.fonts;
    const Layout layout = LayOut(fonts, prepared.lines, double(x), double(y), false);
    const std::vector<GlyphGroup> groups = GroupByFont(layout);
    const MaskBox box = InkBox(fonts, groups, std::max(0.0f, penWidth) + 2.0, width, height);
    if (box.width <= 0)
        return true;
    const auto addPath = [&](cairo_t* cairo) {
        AddGlyphPaths(cairo, fonts, groups);
        cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    };
    if (fill) {
        auto mask = RenderMask(box, [&](cairo_t* cairo) {
            addPath(cairo);
            cairo_fill(cairo);
        });
        if (!mask)
            return false;
        SendMask(box, mask.get(), MaskPaint::Fill, sink, context);
    }
    if (penWidth > 0.0f) {
        auto mask = RenderMask(box, [&](cairo_t* cairo) {
            addPath(cairo);
            cairo_set_line_width(cairo, penWidth);
            cairo_stroke(cairo);
        });
        if (!mask)
            return false;
        SendMask(box, mask.get(), MaskPaint::Pen, sink, context);
    }
    return true;
}

bool NeedsShapingHere(const FontSpec& font, std::string_view text)
{
    if (text.empty() || !(font.emSize > 0.0f) || !std::isfinite(font.emSize))
        return false;
    const std::optional<PrimaryMatch> match = MatchPrimary(font);
    return match && AnyNeedsShaping(match->font.get(), DecodeLines(text));
}

std::optional<std::vector<PlacedGlyph>> LayOutHere(const FontSpec& font, std::string_view text)
{
    if (!(font.emSize > 0.0f) || !std::isfinite(font.emSize))
        return std::nullopt;
    std::optional<PrimaryMatch> match = MatchPrimary(font);
    if (!match)
        return std::nullopt;
    PatternPtr primaryPattern(FcPatternDuplicate(match->font.get()));
    std::unique_ptr<OpenFont> primary =
        primaryPattern ? OpenPattern(std::move(primaryPattern), font.emSize, false) : nullptr;
    if (!primary)
        return std::nullopt;
    FontChain fonts(std::move(*match), std::move(primary), font.emSize, false);
    return LayOut(fonts, DecodeLines(text), font.emSize / 6.0, 0.0, true).glyphs;
}

constexpr TextShaper kShaper {Prepare, Release, DrawPlain, DrawOutline, NeedsShapingHere, LayOutHere};

}  // namespace

}  // namespace kestrin::fonts

extern "C" __attribute__((visibility("default"))) const kestrin::fonts::TextShaper* kestrin_text_shaper()
{
    return &kestrin::fonts::kShaper;
}
