// BMP writer. Each pixel format is written at its own depth where BMP has one:
// 1, 4 and 8-bit indexed with their palette, 16-bit 555 (plain) and 565
// (bit fields), 24-bit, 32-bit without alpha, and 32-bit or 16-bit 1555 with
// alpha through a version 4 header whose bit fields name the alpha mask.
// The rest is converted: 16-bit grey to 8-bit grey with a grey palette,
// 48-bit to 24-bit, 64-bit to 32-bit with alpha, premultiplied to straight.
// Rows are stored bottom-up, padded to 32 bits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/codecs/encoder_internal.h"

namespace kestrin::imaging::encoding {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;    // BITMAPINFOHEADER
constexpr std::uint32_t kV4HeaderSize = 108;     // BITMAPV4HEADER
constexpr std::uint32_t kCompressionRgb = 0;     // BI_RGB
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'

enum class RowSource : std::uint8_t {
    Copy,         // the bitmap's row bytes as they are
    ZeroPadByte,  // 32-bit rows with the unused fourth byte cleared
    Bgra8,        // converted to B, G, R, A
    Bgr8,         // converted to B, G, R
    Grey8,        // 16-bit grey reduced to one byte
};

struct Layout {
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t headerSize;
    std::uint32_t masks[4];  // red, green, blue, alpha; written for bit fields
    RowSource source;
};

Layout LayoutFor(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Indexed1: return {1, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Copy};
    case PixelFormat::Indexed4: return {4, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Copy};
    case PixelFormat::Indexed8: return {8, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Copy};
    case PixelFormat::Gray16: return {8, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Grey8};
    case PixelFormat::Rgb555: return {16, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Copy};
    case PixelFormat::Rgb565:
        return {16, kCompressionBitFields, kInfoHeaderSize, {0xF800, 0x07E0, 0x001F, 0}, RowSource::Copy};
    case PixelFormat::Argb1555:
        return {16, kCompressionBitFields, kV4HeaderSize, {0x7C00, 0x03E0, 0x001F, 0x8000}, RowSource::Copy};
    case PixelFormat::Rgb24: return {24, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Copy};
    case PixelFormat::Rgb48: return {24, kCompressionRgb, kInfoHeaderSize, {}, RowSource::Bgr8};
    case PixelFormat::Rgb32: return {32, kCompressionRgb, kInfoHeaderSize, {}, RowSource::ZeroPadByte};
    case PixelFormat::Argb32:
        return {32, kCompressionBitFields, kV4HeaderSize, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                RowSource::Copy};
    case PixelFormat::Pargb32:
    case PixelFormat::Argb64:
    case PixelFormat::Pargb64:
        return {32, kCompressionBitFields, kV4HeaderSize, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                RowSource::Bgra8};
    case PixelFormat::Undefined: break;
    }
    return {0, 0, 0, {}, RowSource::Copy};
}

class ByteWriter {
public:
    void U8(std::uint8_t value) { m_bytes.push_back(value); }
    void U16(std::uint32_t value)
    {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value)
    {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::int32_t PixelsPerMetre(double dpi)
{
    if (!(dpi > 0) || dpi > 1e6)
        return 0;
    return static_cast<std::int32_t>(std::lround(dpi / 0.0254));
}

// The colour table: the bitmap's palette, or a grey ramp for 16-bit grey.
std::vector<Argb> PaletteFor(const Bitmap& bitmap)
{
    std::vector<Argb> palette;
    if (IsIndexed(bitmap.Format())) {
        palette = FullPalette(bitmap);
    } else if (bitmap.Format() == PixelFormat::Gray16) {
        palette.resize(256);
        for (std::uint32_t i = 0; i < 256; ++i)
            palette[i] = MakeArgb(255, std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
    }
    return palette;
}

// Where the parts of the file go: the headers and palette take `headers`
// bytes, the rows `imageSize` after them.
struct FilePlan {
    Layout layout;
    std::vector<Argb> palette;
    bool maskRecord;  // three masks after a 40-byte header
    std::size_t rowBytes;
    std::uint64_t headers;
    std::uint64_t imageSize;
};

FilePlan PlanFile(const Bitmap& bitmap, const Layout& layout)
{
    const std::size_t rowBytes = ((static_cast<std::size_t>(layout.bitCount) * bitmap.Width() + 31) / 32) * 4;
    std::vector<Argb> palette = PaletteFor(bitmap);
    const bool maskRecord = layout.compression == kCompressionBitFields && layout.headerSize == kInfoHeaderSize;
    const std::uint64_t headers = kFileHeaderSize + layout.headerSize + (maskRecord ? 12 : 0) + 4 * palette.size();
    const std::uint64_t imageSize = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(bitmap.Height());
    return {layout, std::move(palette), maskRecord, rowBytes, headers, imageSize};
}

// The file header, the bitmap header with its masks, and the palette.
ByteWriter WriteHeaders(const Bitmap& bitmap, const FilePlan& plan)
{
    const Layout& layout = plan.layout;
    ByteWriter header;
    header.U16(0x4D42);  // "BM"
    header.U32(static_cast<std::uint32_t>(plan.headers + plan.imageSize));
    header.U32(0);
    header.U32(static_cast<std::uint32_t>(plan.headers));
    header.U32(layout.headerSize);
    header.U32(static_cast<std::uint32_t>(bitmap.Width()));
    header.U32(static_cast<std::uint32_t>(bitmap.Height()));  // positive: bottom-up rows
    header.U16(1);
    header.U16(layout.bitCount);
    header.U32(layout.compression);
    header.U32(static_cast<std::uint32_t>(plan.imageSize));
    header.U32(static_cast<std::uint32_t>(PixelsPerMetre(bitmap.DpiX())));
    header.U32(static_cast<std::uint32_t>(PixelsPerMetre(bitmap.DpiY())));
    header.U32(static_cast<std::uint32_t>(plan.palette.size()));
    header.U32(0);
    if (plan.maskRecord) {
        for (int i = 0; i < 3; ++i)
            header.U32(layout.masks[i]);
    }
    if (layout.headerSize == kV4HeaderSize) {
        for (const std::uint32_t mask : layout.masks)
            header.U32(mask);
        header.U32(kColourSpaceSrgb);
        header.Zeros(36 + 12);  // end points and gammas, unused for sRGB
    }
    for (const Argb colour : plan.palette) {
        header.U8(BlueOf(colour));
        header.U8(GreenOf(colour));
        header.U8(RedOf(colour));
        header.U8(0);
    }
    return header;
}

// Row y as stored in the file, into `out` (its padding already zero);
// `rgba` is room for one row of 8-bit RGBA when the source converts.
void StoredRow(const Bitmap& bitmap, const RowReader& reader, RowSource source, int y, std::size_t copyBytes,
               std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& out)
{
    const int width = bitmap.Width();
    const std::uint8_t* row = bitmap.Row(y);
    switch (source) {
    case RowSource::Copy:
        std::memcpy(out.data(), row, copyBytes);
        break;
    case RowSource::ZeroPadByte:
        std::memcpy(out.data(), row, copyBytes);
        for (int x = 0; x < width; ++x)
            out[4 * static_cast<std::size_t>(x) + 3] = 0;
        break;
    case RowSource::Grey8:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t level = row[2 * x] | (row[2 * x + 1] << 8);
            out[x] = static_cast<std::uint8_t>((level * 255 + 32767) / 65535);
        }
        break;
    case RowSource::Bgra8:
    case RowSource::Bgr8: {
        reader.Rgba8(y, rgba.data());
        const std::size_t step = source == RowSource::Bgra8 ? 4 : 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = rgba.data() + 4 * static_cast<std::size_t>(x);
            std::uint8_t* pixel = out.data() + step * static_cast<std::size_t>(x);
            pixel[0] = in[2];
            pixel[1] = in[1];
            pixel[2] = in[0];
            if (step == 4)
                pixel[3] = in[3];
        }
        break;
    }
    }
}

// The rows, bottom-up; a short write ends them (closing the stream reports it).
void WriteRows(std::FILE* file, const Bitmap& bitmap, const FilePlan& plan)
{
    const RowReader reader(bitmap);
    const RowSource source = plan.layout.source;
    std::vector<std::uint8_t> rgba(source == RowSource::Copy ? 0 : static_cast<std::size_t>(bitmap.Width()) * 4);
    std::vector<std::uint8_t> out(plan.rowBytes, 0);
    const std::size_t copyBytes = std::min(plan.rowBytes, bitmap.Stride());
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        StoredRow(bitmap, reader, source, y, copyBytes, rgba, out);
        if (std::fwrite(out.data(), 1, plan.rowBytes, file) != plan.rowBytes)
            break;
    }
}

}  // namespace

Status EncodeBmp(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter>)
{
    const Layout layout = LayoutFor(bitmap.Format());
    if (layout.bitCount == 0)
        return Status::InvalidParameter;
    const FilePlan plan = PlanFile(bitmap, layout);
    if (plan.headers + plan.imageSize > 0xFFFFFFFFu)
        return Status::ValueOverflow;
    const ByteWriter header = WriteHeaders(bitmap, plan);

    KESTRIN_TRY_ASSIGN(Stream stream, OpenStream(descriptor));
    std::FILE* file = stream.get();
    std::fwrite(header.Bytes().data(), 1, header.Bytes().size(), file);
    WriteRows(file, bitmap, plan);
    return CloseStream(std::move(stream));
}

}  // namespace kestrin::imaging::encoding
