// One printed page drawn with Cairo into PDF.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/printing/print_service.h"

namespace kestrin::printing {

namespace {

// Points per hundredth of an inch: the page unit of a printer's drawing surface.
constexpr double kPointsPerUnit = 72.0 / 100.0;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The image as a Cairo surface: opaque formats as RGB24, so the PDF carries
// no soft mask, the others as premultiplied ARGB32.
SurfacePtr ToCairoSurface(const imaging::Bitmap& image)
{
    auto argb = image.ToArgb32();
    if (!argb)
        return nullptr;
    const bool opaque = !imaging::HasAlpha(image.Format());
    const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    SurfacePtr surface(cairo_image_surface_create(format, argb->Width(), argb->Height()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < argb->Height(); ++y) {
        const std::uint8_t* in = argb->Row(y);
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < argb->Width(); ++x, in += 4) {
            const std::uint32_t a = opaque ? 255u : in[3];
            // Straight to premultiplied, rounded to nearest.
            const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            out[x] = (a << 24) | (premultiply(in[2]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[0]);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

PrintStatus RenderPage(const imaging::Bitmap& image, float width, float height, const PageLayout& layout,
                       std::string_view title, std::string& pdf)
{
    pdf.clear();
    SurfacePtr page(cairo_pdf_surface_create_for_stream(AppendToString, &pdf, layout.pageWidth, layout.pageHeight));
    if (cairo_surface_status(page.get()) != CAIRO_STATUS_SUCCESS)
        return PrintStatus::DrawingFailed;
    const std::string titleText(title);
    cairo_pdf_surface_set_metadata(page.get(), CAIRO_PDF_METADATA_TITLE, titleText.c_str());

    ContextPtr context(cairo_create(page.get()));
    // A zero width or height leaves nothing to draw (the transform would be
    // singular); negative ones mirror about the printable area's corner.
    if (!image.IsEmpty() && width != 0.0f && height != 0.0f) {
        SurfacePtr picture = ToCairoSurface(image);
        if (!picture)
            return PrintStatus::DrawingFailed;
        cairo_translate(context.get(), layout.printableLeft, layout.printableTop);
        cairo_scale(context.get(), kPointsPerUnit, kPointsPerUnit);
        cairo_scale(context.get(), static_cast<double>(width) / image.Width(),
                    static_cast<double>(height) / image.Height());
        cairo_set_source_surface(context.get(), picture.get(), 0.0, 0.0);
        cairo_paint(context.get());
    }
    cairo_show_page(context.get());
    const cairo_status_t drawn = cairo_status(context.get());
    context.reset();
    cairo_surface_finish(page.get());
    if (drawn != CAIRO_STATUS_SUCCESS || cairo_surface_status(page.get()) != CAIRO_STATUS_SUCCESS) {
        pdf.clear();
        return PrintStatus::DrawingFailed;
    }
    return PrintStatus::Ok;
}

}  // namespace kestrin::printing
