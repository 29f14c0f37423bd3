// Windows and OS/2 bitmaps: the core (12-byte), OS/2 2.x (16 to 64-byte),
// info (40), 52 and 56-byte, V4 (108) and V5 (124) headers; 1, 2, 4 and 8-bit
// indexed, RLE4 and RLE8, 16, 24 and 32-bit with or without bit fields,
// bottom-up and top-down rows, and embedded JPEG or PNG streams.
//
// Pixel formats: 1, 4 and 8 bits stay Indexed1/4/8 (2 bits widen to
// Indexed4); 16 bits are Rgb555, Rgb565 or Argb1555 when the masks are those,
// 24 bits Rgb24, 32 bits Rgb32 (or Argb32 when the header gives an alpha mask);
// any other bit-field layout becomes Rgb24, or Argb32 with an alpha mask.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging::decoding {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;  // positive: bottom-up
    unsigned planes = 1;
    unsigned bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    double ppmX = 0, ppmY = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    std::size_t paletteEntrySize = 4;
    std::size_t headerSize = 0;
};

// One channel of a bit-field layout.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (mask) {
            shift = std::countr_zero(mask);
            maximum = mask >> shift;
        }
    }
    std::uint8_t Read(std::uint32_t pixel, std::uint8_t absent) const
    {
        if (!maximum)
            return absent;
        const std::uint64_t value = (pixel & mask) >> shift;
        return std::uint8_t((value * 255u + maximum / 2) / maximum);
    }
    // A mask is usable when its bits are contiguous.
    bool Contiguous() const { return !mask || ((maximum + 1) & maximum) == 0; }
};

Result<Header> ReadHeader(std::span<const std::uint8_t> bytes)
{
    Header header;
    if (bytes.size() < kFileHeaderSize + 12)
        return Status::UnknownImageFormat;
    const std::uint8_t* info = bytes.data() + kFileHeaderSize;
    header.headerSize = Le32(info);
    if (header.headerSize == 12) {
        header.width = Le16(info + 4);
        header.height = static_cast<std::int16_t>(Le16(info + 6));
        header.planes = Le16(info + 8);
        header.bits = Le16(info + 10);
        header.paletteEntrySize = 3;
        return header;
    }
    const bool known = header.headerSize == 16 || header.headerSize == 40 || header.headerSize == 52
        || header.headerSize == 56 || header.headerSize == 64 || header.headerSize == 108 || header.headerSize == 124;
    if (!known || bytes.size() < kFileHeaderSize + header.headerSize)
        return Status::UnknownImageFormat;
    header.width = static_cast<std::int32_t>(Le32(info + 4));
    header.height = static_cast<std::int32_t>(Le32(info + 8));
    header.planes = Le16(info + 12);
    header.bits = Le16(info + 14);
    if (header.headerSize >= 20)
        header.compression = Le32(info + 16);
    if (header.headerSize >= 32) {
        header.ppmX = static_cast<std::int32_t>(Le32(info + 24));
        header.ppmY = static_cast<std::int32_t>(Le32(info + 28));
    }
    if (header.headerSize >= 36)
        header.colorsUsed = Le32(info + 32);
    if (header.headerSize == 64) {
        // OS/2 2.x: compression 3 is Huffman 1D and 4 is RLE24, not bit fields or JPEG.
        if (header.compression == 3 || header.compression == 4)
            return Status::NotImplemented;
        return header;
    }
    if (header.compression == kBitFields || header.compression == kAlphaBitFields) {
        if (header.headerSize >= 52) {
            // The masks are part of the header (alpha from 56 bytes on).
            const std::size_t present = header.headerSize >= 56 ? 4 : 3;
            for (std::size_t i = 0; i < present; ++i)
                header.masks[i] = Le32(info + 40 + 4 * i);
        } else {
            // They follow a 40-byte header, and the palette follows them.
            const std::size_t count = header.compression == kAlphaBitFields ? 4 : 3;
            if (bytes.size() < kFileHeaderSize + header.headerSize + 4 * count)
                return Status::UnknownImageFormat;
            for (std::size_t i = 0; i < count; ++i)
                header.masks[i] = Le32(info + header.headerSize + 4 * i);
            header.headerSize += 4 * count;
        }
        header.hasMasks = true;
    } else if (header.headerSize >= 56) {
        header.masks[3] = Le32(info + 52);
    }
    return header;
}

// The colour table between the headers and the pixels: as many entries as
// the header says (all 2^bits when it says 0), no more than fit before the
// pixels; missing entries read as black.
std::vector<Argb> ReadPalette(std::span<const std::uint8_t> bytes, const Header& header, std::size_t pixelOffset)
{
    const std::size_t maximum = std::size_t(1) << std::min(header.bits, 8u);
    std::size_t count = header.colorsUsed == 0 || header.colorsUsed > maximum ? maximum : header.colorsUsed;
    const std::size_t start = kFileHeaderSize + header.headerSize;
    const std::size_t end = std::min(pixelOffset, bytes.size());
    count = std::min(count, end > start ? (end - start) / header.paletteEntrySize : 0);
    std::vector<Argb> palette(std::max<std::size_t>(count, 1), MakeArgb(255, 0, 0, 0));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + start + i * header.paletteEntrySize;
        palette[i] = MakeArgb(255, p[2], p[1], p[0]);
    }
    return palette;
}

// RLE8 and RLE4 into an indexed bitmap stored top-down. Pixels the stream
// skips keep index 0; runs past the row or image are clipped; the loop ends
// at the end-of-bitmap code or the end of the data.
Status DecodeRle(std::span<const std::uint8_t> data, bool four, Bitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const int bits = four ? 4 : 8;
    int x = 0;
    int line = 0;  // counted from the bottom
    std::size_t at = 0;
    const auto put = [&](unsigned index) {
        if (x < width && line < height)
            detail::WriteIndex(bitmap.Row(height - 1 - line), x, bits, index);
        ++x;
    };
    while (at + 1 < data.size() && line < height) {
        const unsigned count = data[at];
        const unsigned value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++line;
        } else if (value == 1) {  // end of bitmap
            return Status::Ok;
        } else if (value == 2) {  // delta
            if (at + 1 >= data.size())
                break;
            x += data[at];
            line += data[at + 1];
            at += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t length = four ? (value + 1) / 2 : value;
            if (at + length > data.size())
                return Status::UnknownImageFormat;
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t byte = data[at + (four ? i / 2 : i)];
                put(four ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte);
            }
            at += (length + 1) & ~std::size_t(1);
        }
    }
    return Status::Ok;
}

// A JPEG or PNG stream in place of the pixels, decoded as a file of its own.
Result<Bitmap> DecodeEmbedded(std::span<const std::uint8_t> bytes, const Header& header, std::size_t pixelOffset)
{
    if (pixelOffset >= bytes.size())
        return Status::UnknownImageFormat;
    const std::span<const std::uint8_t> embedded = bytes.subspan(pixelOffset);
    if (header.compression == kJpeg ? !SniffJpeg(embedded) : !SniffPng(embedded))
        return Status::UnknownImageFormat;
    return header.compression == kJpeg ? DecodeJpeg(Input {embedded, nullptr}) : DecodePng(Input {embedded, nullptr});
}

// The size and row layout of the stored pixels, once they are known to make
// sense and to fit in the file.
struct Layout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    unsigned bits = 0;
    bool rle = false;
    std::uint64_t sourceStride = 0;
};

Result<Layout> CheckLayout(std::span<const std::uint8_t> bytes, const Header& header, std::size_t pixelOffset)
{
    if (header.planes != 1 || header.width <= 0 || header.height == 0)
        return Status::UnknownImageFormat;
    Layout layout;
    layout.topDown = header.height < 0;
    layout.width = header.width;
    layout.height = layout.topDown ? -header.height : header.height;
    if (!AcceptableSize(std::uint64_t(layout.width), std::uint64_t(layout.height)))
        return Status::ValueOverflow;
    const unsigned bits = layout.bits = header.bits;
    const bool rle = layout.rle = header.compression == kRle8 || header.compression == kRle4;
    if (rle && (layout.topDown || bits != (header.compression == kRle8 ? 8u : 4u)))
        return Status::UnknownImageFormat;
    if (!rle && header.compression != kRgb && !header.hasMasks)
        return Status::UnknownImageFormat;
    if (header.hasMasks && bits != 16 && bits != 32)
        return Status::UnknownImageFormat;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Status::UnknownImageFormat;
    if (pixelOffset > bytes.size())
        return Status::UnknownImageFormat;

    // Uncompressed rows must all be in the file.
    layout.sourceStride = ((std::uint64_t(layout.width) * bits + 31) / 32) * 4;
    if (!rle && pixelOffset + layout.sourceStride * std::uint64_t(layout.height) > bytes.size())
        return Status::UnknownImageFormat;
    // Run-length data: no bigger than its bytes could stand for.
    if (rle && !PlausibleForFile(std::uint64_t(layout.width), std::uint64_t(layout.height), bits, bytes.size() - pixelOffset, Packing::General))
        return Status::UnknownImageFormat;
    return layout;
}

// The Bitmap format the pixels become, and the channels to read them by when
// no format stores their bit fields as they are.
struct Target {
    Channel red, green, blue, alpha;
    PixelFormat format = PixelFormat::Undefined;
    bool general = false;  // a bit-field layout no Bitmap format stores as it is
};

PixelFormat MaskedFormat(unsigned bits, const std::uint32_t (&masks)[4])
{
    const auto is = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return masks[0] == r && masks[1] == g && masks[2] == b && masks[3] == a;
    };
    if (bits == 16 && is(0x7C00, 0x03E0, 0x001F, 0))
        return PixelFormat::Rgb555;
    if (bits == 16 && is(0xF800, 0x07E0, 0x001F, 0))
        return PixelFormat::Rgb565;
    if (bits == 16 && is(0x7C00, 0x03E0, 0x001F, 0x8000))
        return PixelFormat::Argb1555;
    if (bits == 32 && is(0xFF0000, 0x00FF00, 0x0000FF, 0))
        return PixelFormat::Rgb32;
    if (bits == 32 && is(0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000))
        return PixelFormat::Argb32;
    return PixelFormat::Undefined;
}

Result<Target> ChooseTarget(const Header& header, unsigned bits)
{
    // Bit-field layout, with the defaults of plain 16 and 32-bit files.
    std::uint32_t masks[4] = {header.masks[0], header.masks[1], header.masks[2], header.masks[3]};
    if (!header.hasMasks) {
        if (bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        }
        masks[3] = 0;
    }
    Target target {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
    if (bits >= 16
        && (!target.red.Contiguous() || !target.green.Contiguous() || !target.blue.Contiguous() || !target.alpha.Contiguous()))
        return Status::UnknownImageFormat;

    if (bits <= 8) {
        target.format = bits == 1 ? PixelFormat::Indexed1 : bits == 8 ? PixelFormat::Indexed8 : PixelFormat::Indexed4;
    } else if (bits == 24) {
        target.format = PixelFormat::Rgb24;
    } else {
        target.format = MaskedFormat(bits, masks);
        if (target.format == PixelFormat::Undefined) {
            target.format = masks[3] ? PixelFormat::Argb32 : PixelFormat::Rgb24;
            target.general = true;
        }
    }
    return target;
}

// One row of a bit-field layout, channel by channel.
void ReadGeneralRow(const std::uint8_t* source, std::int64_t width, unsigned bits, const Target& target, std::uint8_t* row)
{
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = bits == 16 ? Le16(source + 2 * x) : Le32(source + 4 * x);
        const std::uint8_t b = target.blue.Read(pixel, 0), g = target.green.Read(pixel, 0), r = target.red.Read(pixel, 0);
        if (target.format == PixelFormat::Argb32) {
            std::uint8_t* p = row + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = target.alpha.Read(pixel, 255);
        } else {
            std::uint8_t* p = row + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    }
}

// The uncompressed rows, turned top-down.
void CopyRows(const std::uint8_t* pixels, const Layout& layout, const Target& target, Bitmap& bitmap)
{
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t stored = layout.topDown ? y : height - 1 - y;
        const std::uint8_t* source = pixels + std::size_t(stored) * layout.sourceStride;
        std::uint8_t* row = bitmap.Row(int(y));
        if (layout.bits == 2) {
            for (std::int64_t x = 0; x < width; ++x)
                detail::WriteIndex(row, int(x), 4, (source[x / 4] >> (6 - 2 * (x % 4))) & 3u);
        } else if (!target.general) {
            std::memcpy(row, source, std::min<std::size_t>(bitmap.Stride(), std::size_t(layout.sourceStride)));
        } else {
            ReadGeneralRow(source, width, layout.bits, target, row);
        }
    }
}

}  // namespace

bool SniffBmp(std::span<const std::uint8_t> header)
{
    return header.size() >= 18 && header[0] == 'B' && header[1] == 'M';
}

Result<Bitmap> DecodeBmp(const Input& input)
{
    const std::span<const std::uint8_t> bytes = input.bytes;
    KESTRIN_TRY_ASSIGN(const Header header, ReadHeader(bytes));
    const std::size_t pixelOffset = Le32(bytes.data() + 10);
    if (header.compression == kJpeg || header.compression == kPng)
        return DecodeEmbedded(bytes, header, pixelOffset);

    KESTRIN_TRY_ASSIGN(const Layout layout, CheckLayout(bytes, header, pixelOffset));
    KESTRIN_TRY_ASSIGN(const Target target, ChooseTarget(header, layout.bits));
    KESTRIN_TRY_ASSIGN(Bitmap bitmap, Bitmap::Create(int(layout.width), int(layout.height), target.format));
    bitmap.SetResolution(DpiFromPixelsPerMetre(header.ppmX), DpiFromPixelsPerMetre(header.ppmY));
    if (layout.bits <= 8)
        bitmap.SetPalette(ReadPalette(bytes, header, pixelOffset));

    if (layout.rle) {
        KESTRIN_TRY(DecodeRle(bytes.subspan(pixelOffset), header.compression == kRle4, bitmap));
        return bitmap;
    }
    CopyRows(bytes.data() + pixelOffset, layout, target, bitmap);
    return bitmap;
}

}  // namespace kestrin::imaging::decoding
