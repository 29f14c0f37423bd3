// librsvg, with the GLib, Pango and ICU libraries it brings, is loaded only
// when a metafile is drawn: it lives in the module lib/kestrin/libkestrin-svg.so
// (svg_module.cpp), whose one entry point gives these functions.
#pragma once

#include <cstddef>
#include <string>

namespace kestrin::imaging::decoding {

struct SvgRenderer {
    // A parsed document, or null when the text is no SVG librsvg reads.
    void* (*open)(const char* text, std::size_t length);
    // Draws the document onto the Cairo context (a cairo_t*) into the
    // viewport 0, 0, width, height of its user space; false on an error.
    bool (*render)(void* document, void* cairo, double width, double height);
    void (*close)(void* document);
};

// The module's functions, loading it on first use; null (with the reason)
// when it is missing or does not load.
const SvgRenderer* LoadSvgRenderer(std::string& reason);

}  // namespace kestrin::imaging::decoding

extern "C" {
// The entry point of the module.
using KestrinSvgRendererEntry = const kestrin::imaging::decoding::SvgRenderer* (*)();
}
