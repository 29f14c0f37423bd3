// PNG through libpng.
//
// Pixel formats: palette images stay Indexed1/4/8 (2 bits widen to Indexed8),
// with tRNS alpha in the palette; grey of 1, 4 and 8 bits becomes indexed with
// a grey palette (2 bits widen to Indexed8; a tRNS grey key becomes a
// transparent palette entry); 16-bit grey is Gray16; RGB is Rgb24 and RGBA or
// grey with alpha (or a tRNS key) Argb32; with 16-bit channels Rgb48 and
// Argb64.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::imaging::decoding {

namespace {

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void ReadData(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->at)
        png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->at, length);
    reader->at += length;
}

void Quiet(png_structp, png_const_charp) {}

void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// What the transformations leave per row, chosen from the header.
struct Layout {
    PixelFormat format = PixelFormat::Undefined;
    std::vector<Argb> palette;
};

// The libpng calls live in these small functions with only trivially
// destructible locals, so a longjmp out of libpng skips no destructor.
bool ReadHeaderAndSetUp(Reader& reader, png_uint_32& width, png_uint_32& height, int& bitDepth, int& colorType)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_info(reader.png, reader.info);
    int interlace = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    return true;
}

bool ApplyTransforms(Reader& reader, int bitDepth, int colorType, bool trns, PixelFormat format)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_structp png = reader.png;
    const bool indexed = IsIndexed(format);
    if (indexed) {
        if (bitDepth == 2)
            png_set_packing(png);
    } else {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (trns)
            png_set_tRNS_to_alpha(png);
        if (format != PixelFormat::Gray16 && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA))
            png_set_gray_to_rgb(png);
        if (bitDepth == 16)
            png_set_swap(png);
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, reader.info);
    return true;
}

bool ReadRows(Reader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    return true;
}

// Damage after the last row (a bad trailing chunk) does not spoil the pixels.
void ReadEnd(Reader& reader)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return;
    png_read_end(reader.png, nullptr);
}

// The libpng structures, reading from the reader's bytes, with the bounds
// on what a file may make libpng allocate.
Status SetUpReader(Reader& reader)
{
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
    if (!reader.png)
        return Status::OutOfMemory;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return Status::OutOfMemory;
    png_set_read_fn(reader.png, &reader, ReadData);
    png_set_user_limits(reader.png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Ancillary chunks (text, profiles) are small; libpng's default bound
    // of 8 MB each and 1000 of them is kept explicitly.
    png_set_chunk_malloc_max(reader.png, 8000000);
    png_set_chunk_cache_max(reader.png, 1000);
    // libpng reads some chunks into a buffer of the length their header
    // claims (a 52-byte file can ask for 1.3 GB of "text"), whatever that
    // bound. The decoder needs only the palette, transparency and
    // resolution: every other chunk is skipped, not read.
    static constexpr png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL\0hIST\0tIME\0bKGD\0sBIT\0oFFs\0"
                                           "gAMA\0cHRM\0sRGB\0";
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    return Status::Ok;
}

// The PLTE entries (missing ones black) with the tRNS alphas.
Result<std::vector<Argb>> ReadPalette(const Reader& reader, int bitDepth, bool trns)
{
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(reader.png, reader.info, &colours, &count) || count <= 0)
        return Status::UnknownImageFormat;
    std::vector<Argb> palette(std::size_t(1) << std::min(bitDepth, 8));
    for (int i = 0; i < count && std::size_t(i) < palette.size(); ++i)
        palette[std::size_t(i)] = MakeArgb(255, colours[i].red, colours[i].green, colours[i].blue);
    for (std::size_t i = std::size_t(count); i < palette.size(); ++i)
        palette[i] = MakeArgb(255, 0, 0, 0);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (trns && png_get_tRNS(reader.png, reader.info, &alphas, &alphaCount, nullptr) && alphas) {
        for (int i = 0; i < alphaCount && std::size_t(i) < palette.size(); ++i)
            palette[std::size_t(i)] = (palette[std::size_t(i)] & 0x00FFFFFFu) | (Argb(alphas[i]) << 24);
    }
    return palette;
}

// An even grey ramp over the levels of the depth, the tRNS key transparent.
std::vector<Argb> GreyPalette(const Reader& reader, int bitDepth, bool trns)
{
    const int entries = 1 << bitDepth;
    std::vector<Argb> palette(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const auto level = std::uint8_t(i * 255 / (entries - 1));
        palette[std::size_t(i)] = MakeArgb(255, level, level, level);
    }
    png_color_16p key = nullptr;
    if (trns && png_get_tRNS(reader.png, reader.info, nullptr, nullptr, &key) && key && key->gray < entries)
        palette[key->gray] &= 0x00FFFFFFu;
    return palette;
}

Result<Layout> ChooseLayout(const Reader& reader, int bitDepth, int colorType, bool trns)
{
    Layout layout;
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8)) {
        layout.format = bitDepth == 1 ? PixelFormat::Indexed1 : bitDepth == 4 ? PixelFormat::Indexed4 : PixelFormat::Indexed8;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            KESTRIN_TRY_ASSIGN(layout.palette, ReadPalette(reader, bitDepth, trns));
        } else {
            layout.palette = GreyPalette(reader, bitDepth, trns);
        }
    } else if (colorType == PNG_COLOR_TYPE_GRAY && !trns) {
        layout.format = PixelFormat::Gray16;
    } else {
        const bool sixteen = bitDepth == 16;
        const bool alpha = trns || (colorType & PNG_COLOR_MASK_ALPHA);
        layout.format = sixteen ? (alpha ? PixelFormat::Argb64 : PixelFormat::Rgb48)
                                : (alpha ? PixelFormat::Argb32 : PixelFormat::Rgb24);
    }
    return layout;
}

}  // namespace

bool SniffPng(std::span<const std::uint8_t> header)
{
    return header.size() >= 8 && png_sig_cmp(header.data(), 0, 8) == 0;
}

Result<Bitmap> DecodePng(const Input& input)
{
    Reader reader;
    reader.bytes = input.bytes;
    KESTRIN_TRY(SetUpReader(reader));

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    if (!ReadHeaderAndSetUp(reader, width, height, bitDepth, colorType))
        return Status::UnknownImageFormat;
    if (!AcceptableSize(width, height))
        return Status::ValueOverflow;
    // Deflate expands at most about 1032 to 1: a file too short to hold the
    // rows its header declares is refused before the pixels are allocated.
    if (!PlausibleForFile(width, height, std::uint64_t(bitDepth) * png_get_channels(reader.png, reader.info),
                          input.bytes.size(), Packing::Deflate))
        return Status::UnknownImageFormat;

    const bool trns = png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    KESTRIN_TRY_ASSIGN(Layout layout, ChooseLayout(reader, bitDepth, colorType, trns));
    if (!ApplyTransforms(reader, bitDepth, colorType, trns, layout.format))
        return Status::UnknownImageFormat;
    if (png_get_rowbytes(reader.png, reader.info) > MinimumStride(layout.format, int(width)))
        return Status::UnknownImageFormat;

    KESTRIN_TRY_ASSIGN(Bitmap bitmap, Bitmap::Create(int(width), int(height), layout.format));
    if (!layout.palette.empty())
        bitmap.SetPalette(std::move(layout.palette));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = bitmap.Row(int(y));
    if (!ReadRows(reader, rows.data()))
        return Status::UnknownImageFormat;
    ReadEnd(reader);

    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(reader.png, reader.info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER)
        bitmap.SetResolution(DpiFromPixelsPerMetre(ppmX), DpiFromPixelsPerMetre(ppmY));
    return bitmap;
}

}  // namespace kestrin::imaging::decoding
