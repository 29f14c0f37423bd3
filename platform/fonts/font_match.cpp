/*
 * Decodes UTF-8 one sequence at a time, and resolves a font family against a shared fontconfig
 * configuration. A caller holds the lock of Fonts(), takes the configuration from Current() and
 * passes it to MatchFamily, which takes no lock itself. A later Current() may destroy that
 * configuration, so the pointer should not outlive the lock.
 */
#include "platform/fonts/font_match.h"

#include <algorithm>
#include <vector>

namespace kestrin::fonts {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// `at` must be below text.size(), as the lead byte is read unchecked. The lead byte gives the
// length and top bits, and each continuation byte adds six: E2 82 AC gives 2, 0x82, then 0x20AC.
Utf8Step DecodeUtf8At(std::string_view text, std::size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (c < 0x80) {
        length = 1;
        value = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07u;
    }
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0u) != 0x80u)
            valid = false;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Lead bytes C0 and C1 were refused above, so two-byte forms need no overlong check here; E0
    // 80 80 decodes to 0 and fails as below 0x800.
    if (valid && ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)))
                  || (length == 4 && (value < 0x10000 || value > 0x10FFFF))))
        valid = false;
    if (!valid)
        return {};
    return {char32_t(value), length, true};
}

FontConfiguration::~FontConfiguration()
{
    if (m_config)
        FcConfigDestroy(m_config);
}

FcConfig* FontConfiguration::Current()
{
    if (m_config && !FcConfigUptoDate(m_config)) {
        FcConfigDestroy(m_config);
        m_config = nullptr;
    }
    if (!m_config) {
        m_config = FcInitLoadConfigAndFonts();
        // Counts failed loads too; with m_config still null, the next call tries again.
        ++m_generation;
    }
    return m_config;
}

FontConfiguration& Fonts()
{
    static FontConfiguration configuration;
    return configuration;
}

PatternPtr MatchFamily(FcConfig* config, const std::string& family, bool bold, bool italic, double pixelSize,
                       PatternPtr* query)
{
    if (!config || family.empty())
        return nullptr;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (pixelSize > 0)
        FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixelSize);
    if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern))
        return nullptr;
    // The configuration binds metric-compatible aliases strongly (or as the
    // same family) right after the name; generic fall-backs follow weakly.
    std::vector<std::string> acceptable;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (binding == FcValueBindingWeak || value.type != FcTypeString)
            break;
        acceptable.emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
    // Keeps the requested name acceptable even when substitution put a weak name first.
    if (acceptable.empty())
        acceptable.push_back(family);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcFontMatch returns the nearest font even when it is unrelated, so the result counts only if
    // one of its names is acceptable.
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match)
        return nullptr;
    FcChar8* found = nullptr;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &found) == FcResultMatch; ++i) {
        const std::string_view name(reinterpret_cast<const char*>(found));
        for (const std::string& wanted : acceptable)
            if (EqualsIgnoringAsciiCase(name, wanted)) {
                // Written only on success, so a failed match leaves the caller's query as it was.
                if (query)
                    *query = std::move(pattern);
                return match;
            }
    }
    return nullptr;
}

}  // namespace kestrin::fonts
