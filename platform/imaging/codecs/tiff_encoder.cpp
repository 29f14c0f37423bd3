// TIFF writer over libtiff, one directory per frame.
//
// kEncoderCompression: 2 LZW (Compression 5), 3 CCITT Group 3 (3), 4 CCITT
// Group 4 (4), 5 CCITT modified Huffman run length (2), 6 none (1); other
// values are refused. Without the parameter a file's first frame is LZW, and a
// later frame takes the first frame's compression when it can (a fax
// compression needs a 1-bit frame), LZW otherwise. The three fax
// compressions take only 1-bit images: any other format is refused with
// InvalidParameter and nothing is written (the caller reduces to black and
// white first). A fax page is written MinIsWhite in one strip, the brighter
// palette entry being white.
//
// Pixel formats: 1-bit is MinIsBlack or MinIsWhite when its palette is black
// and white (either order), a 2-entry palette image otherwise; 4 and 8-bit
// indexed are palette images (palette alpha is dropped); 16-bit grey stays
// 16-bit MinIsBlack; 48 and 64-bit keep 16 bits per sample; alpha is an extra
// sample, associated for the premultiplied formats (written as they are) and
// unassociated otherwise; the remaining formats become 8-bit RGB.
//
// The bitmap's resolution becomes XResolution/YResolution in inches. Its
// descriptive ASCII property items become tags (only the tags listed in
// kDescriptiveTags; structural tags always come from the image itself).
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/imaging/codecs/encoder_internal.h"
#include "platform/imaging/parallel_rows.h"

namespace kestrin::imaging::encoding {

namespace {

constexpr std::uint16_t kTypeAscii = 2;

// ASCII tags a property item may set: DocumentName, ImageDescription, Make,
// Model, PageName, Software, DateTime, Artist, HostComputer, Copyright.
constexpr std::array<std::uint32_t, 10> kDescriptiveTags {269, 270, 271, 272, 285, 305, 306, 315, 316, 33432};

struct CompressionRow {
    EncoderValue encoderValue;
    std::uint16_t tag;
    bool bilevel;
};

constexpr std::array<CompressionRow, 5> kCompressions {{
    {EncoderValue::CompressionLZW, COMPRESSION_LZW, false},
    {EncoderValue::CompressionCCITT3, COMPRESSION_CCITTFAX3, true},
    {EncoderValue::CompressionCCITT4, COMPRESSION_CCITTFAX4, true},
    {EncoderValue::CompressionRle, COMPRESSION_CCITTRLE, true},
    {EncoderValue::CompressionNone, COMPRESSION_NONE, false},
}};

const CompressionRow* CompressionFor(std::uint32_t value)
{
    for (const CompressionRow& row : kCompressions) {
        if (static_cast<std::uint32_t>(row.encoderValue) == value)
            return &row;
    }
    return nullptr;
}

enum class RowKind : std::uint8_t {
    Packed,          // indexed bits as they are
    PackedInverted,  // 1-bit with every bit flipped
    Grey16,
    Rgb8,
    Rgba8,           // straight alpha through RowReader
    Prgba8,          // premultiplied B, G, R, A reordered, values kept
    Rgb16,
    Rgba16,
    Prgba16,
};

struct TiffLayout {
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
    std::uint16_t photometric;
    std::uint16_t extraSample;  // EXTRASAMPLE_*, or 0xFFFF for none
    RowKind kind;
};

constexpr std::uint16_t kNoExtraSample = 0xFFFF;

int Luma(Argb colour)
{
    return 299 * RedOf(colour) + 587 * GreenOf(colour) + 114 * BlueOf(colour);
}

TiffLayout LayoutFor(const Bitmap& bitmap, bool bilevel)
{
    switch (bitmap.Format()) {
    case PixelFormat::Indexed1: {
        const std::vector<Argb> palette = FullPalette(bitmap);
        constexpr Argb black = 0x000000;
        constexpr Argb white = 0xFFFFFF;
        const Argb first = palette[0] & 0xFFFFFF;
        const Argb second = palette[1] & 0xFFFFFF;
        if (bilevel) {
            const bool firstIsWhite = Luma(palette[0]) > Luma(palette[1]);
            return {1, 1, PHOTOMETRIC_MINISWHITE, kNoExtraSample,
                    firstIsWhite ? RowKind::Packed : RowKind::PackedInverted};
        }
        if (first == black && second == white)
            return {1, 1, PHOTOMETRIC_MINISBLACK, kNoExtraSample, RowKind::Packed};
        if (first == white && second == black)
            return {1, 1, PHOTOMETRIC_MINISWHITE, kNoExtraSample, RowKind::Packed};
        return {1, 1, PHOTOMETRIC_PALETTE, kNoExtraSample, RowKind::Packed};
    }
    case PixelFormat::Indexed4: return {4, 1, PHOTOMETRIC_PALETTE, kNoExtraSample, RowKind::Packed};
    case PixelFormat::Indexed8: return {8, 1, PHOTOMETRIC_PALETTE, kNoExtraSample, RowKind::Packed};
    case PixelFormat::Gray16: return {16, 1, PHOTOMETRIC_MINISBLACK, kNoExtraSample, RowKind::Grey16};
    case PixelFormat::Argb1555:
    case PixelFormat::Argb32: return {8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, RowKind::Rgba8};
    case PixelFormat::Pargb32: return {8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, RowKind::Prgba8};
    case PixelFormat::Rgb48: return {16, 3, PHOTOMETRIC_RGB, kNoExtraSample, RowKind::Rgb16};
    case PixelFormat::Argb64: return {16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, RowKind::Rgba16};
    case PixelFormat::Pargb64: return {16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, RowKind::Prgba16};
    default: return {8, 3, PHOTOMETRIC_RGB, kNoExtraSample, RowKind::Rgb8};
    }
}

std::uint16_t Load16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

int OnTiffMessage(TIFF*, void* failed, const char*, const char*, va_list)
{
    if (failed)
        *static_cast<bool*>(failed) = true;
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// One row of a frame in the file's sample layout.
class RowConverter {
public:
    RowConverter(const Bitmap& frame, const TiffLayout& layout)
        : m_frame(frame), m_layout(layout), m_reader(frame),
          m_samples(static_cast<std::size_t>(frame.Width()) * layout.samplesPerPixel),
          m_bytes(std::max<std::size_t>(m_samples, static_cast<std::size_t>(frame.Width()) * 4) + 8),
          m_words(layout.bitsPerSample == 16 ? std::max<std::size_t>(m_samples, frame.Width() * 4u) : 0),
          m_packedBytes((static_cast<std::size_t>(frame.Width()) * layout.bitsPerSample + 7) / 8)
    {
    }

    void* Convert(int y)
    {
        const int width = m_frame.Width();
        const std::uint8_t* row = m_frame.Row(y);
        std::vector<std::uint8_t>& bytes = m_bytes;
        std::vector<std::uint16_t>& words = m_words;
        void* out = bytes.data();
        switch (m_layout.kind) {
        case RowKind::Packed:
            std::memcpy(bytes.data(), row, m_packedBytes);
            break;
        case RowKind::PackedInverted:
            for (std::size_t i = 0; i < m_packedBytes; ++i)
                bytes[i] = static_cast<std::uint8_t>(~row[i]);
            break;
        case RowKind::Grey16:
            for (int x = 0; x < width; ++x)
                words[x] = Load16(row + 2 * x);
            out = words.data();
            break;
        case RowKind::Rgb8:
            if (m_frame.Format() == PixelFormat::Rgb24) {
                std::uint8_t* rgb = bytes.data();
                for (int x = 0; x < width; ++x, row += 3, rgb += 3) {
                    rgb[0] = row[2];
                    rgb[1] = row[1];
                    rgb[2] = row[0];
                }
                break;
            }
            [[fallthrough]];
        case RowKind::Rgba8:
            m_reader.Rgba8(y, bytes.data());
            if (m_layout.kind == RowKind::Rgb8) {
                for (int x = 0; x < width; ++x)
                    std::memmove(bytes.data() + 3 * x, bytes.data() + 4 * x, 3);
            }
            break;
        case RowKind::Prgba8:
            for (int x = 0; x < width; ++x) {
                bytes[4 * x] = row[4 * x + 2];
                bytes[4 * x + 1] = row[4 * x + 1];
                bytes[4 * x + 2] = row[4 * x];
                bytes[4 * x + 3] = row[4 * x + 3];
            }
            break;
        case RowKind::Rgb16:
            for (int x = 0; x < width; ++x) {
                words[3 * x] = Load16(row + 6 * x + 4);
                words[3 * x + 1] = Load16(row + 6 * x + 2);
                words[3 * x + 2] = Load16(row + 6 * x);
            }
            out = words.data();
            break;
        case RowKind::Rgba16:
            m_reader.Rgba16(y, words.data());
            out = words.data();
            break;
        case RowKind::Prgba16:
            for (int x = 0; x < width; ++x) {
                words[4 * x] = Load16(row + 8 * x + 4);
                words[4 * x + 1] = Load16(row + 8 * x + 2);
                words[4 * x + 2] = Load16(row + 8 * x);
                words[4 * x + 3] = Load16(row + 8 * x + 6);
            }
            out = words.data();
            break;
        }
        return out;
    }

private:
    const Bitmap& m_frame;
    TiffLayout m_layout;
    RowReader m_reader;
    std::size_t m_samples;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint16_t> m_words;
    std::size_t m_packedBytes;
};

// A growing file in memory for libtiff.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

tmsize_t MemoryRead(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->bytes.size())
        return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes.size() - file->position));
    std::memcpy(data, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    try {
        const std::uint64_t end = file->position + static_cast<std::uint64_t>(size);
        if (end > file->bytes.size())
            file->bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(file->bytes.data() + file->position, data, static_cast<std::size_t>(size));
    file->position += static_cast<std::uint64_t>(size);
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    file->position = base + offset;
    return file->position;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

struct StripBytes {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
};

// The compressed bytes of `count` strips of `rowsPerStrip` rows from row
// `top` on (the last one shorter at the frame's end), as libtiff writes them
// for `model`'s fields: through one file in memory holding just those rows,
// whose strips start at the same rows as the frame's.
std::vector<StripBytes> CompressStrips(TIFF* model, const Bitmap& frame, const TiffLayout& layout, std::uint32_t top,
                                       std::uint32_t rowsPerStrip, std::size_t count)
{
    std::vector<StripBytes> strips(count);
    try {
        const std::uint32_t rows =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(count) * rowsPerStrip,
                                    static_cast<std::uint32_t>(frame.Height()) - top);
        MemoryFile file;
        bool failed = false;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            return strips;
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffMessage, &failed);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
        TIFF* tiff = TIFFClientOpenExt("strips", "w", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                                       MemorySize, MemoryMap, MemoryUnmap, options);
        TIFFOpenOptionsFree(options);
        if (!tiff)
            return strips;
        std::uint16_t compression = COMPRESSION_NONE;
        std::uint16_t photometric = 0;
        TIFFGetField(model, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(model, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(frame.Width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        if (layout.extraSample != kNoExtraSample) {
            const std::uint16_t extra[1] = {layout.extraSample};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        RowConverter converter(frame, layout);
        bool written = true;
        for (std::uint32_t row = 0; row < rows && written; ++row)
            written = TIFFWriteScanline(tiff, converter.Convert(static_cast<int>(top + row)), row, 0) >= 0 && !failed;
        // The last strip is complete once libtiff flushes it; every strip's
        // place and size are then known.
        written = written && TIFFFlushData(tiff) == 1 && !failed;
        std::uint64_t* offsets = nullptr;
        std::uint64_t* counts = nullptr;
        if (written && TIFFNumberOfStrips(tiff) == count && TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets)
            && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts) {
            for (std::size_t i = 0; i < count; ++i) {
                if (offsets[i] + counts[i] > file.bytes.size())
                    break;
                strips[i].bytes.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
                                       file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[i] + counts[i]));
                strips[i].ok = true;
            }
        }
        TIFFCleanup(tiff);
    } catch (const std::bad_alloc&) {
        for (StripBytes& strip : strips)
            strip.ok = false;
    }
    return strips;
}

class LibTiffWriter final : public TiffFileWriter {
public:
    static Result<std::unique_ptr<TiffFileWriter>> Open(int descriptor, const std::string& name)
    {
        auto writer = std::unique_ptr<LibTiffWriter>(new LibTiffWriter);
        const int duplicate = ::dup(descriptor);
        if (duplicate < 0)
            return StatusFromErrno(errno);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) {
            ::close(duplicate);
            return Status::OutOfMemory;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffMessage, &writer->m_failed);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
        writer->m_tiff = TIFFFdOpenExt(duplicate, name.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
        if (!writer->m_tiff) {
            ::close(duplicate);
            return Status::SystemError;
        }
        return std::unique_ptr<TiffFileWriter>(std::move(writer));
    }

    // A writer dropped without Close() is abandoned output: nothing is left
    // to tell of a failure to close it.
    ~LibTiffWriter() override { (void)Close(); }

    Status WriteFrame(const Bitmap& frame, std::span<const EncoderParameter> parameters) override
    {
        if (!m_tiff)
            return Status::WrongState;
        if (frame.IsEmpty())
            return Status::InvalidParameter;
        const bool bilevelFrame = frame.Format() == PixelFormat::Indexed1;
        const CompressionRow* compression = &kCompressions[0];
        if (const std::optional<std::uint32_t> value = FindParameter(parameters, kEncoderCompression)) {
            compression = CompressionFor(*value);
            if (!compression || (compression->bilevel && !bilevelFrame))
                return Status::InvalidParameter;
        } else if (m_firstCompression && (!m_firstCompression->bilevel || bilevelFrame)) {
            compression = m_firstCompression;
        }
        const TiffLayout layout = LayoutFor(frame, compression->bilevel);
        SetFields(frame, layout, *compression);
        if (const Status status = WriteRows(frame, layout, *compression); status != Status::Ok)
            return status;
        if (!TIFFWriteDirectory(m_tiff) || m_failed)
            return Status::SystemError;
        if (!m_firstCompression)
            m_firstCompression = compression;
        return Status::Ok;
    }

    Status Close() override
    {
        if (!m_tiff)
            return m_failed ? Status::SystemError : Status::Ok;
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return m_failed ? Status::SystemError : Status::Ok;
    }

private:
    LibTiffWriter() = default;

    void SetFields(const Bitmap& frame, const TiffLayout& layout, const CompressionRow& compression)
    {
        TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(frame.Width()));
        TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(frame.Height()));
        TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
        TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
        TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
        TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, compression.tag);
        if (layout.extraSample != kNoExtraSample) {
            const std::uint16_t extra[1] = {layout.extraSample};
            TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const std::vector<Argb> palette = FullPalette(frame);
            std::vector<std::uint16_t> red(palette.size()), green(palette.size()), blue(palette.size());
            for (std::size_t i = 0; i < palette.size(); ++i) {
                red[i] = static_cast<std::uint16_t>(RedOf(palette[i]) * 257);
                green[i] = static_cast<std::uint16_t>(GreenOf(palette[i]) * 257);
                blue[i] = static_cast<std::uint16_t>(BlueOf(palette[i]) * 257);
            }
            TIFFSetField(m_tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        const std::uint32_t rowsPerStrip = compression.bilevel ? static_cast<std::uint32_t>(frame.Height())
                                                               : TIFFDefaultStripSize(m_tiff, 0);
        TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        const double dpiX = frame.DpiX() > 0 ? frame.DpiX() : 96.0;
        const double dpiY = frame.DpiY() > 0 ? frame.DpiY() : 96.0;
        TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, dpiX);
        TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, dpiY);
        TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (const PropertyItem& item : frame.PropertyItems()) {
            if (item.type != kTypeAscii
                || std::find(kDescriptiveTags.begin(), kDescriptiveTags.end(), item.tag) == kDescriptiveTags.end())
                continue;
            // The text runs to the first zero byte; libtiff adds the one that ends it.
            const auto end = std::find(item.value.begin(), item.value.end(), std::uint8_t {0});
            const std::string text(item.value.begin(), end);
            TIFFSetField(m_tiff, item.tag, text.c_str());
        }
    }

    Status WriteRows(const Bitmap& frame, const TiffLayout& layout, const CompressionRow& compression)
    {
        const std::uint32_t rowsPerStrip = RowsPerStrip();
        const auto strips = static_cast<std::size_t>((static_cast<std::uint32_t>(frame.Height()) + rowsPerStrip - 1) / rowsPerStrip);
        if (compression.tag == COMPRESSION_LZW && strips >= 2 && UsableProcessorCount() >= 2
            && static_cast<std::uint64_t>(frame.Width()) * static_cast<std::uint64_t>(frame.Height()) >= (1u << 18))
            return WriteStripsInParallel(frame, layout, rowsPerStrip, strips);
        RowConverter converter(frame, layout);
        for (int y = 0; y < frame.Height(); ++y) {
            if (TIFFWriteScanline(m_tiff, converter.Convert(y), static_cast<std::uint32_t>(y), 0) < 0 || m_failed)
                return Status::SystemError;
        }
        return Status::Ok;
    }

    std::uint32_t RowsPerStrip() const
    {
        std::uint32_t rows = 0;
        if (!TIFFGetField(m_tiff, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0)
            rows = 1;
        return rows;
    }

    // Each strip's compression starts afresh, so blocks of strips are
    // compressed on several threads, each by libtiff into a file in memory
    // with the same fields, and their bytes go into this file in order: the
    // file is the same as one written row by row. A block holds at least
    // kBlockBytes of rows, so opening its file costs little beside them; one
    // block per thread is in memory at a time.
    Status WriteStripsInParallel(const Bitmap& frame, const TiffLayout& layout, std::uint32_t rowsPerStrip,
                                 std::size_t strips)
    {
        constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 20;
        const auto workers = static_cast<std::size_t>(UsableProcessorCount());
        const std::uint64_t stripBytes = std::max<std::uint64_t>(
            1, std::uint64_t{rowsPerStrip} * static_cast<std::uint64_t>(frame.Width()) * layout.samplesPerPixel *
                   layout.bitsPerSample / 8);
        const std::size_t blockStrips = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            (kBlockBytes + stripBytes - 1) / stripBytes, 1, (strips + workers - 1) / workers));
        const std::size_t batchStrips = blockStrips * workers;
        std::vector<std::vector<StripBytes>> blocks;
        for (std::size_t first = 0; first < strips; first += batchStrips) {
            const std::size_t count = std::min(batchStrips, strips - first);
            const std::size_t blockCount = (count + blockStrips - 1) / blockStrips;
            blocks.assign(blockCount, {});
            ParallelForRanges(blockCount, 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t b = begin; b < end; ++b) {
                    const std::size_t start = first + b * blockStrips;
                    const std::size_t n = std::min(blockStrips, strips - start);
                    blocks[b] = CompressStrips(m_tiff, frame, layout, static_cast<std::uint32_t>(start * rowsPerStrip),
                                               rowsPerStrip, n);
                }
            });
            std::size_t strip = first;
            for (std::vector<StripBytes>& block : blocks) {
                for (StripBytes& bytes : block) {
                    if (!bytes.ok)
                        return Status::OutOfMemory;
                    if (TIFFWriteRawStrip(m_tiff, static_cast<std::uint32_t>(strip++), bytes.bytes.data(),
                                          static_cast<tmsize_t>(bytes.bytes.size())) < 0
                        || m_failed)
                        return Status::SystemError;
                }
            }
        }
        return Status::Ok;
    }

    TIFF* m_tiff = nullptr;
    bool m_failed = false;
    // What a later frame without kEncoderCompression is written with.
    const CompressionRow* m_firstCompression = nullptr;
};

}  // namespace

Result<std::unique_ptr<TiffFileWriter>> OpenTiffFileWriter(int descriptor, const std::string& name)
{
    return LibTiffWriter::Open(descriptor, name);
}

Status EncodeTiff(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters)
{
    Result<std::unique_ptr<TiffFileWriter>> writer = OpenTiffFileWriter(descriptor, "image.tif");
    if (!writer)
        return writer.error();
    const Status status = (*writer)->WriteFrame(bitmap, parameters);
    const Status closed = (*writer)->Close();
    return status != Status::Ok ? status : closed;
}

}  // namespace kestrin::imaging::encoding
