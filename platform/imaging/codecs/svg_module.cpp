// The module lib/kestrin/libkestrin-svg.so: librsvg's parsing and drawing of
// the SVG that libemf2svg makes of a metafile (see svg_renderer.h).
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "platform/imaging/codecs/svg_renderer.h"

namespace {

// The caller owns the one reference on the returned handle, and Close drops it.
void* Open(const char* text, std::size_t length)
{
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text), gsize(length), &error);
    if (error)
        g_error_free(error);
    return handle;
}

bool Render(void* document, void* cairo, double width, double height)
{
    const RsvgRectangle viewport {0, 0, width, height};
    GError* error = nullptr;
    const bool ok = rsvg_handle_render_document(static_cast<RsvgHandle*>(document), static_cast<cairo_t*>(cairo),
                                                &viewport, &error);
    // The error text is discarded, so the caller learns of a failure only from the false result.
    if (error)
        g_error_free(error);
    return ok;
}

void Close(void* document)
{
    // g_object_unref rejects null, so this check lets the result of a failed Open be passed in.
    if (document)
        g_object_unref(document);
}

constexpr kestrin::imaging::decoding::SvgRenderer kRenderer {Open, Render, Close};

}  // namespace

// C linkage and default visibility keep the plain name exported for lookup, and the static table
// stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const kestrin::imaging::decoding::SvgRenderer*
kestrin_svg_renderer()
{
    return &kRenderer;
}
