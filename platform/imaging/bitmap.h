// The raster image type of the imaging library.
//
// A Bitmap is either empty (no pixels, 0 x 0, PixelFormat::Undefined) or holds
// width x height pixels in one PixelFormat, packed in rows of Stride() bytes
// (a multiple of four, as the platform library lays them out). Indexed formats
// carry a palette; all others have none. A bitmap decoded from a multi-page
// file also knows its frame source, so another page can be made active.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging {

// How a pixel is stored. What it means (colour, grey, index) follows from the
// format; the palette gives indexed values their colours.
enum class PixelFormat : std::uint8_t {
    Undefined,
    Indexed1,   // 1 bit per pixel, leftmost pixel in the most significant bit
    Indexed4,   // 4 bits per pixel, leftmost pixel in the high nibble
    Indexed8,
    Gray16,     // 16-bit little-endian grey
    Rgb555,     // 16-bit, x:1 r:5 g:5 b:5, little-endian
    Rgb565,     // 16-bit, r:5 g:6 b:5, little-endian
    Argb1555,   // 16-bit, a:1 r:5 g:5 b:5, little-endian
    Rgb24,      // bytes B, G, R
    Rgb32,      // bytes B, G, R, unused
    Argb32,     // bytes B, G, R, A (straight alpha)
    Pargb32,    // bytes B, G, R, A (premultiplied alpha)
    Rgb48,      // 16-bit little-endian B, G, R
    Argb64,     // 16-bit little-endian B, G, R, A
    Pargb64,    // 16-bit little-endian B, G, R, A, premultiplied
};

constexpr int BitsPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Undefined: return 0;
    case PixelFormat::Indexed1: return 1;
    case PixelFormat::Indexed4: return 4;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Gray16:
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565:
    case PixelFormat::Argb1555: return 16;
    case PixelFormat::Rgb24: return 24;
    case PixelFormat::Rgb32:
    case PixelFormat::Argb32:
    case PixelFormat::Pargb32: return 32;
    case PixelFormat::Rgb48: return 48;
    case PixelFormat::Argb64:
    case PixelFormat::Pargb64: return 64;
    }
    return 0;
}

constexpr bool IsIndexed(PixelFormat format)
{
    return format == PixelFormat::Indexed1 || format == PixelFormat::Indexed4 || format == PixelFormat::Indexed8;
}

constexpr bool HasAlpha(PixelFormat format)
{
    return format == PixelFormat::Argb1555 || format == PixelFormat::Argb32 || format == PixelFormat::Pargb32
        || format == PixelFormat::Argb64 || format == PixelFormat::Pargb64;
}

// Bytes of one row: the packed bits rounded up to a whole number of 32-bit words.
constexpr std::size_t MinimumStride(PixelFormat format, int width)
{
    const std::size_t bits = static_cast<std::size_t>(BitsPerPixel(format)) * static_cast<std::size_t>(width);
    return ((bits + 31) / 32) * 4;
}

// A drawing surface can be opened on every format except these (the platform
// library refuses them too, and the drawing-target rule depends on it).
constexpr bool CanOpenDrawingSurface(PixelFormat format)
{
    return !(format == PixelFormat::Undefined || IsIndexed(format) || format == PixelFormat::Gray16
             || format == PixelFormat::Argb1555);
}

// "Indexed1", "Rgb24", ... as shown by the command line and the tests.
KESTRIN_API std::string_view PixelFormatName(PixelFormat format);

// An opaque-or-not colour as 0xAARRGGBB.
using Argb = std::uint32_t;

constexpr Argb MakeArgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}
constexpr std::uint8_t AlphaOf(Argb c) { return std::uint8_t(c >> 24); }
constexpr std::uint8_t RedOf(Argb c) { return std::uint8_t(c >> 16); }
constexpr std::uint8_t GreenOf(Argb c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t BlueOf(Argb c) { return std::uint8_t(c); }

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// One metadata item of an image, as a TIFF tag or EXIF entry.
// Types follow TIFF: 1 byte, 2 ASCII (NUL-terminated), 3 short, 4 long, 5 rational, 7 undefined.
struct PropertyItem {
    std::uint32_t tag = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> value;
};

// Rotation and mirroring in place, as the platform names them.
enum class RotateFlip : std::uint8_t {
    RotateNoneFlipNone,
    Rotate90FlipNone,   // clockwise
    Rotate180FlipNone,
    Rotate270FlipNone,
    RotateNoneFlipX,    // mirror left-right
    RotateNoneFlipY,    // mirror top-bottom
};

class Bitmap;

// Decodes the pages of a multi-page file on request. Owned jointly by the
// bitmap it came from; copies of that bitmap do not carry it.
class KESTRIN_API FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int FrameCount() const = 0;
    virtual Result<Bitmap> DecodeFrame(int index) const = 0;
};

// Refuse images above this many pixels: a file cannot make the decoders
// allocate more than its dimensions need, and this bounds the dimensions.
inline constexpr std::uint64_t kMaximumPixels = 256ull * 1024 * 1024;

class KESTRIN_API Bitmap {
public:
    // The empty image: no pixels, 0 x 0, undefined format.
    Bitmap() = default;

    // New pixels, all bytes zero (black, or palette entry 0, fully transparent
    // for formats with alpha). Indexed formats get a grey-scale palette of
    // 2, 16 or 256 entries until SetPalette replaces it.
    static Result<Bitmap> Create(int width, int height, PixelFormat format);

    // A moved-from bitmap counts as changed (see ContentStamp).
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    // Copying is explicit (Clone), so no hidden copies of large images happen.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    bool IsEmpty() const { return m_format == PixelFormat::Undefined; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelFormat Format() const { return m_format; }
    std::size_t Stride() const { return m_stride; }

    // Copies share their pixel memory until one of them asks for writable
    // pixels (the non-const Row and Pixels), which gives it its own. Ask for
    // writable pixels once before handing rows to several threads.
    std::uint8_t* Row(int y) { return MutableData() + static_cast<std::size_t>(y) * m_stride; }
    const std::uint8_t* Row(int y) const { return Data() + static_cast<std::size_t>(y) * m_stride; }
    std::span<std::uint8_t> Pixels() { return {MutableData(), Size()}; }
    std::span<const std::uint8_t> Pixels() const { return {Data(), Size()}; }
    // A non-zero number that stands for what drawing this bitmap shows (its
    // size, format, pixels and palette) as they are now. It changes whenever
    // any of them may have changed: every call of the non-const Row or
    // Pixels, SetPalette, ReplaceSharedPixels, ApplyRotateFlip, a frame
    // change, assignment. Two equal stamps, of one bitmap at two times or of
    // a bitmap and its Clone, mean the same content; no other two contents
    // ever share one. Caches of things made from the pixels keep it to tell
    // whether they still hold. A pointer from the non-const accessors counts
    // as changing the bitmap when it is handed out, so writes through it
    // belong before the bitmap is next read by such a cache.
    std::uint64_t ContentStamp() const;
    // True while another bitmap shares these pixels.
    bool SharesPixels() const { return m_pixels && m_pixels.use_count() > 1; }
    // Gives this bitmap pixel memory of its own without copying the shared
    // contents: every byte is zero afterwards. For a caller that rewrites
    // every pixel from a source that keeps the old ones.
    Status ReplaceSharedPixels();

    const std::vector<Argb>& Palette() const { return m_palette; }
    void SetPalette(std::vector<Argb> palette)
    {
        m_palette = std::move(palette);
        Changed();
    }

    // Resolution in dots per inch, as the file recorded it (96 when it did not).
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    void SetResolution(double dpiX, double dpiY) { m_dpiX = dpiX; m_dpiY = dpiY; }

    // Metadata items; setting an item replaces one with the same tag.
    const std::vector<PropertyItem>& PropertyItems() const { return m_properties; }
    const PropertyItem* FindPropertyItem(std::uint32_t tag) const;
    void SetPropertyItem(PropertyItem item);
    void RemovePropertyItem(std::uint32_t tag);

    // Frames along the page dimension: 1 for a single image, the page count of
    // a multi-page file. SelectActiveFrame decodes that page into this bitmap
    // (its size and format may change); out-of-range indices fail and leave the
    // bitmap as it was.
    int FrameCount() const;
    int ActiveFrame() const { return m_activeFrame; }
    Status SelectActiveFrame(int index);
    void SetFrameSource(std::shared_ptr<const FrameSource> source, int activeFrame);
    // The pages of a multi-page file (null for a single image); its
    // DecodeFrame may run on several threads at once.
    const std::shared_ptr<const FrameSource>& Frames() const { return m_frames; }

    // An independent copy of all of it (pixels, palette, resolution, properties;
    // not the frame source). The pixels are shared until either side writes.
    Result<Bitmap> Clone() const;
    // An independent copy of a rectangle, in the same format or converted to
    // `format` (Rgb24 or Argb32). The rectangle must lie inside the image.
    Result<Bitmap> CopyRect(Rect rect) const;
    Result<Bitmap> CopyRect(Rect rect, PixelFormat format) const;
    // A copy scaled to width x height with a good filter, in Argb32 (or Rgb24
    // when the source has no alpha). The filter is the Catmull-Rom bicubic,
    // widened by the scale factor when shrinking, on premultiplied colour.
    Result<Bitmap> ScaledCopy(int width, int height) const;
    // Rotation by quarter turns and mirroring, in place.
    Status ApplyRotateFlip(RotateFlip operation);

    // Pixel (x, y) as ARGB, whatever the format (indexed through the palette,
    // 16-bit channels reduced to 8 bits). For tests and small tools, not loops.
    // An index beyond the palette reads as opaque black; outside the image, 0.
    Argb PixelAt(int x, int y) const;
    // Rows of the rectangle as packed 24-bit B, G, R, `rect.width * 3` bytes a row
    // with no padding; alpha is dropped.
    std::vector<std::uint8_t> ReadRgb24(Rect rect) const;
    // The whole image converted to Argb32 (straight alpha).
    Result<Bitmap> ToArgb32() const;

private:
    Bitmap(int width, int height, PixelFormat format, std::size_t stride, std::vector<std::uint8_t> pixels);

    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format = PixelFormat::Undefined;
    std::size_t m_stride = 0;
    const std::uint8_t* Data() const { return m_pixels ? m_pixels->data() : nullptr; }
    std::size_t Size() const { return m_pixels ? m_pixels->size() : 0; }
    // Gives the pixels to a writer, as a change of the content.
    std::uint8_t* MutableData();
    // The content may change: the next ContentStamp is a new one.
    void Changed() { m_stamp.store(0, std::memory_order_relaxed); }

    std::shared_ptr<std::vector<std::uint8_t>> m_pixels;
    std::vector<Argb> m_palette;
    std::vector<PropertyItem> m_properties;
    double m_dpiX = 96.0;
    double m_dpiY = 96.0;
    std::shared_ptr<const FrameSource> m_frames;
    int m_activeFrame = 0;
    // 0 until asked for after a change; atomic since writers of separate
    // rows may ask for them on several threads at once.
    mutable std::atomic<std::uint64_t> m_stamp {0};
};

}  // namespace kestrin::imaging
