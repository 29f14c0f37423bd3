// What the plain text layout and the text module share: reading UTF-8, the
// fontconfig configuration and the rule that picks a text's font. Each binary
// that links this (the control's library, the text module) has its own
// configuration.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrin::fonts {

// One step through UTF-8 text: the code point at a position and the bytes
// it takes. A byte that does not start a well-formed sequence (overlong
// forms, surrogates, values above U+10FFFF and a sequence cut short
// included) is not valid and takes one byte.
struct Utf8Step {
    char32_t value = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step DecodeUtf8At(std::string_view text, std::size_t at);

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
struct FontFaceDeleter {
    void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
struct ScaledFontDeleter {
    void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
};
struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// The fontconfig configuration, loaded on first use, reloaded when fonts
// were installed or removed since, and released at exit (the library's
// implicit default configuration would never be released). Controls on
// different threads share it under the lock.
class FontConfiguration {
public:
    FontConfiguration() = default;
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;
    ~FontConfiguration();

    // The current configuration, or null when none loads; call with Lock()
    // held.
    FcConfig* Current();
    // Changes whenever Current() loads a configuration, so that whatever was
    // found in an earlier one can be dropped; call with Lock() held.
    std::uint64_t Generation() const { return m_generation; }
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
    FcConfig* m_config = nullptr;
    std::uint64_t m_generation = 0;
};

// This binary's configuration.
FontConfiguration& Fonts();

// The best installed font of the family `family` stands for, with the style
// asked for: the family itself or one of the metric-compatible aliases the
// configuration binds strongly to it, never a generic fall-back. Null when
// there is none. `query`, when given, receives the substituted pattern that
// found it (it also orders the fall-back fonts). `pixelSize` 0 asks for
// none.
PatternPtr MatchFamily(FcConfig* config, const std::string& family, bool bold, bool italic, double pixelSize,
                       PatternPtr* query = nullptr);

}  // namespace kestrin::fonts
