// TIFF through libtiff: every page (a FrameSource over the file's bytes),
// strips and tiles, contiguous and separate planes, every compression libtiff
// reads.
//
// Pixel formats, per page:
// - 1-bit grey: Indexed1 with a black/white palette in photometric order
//   (min-is-white: entry 0 white); 1-bit palette: Indexed1 with the colormap.
// - 2, 4 and 8-bit grey: Indexed4 (2 and 4 bits) or Indexed8 with a grey palette
//   (inverted for min-is-white); 2, 4 and 8-bit palette: the same with the colormap.
// - 16-bit unsigned grey: Gray16. Other grey sample types (12 or 32 bits,
//   signed, floating point): Gray16, integers scaled to 16 bits, signed values
//   offset by half the range, floating point stretched from the page's
//   minimum to its maximum.
// - 8-bit RGB: Rgb24, Argb32 with unassociated alpha, Pargb32 with associated
//   alpha; 16-bit RGB: Rgb48, Argb64, Pargb64.
// - Everything else (YCbCr, JPEG, old-style JPEG, CMYK, CIE Lab, palette with
//   alpha, ...): libtiff's RGBA interface, to Rgb24 or, with alpha, Argb32.
//   That path honours the Orientation tag's flips; the others keep the
//   stored row order, as they do for every orientation.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging::decoding {

namespace {

// libtiff's own buffers for one strip or tile stay below this, as do ours.
constexpr tmsize_t kMaximumLibraryAllocation = tmsize_t(kMaximumSingleAllocation);

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
};

tsize_t ReadProc(thandle_t handle, tdata_t out, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->at >= file->bytes.size())
        return 0;
    const std::size_t count = std::min<std::size_t>(std::size_t(size), file->bytes.size() - file->at);
    std::memcpy(out, file->bytes.data() + file->at, count);
    file->at += count;
    return tsize_t(count);
}

tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = file->at;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    if (offset > std::numeric_limits<toff_t>::max() - base)
        return toff_t(-1);
    file->at = base + offset;
    return file->at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

int MapProc(thandle_t handle, tdata_t* base, toff_t* size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

void UnmapProc(thandle_t, tdata_t, toff_t) {}

// Messages stay with the handle: nothing reaches standard error, and no
// process-wide handler is touched, so decoding on several threads is safe.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// An open file over bytes that outlive it.
struct OpenFile {
    MemoryFile file;
    TiffHandle tif;
};

// A read handle over `client` with the quiet handlers and the allocation
// limit; null when libtiff does not take it.
TiffHandle OpenClient(const char* name, thandle_t client, TIFFReadWriteProc read, TIFFSeekProc seek,
                      TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaximumLibraryAllocation);
    TiffHandle tif(TIFFClientOpenExt(name, "r", client, read, WriteProc, seek, CloseProc, size, map, unmap, options));
    TIFFOpenOptionsFree(options);
    return tif;
}

std::unique_ptr<OpenFile> Open(std::span<const std::uint8_t> bytes)
{
    auto open = std::make_unique<OpenFile>();
    open->file.bytes = bytes;
    open->tif = OpenClient("memory", &open->file, ReadProc, SeekProc, SizeProc, MapProc, UnmapProc);
    return open->tif ? std::move(open) : nullptr;
}

// A file read where it lies: one descriptor shared by the handles over it,
// each handle with its own position (reads are positional, so handles on
// several threads do not disturb each other). The size is taken once, as a
// file read into memory has one size for all its pages.
struct SharedFile {
    int fd = -1;
    std::uint64_t size = 0;
    SharedFile() = default;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    ~SharedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct FileOnDisk {
    const SharedFile* shared = nullptr;
    toff_t at = 0;
};

tsize_t FileReadProc(thandle_t handle, tdata_t out, tsize_t size)
{
    auto* file = static_cast<FileOnDisk*>(handle);
    if (size <= 0 || file->at >= file->shared->size)
        return 0;
    const std::size_t wanted = std::min<std::size_t>(std::size_t(size), file->shared->size - file->at);
    std::size_t count = 0;
    while (count < wanted) {
        const ssize_t got = ::pread(file->shared->fd, static_cast<std::uint8_t*>(out) + count, wanted - count,
                                    off_t(file->at + count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        count += std::size_t(got);
    }
    file->at += count;
    return tsize_t(count);
}

toff_t FileSeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<FileOnDisk*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = file->at;
    else if (whence == SEEK_END)
        base = file->shared->size;
    if (offset > std::numeric_limits<toff_t>::max() - base)
        return toff_t(-1);
    file->at = base + offset;
    return file->at;
}

toff_t FileSizeProc(thandle_t handle) { return static_cast<FileOnDisk*>(handle)->shared->size; }

// Mapped, as the bytes of a file in memory are, so libtiff takes the same
// paths for both (damaged strips included); each handle maps the file while
// it is open, and only what a page reads of it becomes resident. The file
// must not shrink while a handle is open on it.
int FileMapProc(thandle_t handle, tdata_t* base, toff_t* size)
{
    const SharedFile& shared = *static_cast<FileOnDisk*>(handle)->shared;
    if (shared.size == 0 || shared.size > std::numeric_limits<std::size_t>::max())
        return 0;
    void* mapped = ::mmap(nullptr, std::size_t(shared.size), PROT_READ, MAP_PRIVATE, shared.fd, 0);
    if (mapped == MAP_FAILED)
        return 0;
    *base = mapped;
    *size = shared.size;
    return 1;
}

void FileUnmapProc(thandle_t, tdata_t base, toff_t size) { ::munmap(base, std::size_t(size)); }

struct OpenDiskFile {
    FileOnDisk file;
    TiffHandle tif;
};

std::unique_ptr<OpenDiskFile> Open(const SharedFile& shared)
{
    auto open = std::make_unique<OpenDiskFile>();
    open->file.shared = &shared;
    open->tif = OpenClient("file", &open->file, FileReadProc, FileSeekProc, FileSizeProc, FileMapProc, FileUnmapProc);
    return open->tif ? std::move(open) : nullptr;
}

struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t extraCount = 0;
    std::uint16_t firstExtra = EXTRASAMPLE_UNSPECIFIED;
    bool tiled = false;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
};

Page ReadPage(TIFF* tif)
{
    Page page;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric))
        page.photometric = page.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &page.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
    std::uint16_t* extras = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &page.extraCount, &extras) && page.extraCount > 0 && extras)
        page.firstExtra = extras[0];
    else
        page.extraCount = 0;
    page.tiled = TIFFIsTiled(tif) != 0;
    if (page.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &page.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &page.tileLength);
    }
    return page;
}

// Delivers the decoded rows of one sample plane, top to bottom, as
// `rowBytes`-byte rows (bits packed as the file packs them).
template <typename Sink>
bool ForEachRow(TIFF* tif, const Page& page, std::uint16_t plane, std::size_t rowBytes, Sink&& sink)
{
    const std::uint32_t height = page.height;
    if (!page.tiled) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip == 0 || rowsPerStrip > height)
            rowsPerStrip = height;
        const std::uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
        if (std::uint64_t(stripsPerPlane) * (plane + 1u) > TIFFNumberOfStrips(tif))
            return false;
        if (std::uint64_t(rowsPerStrip) * rowBytes > kMaximumSingleAllocation) {
            // A strip too large to hold at once (a big page in one strip)
            // is decoded a row at a time.
            const tmsize_t scanline = TIFFScanlineSize(tif);
            if (scanline <= 0 || rowBytes > kMaximumSingleAllocation || std::uint64_t(scanline) > kMaximumSingleAllocation)
                return false;
            std::vector<std::uint8_t> row(std::max(rowBytes, std::size_t(scanline)));
            for (std::uint32_t y = 0; y < height; ++y) {
                std::fill(row.begin(), row.end(), std::uint8_t(0));
                if (TIFFReadScanline(tif, row.data(), y, plane) < 0)
                    return false;
                sink(y, row.data());
            }
            return true;
        }
        std::vector<std::uint8_t> strip(std::size_t(rowsPerStrip) * rowBytes);
        for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
            const std::uint32_t first = s * rowsPerStrip;
            const std::uint32_t rows = std::min(rowsPerStrip, height - first);
            const std::size_t wanted = std::size_t(rows) * rowBytes;
            std::fill(strip.begin(), strip.begin() + std::ptrdiff_t(wanted), std::uint8_t(0));
            if (TIFFReadEncodedStrip(tif, plane * stripsPerPlane + s, strip.data(), tmsize_t(wanted)) < 0)
                return false;
            for (std::uint32_t r = 0; r < rows; ++r)
                sink(first + r, strip.data() + std::size_t(r) * rowBytes);
        }
        return true;
    }
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0 || !AcceptableSize(tileWidth, tileHeight))
        return false;
    const std::uint64_t bitsPerPixel = std::uint64_t(page.bits) * (page.planar == PLANARCONFIG_CONTIG ? page.samples : 1);
    const std::size_t tileRowBytes = std::size_t((std::uint64_t(tileWidth) * bitsPerPixel + 7) / 8);
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0 || std::uint64_t(tileSize) < std::uint64_t(tileRowBytes) * tileHeight
        || tileSize > kMaximumLibraryAllocation)
        return false;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    const std::uint32_t bandRows = std::min(tileHeight, height);
    std::vector<std::uint8_t> band(std::size_t(bandRows) * rowBytes);
    for (std::uint32_t y = 0; y < height; y += tileHeight) {
        const std::uint32_t rows = std::min(tileHeight, height - y);
        std::fill(band.begin(), band.end(), std::uint8_t(0));
        for (std::uint32_t x = 0; x < page.width; x += tileWidth) {
            if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), tile.data(), tileSize) < 0)
                return false;
            // Tile widths are multiples of 16, so every tile starts on a byte.
            const std::size_t offset = std::size_t((std::uint64_t(x) * bitsPerPixel) / 8);
            const std::size_t length = std::min(tileRowBytes, rowBytes - offset);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(band.data() + std::size_t(r) * rowBytes + offset, tile.data() + std::size_t(r) * tileRowBytes,
                            length);
        }
        for (std::uint32_t r = 0; r < rows; ++r)
            sink(y + r, band.data() + std::size_t(r) * rowBytes);
    }
    return true;
}

std::vector<Argb> ColormapPalette(TIFF* tif, int bits)
{
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return {};
    const std::size_t count = std::size_t(1) << bits;
    // Some writers store 8-bit values in the 16-bit colormap.
    bool eightBit = true;
    for (std::size_t i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
            eightBit = false;
    const auto channel = [eightBit](std::uint16_t v) { return std::uint8_t(eightBit ? v : v >> 8); };
    std::vector<Argb> palette(count);
    for (std::size_t i = 0; i < count; ++i)
        palette[i] = MakeArgb(255, channel(red[i]), channel(green[i]), channel(blue[i]));
    return palette;
}

std::vector<Argb> GreyPalette(int bits, bool minIsWhite)
{
    const std::size_t count = std::size_t(1) << bits;
    std::vector<Argb> palette(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto level = std::uint8_t(i * 255 / (count - 1));
        if (minIsWhite)
            level = std::uint8_t(255 - level);
        palette[i] = MakeArgb(255, level, level, level);
    }
    return palette;
}

// Indexed pages: 1, 2, 4 or 8 bits of grey or palette, one sample.
Result<Bitmap> DecodeIndexed(TIFF* tif, const Page& page)
{
    const int bits = page.bits;
    const PixelFormat format = bits == 1 ? PixelFormat::Indexed1 : bits == 8 ? PixelFormat::Indexed8 : PixelFormat::Indexed4;
    std::vector<Argb> palette = page.photometric == PHOTOMETRIC_PALETTE
        ? ColormapPalette(tif, bits)
        : GreyPalette(bits, page.photometric == PHOTOMETRIC_MINISWHITE);
    if (palette.empty())
        return Status::UnknownImageFormat;
    Result<Bitmap> created = Bitmap::Create(int(page.width), int(page.height), format);
    if (!created)
        return created.error();
    Bitmap bitmap = std::move(created).value();
    bitmap.SetPalette(std::move(palette));
    const std::size_t rowBytes = (std::size_t(page.width) * std::size_t(bits) + 7) / 8;
    const bool ok = ForEachRow(tif, page, 0, rowBytes, [&](std::uint32_t y, const std::uint8_t* row) {
        std::uint8_t* out = bitmap.Row(int(y));
        if (bits != 2) {
            std::memcpy(out, row, rowBytes);
            return;
        }
        for (std::uint32_t x = 0; x < page.width; ++x)
            detail::WriteIndex(out, int(x), 4, (row[x / 4] >> (6 - 2 * (x % 4))) & 3u);
    });
    if (!ok)
        return Status::UnknownImageFormat;
    return bitmap;
}

// One grey sample of any width and type, as a number.
double GreySample(const std::uint8_t* row, std::uint32_t x, const Page& page)
{
    const unsigned bits = page.bits;
    if (page.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) {
            float v;
            std::memcpy(&v, row + 4 * std::size_t(x), 4);
            return v;
        }
        double v;
        std::memcpy(&v, row + 8 * std::size_t(x), 8);
        return v;
    }
    std::uint64_t raw = 0;
    if (bits == 8 || bits == 16 || bits == 32) {
        // libtiff hands whole-byte samples over in host order.
        if (bits == 8)
            raw = row[x];
        else if (bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * std::size_t(x), 2);
            raw = v;
        } else {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * std::size_t(x), 4);
            raw = v;
        }
    } else {
        // Other widths are packed most significant bit first.
        const std::uint64_t first = std::uint64_t(x) * bits;
        for (unsigned b = 0; b < bits; ++b) {
            const std::uint64_t bit = first + b;
            raw = (raw << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
        }
    }
    if (page.sampleFormat == SAMPLEFORMAT_INT) {
        const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
        return double(raw ^ sign);  // two's complement shifted to 0 .. 2^bits - 1
    }
    return double(raw);
}

// Grey pages of other sample types, to Gray16.
Result<Bitmap> DecodeGrey16(TIFF* tif, const Page& page)
{
    Result<Bitmap> created = Bitmap::Create(int(page.width), int(page.height), PixelFormat::Gray16);
    if (!created)
        return created.error();
    Bitmap bitmap = std::move(created).value();
    const std::size_t rowBytes = (std::size_t(page.width) * page.bits + 7) / 8;
    const bool floating = page.sampleFormat == SAMPLEFORMAT_IEEEFP;
    if (floating && std::uint64_t(page.width) * page.height > kMaximumPageBuffer / sizeof(double))
        return Status::OutOfMemory;
    const bool invert = page.photometric == PHOTOMETRIC_MINISWHITE;
    const double maximum = std::ldexp(1.0, page.bits) - 1.0;
    std::vector<double> values;
    if (floating)
        values.resize(std::size_t(page.width) * page.height);
    const bool ok = ForEachRow(tif, page, 0, rowBytes, [&](std::uint32_t y, const std::uint8_t* row) {
        std::uint8_t* out = bitmap.Row(int(y));
        for (std::uint32_t x = 0; x < page.width; ++x) {
            const double v = GreySample(row, x, page);
            if (floating) {
                values[std::size_t(y) * page.width + x] = v;
                continue;
            }
            auto level = std::uint16_t(std::lround(v / maximum * 65535.0));
            if (invert)
                level = std::uint16_t(65535 - level);
            detail::Store16(out + 2 * std::size_t(x), level);
        }
    });
    if (!ok)
        return Status::UnknownImageFormat;
    if (floating) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (double v : values)
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const double range = high > low ? high - low : 1.0;
        for (std::uint32_t y = 0; y < page.height; ++y)
            for (std::uint32_t x = 0; x < page.width; ++x) {
                double v = values[std::size_t(y) * page.width + x];
                v = std::isfinite(v) ? std::clamp((v - low) / range, 0.0, 1.0) : 0.0;
                auto level = std::uint16_t(std::lround(v * 65535.0));
                if (invert)
                    level = std::uint16_t(65535 - level);
                detail::Store16(bitmap.Row(int(y)) + 2 * std::size_t(x), level);
            }
    }
    return bitmap;
}

// RGB pages of 8 or 16-bit samples, three colour samples and any extras.
Result<Bitmap> DecodeRgb(TIFF* tif, const Page& page)
{
    const bool alpha = page.extraCount > 0;
    const bool associated = alpha && page.firstExtra == EXTRASAMPLE_ASSOCALPHA;
    const bool sixteen = page.bits == 16;
    PixelFormat format = sixteen ? PixelFormat::Rgb48 : PixelFormat::Rgb24;
    if (alpha)
        format = sixteen ? (associated ? PixelFormat::Pargb64 : PixelFormat::Argb64)
                         : (associated ? PixelFormat::Pargb32 : PixelFormat::Argb32);
    Result<Bitmap> created = Bitmap::Create(int(page.width), int(page.height), format);
    if (!created)
        return created.error();
    Bitmap bitmap = std::move(created).value();
    const std::size_t sampleBytes = sixteen ? 2 : 1;
    const std::size_t outSamples = alpha ? 4 : 3;
    // Target sample order is B, G, R, A; file order is R, G, B, A, ...
    static constexpr std::size_t kTarget[] = {2, 1, 0, 3};
    if (page.planar == PLANARCONFIG_CONTIG) {
        const std::size_t rowBytes = std::size_t(page.width) * page.samples * sampleBytes;
        const bool ok = ForEachRow(tif, page, 0, rowBytes, [&](std::uint32_t y, const std::uint8_t* row) {
            std::uint8_t* out = bitmap.Row(int(y));
            for (std::uint32_t x = 0; x < page.width; ++x) {
                const std::uint8_t* in = row + std::size_t(x) * page.samples * sampleBytes;
                std::uint8_t* pixel = out + std::size_t(x) * outSamples * sampleBytes;
                for (std::size_t s = 0; s < outSamples; ++s)
                    std::memcpy(pixel + kTarget[s] * sampleBytes, in + s * sampleBytes, sampleBytes);
            }
        });
        if (!ok)
            return Status::UnknownImageFormat;
        return bitmap;
    }
    const std::size_t rowBytes = std::size_t(page.width) * sampleBytes;
    for (std::uint16_t plane = 0; plane < outSamples; ++plane) {
        const bool ok = ForEachRow(tif, page, plane, rowBytes, [&](std::uint32_t y, const std::uint8_t* row) {
            std::uint8_t* out = bitmap.Row(int(y)) + kTarget[plane] * sampleBytes;
            for (std::uint32_t x = 0; x < page.width; ++x)
                std::memcpy(out + std::size_t(x) * outSamples * sampleBytes, row + std::size_t(x) * sampleBytes, sampleBytes);
        });
        if (!ok)
            return Status::UnknownImageFormat;
    }
    return bitmap;
}

// Any layout libtiff's RGBA interface reads, in bands of rows.
Result<Bitmap> DecodeThroughRgba(TIFF* tif, const Page& page)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return Status::UnknownImageFormat;
    TIFFRGBAImage image {};
    if (!TIFFRGBAImageBegin(&image, tif, 0, message))
        return Status::UnknownImageFormat;
    struct Ender {
        TIFFRGBAImage* image;
        ~Ender() { TIFFRGBAImageEnd(image); }
    } ender {&image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = page.extraCount > 0 || image.alpha != 0;
    Result<Bitmap> created = Bitmap::Create(int(page.width), int(page.height), alpha ? PixelFormat::Argb32 : PixelFormat::Rgb24);
    if (!created)
        return created.error();
    Bitmap bitmap = std::move(created).value();
    // Bands of whole strips or tiles (about a million pixels), so each strip
    // or tile is decoded once and band starts stay aligned to them.
    std::uint32_t unit = 0;
    if (page.tiled)
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, page.height);
    const std::uint32_t wanted = std::max<std::uint32_t>(1, (1u << 20) / page.width);
    const std::uint32_t band = std::min<std::uint64_t>(page.height, std::uint64_t(unit) * ((wanted + unit - 1) / unit));
    // A page in one big strip is one band: a page buffer.
    if (std::uint64_t(page.width) * band * 4 > kMaximumPageBuffer)
        return Status::OutOfMemory;
    std::vector<std::uint32_t> raster(std::size_t(page.width) * band);
    for (std::uint32_t y = 0; y < page.height; y += band) {
        const std::uint32_t rows = std::min(band, page.height - y);
        image.row_offset = int(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), page.width, rows))
            return Status::UnknownImageFormat;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* out = bitmap.Row(int(y + r));
            const std::uint32_t* in = raster.data() + std::size_t(r) * page.width;
            for (std::uint32_t x = 0; x < page.width; ++x) {
                const std::uint32_t p = in[x];
                const unsigned a = TIFFGetA(p);
                if (alpha) {
                    // The RGBA interface delivers premultiplied colour.
                    out[4 * x + 0] = detail::Unpremultiply(TIFFGetB(p), a);
                    out[4 * x + 1] = detail::Unpremultiply(TIFFGetG(p), a);
                    out[4 * x + 2] = detail::Unpremultiply(TIFFGetR(p), a);
                    out[4 * x + 3] = std::uint8_t(a);
                } else {
                    out[3 * x + 0] = std::uint8_t(TIFFGetB(p));
                    out[3 * x + 1] = std::uint8_t(TIFFGetG(p));
                    out[3 * x + 2] = std::uint8_t(TIFFGetR(p));
                }
            }
        }
    }
    return bitmap;
}

void ReadMetadata(TIFF* tif, Bitmap& bitmap)
{
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)
        && std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0 && unit != RESUNIT_NONE) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        if (x * scale <= 100000.0 && y * scale <= 100000.0)
            bitmap.SetResolution(x * scale, y * scale);
    }
    // The descriptive text tags, as ASCII property items.
    static constexpr std::uint32_t kTextTags[] = {
        TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_PAGENAME,
        TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT,
    };
    for (std::uint32_t tag : kTextTags) {
        const char* text = nullptr;
        if (TIFFGetField(tif, tag, &text) && text) {
            const std::size_t length = strnlen(text, 65536);
            PropertyItem item {tag, 2, std::vector<std::uint8_t>(text, text + length)};
            item.value.push_back(0);
            bitmap.SetPropertyItem(std::move(item));
        }
    }
}

Packing TiffPacking(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_PACKBITS: return Packing::PackBits;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return Packing::Fax;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return Packing::Deflate;
    case COMPRESSION_LZW: return Packing::Lzw;
    default: return Packing::General;  // uncompressed pages are Stored, but for subsampled YCbCr
    }
}

Result<Bitmap> DecodeCurrentPage(TIFF* tif, std::uint64_t fileSize)
{
    const Page page = ReadPage(tif);
    if (!AcceptableSize(page.width, page.height))
        return page.width == 0 || page.height == 0 ? Status::UnknownImageFormat : Status::ValueOverflow;
    if (page.samples == 0 || page.bits == 0 || page.bits > 64 || page.extraCount >= page.samples)
        return Status::UnknownImageFormat;
    // The ratio rule, with the samples, depth and tiles the photometric
    // interpretation allows: a page larger than the file could hold, for
    // its compression, is refused before anything is allocated for it.
    // Uncompressed pixels must all be in the file (subsampled YCbCr stores
    // fewer bytes, so it counts as compressed).
    TiffLayout layout;
    layout.width = page.width;
    layout.height = page.height;
    layout.bitsPerSample = page.bits;
    layout.samplesPerPixel = page.samples;
    layout.photometric = page.photometric;
    layout.separatePlanes = page.planar == PLANARCONFIG_SEPARATE;
    layout.tiled = page.tiled;
    layout.tileWidth = page.tileWidth;
    layout.tileLength = page.tileLength;
    const Packing packing = page.compression == COMPRESSION_NONE && page.photometric != PHOTOMETRIC_YCBCR
        ? Packing::Stored
        : TiffPacking(page.compression);
    if (!TiffLayoutFitsFile(layout, fileSize, packing))
        return Status::UnknownImageFormat;
    const int colourSamples = page.samples - page.extraCount;
    const bool unsignedSamples = page.sampleFormat == SAMPLEFORMAT_UINT;
    const bool grey = page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE;
    // JPEG-compressed data is only plain RGB or grey when the photometric says so.
    Result<Bitmap> decoded = Status::UnknownImageFormat;
    const bool bitsOk = page.bits == 1 || page.bits == 2 || page.bits == 4 || page.bits == 8;
    if (page.samples == 1 && unsignedSamples && bitsOk && (grey || page.photometric == PHOTOMETRIC_PALETTE))
        decoded = DecodeIndexed(tif, page);
    else if (page.samples == 1 && grey
             && ((unsignedSamples && page.bits <= 32) || (page.sampleFormat == SAMPLEFORMAT_INT && page.bits <= 32)
                 || (page.sampleFormat == SAMPLEFORMAT_IEEEFP && (page.bits == 32 || page.bits == 64))))
        decoded = DecodeGrey16(tif, page);
    else if (page.photometric == PHOTOMETRIC_RGB && colourSamples == 3 && unsignedSamples
             && (page.bits == 8 || page.bits == 16) && page.compression != COMPRESSION_OJPEG)
        decoded = DecodeRgb(tif, page);
    else
        decoded = DecodeThroughRgba(tif, page);
    if (decoded)
        ReadMetadata(tif, decoded.value());
    return decoded;
}

int CountPages(TIFF* tif)
{
    // libtiff stops at loops in the directory chain; the count is bounded by it.
    const tdir_t count = TIFFNumberOfDirectories(tif);
    return int(std::min<tdir_t>(count, 65535));
}

class TiffFrames final : public FrameSource {
public:
    TiffFrames(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int count)
        : m_bytes(std::move(bytes)), m_count(count)
    {
    }
    int FrameCount() const override { return m_count; }
    Result<Bitmap> DecodeFrame(int index) const override
    {
        if (index < 0 || index >= m_count)
            return Status::InvalidParameter;
        std::unique_ptr<OpenFile> open = Open(*m_bytes);
        if (!open)
            return Status::UnknownImageFormat;
        if (!TIFFSetDirectory(open->tif.get(), tdir_t(index)))
            return Status::UnknownImageFormat;
        return DecodeCurrentPage(open->tif.get(), m_bytes->size());
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    int m_count;
};

// The pages of a file that stays on disk: each decode opens its own handle.
class TiffFileFrames final : public FrameSource {
public:
    TiffFileFrames(std::shared_ptr<const SharedFile> file, int count) : m_file(std::move(file)), m_count(count) {}
    int FrameCount() const override { return m_count; }
    Result<Bitmap> DecodeFrame(int index) const override
    {
        if (index < 0 || index >= m_count)
            return Status::InvalidParameter;
        std::unique_ptr<OpenDiskFile> open = Open(*m_file);
        if (!open)
            return Status::UnknownImageFormat;
        if (!TIFFSetDirectory(open->tif.get(), tdir_t(index)))
            return Status::UnknownImageFormat;
        return DecodeCurrentPage(open->tif.get(), m_file->size);
    }

private:
    std::shared_ptr<const SharedFile> m_file;
    int m_count;
};

// The file opened for reading and its size; nullptr with the status of a
// file that cannot be opened.
Result<std::shared_ptr<const SharedFile>> OpenShared(const std::string& path)
{
    auto file = std::make_shared<SharedFile>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        return errno == EACCES ? Status::AccessDenied : Status::FileNotFound;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0)
        return Status::SystemError;
    file->size = info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
    return std::shared_ptr<const SharedFile>(std::move(file));
}

}  // namespace

bool SniffTiff(std::span<const std::uint8_t> header)
{
    if (header.size() < 4)
        return false;
    const bool little = header[0] == 'I' && header[1] == 'I' && (header[2] == 42 || header[2] == 43) && header[3] == 0;
    const bool big = header[0] == 'M' && header[1] == 'M' && header[2] == 0 && (header[3] == 42 || header[3] == 43);
    return little || big;
}

Result<int> CountTiffPages(const Input& input)
{
    std::unique_ptr<OpenFile> open = Open(input.bytes);
    if (!open)
        return Status::UnknownImageFormat;
    const int count = CountPages(open->tif.get());
    if (count <= 0 || !TIFFSetDirectory(open->tif.get(), 0))
        return Status::UnknownImageFormat;
    return count;
}

Result<Bitmap> DecodeTiff(const Input& input)
{
    std::unique_ptr<OpenFile> open = Open(input.bytes);
    if (!open)
        return Status::UnknownImageFormat;
    const int count = CountPages(open->tif.get());
    if (count <= 0 || !TIFFSetDirectory(open->tif.get(), 0))
        return Status::UnknownImageFormat;
    Result<Bitmap> first = DecodeCurrentPage(open->tif.get(), input.bytes.size());
    if (!first || count == 1)
        return first;
    auto bytes = input.owner ? input.owner
                             : std::make_shared<const std::vector<std::uint8_t>>(input.bytes.begin(), input.bytes.end());
    first->SetFrameSource(std::make_shared<TiffFrames>(std::move(bytes), count), 0);
    return first;
}

}  // namespace kestrin::imaging::decoding

namespace kestrin::imaging::decoding {

namespace {

// The file opened where it lies with its first page current, and its page count.
struct FirstPageInFile {
    std::shared_ptr<const SharedFile> file;
    std::unique_ptr<OpenDiskFile> open;
    int count = 0;
};

Result<FirstPageInFile> OpenFirstPageInFile(const std::string& path)
{
    auto file = OpenShared(path);
    if (!file)
        return file.error();
    FirstPageInFile first {std::move(*file), nullptr, 0};
    first.open = Open(*first.file);
    if (!first.open)
        return Status::UnknownImageFormat;
    first.count = CountPages(first.open->tif.get());
    if (first.count <= 0 || !TIFFSetDirectory(first.open->tif.get(), 0))
        return Status::UnknownImageFormat;
    return first;
}

}  // namespace

Result<int> CountTiffPagesInFile(const std::string& path)
{
    Result<FirstPageInFile> first = OpenFirstPageInFile(path);
    if (!first)
        return first.error();
    return first->count;
}

Result<Bitmap> DecodeTiffInFile(const std::string& path)
{
    Result<FirstPageInFile> first = OpenFirstPageInFile(path);
    if (!first)
        return first.error();
    Result<Bitmap> page = DecodeCurrentPage(first->open->tif.get(), first->file->size);
    if (!page || first->count == 1)
        return page;
    page->SetFrameSource(std::make_shared<TiffFileFrames>(std::move(first->file), first->count), 0);
    return page;
}

}  // namespace kestrin::imaging::decoding

namespace kestrin::imaging {

std::uint16_t ReadTiffCompressionTag(const std::string& path)
{
    // The first directory only, as libtiff opens it: the other pages are not walked.
    auto file = decoding::OpenShared(path);
    if (!file)
        return 0;
    const std::unique_ptr<decoding::OpenDiskFile> open = decoding::Open(**file);
    std::uint16_t compression = 0;
    if (!open || TIFFGetField(open->tif.get(), TIFFTAG_COMPRESSION, &compression) != 1)
        return 0;
    return compression;
}

}  // namespace kestrin::imaging
