// GIF writer over giflib. Indexed images keep their indices and palette (the
// colour table is the smallest power of two that holds the palette). Other
// images are reduced to 1-bit transparency first (alpha below 128 becomes
// transparent); when they then hold at most 256 colours those become the
// palette exactly, otherwise libimagequant chooses 256 colours (speed 8) and
// remaps with full dithering. A palette entry with alpha below 128 becomes the one transparent
// index of a graphic control extension; pixels of other such entries are
// moved onto it.
#include <gif_lib.h>
#include <libimagequant.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "platform/imaging/codecs/encoder_internal.h"

namespace kestrin::imaging::encoding {

namespace {

// GIF stores the screen and frame sizes as unsigned 16-bit values, so a larger side cannot be
// written.
constexpr int kMaximumDimension = 65535;

// Entry i of the palette is the colour of index i. The rows follow each other without padding, so
// row y starts at width * y, which is how EncodeGif hands them to giflib.
struct IndexedImage {
    std::vector<Argb> palette;
    std::vector<std::uint8_t> indices;  // width * height, one byte a pixel
};

// FullPalette gives 2, 16 or 256 entries to match the bit depth, so every value a pixel can hold
// has an entry.
IndexedImage FromIndexed(const Bitmap& bitmap)
{
    IndexedImage image;
    image.palette = FullPalette(bitmap);
    const int width = bitmap.Width();
    image.indices.resize(static_cast<std::size_t>(width) * bitmap.Height());
    std::uint8_t* out = image.indices.data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 reads byte 1 shifted
            // right by 5; at 4 bits, x = 3 reads the low half of byte 1 and x = 2 its high half.
            switch (bitmap.Format()) {
            case PixelFormat::Indexed1: *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case PixelFormat::Indexed4: *out++ = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            default: *out++ = row[x]; break;
            }
        }
    }
    return image;
}

// Red lands in the lowest byte and alpha in the highest on any byte order; TryExactPalette takes
// the key apart again by the same layout.
std::uint32_t PackRgba(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The exact palette when the image holds at most 256 colours.
bool TryExactPalette(const std::vector<std::uint8_t>& rgba, IndexedImage& image)
{
    // Maps each packed colour to its position in image.palette; the two grow together.
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    const std::size_t pixels = rgba.size() / 4;
    image.indices.resize(pixels);
    std::uint32_t previous = 0;
    std::uint8_t previousIndex = 0;
    bool havePrevious = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t colour = PackRgba(rgba.data() + 4 * i);
        // Runs of one colour skip the hash lookup. The flag is needed because 0 is also a real
        // key, that of a transparent pixel, and would otherwise match the initial value before it
        // had an entry.
        if (!havePrevious || colour != previous) {
            auto found = index.find(colour);
            if (found == index.end()) {
                // The 257th distinct colour ends the attempt, leaving 256 palette entries and
                // partly filled indices in the image. The check comes before the insertion, so a
                // new index is at most 255 and fits a byte.
                if (index.size() == 256)
                    return false;
                found = index.emplace(colour, static_cast<std::uint8_t>(index.size())).first;
                image.palette.push_back(MakeArgb(std::uint8_t(colour >> 24), std::uint8_t(colour),
                                                 std::uint8_t(colour >> 8), std::uint8_t(colour >> 16)));
            }
            previous = colour;
            previousIndex = found->second;
            havePrevious = true;
        }
        image.indices[i] = previousIndex;
    }
    return true;
}

// Appends to image.palette, so the palette must come in empty. The libimagequant image refers to
// the rgba buffer without copying it, so the buffer has to stay alive and unchanged until
// liq_image_destroy.
Status Quantize(std::vector<std::uint8_t>& rgba, int width, int height, IndexedImage& image)
{
    liq_attr* attributes = liq_attr_create();
    if (!attributes)
        return Status::OutOfMemory;
    // Speed 8 of 10: on photographs nearly the palette of the default speed 4,
    // in a fifteenth of the time.
    liq_set_speed(attributes, 8);
    Status status = Status::Ok;
    liq_image* input = liq_image_create_rgba(attributes, rgba.data(), width, height, 0);
    liq_result* result = nullptr;
    if (!input) {
        status = Status::OutOfMemory;
    } else if (liq_image_quantize(input, attributes, &result) != LIQ_OK) {
        status = Status::Failed;
    } else {
        liq_set_dithering_level(result, 1.0f);
        image.indices.resize(static_cast<std::size_t>(width) * height);
        if (liq_write_remapped_image(result, input, image.indices.data(), image.indices.size()) != LIQ_OK) {
            status = Status::Failed;
        } else {
            // Read after remapping, because dithered remapping can still adjust the palette. The
            // result owns it, so the entries are copied out before liq_result_destroy.
            const liq_palette* palette = liq_get_palette(result);
            for (unsigned int i = 0; i < palette->count; ++i) {
                const liq_color& c = palette->entries[i];
                image.palette.push_back(MakeArgb(c.a, c.r, c.g, c.b));
            }
        }
    }
    // Every path after the attributes exist ends here; a step that was not reached leaves its
    // pointer null.
    if (result)
        liq_result_destroy(result);
    if (input)
        liq_image_destroy(input);
    liq_attr_destroy(attributes);
    return status;
}

Result<IndexedImage> Palettise(const Bitmap& bitmap)
{
    if (IsIndexed(bitmap.Format()))
        return FromIndexed(bitmap);
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> rgba(rowBytes * height);
    const RowReader reader(bitmap);
    for (int y = 0; y < height; ++y)
        reader.Rgba8(y, rgba.data() + rowBytes * y);
    // Alpha 127 becomes fully clear and 128 fully opaque. Clearing the colour channels too makes
    // all transparent pixels one colour, so they take a single palette entry.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] < 128)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = rgba[i + 3] = 0;
        else
            rgba[i + 3] = 255;
    }
    IndexedImage image;
    if (TryExactPalette(rgba, image))
        return image;
    // Drops what the failed exact attempt left behind, since Quantize appends its colours.
    image = {};
    if (const Status status = Quantize(rgba, width, height, image); status != Status::Ok)
        return status;
    return image;
}

// Moves every translucent entry's pixels onto the first translucent entry.
int SettleTransparency(IndexedImage& image)
{
    // A graphic control extension can name only one transparent index. With entries 2 and 5
    // translucent, remap[2] stays 2, remap[5] becomes 2, and 2 is returned; with none, the indices
    // are left alone.
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<std::uint8_t> remap(image.palette.size());
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        remap[i] = static_cast<std::uint8_t>(i);
        if (AlphaOf(image.palette[i]) < 128) {
            if (transparent == NO_TRANSPARENT_COLOR)
                transparent = static_cast<int>(i);
            remap[i] = static_cast<std::uint8_t>(transparent);
        }
    }
    if (transparent != NO_TRANSPARENT_COLOR) {
        for (std::uint8_t& index : image.indices) {
            if (index < remap.size())
                index = remap[index];
        }
    }
    return transparent;
}

}  // namespace

// Palette and transparency are settled in memory before giflib is opened, so a failure up to there
// writes nothing to the descriptor.
Status EncodeGif(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter>)
{
    if (bitmap.IsEmpty())
        return Status::InvalidParameter;
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width > kMaximumDimension || height > kMaximumDimension)
        return Status::ValueOverflow;

    Result<IndexedImage> palettised = Palettise(bitmap);
    if (!palettised)
        return palettised.error();
    IndexedImage& image = *palettised;
    const int transparent = SettleTransparency(image);

    // A GIF colour table has 2 to 256 entries, always a power of two: 5 colours give 3 bits and 8
    // entries, the last three black. Alpha is dropped here; only the transparent index carries it
    // on.
    int tableBits = 1;
    while ((std::size_t {1} << tableBits) < image.palette.size())
        ++tableBits;
    std::vector<GifColorType> colours(std::size_t {1} << tableBits, GifColorType {0, 0, 0});
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        colours[i] = {RedOf(image.palette[i]), GreenOf(image.palette[i]), BlueOf(image.palette[i])};

    // EGifCloseFile closes the handle it was given, so giflib gets a duplicate and the caller's
    // descriptor stays open. If opening fails, the duplicate is still ours to close.
    const int duplicate = ::dup(descriptor);
    if (duplicate < 0)
        return StatusFromErrno(errno);
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(duplicate, &error);
    if (!gif) {
        ::close(duplicate);
        return Status::SystemError;
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    bool ok = map != nullptr;
    // The graphic control extension belongs to GIF89a, and EGifPutScreenDesc writes the version
    // header, so the version must be set before that call.
    if (ok && transparent != NO_TRANSPARENT_COLOR)
        EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, width, height, tableBits, 0, map) == GIF_OK;
    // The extension applies to the image that follows it, so it goes before the image descriptor.
    if (ok && transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control {DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    }
    // Without a local colour map the frame uses the global table from the screen descriptor.
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, image.indices.data() + static_cast<std::size_t>(width) * y, width) == GIF_OK;
    // giflib keeps its own copy of the map, so this one is freed here whether or not the writing
    // succeeded.
    if (map)
        GifFreeMapObject(map);
    // Runs after a failure too, to release giflib's state and the duplicate. Closing also writes
    // the trailer, so its result counts towards success.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    if (!map)
        return Status::OutOfMemory;
    return ok && closed ? Status::Ok : Status::SystemError;
}

}  // namespace kestrin::imaging::encoding
