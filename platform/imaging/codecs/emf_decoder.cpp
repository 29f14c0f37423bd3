// Enhanced metafiles, rendered into a raster: libemf2svg turns the records
// into SVG, librsvg draws that onto a Cairo image surface (librsvg from a
// module loaded with the first metafile, svg_renderer.h).
//
// Size: the header's bounds rectangle (device pixels, inclusive: right - left
// + 1 by bottom - top + 1); when it is empty, the frame rectangle (0.01 mm) at the
// reference device's pixels per millimetre. The picture frame is mapped onto
// the whole raster, as playing a metafile into a rectangle does.
// Pixel format: Rgb24, the drawing composited over white, as a page image.
//
// Windows metafiles (WMF) are recognised but not decoded here: neither
// library reads them, so they go to the metafile renderer (the office), as
// does an EMF that libemf2svg gives up on or that the record scan
// (metafile_scan.cpp) finds too costly to draw here.
#include <cairo.h>
#include <emf2svg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/codecs/svg_renderer.h"
#include "platform/modules/lazy_module.h"

namespace kestrin::imaging::decoding {

namespace {

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::int32_t Signed32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }

constexpr std::size_t kEmfHeaderMinimum = 88;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

struct SvgText {
    char* text = nullptr;
    ~SvgText() { std::free(text); }
};

struct CairoSurface {
    cairo_surface_t* surface = nullptr;
    ~CairoSurface() { cairo_surface_destroy(surface); }
};

struct CairoContext {
    cairo_t* context = nullptr;
    ~CairoContext() { cairo_destroy(context); }
};

struct SvgDocument {
    const SvgRenderer* renderer = nullptr;
    void* document = nullptr;
    ~SvgDocument()
    {
        if (document)
            renderer->close(document);
    }
};

// Where the header places the drawing, in device pixels.
struct Placement {
    double boundsLeft = 0, boundsTop = 0, boundsWidth = 0, boundsHeight = 0;
    double frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
};

Placement ReadPlacement(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* h = bytes.data();
    Placement p;
    p.boundsLeft = Signed32(h + 8);
    p.boundsTop = Signed32(h + 12);
    // The bounds are inclusive: (0, 0, 39, 29) is 40 x 30 pixels.
    p.boundsWidth = double(Signed32(h + 16)) - p.boundsLeft + 1;
    p.boundsHeight = double(Signed32(h + 20)) - p.boundsTop + 1;
    const double devicePixelsX = Signed32(h + 72), devicePixelsY = Signed32(h + 76);
    const double deviceMmX = Signed32(h + 80), deviceMmY = Signed32(h + 84);
    if (deviceMmX > 0 && deviceMmY > 0 && devicePixelsX > 0 && devicePixelsY > 0) {
        // The frame is in 0.01 mm.
        const double scaleX = devicePixelsX / deviceMmX / 100.0, scaleY = devicePixelsY / deviceMmY / 100.0;
        p.frameLeft = Signed32(h + 24) * scaleX;
        p.frameTop = Signed32(h + 28) * scaleY;
        p.frameWidth = (double(Signed32(h + 32)) - Signed32(h + 24)) * scaleX;
        p.frameHeight = (double(Signed32(h + 36)) - Signed32(h + 28)) * scaleY;
    }
    if (!(p.frameWidth > 0 && p.frameHeight > 0)) {
        p.frameLeft = p.boundsLeft, p.frameTop = p.boundsTop;
        p.frameWidth = p.boundsWidth, p.frameHeight = p.boundsHeight;
    }
    if (!(p.boundsWidth > 0 && p.boundsHeight > 0)) {
        p.boundsWidth = std::round(p.frameWidth), p.boundsHeight = std::round(p.frameHeight);
    }
    return p;
}

// A metafile's header can declare any canvas, whatever its few records
// draw: the raster is at most this many pixels (and this wide or high),
// the drawing scaled down to fit, and drawing it gets a time budget.
constexpr double kMaximumMetafilePixels = 16.0 * 1024 * 1024;
constexpr double kMaximumMetafileSide = 16384;
constexpr std::chrono::milliseconds kMetafileTimeBudget {1500};

// The raster size for a drawing of width x height device pixels.
void FitMetafileRaster(double& width, double& height)
{
    double scale = std::min({1.0, kMaximumMetafileSide / width, kMaximumMetafileSide / height});
    if (width * height * scale * scale > kMaximumMetafilePixels)
        scale = std::sqrt(kMaximumMetafilePixels / (width * height));
    width = std::max(1.0, std::floor(width * scale));
    height = std::max(1.0, std::floor(height * scale));
}

// The budget is processor time of the decoding thread, so a busy machine
// does not cut a drawing short that would fit it.
std::chrono::nanoseconds ThreadTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Deadline {
    std::chrono::nanoseconds end = ThreadTime() + kMetafileTimeBudget;
    bool Passed() const { return ThreadTime() > end; }
};

// The placement of a metafile this decoder draws: a whole header inside the
// file, a drawing of a size a bitmap can have, and records that fit here.
Result<Placement> CheckedPlacement(std::span<const std::uint8_t> bytes)
{
    // The header record must be whole and inside the file.
    if (bytes.size() < kEmfHeaderMinimum || Le32(bytes.data() + 4) < kEmfHeaderMinimum || Le32(bytes.data() + 4) > bytes.size())
        return Status::UnknownImageFormat;
    const Placement placement = ReadPlacement(bytes);
    if (!(placement.boundsWidth >= 1 && placement.boundsHeight >= 1 && placement.frameWidth > 0 && placement.frameHeight > 0))
        return Status::UnknownImageFormat;
    if (placement.boundsWidth > 0x7FFFFFFF || placement.boundsHeight > 0x7FFFFFFF
        || !AcceptableSize(std::uint64_t(placement.boundsWidth), std::uint64_t(placement.boundsHeight)))
        return Status::ValueOverflow;
    // libemf2svg and librsvg take what the records declare: a file whose
    // records or bitmaps would cost more than the raster goes to the
    // metafile renderer, and one that draws nothing goes nowhere.
    if (!ScanEmf(bytes).fitsInProcess)
        return Status::UnknownImageFormat;
    return placement;
}

// The raster the drawing goes into, and whether it is smaller than the bounds.
struct Raster {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool scaled = false;
};

Raster RasterFor(const Placement& placement)
{
    double rasterWidth = placement.boundsWidth, rasterHeight = placement.boundsHeight;
    FitMetafileRaster(rasterWidth, rasterHeight);
    const bool scaled = rasterWidth != placement.boundsWidth || rasterHeight != placement.boundsHeight;
    return {std::int64_t(rasterWidth), std::int64_t(rasterHeight), scaled};
}

// The records as one SVG document, in `svg` (`length` bytes).
Status ConvertToSvg(std::span<const std::uint8_t> bytes, SvgText& svg, std::size_t& length)
{
    // libemf2svg takes a mutable pointer and, at the end of a damaged record
    // chain, reads a record header just past the length it is given: the
    // copy carries zero padding for that.
    constexpr std::size_t kPadding = 64;
    std::vector<char> records(bytes.size() + kPadding, 0);
    std::memcpy(records.data(), bytes.data(), bytes.size());
    generatorOptions options {};
    // An empty namespace: plain SVG element names (a named one also costs
    // a small allocation libemf2svg never frees).
    char noNamespace[] = "";
    options.nameSpace = noNamespace;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = 0;  // the drawing's own size: the bounds, from their top-left corner
    options.imgHeight = 0;
    if (!emf2svg(records.data(), bytes.size(), &svg.text, &length, &options) || !svg.text || length == 0)
        return Status::UnknownImageFormat;
    return Status::Ok;
}

// Rows of a Cairo RGB24 surface into the Rgb24 bitmap from row `top` on.
void CopyBand(const unsigned char* data, int stride, int rows, int top, Bitmap& bitmap)
{
    const int width = bitmap.Width();
    for (int y = 0; y < rows; ++y) {
        // Cairo's RGB24 is a native-endian 0x00RRGGBB word: bytes B, G, R, x here.
        const unsigned char* in = data + std::size_t(y) * std::size_t(stride);
        std::uint8_t* out = bitmap.Row(top + y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, in + 4 * x, 4);
            out[3 * x + 0] = std::uint8_t(word);
            out[3 * x + 1] = std::uint8_t(word >> 8);
            out[3 * x + 2] = std::uint8_t(word >> 16);
        }
    }
}

// Rendered in bands of at most kBandBytes of Cairo surface, so a large
// drawing costs the bitmap and one band, not a second full raster, and
// the time budget is looked at between bands.
Status RenderInBands(const SvgDocument& handle, const Placement& placement, const Raster& raster,
                     const Deadline& deadline, Bitmap& bitmap)
{
    const std::int64_t width = raster.width, height = raster.height;
    constexpr std::size_t kBandBytes = 16u << 20;
    const int bandRows = int(std::clamp<std::int64_t>(std::int64_t(kBandBytes / (std::size_t(width) * 4)), 1, height));
    CairoSurface surface {cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), bandRows)};
    if (cairo_surface_status(surface.surface) != CAIRO_STATUS_SUCCESS)
        return Status::OutOfMemory;
    // libemf2svg sizes its document by right - left of the bounds, one short of
    // the inclusive size; a viewport of that size keeps one SVG unit on one
    // device pixel, and the last column and row still draw past it.
    const double viewportWidth = std::max(1.0, placement.boundsWidth - 1);
    const double viewportHeight = std::max(1.0, placement.boundsHeight - 1);
    for (int top = 0; top < int(height); top += bandRows) {
        if (deadline.Passed())
            return Status::Aborted;
        CairoContext cairo {cairo_create(surface.surface)};
        cairo_set_source_rgb(cairo.context, 1, 1, 1);
        cairo_paint(cairo.context);
        // SVG coordinates are device pixels less the bounds' corner; the
        // frame is mapped onto the raster, shifted to this band.
        cairo_translate(cairo.context, 0, -top);
        // A frame within a pixel of the raster (the frame is kept in 0.01 mm
        // and rounds) is the raster: no resampling of a 1:1 drawing.
        const double scaleX = !raster.scaled && std::abs(placement.frameWidth - double(width)) <= 1.0 ? 1.0 : double(width) / placement.frameWidth;
        const double scaleY = !raster.scaled && std::abs(placement.frameHeight - double(height)) <= 1.0 ? 1.0 : double(height) / placement.frameHeight;
        cairo_scale(cairo.context, scaleX, scaleY);
        cairo_translate(cairo.context, placement.boundsLeft - placement.frameLeft, placement.boundsTop - placement.frameTop);
        if (!handle.renderer->render(handle.document, cairo.context, viewportWidth, viewportHeight))
            return Status::UnknownImageFormat;
        cairo_surface_flush(surface.surface);
        CopyBand(cairo_image_surface_get_data(surface.surface), cairo_image_surface_get_stride(surface.surface),
                 std::min(bandRows, int(height) - top), top, bitmap);
    }
    return Status::Ok;
}

}  // namespace

bool SniffEmf(std::span<const std::uint8_t> header)
{
    return header.size() >= 44 && Le32(header.data()) == 1 && Le32(header.data() + 40) == kEmfSignature;
}

const SvgRenderer* LoadSvgRenderer(std::string& reason)
{
    const auto entry = reinterpret_cast<KestrinSvgRendererEntry>(
        modules::FindModuleSymbol("libkestrin-svg.so", "kestrin_svg_renderer", reason));
    return entry ? entry() : nullptr;
}

Result<Bitmap> DecodeEmf(const Input& input)
{
    const std::span<const std::uint8_t> bytes = input.bytes;
    KESTRIN_TRY_ASSIGN(const Placement placement, CheckedPlacement(bytes));
    const Raster raster = RasterFor(placement);
    const Deadline deadline;

    SvgText svg;
    std::size_t svgLength = 0;
    KESTRIN_TRY(ConvertToSvg(bytes, svg, svgLength));
    // Without the module the drawing is left to the metafile renderer, as
    // one libemf2svg cannot convert.
    std::string reason;
    SvgDocument handle {LoadSvgRenderer(reason)};
    if (!handle.renderer)
        return Status::UnknownImageFormat;
    handle.document = handle.renderer->open(svg.text, svgLength);
    if (!handle.document)
        return Status::UnknownImageFormat;

    KESTRIN_TRY_ASSIGN(Bitmap bitmap, Bitmap::Create(int(raster.width), int(raster.height), PixelFormat::Rgb24));
    KESTRIN_TRY(RenderInBands(handle, placement, raster, deadline, bitmap));
    return bitmap;
}

std::optional<std::pair<int, int>> EmfPixelSize(std::span<const std::uint8_t> bytes)
{
    if (!SniffEmf(bytes) || bytes.size() < kEmfHeaderMinimum)
        return std::nullopt;
    const Placement placement = ReadPlacement(bytes);
    if (!(placement.boundsWidth >= 1 && placement.boundsHeight >= 1) || placement.boundsWidth > 0x7FFFFFFF ||
        placement.boundsHeight > 0x7FFFFFFF ||
        !AcceptableSize(std::uint64_t(placement.boundsWidth), std::uint64_t(placement.boundsHeight)))
        return std::nullopt;
    return std::make_pair(int(placement.boundsWidth), int(placement.boundsHeight));
}

std::optional<std::pair<int, int>> WmfPixelSize(std::span<const std::uint8_t> bytes)
{
    if (!SniffWmf(bytes))
        return std::nullopt;
    if (bytes.size() < 22 || Le32(bytes.data()) != 0x9AC6CDD7u)
        return std::make_pair(0, 0);
    // The placeable header: a bounding box in logical units, and how many of
    // those make an inch.
    const auto word = [&](std::size_t at) { return std::int16_t(bytes[at] | (bytes[at + 1] << 8)); };
    const std::int64_t width = std::abs(std::int64_t(word(10)) - word(6));
    const std::int64_t height = std::abs(std::int64_t(word(12)) - word(8));
    const std::int64_t unitsPerInch = std::uint16_t(word(14));
    if (unitsPerInch == 0 || width == 0 || height == 0)
        return std::make_pair(0, 0);
    const std::int64_t pixelWidth = std::max<std::int64_t>(1, width * 72 / unitsPerInch);
    const std::int64_t pixelHeight = std::max<std::int64_t>(1, height * 72 / unitsPerInch);
    if (!AcceptableSize(std::uint64_t(pixelWidth), std::uint64_t(pixelHeight)))
        return std::nullopt;
    return std::make_pair(int(pixelWidth), int(pixelHeight));
}

bool SniffWmf(std::span<const std::uint8_t> header)
{
    if (header.size() >= 4 && Le32(header.data()) == 0x9AC6CDD7u)  // placeable header
        return true;
    // A bare header: type 1 (memory) or 2 (disk), 9 words long, version 0x100 or 0x300.
    return header.size() >= 6 && (header[0] == 1 || header[0] == 2) && header[1] == 0 && header[2] == 9
        && header[3] == 0 && (header[5] == 1 || header[5] == 3) && header[4] == 0;
}

Result<Bitmap> DecodeWmf(const Input&)
{
    return Status::NotImplemented;
}

}  // namespace kestrin::imaging::decoding
