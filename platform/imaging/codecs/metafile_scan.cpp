// A walk over a metafile's records before any library reads them: what the
// in-process renderer (libemf2svg, librsvg) would be asked to do, and
// whether anything in the file can draw at all.
//
// The walk is linear in the file: each record is looked at once, and only
// its own bytes. Bitmaps are held to the ratio rule (a bitmap larger than
// its record could hold, for its compression, holds no picture) and, for
// the in-process renderer, to a pixel budget: libemf2svg expands every
// bitmap and gdk-pixbuf allocates an embedded PNG or JPEG at the size its
// header declares, whatever the raster it is drawn on.
#include <algorithm>
#include <cstdlib>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::imaging::decoding {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The pixels of all the bitmaps one metafile may make the in-process
// renderer expand, the raster's own cap; and the records it may read. A
// file past either goes to the metafile renderer instead.
constexpr std::uint64_t kInProcessBitmapPixels = 16u << 20;
constexpr std::uint64_t kInProcessRecords = 50000;

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5;

// The pixel size a PNG or JPEG stream declares; false when it declares none.
bool EmbeddedSize(std::span<const std::uint8_t> data, std::uint64_t& width, std::uint64_t& height)
{
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), data.begin())) {
        width = Be32(data.data() + 16);
        height = Be32(data.data() + 20);
        return true;
    }
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    // The first start-of-frame marker; every marker before it has a length.
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF)
            return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2] << 8 | data[at + 3]);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > data.size())
                return false;
            height = std::uint64_t(data[at + 5] << 8 | data[at + 6]);
            width = std::uint64_t(data[at + 7] << 8 | data[at + 8]);
            return true;
        }
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// A device-independent bitmap: its header at `info`, its bits in `bits`
// (both inside one record). Adds its pixels to `pixels`; false when it
// cannot hold the picture it declares. `scans`, when not 0, is how many of
// its rows the record carries (SetDIBitsToDevice draws a band of them).
bool DibHoldsPicture(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, std::uint64_t& pixels,
                     std::uint64_t scans = 0)
{
    if (info.size() < 12)
        return false;
    const std::uint32_t headerSize = Le32(info.data());
    std::uint64_t width = 0, height = 0;
    std::uint32_t bitCount = 0, compression = kBiRgb;
    if (headerSize == 12) {  // the old core header: 16-bit sizes, never compressed
        width = Le16(info.data() + 4);
        height = Le16(info.data() + 6);
        bitCount = Le16(info.data() + 10);
    } else {
        if (headerSize < 40 || info.size() < 40)
            return false;
        width = std::uint64_t(std::llabs(std::int64_t(std::int32_t(Le32(info.data() + 4)))));
        height = std::uint64_t(std::llabs(std::int64_t(std::int32_t(Le32(info.data() + 8)))));
        bitCount = Le16(info.data() + 14);
        compression = Le32(info.data() + 16);
    }
    if (scans != 0 && compression != kBiPng && compression != kBiJpeg)
        height = std::min(height, scans);
    if (width == 0 || height == 0 || bits.empty())
        return false;
    Packing packing = Packing::General;
    std::uint64_t bitsPerPixel = std::max<std::uint32_t>(bitCount, 1);
    switch (compression) {
    case kBiRgb:
    case kBiBitfields: packing = Packing::Stored; break;
    case kBiRle8:
    case kBiRle4: packing = Packing::General; break;
    case kBiPng:
    case kBiJpeg: {
        // The embedded stream's own size is the one decoded.
        std::uint64_t innerWidth = 0, innerHeight = 0;
        if (!EmbeddedSize(bits, innerWidth, innerHeight) || innerWidth == 0 || innerHeight == 0)
            return false;
        width = std::max(width, innerWidth);
        height = std::max(height, innerHeight);
        packing = compression == kBiPng ? Packing::Deflate : Packing::General;
        bitsPerPixel = compression == kBiPng ? 32 : 24;
        break;
    }
    default: return false;
    }
    if (!PlausibleForFile(width, height, bitsPerPixel, bits.size(), packing))
        return false;
    pixels += width * height;
    return true;
}

// Where an EMF bitmap record keeps its offsets and sizes (from the start of
// the record): the header's offset, its size, the bits' offset, their size.
struct EmfBitmapFields {
    std::uint32_t type;
    std::size_t infoOffset;
};

constexpr EmfBitmapFields kEmfBitmaps[] = {
    {76, 84},   // BITBLT
    {77, 84},   // STRETCHBLT
    {78, 84},   // MASKBLT (its mask is not drawn on its own)
    {79, 96},   // PLGBLT
    {80, 48},   // SETDIBITSTODEVICE
    {81, 48},   // STRETCHDIBITS
    {114, 84},  // ALPHABLEND
    {116, 84},  // TRANSPARENTBLT
    {93, 16},   // CREATEMONOBRUSH
    {94, 16},   // CREATEDIBPATTERNBRUSHPT
};

bool EmfRecordDraws(std::uint32_t type)
{
    switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8:  // Bezier curves, polygons, polylines
    case 15:                                                 // SETPIXELV
    case 41: case 42: case 43: case 44: case 45: case 46: case 47:  // arcs, ellipses, rectangles
    case 53: case 54: case 55: case 56:                      // flood fill, lines, polydraw
    case 62: case 63: case 64:                               // fill and stroke a path
    case 71: case 72: case 73: case 74:                      // regions
    case 83: case 84: case 96: case 97: case 108:            // text
    case 85: case 86: case 87: case 88: case 89: case 90: case 91: case 92:  // 16-bit poly records
    case 118:                                                // GRADIENTFILL
    case 102: case 103:                                      // OpenGL records
    case 105: case 106: case 110:                            // escapes a device may draw
        return true;
    default:
        return false;
    }
}

}  // namespace

MetafileScan ScanEmf(std::span<const std::uint8_t> bytes)
{
    MetafileScan scan;
    if (bytes.size() < 88 || Le32(bytes.data()) != 1)
        return scan;
    std::uint64_t pixels = 0;
    bool refused = false;
    std::size_t offset = 0;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t type = Le32(bytes.data() + offset);
        const std::uint32_t size = Le32(bytes.data() + offset + 4);
        // A record that does not fit ends what can be read of the file.
        if (size < 8 || size % 4 != 0 || size > bytes.size() - offset)
            break;
        ++scan.records;
        const std::span<const std::uint8_t> record = bytes.subspan(offset, size);
        if (type == 14)  // EOF
            break;
        if (EmfRecordDraws(type)) {
            scan.mayDraw = true;
        } else if (type == 70) {
            // A comment holding EMF+ records, or public comments (embedded
            // pictures among them), may draw.
            const std::uint32_t kind = size >= 16 ? Le32(record.data() + 12) : 0;
            if (kind == 0x2B464D45u || kind == 0x43494447u)  // "EMF+", "GDIC"
                scan.mayDraw = true;
        } else {
            for (const EmfBitmapFields& fields : kEmfBitmaps) {
                if (fields.type != type)
                    continue;
                if (fields.infoOffset + 16 > size)
                    break;
                const std::uint32_t infoAt = Le32(record.data() + fields.infoOffset);
                const std::uint32_t infoSize = Le32(record.data() + fields.infoOffset + 4);
                const std::uint32_t bitsAt = Le32(record.data() + fields.infoOffset + 8);
                const std::uint32_t bitsSize = Le32(record.data() + fields.infoOffset + 12);
                const bool brush = type == 93 || type == 94;
                // A block transfer without a bitmap fills with the brush.
                if (infoSize == 0 && !brush && (type == 76 || type == 77)) {
                    scan.mayDraw = true;
                    break;
                }
                if (infoAt > size || infoSize > size - infoAt || bitsAt > size || bitsSize > size - bitsAt) {
                    refused = true;
                    break;
                }
                // A pattern brush draws only through the records that fill
                // with it. libemf2svg expands any bitmap at its declared
                // size, so one that cannot hold it keeps the file from it.
                const std::uint64_t scans = type == 80 && size >= 76 ? Le32(record.data() + 72) : 0;
                if (!DibHoldsPicture(record.subspan(infoAt, infoSize), record.subspan(bitsAt, bitsSize), pixels,
                                     scans))
                    refused = true;
                else if (!brush)
                    scan.mayDraw = true;
                break;
            }
        }
        offset += size;
    }
    scan.fitsInProcess = !refused && scan.records <= kInProcessRecords && pixels <= kInProcessBitmapPixels;
    return scan;
}

namespace {

// WMF records that draw, by function number; the bitmap records among them
// are held to the ratio rule with the bitmap starting `dibAt` bytes into
// their parameters.
struct WmfDrawing {
    std::uint16_t function;
    std::size_t dibAt;  // 0: no device-independent bitmap to check
};

constexpr WmfDrawing kWmfDrawing[] = {
    {0x0213, 0}, {0x0324, 0}, {0x0325, 0}, {0x0418, 0}, {0x041B, 0}, {0x0538, 0}, {0x061C, 0},  // lines, shapes
    {0x0817, 0}, {0x081A, 0}, {0x0830, 0}, {0x0419, 0}, {0x0548, 0}, {0x041F, 0},               // arcs, fills, pixels
    {0x0228, 0}, {0x0429, 0}, {0x012A, 0}, {0x012B, 0}, {0x061D, 0},                            // regions, PATBLT
    {0x0521, 0}, {0x0A32, 0}, {0x062F, 0},                                                      // text
    {0x0626, 0},  // ESCAPE: may carry an enhanced metafile
    {0x0922, 0}, {0x0B23, 0},  // BITBLT, STRETCHBLT with an old-style bitmap
    {0x0940, 16}, {0x0B41, 20}, {0x0F43, 22}, {0x0D33, 18},  // DIBBITBLT, DIBSTRETCHBLT, STRETCHDIB, SETDIBTODEV
};

}  // namespace

MetafileScan ScanWmf(std::span<const std::uint8_t> bytes)
{
    MetafileScan scan;
    std::size_t offset = 0;
    if (bytes.size() >= 22 && Le32(bytes.data()) == 0x9AC6CDD7u)
        offset = 22;
    if (offset + 18 > bytes.size())
        return scan;
    const std::size_t headerWords = Le16(bytes.data() + offset + 2);
    if (headerWords < 9)
        return scan;
    offset += headerWords * 2;
    std::uint64_t pixels = 0;
    while (offset + 6 <= bytes.size()) {
        const std::uint64_t words = Le32(bytes.data() + offset);
        const std::uint16_t function = Le16(bytes.data() + offset + 4);
        if (words < 3 || words > (bytes.size() - offset) / 2)
            break;
        ++scan.records;
        if (function == 0)  // EOF
            break;
        const std::span<const std::uint8_t> params = bytes.subspan(offset + 6, std::size_t(words) * 2 - 6);
        for (const WmfDrawing& drawing : kWmfDrawing) {
            if (drawing.function != function)
                continue;
            // A block transfer whose parameters end before a bitmap fills
            // with the brush; one with a bitmap must hold it.
            if (drawing.dibAt == 0 || params.size() <= drawing.dibAt + 4) {
                scan.mayDraw = true;
                break;
            }
            const std::span<const std::uint8_t> dib = params.subspan(drawing.dibAt);
            const std::uint32_t headerSize = Le32(dib.data());
            if (headerSize < 12 || headerSize > dib.size())
                break;
            const std::uint64_t scans = function == 0x0D33 ? Le16(params.data() + 2) : 0;
            if (DibHoldsPicture(dib.first(headerSize), dib.subspan(headerSize), pixels, scans))
                scan.mayDraw = true;
            break;
        }
        offset += std::size_t(words) * 2;
    }
    scan.fitsInProcess = scan.records <= kInProcessRecords;
    return scan;
}

bool MetafileMayHoldPicture(std::span<const std::uint8_t> bytes, ImageFormat format)
{
    const MetafileScan scan = format == ImageFormat::Emf ? ScanEmf(bytes) : ScanWmf(bytes);
    return scan.mayDraw;
}

}  // namespace kestrin::imaging::decoding
