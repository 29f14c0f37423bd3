// PNG writer. Indexed images stay palette images at their own depth (1, 4
// or 8 bits; palette alpha goes into a tRNS chunk), 16-bit grey stays 16-bit
// grey, 48 and 64-bit images keep 16 bits per channel, images with alpha keep
// it (premultiplied values are divided out), the rest becomes 8-bit RGB. The
// resolution goes into pHYs.
//
// The image data is one zlib stream cut into bands of rows that are filtered
// and deflated independently, several at a time on large images: each band
// is a raw deflate stream primed with the 32 KiB of filtered data before it
// and ended by a sync flush (the last one finishes the stream), so the bands
// join into one valid stream; their Adler-32 sums are combined. The bytes do
// not depend on the number of threads. Each row takes the filter whose
// residuals, sampled along the row, have the smallest absolute sum (palette
// and sub-byte rows stay unfiltered), and zlib runs at level 2.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/imaging/codecs/encoder_internal.h"
#include "platform/imaging/parallel_rows.h"

namespace kestrin::imaging::encoding {

namespace {

enum class PngLayout : std::uint8_t { Palette, Grey16, Rgb8, Rgba8, Rgb16, Rgba16 };

PngLayout LayoutFor(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
    case PixelFormat::Indexed8: return PngLayout::Palette;
    case PixelFormat::Gray16: return PngLayout::Grey16;
    case PixelFormat::Argb1555:
    case PixelFormat::Argb32:
    case PixelFormat::Pargb32: return PngLayout::Rgba8;
    case PixelFormat::Rgb48: return PngLayout::Rgb16;
    case PixelFormat::Argb64:
    case PixelFormat::Pargb64: return PngLayout::Rgba16;
    default: return PngLayout::Rgb8;
    }
}

// Fills `out` with one row in the PNG layout (16-bit samples big-endian).
void ConvertRow(const Bitmap& bitmap, const RowReader& reader, PngLayout layout, int y,
                std::vector<std::uint8_t>& rgba8, std::vector<std::uint16_t>& rgba16, std::uint8_t* out)
{
    const int width = bitmap.Width();
    switch (layout) {
    case PngLayout::Palette:
        std::memcpy(out, bitmap.Row(y), (static_cast<std::size_t>(BitsPerPixel(bitmap.Format())) * width + 7) / 8);
        return;
    case PngLayout::Grey16: {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            out[2 * x] = row[2 * x + 1];
            out[2 * x + 1] = row[2 * x];
        }
        return;
    }
    case PngLayout::Rgb8:
        if (bitmap.Format() == PixelFormat::Rgb24 || bitmap.Format() == PixelFormat::Rgb32) {
            const std::size_t step = bitmap.Format() == PixelFormat::Rgb24 ? 3 : 4;
            const std::uint8_t* in = bitmap.Row(y);
            for (int x = 0; x < width; ++x, in += step, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            return;
        }
        [[fallthrough]];
    case PngLayout::Rgba8: {
        reader.Rgba8(y, rgba8.data());
        const std::size_t channels = layout == PngLayout::Rgba8 ? 4 : 3;
        for (int x = 0; x < width; ++x)
            std::memcpy(out + channels * x, rgba8.data() + 4 * static_cast<std::size_t>(x), channels);
        return;
    }
    case PngLayout::Rgb16:
    case PngLayout::Rgba16: {
        reader.Rgba16(y, rgba16.data());
        const std::size_t channels = layout == PngLayout::Rgba16 ? 4 : 3;
        for (int x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < channels; ++c) {
                const std::uint16_t value = rgba16[4 * static_cast<std::size_t>(x) + c];
                out[2 * (channels * x + c)] = static_cast<std::uint8_t>(value >> 8);
                out[2 * (channels * x + c) + 1] = static_cast<std::uint8_t>(value);
            }
        }
        return;
    }
    }
}

// The palette entries a PNG needs: the bitmap's own, up to the highest index
// its pixels use when that lies beyond them.
std::size_t UsedPaletteSize(const Bitmap& bitmap)
{
    const std::size_t full = std::size_t {1} << BitsPerPixel(bitmap.Format());
    const std::size_t own = bitmap.Palette().size();
    if (own >= full)
        return full;
    std::size_t highest = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            std::size_t index = 0;
            switch (bitmap.Format()) {
            case PixelFormat::Indexed1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case PixelFormat::Indexed4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            default: index = row[x]; break;
            }
            highest = std::max(highest, index);
        }
    }
    return std::max(own, highest + 1);
}


std::size_t RowBytesOf(int width, int depth, int channels)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) * static_cast<std::size_t>(channels) + 7) / 8;
}

// Filter type 4's predictor.
inline std::uint8_t Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// One filtered byte of filter `type` for byte i of `row` (`prior` the row
// above, zeros for the first row; `bpp` bytes per complete pixel).
inline std::uint8_t Residual(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t i, std::size_t bpp)
{
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    switch (type) {
    case 1: return static_cast<std::uint8_t>(x - a);
    case 2: return static_cast<std::uint8_t>(x - b);
    case 3: return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case 4: return static_cast<std::uint8_t>(x - Paeth(a, b, c));
    default: return static_cast<std::uint8_t>(x);
    }
}

// The filter of the smallest sum of residuals, taken as signed bytes, over
// every eighth pixel of the row.
int ChooseFilter(const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes, std::size_t bpp)
{
    std::array<std::uint64_t, 5> sums {};
    const std::size_t step = bpp * 8;
    for (std::size_t start = 0; start < rowBytes; start += step) {
        const std::size_t end = std::min(rowBytes, start + bpp);
        for (std::size_t i = start; i < end; ++i) {
            for (int type = 0; type < 5; ++type) {
                const auto r = static_cast<std::int8_t>(Residual(type, row, prior, i, bpp));
                sums[static_cast<std::size_t>(type)] += static_cast<std::uint64_t>(std::abs(int(r)));
            }
        }
    }
    return static_cast<int>(std::min_element(sums.begin(), sums.end()) - sums.begin());
}

// Writes the filter byte and the filtered row to `out`.
void FilterRow(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes, std::size_t bpp,
               std::uint8_t* out)
{
    *out++ = static_cast<std::uint8_t>(type);
    const std::size_t head = std::min(bpp, rowBytes);
    switch (type) {
    case 0: std::memcpy(out, row, rowBytes); return;
    case 1:
        std::memcpy(out, row, head);
        for (std::size_t i = head; i < rowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        return;
    case 2:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        return;
    case 3:
        for (std::size_t i = 0; i < head; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        for (std::size_t i = head; i < rowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
        return;
    default:
        for (std::size_t i = 0; i < head; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        for (std::size_t i = head; i < rowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
        return;
    }
}

// Everything that shapes the image data.
struct PngGeometry {
    PngLayout layout;
    int depth;
    std::size_t rowBytes;  // without the filter byte
    std::size_t bpp;       // bytes per complete pixel, at least 1
    bool filtered;
};

// One band of rows, deflated.
struct Band {
    int first = 0;
    int end = 0;
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    std::size_t filteredBytes = 0;
    bool failed = false;
};

constexpr std::size_t kDictionaryBytes = 32768;
// Level 2 (zlib's fast matcher): on photographs the slower levels spend
// several times the time for a few per cent of size.
constexpr int kDeflateLevel = 2;

void DeflateBand(const Bitmap& bitmap, const PngGeometry& g, Band& band, bool last)
{
    try {
        const RowReader reader(bitmap);
        const std::size_t filteredRow = g.rowBytes + 1;
        // Rows before the band whose filtered bytes prime the dictionary.
        const int primeRows = band.first == 0
            ? 0
            : std::min(band.first, static_cast<int>((kDictionaryBytes + filteredRow - 1) / filteredRow));
        const int from = band.first - primeRows;
        std::vector<std::uint8_t> rgba8(static_cast<std::size_t>(bitmap.Width()) * 4);
        std::vector<std::uint16_t> rgba16(g.layout == PngLayout::Rgb16 || g.layout == PngLayout::Rgba16
                                              ? static_cast<std::size_t>(bitmap.Width()) * 4
                                              : 0);
        std::vector<std::uint8_t> current(g.rowBytes + 8, 0);
        std::vector<std::uint8_t> prior(g.rowBytes + 8, 0);
        if (from > 0)
            ConvertRow(bitmap, reader, g.layout, from - 1, rgba8, rgba16, prior.data());
        std::vector<std::uint8_t> filtered(static_cast<std::size_t>(band.end - from) * filteredRow);
        for (int y = from; y < band.end; ++y) {
            ConvertRow(bitmap, reader, g.layout, y, rgba8, rgba16, current.data());
            const int type = !g.filtered ? 0 : ChooseFilter(current.data(), prior.data(), g.rowBytes, g.bpp);
            FilterRow(type, current.data(), prior.data(), g.rowBytes, g.bpp,
                      filtered.data() + static_cast<std::size_t>(y - from) * filteredRow);
            std::swap(current, prior);
        }
        const std::size_t primeBytes = static_cast<std::size_t>(primeRows) * filteredRow;
        const std::uint8_t* own = filtered.data() + primeBytes;
        band.filteredBytes = filtered.size() - primeBytes;
        band.adler = adler32_z(1, own, band.filteredBytes);

        z_stream z {};
        if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, g.filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
            band.failed = true;
            return;
        }
        const std::size_t dictionary = std::min(primeBytes, kDictionaryBytes);
        if (dictionary > 0)
            deflateSetDictionary(&z, own - dictionary, static_cast<uInt>(dictionary));
        band.deflated.resize(deflateBound(&z, static_cast<uLong>(band.filteredBytes)) + 16);
        z.next_in = const_cast<Bytef*>(own);
        z.avail_in = static_cast<uInt>(band.filteredBytes);
        z.next_out = band.deflated.data();
        z.avail_out = static_cast<uInt>(band.deflated.size());
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool complete = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
        band.deflated.resize(band.deflated.size() - z.avail_out);
        deflateEnd(&z);
        band.failed = !complete;
    } catch (const std::bad_alloc&) {
        band.failed = true;
    }
}

// Chunks go out through one buffered stream.
class ChunkWriter {
public:
    explicit ChunkWriter(std::FILE* stream) : m_stream(stream) {}

    void Write(const char type[4], const std::uint8_t* data, std::size_t size)
    {
        std::uint8_t head[8];
        Store32(head, static_cast<std::uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32_z(0, head + 4, 4);
        if (size > 0)
            crc = crc32_z(crc, data, size);
        std::uint8_t tail[4];
        Store32(tail, static_cast<std::uint32_t>(crc));
        Put(head, 8);
        if (size > 0)
            Put(data, size);
        Put(tail, 4);
    }

    void Put(const std::uint8_t* data, std::size_t size)
    {
        if (std::fwrite(data, 1, size, m_stream) != size)
            m_failed = true;
    }

    bool Failed() const { return m_failed; }

    static void Store32(std::uint8_t* out, std::uint32_t value)
    {
        out[0] = static_cast<std::uint8_t>(value >> 24);
        out[1] = static_cast<std::uint8_t>(value >> 16);
        out[2] = static_cast<std::uint8_t>(value >> 8);
        out[3] = static_cast<std::uint8_t>(value);
    }

private:
    std::FILE* m_stream;
    bool m_failed = false;
};

// The colour type and sample depth of the file, and the row shape they give.
struct PngFormat {
    PngGeometry geometry;
    int colourType;
};

PngFormat FormatFor(const Bitmap& bitmap)
{
    const PngLayout layout = LayoutFor(bitmap.Format());
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int channels = 3;
    switch (layout) {
    case PngLayout::Palette:
        colourType = PNG_COLOR_TYPE_PALETTE;
        depth = BitsPerPixel(bitmap.Format());
        channels = 1;
        break;
    case PngLayout::Grey16: colourType = PNG_COLOR_TYPE_GRAY; depth = 16; channels = 1; break;
    case PngLayout::Rgb8: break;
    case PngLayout::Rgba8: colourType = PNG_COLOR_TYPE_RGB_ALPHA; channels = 4; break;
    case PngLayout::Rgb16: depth = 16; break;
    case PngLayout::Rgba16: colourType = PNG_COLOR_TYPE_RGB_ALPHA; depth = 16; channels = 4; break;
    }
    const PngGeometry geometry {layout, depth, RowBytesOf(bitmap.Width(), depth, channels),
                                std::max<std::size_t>(1, static_cast<std::size_t>(depth * channels / 8)),
                                layout != PngLayout::Palette && depth >= 8};
    return {geometry, colourType};
}

// PLTE with the used entries, and tRNS up to the last one that is not opaque.
void WritePalette(ChunkWriter& writer, const Bitmap& bitmap)
{
    const std::vector<Argb> palette = FullPalette(bitmap);
    const std::size_t used = UsedPaletteSize(bitmap);
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> alphas;
    std::size_t lastTranslucent = 0;
    for (std::size_t i = 0; i < used; ++i) {
        colours.push_back(RedOf(palette[i]));
        colours.push_back(GreenOf(palette[i]));
        colours.push_back(BlueOf(palette[i]));
        alphas.push_back(AlphaOf(palette[i]));
        if (AlphaOf(palette[i]) != 255)
            lastTranslucent = i + 1;
    }
    alphas.resize(lastTranslucent);
    writer.Write("PLTE", colours.data(), colours.size());
    if (!alphas.empty())
        writer.Write("tRNS", alphas.data(), alphas.size());
}

// The signature and the chunks before the image data.
void WriteHead(ChunkWriter& writer, const Bitmap& bitmap, const PngFormat& format)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    writer.Put(kSignature, sizeof kSignature);

    std::uint8_t header[13];
    ChunkWriter::Store32(header, static_cast<std::uint32_t>(bitmap.Width()));
    ChunkWriter::Store32(header + 4, static_cast<std::uint32_t>(bitmap.Height()));
    header[8] = static_cast<std::uint8_t>(format.geometry.depth);
    header[9] = static_cast<std::uint8_t>(format.colourType);
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    writer.Write("IHDR", header, sizeof header);

    if (format.geometry.layout == PngLayout::Palette)
        WritePalette(writer, bitmap);
    if (bitmap.DpiX() > 0 && bitmap.DpiY() > 0 && bitmap.DpiX() < 1e6 && bitmap.DpiY() < 1e6) {
        std::uint8_t physical[9];
        ChunkWriter::Store32(physical, static_cast<std::uint32_t>(std::lround(bitmap.DpiX() / 0.0254)));
        ChunkWriter::Store32(physical + 4, static_cast<std::uint32_t>(std::lround(bitmap.DpiY() / 0.0254)));
        physical[8] = 1;  // per metre
        writer.Write("pHYs", physical, sizeof physical);
    }
}

// The IDAT chunks, the last of them the zlib trailer, and IEND. Fails with
// OutOfMemory when a band could not be deflated.
Status WriteImageData(ChunkWriter& writer, const Bitmap& bitmap, const PngGeometry& geometry)
{
    // Bands of about 1 MiB of rows; a batch of them is deflated at a time,
    // then written in order, so memory stays a few bands per thread.
    const int height = bitmap.Height();
    const std::size_t filteredRow = geometry.rowBytes + 1;
    const int bandRows = static_cast<int>(std::clamp<std::size_t>((std::size_t {1} << 20) / filteredRow, 1, 4096));
    const int bandCount = (height + bandRows - 1) / bandRows;
    const int batchSize = std::max(1, UsableProcessorCount() * 2);
    uLong adler = 1;
    std::vector<Band> batch;
    for (int firstBand = 0; firstBand < bandCount; firstBand += batchSize) {
        const int bands = std::min(batchSize, bandCount - firstBand);
        batch.assign(static_cast<std::size_t>(bands), Band {});
        for (int i = 0; i < bands; ++i) {
            batch[static_cast<std::size_t>(i)].first = (firstBand + i) * bandRows;
            batch[static_cast<std::size_t>(i)].end = std::min(height, (firstBand + i + 1) * bandRows);
        }
        ParallelForRanges(static_cast<std::size_t>(bands), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                DeflateBand(bitmap, geometry, batch[i], firstBand + static_cast<int>(i) == bandCount - 1);
        });
        for (Band& band : batch) {
            if (band.failed)
                return Status::OutOfMemory;
            adler = band.first == 0 ? band.adler
                                    : adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
            if (band.first == 0) {
                // zlib header: deflate, 32 KiB window, default level, no dictionary.
                band.deflated.insert(band.deflated.begin(), {0x78, 0x9C});
            }
            writer.Write("IDAT", band.deflated.data(), band.deflated.size());
            std::vector<std::uint8_t>().swap(band.deflated);
        }
    }
    std::uint8_t trailer[4];
    ChunkWriter::Store32(trailer, static_cast<std::uint32_t>(adler));
    writer.Write("IDAT", trailer, sizeof trailer);
    writer.Write("IEND", nullptr, 0);
    return Status::Ok;
}

}  // namespace

Status EncodePng(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter>)
{
    if (bitmap.IsEmpty())
        return Status::InvalidParameter;
    const PngFormat format = FormatFor(bitmap);
    // The filtered data of a row must fit a zlib input count.
    if (format.geometry.rowBytes + 1 > (std::size_t {1} << 30))
        return Status::ValueOverflow;

    KESTRIN_TRY_ASSIGN(Stream stream, OpenStream(descriptor));
    ChunkWriter writer(stream.get());
    Status written = Status::Ok;
    try {
        WriteHead(writer, bitmap, format);
        written = WriteImageData(writer, bitmap, format.geometry);
    } catch (const std::bad_alloc&) {
        written = Status::OutOfMemory;
    }
    if (written != Status::Ok) {
        (void)CloseStream(std::move(stream));  // the failure to report is the memory
        return written;
    }
    const Status closed = CloseStream(std::move(stream));
    if (closed != Status::Ok)
        return closed;
    return writer.Failed() ? Status::SystemError : Status::Ok;
}

}  // namespace kestrin::imaging::encoding
