/*
 * Turns one page of a TIFF file into a PDF image object. WriteImageObject reads the page's tags
 * into traits, PlanImage chooses from them a filter, a colour space and a reader, and the
 * dictionary text and the stream bytes both follow from that one plan, so the two must not drift
 * apart. Stored CCITT strips pass through unchanged, while other data is read as samples and may
 * be Flate-encoded. ImageStream takes a page made ahead by the pipeline or falls back to
 * ReadImageStream, which may encode in blocks with one TIFF handle per filler. The block path must
 * give the same data as the whole-page readers, odd trailing bytes included, so a change to one
 * belongs in the other too.
 */
#include "pdf/tiff_image.h"

#include "pdf/pdf_text.h"
#include "pdf/stream_pipeline.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>

#include "platform/work/work_pool.h"

namespace kestrin::pdf {
namespace {

// ReadPageTraits compares this with the whole Software tag, and a match makes PlanByCompression
// handle a Group 4 page under the PackBits key.
constexpr char kPackBitsSoftware[] = "Oi/GFS, writer v00.06.02";

// Whether a buffer of that many bytes stays within the limits; a page that
// would need a larger one ends its image object with ImageObject.
bool WithinLimits(std::uint64_t bytes, const ImageLimits& limits)
{
    return bytes <= limits.maxPageBytes;
}

// A count of zero is taken as one sample, so later comparisons with the number of colour
// components still work.
std::uint16_t EffectiveSamples(const TiffPageInfo& page)
{
    return page.samplesPerPixel == 0 ? 1 : page.samplesPerPixel;
}

std::uint16_t EffectiveBits(const TiffPageInfo& page)
{
    return page.bitsPerSample == 0 ? 1 : page.bitsPerSample;
}

// A MINISBLACK page of 1 bit has 2 sample values and is not grey by this test, while one of 2 bits
// has 4 and is. The number of samples per pixel plays no part.
bool GreyFlag(const TiffPageInfo& page)
{
    return page.photometric == PHOTOMETRIC_MINISBLACK && SampleValueCount(page.bitsPerSample) > 2;
}

// A plan whose stream is Flate-encoded.
ImagePlan FlatePlan(std::uint16_t key, int bitsPerComponent, DataReader reader)
{
    ImagePlan plan;
    plan.key = key;
    plan.filter = ImageFilter::Flate;
    plan.bitsPerComponent = bitsPerComponent;
    plan.reader = reader;
    plan.encoding = StreamEncoding::Flate;
    return plan;
}

// The order of the tests matters: a separated page is CMYK at any depth, and a two-valued page is
// DeviceGray even if its photometric is a palette. Grey pages of more than two values end as
// Indexed, where IndexedPalette supplies the ramp; 8-bit MINISBLACK is such a page.
ColourSpace ColourSpaceByPhotometric(const TiffPageInfo& page)
{
    if (page.photometric == PHOTOMETRIC_SEPARATED)
        return ColourSpace::DeviceCmyk;
    if (SampleValueCount(page.bitsPerSample) <= 2)
        return ColourSpace::DeviceGray;
    if (page.photometric == PHOTOMETRIC_RGB && page.colour)
        return ColourSpace::DeviceRgb;
    return ColourSpace::Indexed;
}

// ShowsStoredPicture compares this with the page's samples per pixel, because a stream with
// another number of components would be read out of step. An Indexed pixel is one index, hence 1.
int Components(ColourSpace space)
{
    switch (space) {
    case ColourSpace::DeviceCmyk:
        return 4;
    case ColourSpace::DeviceRgb:
        return 3;
    case ColourSpace::DeviceGray:
    case ColourSpace::Indexed:
        return 1;
    }
    return 1;
}

// A 16-bit page fails this test, so a plan that would show its decoded strips gives way to the
// 8-bit stored picture.
bool IsPdfDepth(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// ---------------------------------------------------------------------------
// Readers. Each fills `out` with the bytes of the stream before encoding and
// returns Ok, or ImageObject when the page needs a buffer beyond the limits.
// A read that fails ends a reader quietly: what was read so far (which may
// be nothing) is the stream.

Bytes ReadRawStrips(TIFF* tiff, const ImageLimits& limits)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    std::uint64_t* counts = nullptr;
    // A page without strips or byte counts gives an empty stream, not an error.
    if (strips == 0 || TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !counts)
        return out;
    // A strip cannot hold more bytes than the file, whatever its count says.
    const std::uint64_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
    // Counts are clamped to the file size before the maximum is taken, so a damaged count cannot
    // drive the allocation beyond it.
    std::uint64_t largest = 0;
    for (std::uint32_t s = 0; s < strips; ++s)
        largest = std::max(largest, std::min<std::uint64_t>(counts[s], fileSize));
    // Strips are read straight into the output, one after another; the
    // output has room for the largest strip times the number of strips.
    if (!WithinLimits(largest, limits) || !WithinLimits(largest * strips + 1, limits))
        return PdfError::ImageObject;
    // Counts of 100, 40 and 70 allocate 301 bytes, of which at most 210 are used. The extra byte
    // keeps the buffer non-empty even when the counts are all zero.
    out.resize(largest * strips + 1);
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    std::size_t used = 0;
    for (std::uint32_t s = 0; s < strips; ++s) {
        // Clamping to `largest` keeps the writes inside the buffer: `used` grows by at most that
        // much per strip, and the buffer has that much room for each.
        const std::uint64_t count = std::min<std::uint64_t>(counts[s], largest);
        const tmsize_t read = TIFFReadRawStrip(tiff, s, out.data() + used, static_cast<tmsize_t>(count));
        if (read < 0)
            break;
        // TIFFReadRawStrip returns the bytes as stored. The PDF CCITT filter takes the high-order
        // bit first, so data stored the other way round is reversed here.
        if (fillOrder == FILLORDER_LSB2MSB)
            TIFFReverseBits(out.data() + used, read);
        used += static_cast<std::size_t>(read);
    }
    // Cuts off the unused room and, after a failed read, the strips that were not reached.
    out.resize(used);
    return out;
}

// The strips ReadRawStrips would read, as views of the file's mapping, when
// every strip lies whole within the file and needs no bit reversal; nullopt
// otherwise (and ReadRawStrips reads them).
std::optional<std::vector<std::span<const std::uint8_t>>> MappedRawStrips(TIFF* tiff, const ImageLimits& limits)
{
    // The views made from this span own nothing, so they are usable only while the handle keeps
    // its file mapped.
    const std::span<const std::uint8_t> file = MappedFileBytes(tiff);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    std::uint64_t* counts = nullptr;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    if (file.empty() || strips == 0 || fillOrder != FILLORDER_MSB2LSB ||
        TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !counts)
        return std::nullopt;
    std::uint64_t largest = 0;
    std::vector<std::span<const std::uint8_t>> views;
    views.reserve(strips);
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, s);
        const std::uint64_t count = counts[s];
        // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
        // offset 900 leaves 100, and a count of 200 is refused without ever forming offset +
        // count.
        if (count == 0 || offset > file.size() || count > file.size() - offset)
            return std::nullopt;
        largest = std::max(largest, count);
        views.push_back(file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    // The same limits as the copy.
    if (!WithinLimits(largest, limits) || !WithinLimits(largest * strips + 1, limits))
        return std::nullopt;
    return views;
}

Bytes ReadDecodedStrips(const TiffPageInfo& page, const ImageLimits& limits)
{
    // A page 100 pixels wide and 10 rows high at 1 bit, with 8 rows per strip, has rows of 13
    // bytes and strips of 104. The result is 208 bytes although the rows fill only 130: the last
    // strip decodes 26 bytes and is still appended at full size.
    std::vector<std::uint8_t> out;
    TIFF* tiff = page.tiff.get();
    const tmsize_t stripSize = TIFFStripSize(tiff);
    if (stripSize <= 0)
        return out;
    const std::uint64_t strips = TIFFNumberOfStrips(tiff);
    // Each strip adds a full strip's worth of bytes; the total never passes
    // the width x height x 8 bytes the page was always given.
    const std::uint64_t capacity =
        std::min<std::uint64_t>(strips * static_cast<std::uint64_t>(stripSize),
                                std::uint64_t{page.imageWidth} * page.imageLength * 8);
    if (!WithinLimits(static_cast<std::uint64_t>(stripSize), limits) || !WithinLimits(capacity, limits))
        return PdfError::ImageObject;
    // One buffer serves all strips, so after a short last strip its tail still holds the bytes of
    // the strip before. StripBlocks::FillStrips reproduces exactly that; clearing the buffer
    // between strips would make the two paths differ.
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripSize), 0);
    out.reserve(capacity);
    std::uint64_t rowsRead = 0;
    for (std::uint64_t i = 0; i < strips && out.size() < capacity; ++i) {
        tmsize_t size = stripSize;
        // With 10 rows in strips of 8, the second strip asks for 2 rows only. The sum is made in
        // 64 bits, so a rowsPerStrip of 2^32 - 1, libtiff's default for a single strip, does not
        // wrap.
        if (rowsRead + page.rowsPerStrip > page.imageLength) {
            // Strips past the last row are not read. On a page with separate planes the loop
            // therefore ends after the first plane, which is why ShowsStoredPicture refuses such
            // pages for this reader.
            if (rowsRead >= page.imageLength)
                break;
            size = TIFFVStripSize(tiff, static_cast<std::uint32_t>(page.imageLength - rowsRead));
            size = std::min(size, stripSize);
        }
        if (TIFFReadEncodedStrip(tiff, static_cast<std::uint32_t>(i), strip.data(), size) < 0)
            break;
        // The final copy is clipped so that the output ends exactly at `capacity`.
        const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(stripSize), capacity - out.size());
        out.insert(out.end(), strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(take));
        rowsRead += page.rowsPerStrip;
    }
    return out;
}

Bytes ReadExpandedSamples(const TiffPageInfo& page, const ImageLimits& limits)
{
    std::vector<std::uint8_t> out;
    TIFF* tiff = page.tiff.get();
    const std::uint64_t width = page.imageWidth;
    const std::uint64_t height = page.imageLength;
    const bool threeSamples = page.photometric == PHOTOMETRIC_RGB || page.colour;
    // One byte per sample, or two above 8 bits, plus one extra: 100 by 10 pixels at 8 bits give
    // 1001 bytes, and 3003 with three samples, since the extra byte is tripled as well.
    std::uint64_t size = (page.bitsPerSample > 8 ? 2 : 1) * width * height + 1;
    if (threeSamples)
        size *= 3;
    if (!WithinLimits(size, limits))
        return PdfError::ImageObject;
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0)
        return out;
    if (!WithinLimits(8 * static_cast<std::uint64_t>(scanline), limits))
        return PdfError::ImageObject;
    // Bytes no sample reaches keep this fill value: the extra byte at the end and, after a failed
    // read, the remaining rows. FillWidened writes the same value in its last position, so it must
    // be changed in both places.
    out.assign(size, 0x0B);
    std::vector<std::uint8_t> row(8 * static_cast<std::size_t>(scanline), 0);
    std::uint64_t at = 0;
    // Samples beyond the end of the output are dropped, so the loops below need to guard only
    // their reads from `row`.
    const auto put = [&](std::uint8_t value) {
        if (at < out.size())
            out[at++] = value;
    };
    for (std::uint64_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            break;
        // Three-sample rows are copied byte for byte without unpacking, which is right for
        // contiguous 8-bit samples; ShowsStoredPicture accepts only those for this branch.
        if (threeSamples) {
            const std::uint64_t bytes = std::min<std::uint64_t>(width * 3, row.size());
            for (std::uint64_t i = 0; i < bytes; ++i)
                put(row[i]);
            continue;
        }
        switch (page.bitsPerSample) {
        // Samples narrower than a byte are unpacked from the high-order end, one output byte each
        // and unscaled, so palette indexes keep their values.
        case 1:
            for (std::uint64_t x = 0; x < width && x / 8 < row.size(); ++x)
                put((row[x / 8] >> (7 - x % 8)) & 1);
            break;
        case 2:
            for (std::uint64_t x = 0; x < width && x / 4 < row.size(); ++x)
                put((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
            break;
        case 4:
            // An even pixel takes the upper half of the byte and an odd one the lower: 0xA5 gives
            // 10, then 5.
            for (std::uint64_t x = 0; x < width && x / 2 < row.size(); ++x)
                put((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15);
            break;
        case 8:
            for (std::uint64_t x = 0; x < width && x < row.size(); ++x)
                put(row[x]);
            break;
        // Both bytes of a sample are kept, in the order libtiff leaves them in memory.
        case 16:
            for (std::uint64_t i = 0; i < 2 * width && i < row.size(); ++i)
                put(row[i]);
            break;
        // At other depths rows are read but nothing is stored, so the output keeps its fill.
        default:
            break;
        }
    }
    // Any non-zero sample becomes full intensity, which preserves the picture only at 1 bit.
    // ShowsStoredPicture accepts grey pages from this reader at that depth alone; palette pages
    // skip both branches and keep their indexes.
    if (!page.colour && page.photometric == PHOTOMETRIC_MINISBLACK) {
        for (std::uint8_t& byte : out)
            byte = byte != 0 ? 0xFF : 0x00;
    } else if (!page.colour && page.photometric == PHOTOMETRIC_MINISWHITE) {
        for (std::uint8_t& byte : out)
            byte = byte != 0 ? 0x00 : 0xFF;
    }
    return out;
}

Bytes ReadRgba(const TiffPageInfo& page, const ImageLimits& limits)
{
    const std::uint64_t width = page.imageWidth;
    const std::uint64_t height = page.imageLength;
    // The raster takes 4 bytes a pixel and the result 3, and both are checked before either is
    // allocated.
    if (!WithinLimits(width * height * 4, limits) || !WithinLimits(width * height * 3, limits))
        return PdfError::ImageObject;
    std::vector<std::uint32_t> raster(width * height);
    std::vector<std::uint8_t> rgb(width * height * 3);
    // The last argument, 0, asks libtiff to carry on past decoding errors. If the call still fails
    // the stream is empty, whereas ReadStoredPicture reports an error.
    if (TIFFReadRGBAImage(page.tiff.get(), page.imageWidth, page.imageLength, raster.data(), 0) != 1)
        return std::vector<std::uint8_t>{};
    // The raster's origin is its bottom-left corner.
    std::uint64_t at = 0;
    // The decrement inside the test lets an unsigned counter run down through row 0. A raster of 2
    // by 2 pixels is taken in the order 2, 3, 0, 1.
    for (std::uint64_t y = height; y-- > 0;) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = raster[y * width + x];
            rgb[at++] = static_cast<std::uint8_t>(TIFFGetR(pixel));
            rgb[at++] = static_cast<std::uint8_t>(TIFFGetG(pixel));
            rgb[at++] = static_cast<std::uint8_t>(TIFFGetB(pixel));
        }
    }
    return rgb;
}

}  // namespace

std::string FilterLines(const ImagePlan& plan, const TiffPageInfo& page, bool compressStreams)
{
    // CCITT data is passed through already encoded, so its filter is named even when
    // compressStreams is off. The decoder also needs the page's width, or it could not tell where
    // a row ends.
    if (plan.filter == ImageFilter::CcittFax) {
        return "/Filter /CCITTFaxDecode\r" +
               FormatText("/DecodeParms << /K %i /Columns %ld /Rows %ld %s>>\r", plan.ccittK,
                          static_cast<long>(page.imageWidth), static_cast<long>(page.imageLength),
                          plan.blackIs1 ? "/BlackIs1 true " : "");
    }
    // ReadImageStream leaves the data unencoded under the same flag, so no filter may be named
    // here; otherwise a viewer would try to inflate plain samples.
    if (!compressStreams)
        return plan.hasDecode ? FormatText("/Decode [ %i %i ]\r", plan.decode0, plan.decode1) : std::string();
    if (plan.hasDecode)
        return FormatText("/Decode [ %i %i ] /Filter /FlateDecode\r", plan.decode0, plan.decode1);
    return "/Filter /FlateDecode\r";
}

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};

// Gives one RGB triple per index; `entries` must not exceed the length of the file's colour
// tables, which hold 2^bits values.
std::vector<Rgb> IndexedPalette(const TiffPageInfo& page, std::uint64_t entries)
{
    std::vector<Rgb> palette(entries);
    // A single entry would make the divisor zero, so 1 is used instead.
    const double d = entries > 1 ? static_cast<double>(entries - 1) : 1.0;
    // Four entries give 0, 85, 170 and 255; adding 0.5 before the cast rounds to the nearest
    // value.
    const auto ramp = [&](std::uint64_t j) { return static_cast<std::uint8_t>(j * 255.0 / d + 0.5); };
    if (page.photometric == PHOTOMETRIC_MINISBLACK) {
        for (std::uint64_t j = 0; j < entries; ++j)
            palette[j] = {ramp(j), ramp(j), ramp(j)};
    } else if (page.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        // Without a usable colour map the palette stays all black, because its entries were
        // value-initialised.
        if (TIFFGetField(page.tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
            return palette;
        // libtiff gives 2^bits entries per table; the palette uses the first ones.
        double divisor = 256.0;
        // One value above 255 among the entries in use marks the map as 16-bit, and all three
        // tables are then scaled by 65535: 32768 becomes 128. The whole map is scanned first so
        // that one divisor serves every entry.
        for (std::uint64_t j = 0; j < entries; ++j) {
            if (red[j] > 255 || green[j] > 255 || blue[j] > 255)
                divisor = 65535.0;
        }
        const auto scale = [&](std::uint16_t value) {
            return static_cast<std::uint8_t>(value * 255.0 / divisor + 0.5);
        };
        for (std::uint64_t j = 0; j < entries; ++j)
            palette[j] = {scale(red[j]), scale(green[j]), scale(blue[j])};
    } else {
        // MINISWHITE and the remaining photometric values get the falling ramp, for four entries
        // 255, 170, 85 and 0. The inversion thus sits in the palette, and the plan needs no Decode
        // array for it.
        for (std::uint64_t j = 0; j < entries; ++j) {
            const auto value = static_cast<std::uint8_t>(255.0 - j * 255.0 / d + 0.5);
            palette[j] = {value, value, value};
        }
    }
    return palette;
}

}  // namespace

// Depths of 32 and more are held at 2^32, since shifting a 64-bit value by 64 or more is
// undefined. A depth of 0 gives 1, so tests such as "at most 2 values" count it with 1 bit.
std::uint64_t SampleValueCount(std::uint16_t bitsPerSample)
{
    return bitsPerSample >= 32 ? (std::uint64_t{1} << 32) : (std::uint64_t{1} << bitsPerSample);
}

PageTraits ReadPageTraits(const TiffPageInfo& page)
{
    PageTraits traits;
    TIFF* tiff = page.tiff.get();
    traits.compression = page.compression;
    // Without a handle only the compression is known; the other traits keep their defaults.
    if (!tiff)
        return traits;
    char* software = nullptr;
    traits.softwareMarksPackBits = TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software) == 1 && software &&
                                   std::strcmp(software, kPackBitsSoftware) == 0;
    std::uint32_t options = 0;
    // Optional tags are stored only when libtiff reports them, so an absent tag leaves the default
    // in place.
    if (TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options) == 1)
        traits.group3Options = options;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1)
        traits.extraSamples = extraCount;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &traits.planarConfig);
    traits.tiled = TIFFIsTiled(tiff) != 0;
    // A tiled page counts no strips, and so cannot pass as the single CCITT strip that may be
    // copied through.
    traits.stripCount = traits.tiled ? 0 : TIFFNumberOfStrips(tiff);
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    traits.hasColorMap = TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red && green && blue;
    return traits;
}

// Makes a first choice from the compression tag. It need not suit the page: PlanImage checks the
// result with ShowsStoredPicture and replaces it if it does not.
ImagePlan PlanByCompression(const TiffPageInfo& page, const PageTraits& traits)
{
    // The key can differ from the page's compression, and the switch below, like plan.key, follows
    // the key.
    std::uint16_t key = page.compression;
    if (traits.softwareMarksPackBits && key == COMPRESSION_CCITTFAX4)
        key = COMPRESSION_PACKBITS;
    const std::uint64_t values = SampleValueCount(page.bitsPerSample);
    // For the compressions that share this choice, grey pages of more than two values keep their
    // decoded strips and the others are widened to a byte per sample.
    const DataReader greyOrExpanded = GreyFlag(page) ? DataReader::DecodedStrips : DataReader::ExpandedSamples;

    ImagePlan plan;
    switch (key) {
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // Group 3 is passed through at any depth tag, Group 4 only at 1 bit. At 4 bits, say, a
        // Group 4 page has 16 values and goes to the decoded branch.
        if (key == COMPRESSION_CCITTFAX3 || values == 2) {
            plan.key = key;
            plan.filter = ImageFilter::CcittFax;
            // PDF uses K = -1 for Group 4, 0 for one-dimensional Group 3 and a positive value for
            // mixed coding. Bit 0 of the Group 3 options marks the two-dimensional form, so
            // options of 5 give K = 1.
            plan.ccittK = key == COMPRESSION_CCITTFAX4 ? -1 : ((traits.group3Options & 1) ? 1 : 0);
            plan.bitsPerComponent = 1;
            plan.reader = DataReader::RawStrips;
            plan.encoding = StreamEncoding::Raw;
        } else {
            plan = FlatePlan(key, page.bitsPerSample == 0 ? 1 : 8, DataReader::DecodedStrips);
            plan.hasDecode = true;
            // Other photometric values are outside the CCITT definition; they
            // keep the ascending array of a black-is-zero page.
            plan.decode0 = page.photometric == PHOTOMETRIC_MINISWHITE ? 1 : 0;
            plan.decode1 = page.photometric == PHOTOMETRIC_MINISWHITE ? 0 : 1;
        }
        break;
    case COMPRESSION_LZW:
        // Decoded LZW strips keep the page's own depth. A colour page with extra samples goes
        // through libtiff's raster, from which ReadRgba takes just red, green and blue, so the
        // pixel has three components again.
        plan = FlatePlan(key, page.bitsPerSample,
                         traits.extraSamples >= 1 && page.colour ? DataReader::Rgba : DataReader::DecodedStrips);
        break;
    case COMPRESSION_PACKBITS:
        if (page.bitsPerSample == 0)
            plan = FlatePlan(key, 1, DataReader::DecodedStrips);
        else if (values == 16)
            plan = FlatePlan(key, 4, DataReader::DecodedStrips);
        else
            plan = FlatePlan(key, 8, greyOrExpanded);
        break;
    case COMPRESSION_JPEG:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
        plan = FlatePlan(key, 8, greyOrExpanded);
        break;
    default:
        // Raw strips of an unlisted compression are not samples. ShowsStoredPicture accepts
        // RawStrips only with the CCITT filter, so PlanImage replaces such a plan by the stored
        // picture.
        plan = FlatePlan(key, 8, GreyFlag(page) ? DataReader::DecodedStrips : DataReader::RawStrips);
        break;
    }
    // Set after the switch because most cases assign a whole new plan, which would overwrite an
    // earlier value.
    plan.colourSpace = ColourSpaceByPhotometric(page);
    return plan;
}

// Tells whether the plan's bytes, read with its colour space and depth, show the page as stored.
// False costs only the detour through the stored picture, so doubtful combinations belong on that
// side.
bool ShowsStoredPicture(const ImagePlan& plan, const TiffPageInfo& page, const PageTraits& traits)
{
    if (page.imageWidth == 0 || page.imageLength == 0)
        return false;
    const std::uint16_t samples = EffectiveSamples(page);
    const std::uint16_t bits = EffectiveBits(page);
    // With one sample per pixel the two planar layouts are the same, so the tag is not consulted.
    const bool contiguous = samples == 1 || traits.planarConfig != PLANARCONFIG_SEPARATE;
    const auto photometricIs = [&](std::initializer_list<int> values) {
        return std::find(values.begin(), values.end(), page.photometric) != values.end();
    };
    // The strip and scanline calls of the other readers do not work on tiles, while the raster
    // call handles both.
    if (traits.tiled && plan.reader != DataReader::Rgba)
        return false;

    switch (plan.reader) {
    case DataReader::RawStrips:
        // Only CCITT data is passed through, and only a single strip is one
        // CCITT image.
        return plan.filter == ImageFilter::CcittFax && traits.stripCount == 1 && bits == 1 && samples == 1 &&
               photometricIs({PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK});
    case DataReader::DecodedStrips:
        // Depth and component count must both match the data. An 8-bit grey page with an extra
        // sample has 2 samples against the 1 component of Indexed, and is refused.
        if (!contiguous || plan.bitsPerComponent != bits || !IsPdfDepth(bits) ||
            Components(plan.colourSpace) != samples)
            return false;
        switch (plan.colourSpace) {
        case ColourSpace::DeviceGray:
            // DeviceGray shows 0 as black, so a white-is-zero page is right only with the Decode
            // array [1 0], and a black-is-zero page only without that inversion.
            if (page.photometric == PHOTOMETRIC_MINISWHITE)
                return plan.hasDecode && plan.decode0 == 1;
            return page.photometric == PHOTOMETRIC_MINISBLACK && (!plan.hasDecode || plan.decode0 == 0);
        // Grey of either polarity is right here because IndexedPalette makes a rising or a falling
        // ramp. A palette page without a colour map would come out black and is refused.
        case ColourSpace::Indexed:
            return !plan.hasDecode &&
                   (photometricIs({PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) ||
                    (page.photometric == PHOTOMETRIC_PALETTE && traits.hasColorMap));
        case ColourSpace::DeviceRgb:
            return !plan.hasDecode && page.photometric == PHOTOMETRIC_RGB;
        case ColourSpace::DeviceCmyk:
            return !plan.hasDecode && page.photometric == PHOTOMETRIC_SEPARATED;
        }
        return false;
    case DataReader::ExpandedSamples:
        // This is the condition ReadExpandedSamples uses to copy three bytes a pixel; the two must
        // stay in step, or pages would be judged by the wrong branch.
        if (page.photometric == PHOTOMETRIC_RGB || page.colour)
            return page.photometric == PHOTOMETRIC_RGB && plan.colourSpace == ColourSpace::DeviceRgb &&
                   page.bitsPerSample == 8 && samples == 3 && contiguous;
        if (samples != 1 || plan.bitsPerComponent != 8)
            return false;
        // At 1 bit the reader has already turned the samples into 0x00 or 0xFF with the page's
        // polarity applied, so no Decode array is needed.
        if (page.bitsPerSample == 1)
            return plan.colourSpace == ColourSpace::DeviceGray &&
                   photometricIs({PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK});
        // Palette samples of 2 or 4 bits become one index per byte, which fits 8 bits per
        // component with the page's own palette.
        return (page.bitsPerSample == 2 || page.bitsPerSample == 4 || page.bitsPerSample == 8) &&
               page.photometric == PHOTOMETRIC_PALETTE && traits.hasColorMap &&
               plan.colourSpace == ColourSpace::Indexed;
    case DataReader::Rgba:
        // libtiff's raster applies flips the other readers ignore; keep the
        // pages whose stored order it does not change.
        return plan.bitsPerComponent == 8 && plan.colourSpace == ColourSpace::DeviceRgb &&
               (page.orientation <= ORIENTATION_TOPLEFT || page.orientation == ORIENTATION_LEFTTOP);
    case DataReader::StoredPicture:
        return true;
    }
    return false;
}

ImagePlan PlanStoredPicture(const TiffPageInfo& page)
{
    // Whatever the page's depth or layout, the result is 8 bits per component, Flate, with no
    // Decode array.
    ImagePlan plan = FlatePlan(page.compression, 8, DataReader::StoredPicture);
    const bool grey = page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK;
    // ReadData derives its grey argument from this choice, so the colour space also fixes whether
    // a pixel gives one byte or three.
    plan.colourSpace = grey ? ColourSpace::DeviceGray : ColourSpace::DeviceRgb;
    return plan;
}

ImagePlan PlanImage(const TiffPageInfo& page, const PageTraits& traits)
{
    ImagePlan plan = PlanByCompression(page, traits);
    // A black-is-zero CCITT page: the decoder must give its white runs as 0.
    if (plan.filter == ImageFilter::CcittFax && page.photometric == PHOTOMETRIC_MINISBLACK)
        plan.blackIs1 = true;
    if (ShowsStoredPicture(plan, page, traits))
        return plan;
    // The fallback is a new plan, so the filter, Decode array and BlackIs1 of the rejected one do
    // not carry over.
    return PlanStoredPicture(page);
}

std::string ColourSpaceText(const ImagePlan& plan, const TiffPageInfo& page)
{
    switch (plan.colourSpace) {
    case ColourSpace::DeviceCmyk:
        return "/ColorSpace /DeviceCMYK\r";
    case ColourSpace::DeviceGray:
        return "/ColorSpace /DeviceGray\r";
    case ColourSpace::DeviceRgb:
        return "/ColorSpace /DeviceRGB\r";
    case ColourSpace::Indexed:
        break;
    }
    // Indexed plans are only followed for pages of at most 8 bits.
    const std::uint64_t entries = std::min<std::uint64_t>(SampleValueCount(page.bitsPerSample), 256);
    std::string text = FormatText("/ColorSpace [ /Indexed /DeviceRGB %i <\r\n", static_cast<int>(entries - 1));
    const std::vector<Rgb> palette = IndexedPalette(page, entries);
    for (std::uint64_t j = 0; j < entries; ++j) {
        text += FormatText("%02X%02X%02X", palette[j].red, palette[j].green, palette[j].blue);
        text += " ";
        // Breaks the line after eight entries; white space inside a PDF hex string is ignored.
        if ((j + 1) % 8 == 0)
            text += "\r\n";
    }
    text += "> ]\r\n";
    return text;
}

Bytes ReadStoredPicture(TIFF* tiff, std::uint32_t width, std::uint32_t height, bool grey, const ImageLimits& limits)
{
    char message[1024] = {};
    // libtiff is asked first whether it can make a raster of this page, since the steps below rely
    // on it.
    if (!tiff || width == 0 || height == 0 || TIFFRGBAImageOK(tiff, message) != 1)
        return PdfError::ImageObject;
    // The width is widened before the multiplication, which would otherwise be done in 32 bits and
    // could wrap.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!WithinLimits(pixels * 4, limits) || !WithinLimits(pixels * (grey ? 1 : 3), limits))
        return PdfError::ImageObject;
    std::vector<std::uint32_t> raster(pixels, 0);
    std::vector<std::uint8_t> picture(pixels * (grey ? 1 : 3), 0);
    TIFFRGBAImage image{};
    // The 0 asks for decoding to go on past errors. From here on TIFFRGBAImageEnd must run before
    // the function returns.
    if (TIFFRGBAImageBegin(&image, tiff, 0, message) != 1)
        return PdfError::ImageObject;
    // Asking for the file's own orientation leaves the rows as stored, top
    // row first, like every other reader.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    image.req_orientation = orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
                                ? orientation
                                : ORIENTATION_TOPLEFT;
    const int ok = TIFFRGBAImageGet(&image, raster.data(), width, height);
    // Releases what Begin set up, and runs before the result is tested so that a failed read is
    // cleaned up too.
    TIFFRGBAImageEnd(&image);
    if (ok != 1)
        return PdfError::ImageObject;
    std::uint64_t at = 0;
    // The rows are already in stored order, so the raster is walked straight through, unlike in
    // ReadRgba. For a grey page red, green and blue are equal and red alone is kept.
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint32_t pixel = raster[i];
        picture[at++] = static_cast<std::uint8_t>(TIFFGetR(pixel));
        if (!grey) {
            picture[at++] = static_cast<std::uint8_t>(TIFFGetG(pixel));
            picture[at++] = static_cast<std::uint8_t>(TIFFGetB(pixel));
        }
    }
    return picture;
}

namespace {

Bytes ReadData(const TiffPageInfo& page, const ImagePlan& plan)
{
    const ImageLimits& limits = page.options.limits;
    switch (plan.reader) {
    case DataReader::StoredPicture:
        // This reader stands in for the ones that would show a wrong
        // picture; a page libtiff cannot decode is an error, not a blank.
        return ReadStoredPicture(page.tiff.get(), page.imageWidth, page.imageLength,
                                 plan.colourSpace == ColourSpace::DeviceGray, limits);
    case DataReader::DecodedStrips:
        return ReadDecodedStrips(page, limits);
    case DataReader::RawStrips:
        return ReadRawStrips(page.tiff.get(), limits);
    case DataReader::ExpandedSamples:
        return ReadExpandedSamples(page, limits);
    case DataReader::Rgba:
        return ReadRgba(page, limits);
    }
    return PdfError::ImageObject;
}


#ifdef KESTRIN_HAVE_LIBDEFLATE

// How the decoded strips of a page lie in the data of its stream, for the
// pages whose stream is made block by block from the strips: every strip
// but the last holds rowsPerStrip rows of `scanline` bytes.
struct StripLayout {
    std::uint64_t stripSize = 0;  // bytes of a full strip
    std::uint32_t strips = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint64_t scanline = 0;
    std::uint64_t lastSize = 0;   // bytes the last strip decodes to
    // Can exceed the bytes the rows need: decoded strips count the last one at full size, and
    // widened samples count one byte after the last pixel.
    std::uint64_t dataSize = 0;   // bytes of the stream's data
};

// The layout of a page whose reader's data the strips give block by block
// (the strips' data, or 8-bit and narrower single samples widened to a
// byte), or nullopt for every other page: those are read whole first.
std::optional<StripLayout> BlockwiseLayout(const TiffPageInfo& page, const ImagePlan& plan, const PageTraits& traits)
{
    // The file path is required because each StripBlocks opens the file again.
    TIFF* tiff = page.tiff.get();
    if (!tiff || traits.tiled || traits.planarConfig == PLANARCONFIG_SEPARATE || page.rowsPerStrip == 0 ||
        page.imageWidth == 0 || page.imageLength == 0 || page.filePath.empty())
        return std::nullopt;
    StripLayout layout;
    const tmsize_t stripSize = TIFFStripSize(tiff);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (stripSize <= 0 || scanline <= 0)
        return std::nullopt;
    layout.stripSize = static_cast<std::uint64_t>(stripSize);
    layout.scanline = static_cast<std::uint64_t>(scanline);
    layout.rowsPerStrip = std::min(page.rowsPerStrip, page.imageLength);
    layout.strips = TIFFNumberOfStrips(tiff);
    // Only the files whose strips are exactly the page's rows, in strips of
    // whole rows; a page with a single strip has nothing to share out.
    const std::uint64_t rows = page.imageLength;
    // Ten rows in strips of 8 need (10 + 7) / 8 = 2 strips. More strips than that, or a strip size
    // that is not whole rows, means the simple arithmetic of StripBlocks would not hold.
    if (layout.strips < 2 || layout.strips != (rows + layout.rowsPerStrip - 1) / layout.rowsPerStrip ||
        layout.stripSize != layout.scanline * layout.rowsPerStrip)
        return std::nullopt;
    // The rows left for the last strip: 10 - 8 * 1 = 2. It is at least 1 because the strip count
    // was just checked.
    const auto lastRows = static_cast<std::uint32_t>(rows - std::uint64_t{layout.rowsPerStrip} * (layout.strips - 1));
    layout.lastSize = layout.scanline * lastRows;
    if (TIFFVStripSize(tiff, lastRows) != static_cast<tmsize_t>(layout.lastSize))
        return std::nullopt;
    if (plan.reader == DataReader::DecodedStrips) {
        // ReadDecodedStrips's data: every strip at full size.
        layout.dataSize = layout.stripSize * layout.strips;
        // ReadDecodedStrips would cut its output at this size, so such a page is left to it.
        if (layout.dataSize > std::uint64_t{page.imageWidth} * page.imageLength * 8)
            return std::nullopt;
        return layout;
    }
    // These are the pages for which ReadExpandedSamples writes one byte per pixel from a plain
    // packed row. The scanline test confirms the packing: 100 pixels at 1 bit take (100 + 7) / 8 =
    // 13 bytes.
    const bool widened = plan.reader == DataReader::ExpandedSamples && page.photometric != PHOTOMETRIC_RGB &&
                         !page.colour && EffectiveSamples(page) == 1 &&
                         (page.bitsPerSample == 1 || page.bitsPerSample == 2 || page.bitsPerSample == 4 ||
                          page.bitsPerSample == 8) &&
                         layout.scanline == (std::uint64_t{page.imageWidth} * page.bitsPerSample + 7) / 8;
    if (!widened)
        return std::nullopt;
    layout.dataSize = std::uint64_t{page.imageWidth} * page.imageLength + 1;
    return layout;
}

// Makes blocks of a page's data from its strips, through a handle of its own.
class StripBlocks {
public:
    // Keeps references to all four arguments, so they must outlive this object and every filler
    // that holds it.
    StripBlocks(const TiffPageInfo& page, const ImagePlan& plan, const StripLayout& layout,
                std::atomic<bool>& irregular)
        : m_page(page), m_plan(plan), m_layout(layout), m_irregular(irregular)
    {
    }

    // Produces the `length` bytes of the page's data that start at `from`. The span returned is a
    // view of `buffer`; an empty one signals failure, with the shared flag raised as well.
    std::span<const std::uint8_t> Fill(std::size_t from, std::size_t length, std::vector<std::uint8_t>& buffer)
    {
        if (!Open())
            return Fail();
        buffer.resize(length);
        const bool made = m_plan.reader == DataReader::DecodedStrips ? FillStrips(from, buffer)
                                                                      : FillWidened(from, buffer);
        return made ? std::span<const std::uint8_t>(buffer) : Fail();
    }

private:
    std::span<const std::uint8_t> Fail()
    {
        m_irregular = true;
        return {};
    }

    // The file is opened at the first block and then kept, so a filler that is given no block
    // opens nothing.
    bool Open()
    {
        if (m_input.tiff)
            return true;
        m_input.options = m_page.options;
        m_input.tiff = OpenTiffForReading(m_page.filePath);
        if (!m_input.tiff)
            return false;
        // Copied before SelectPage, so that the page is found here by the same directory offsets
        // as in the writer's handle.
        m_input.pageOffsets = m_page.pageOffsets;
        m_input.pageCount = m_page.pageCount;
        m_input.LoadPageTags();
        // The page must read here as it reads to the writer.
        return m_input.SelectPage(m_page.currentPage) && m_input.imageWidth == m_page.imageWidth &&
               m_input.imageLength == m_page.imageLength && m_input.rowsPerStrip == m_page.rowsPerStrip &&
               TIFFStripSize(m_input.tiff.get()) == static_cast<tmsize_t>(m_layout.stripSize) &&
               TIFFNumberOfStrips(m_input.tiff.get()) == m_layout.strips;
    }

    // The decoded bytes of strip s; the strip last decoded stays in hand.
    const std::vector<std::uint8_t>* Strip(std::uint32_t s)
    {
        // Successive pieces often fall in one strip, and this spares decoding it again for each.
        if (m_decoded == s)
            return &m_strip;
        m_strip.resize(m_layout.stripSize);
        const auto size = static_cast<tmsize_t>(s + 1 == m_layout.strips ? m_layout.lastSize : m_layout.stripSize);
        // Anything but the whole strip is left to the reader of the whole
        // page, which knows what a short strip leaves behind.
        if (TIFFReadEncodedStrip(m_input.tiff.get(), s, m_strip.data(), size) != size) {
            // A failed read may have overwritten part of the buffer, so it must no longer pass for
            // the strip decoded before. UINT32_MAX cannot be a strip number, as the count itself
            // is 32 bits wide.
            m_decoded = UINT32_MAX;
            return nullptr;
        }
        m_decoded = s;
        return &m_strip;
    }

    bool FillStrips(std::size_t from, std::vector<std::uint8_t>& buffer)
    {
        const std::uint64_t stripSize = m_layout.stripSize;
        const std::uint32_t last = m_layout.strips - 1;
        std::size_t done = 0;
        while (done < buffer.size()) {
            // With strips of 104 bytes and a last strip of 26, position 104 copies 26 bytes of
            // strip 1, and position 130 then copies from offset 26 of strip 0.
            const std::uint64_t at = from + done;
            const auto s = static_cast<std::uint32_t>(at / stripSize);
            std::uint64_t offset = at % stripSize;
            std::uint64_t take = std::min<std::uint64_t>(stripSize - offset, buffer.size() - done);
            std::uint32_t source = s;
            // The last strip decodes into the buffer the strip before it
            // filled, so its bytes past its own rows are that strip's.
            if (s == last && offset >= m_layout.lastSize)
                source = last - 1;
            else if (s == last)
                take = std::min<std::uint64_t>(take, m_layout.lastSize - offset);
            const std::vector<std::uint8_t>* strip = Strip(source);
            if (!strip)
                return false;
            std::memcpy(buffer.data() + done, strip->data() + offset, take);
            done += take;
        }
        return true;
    }

    bool FillWidened(std::size_t from, std::vector<std::uint8_t>& buffer)
    {
        const std::uint64_t width = m_page.imageWidth;
        const std::uint64_t pixels = width * m_page.imageLength;
        const unsigned bits = m_page.bitsPerSample;
        for (std::size_t i = 0; i < buffer.size();) {
            // One pixel gives one byte, so a position in the data is also a pixel number counted
            // row by row.
            const std::uint64_t at = from + i;
            if (at >= pixels) {
                // ReadExpandedSamples's buffer holds one byte more than the
                // pixels, left as it was filled.
                buffer[i++] = 0x0B;
                continue;
            }
            // In a page 100 pixels wide, position 250 is row 2, pixel 50. Each pass goes at most
            // to the end of that row, so a block may start and stop in mid-row.
            const std::uint64_t y = at / width;
            const std::uint64_t x0 = at % width;
            const auto s = static_cast<std::uint32_t>(y / m_layout.rowsPerStrip);
            const std::vector<std::uint8_t>* strip = Strip(s);
            if (!strip)
                return false;
            const std::uint8_t* row = strip->data() + (y % m_layout.rowsPerStrip) * m_layout.scanline;
            const std::uint64_t end = std::min<std::uint64_t>(width, x0 + (buffer.size() - i));
            std::uint8_t* out = buffer.data() + i;
            switch (bits) {
            case 8:
                std::memcpy(out, row + x0, end - x0);
                break;
            case 4:
                for (std::uint64_t x = x0; x < end; ++x)
                    *out++ = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
                break;
            case 2:
                for (std::uint64_t x = x0; x < end; ++x)
                    *out++ = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
                break;
            // BlockwiseLayout lets through 1, 2, 4 and 8 bits, so this is the 1-bit case.
            default:
                for (std::uint64_t x = x0; x < end; ++x)
                    *out++ = (row[x / 8] >> (7 - x % 8)) & 1;
                break;
            }
            i += end - x0;
        }
        // The black-and-white pages' samples become full bytes.
        if (m_page.photometric == PHOTOMETRIC_MINISBLACK) {
            for (std::uint8_t& byte : buffer)
                byte = byte != 0 ? 0xFF : 0x00;
        } else if (m_page.photometric == PHOTOMETRIC_MINISWHITE) {
            for (std::uint8_t& byte : buffer)
                byte = byte != 0 ? 0x00 : 0xFF;
        }
        return true;
    }

    const TiffPageInfo& m_page;
    const ImagePlan& m_plan;
    const StripLayout& m_layout;
    // Shared by the fillers of one page, which may run on several threads; it is raised and not
    // lowered again.
    std::atomic<bool>& m_irregular;
    // A handle of its own, because a libtiff handle keeps a current directory and decoder state
    // that threads cannot share.
    TiffPageInfo m_input;
    std::vector<std::uint8_t> m_strip;
    std::uint32_t m_decoded = UINT32_MAX;
};

// The page's stream made block by block, each block's strips decoded by the
// thread that compresses it, so the decoding is shared out too; nullopt
// when the page is not one of those or a strip does not read as expected,
// and the page is then read whole.
std::optional<Bytes> BlockwiseStream(const TiffPageInfo& page, const ImagePlan& plan)
{
    const ImageOptions& options = page.options;
    // One thread or an empty pool leaves nothing to share the work with, so the page is read
    // whole.
    if (options.flateEncoder != FlateEncoder::LibDeflate || options.threads == 1 ||
        work::WorkPool::Shared().Threads() < 1)
        return std::nullopt;
    const PageTraits traits = ReadPageTraits(page);
    const std::optional<StripLayout> layout = BlockwiseLayout(page, plan, traits);
    // Data that fits in one block gains nothing from being split, and the limits are checked
    // before any buffer is sized from the layout.
    if (!layout || layout->dataSize <= kFlateBlockBytes || !WithinLimits(layout->dataSize, options.limits) ||
        !WithinLimits(layout->stripSize, options.limits))
        return std::nullopt;
    std::atomic<bool> irregular{false};
    Bytes stream = DeflateBlocks(
        static_cast<std::size_t>(layout->dataSize),
        [&] {
            // Each call of this factory makes a StripBlocks with its own handle and strip buffer.
            // Copies of one filler share it through the pointer, so they must not run at the same
            // time.
            auto blocks = std::make_shared<StripBlocks>(page, plan, *layout, irregular);
            return BlockFiller([blocks](std::size_t from, std::size_t length, std::vector<std::uint8_t>& buffer) {
                return blocks->Fill(from, length, buffer);
            });
        },
        options.limits.maxPageBytes);
    // The flag is tested before the stream is looked at: a failed filler makes any result
    // worthless, even an error, and the whole-page path then decides.
    if (irregular)
        return std::nullopt;
    return stream;
}

#endif

}  // namespace

Bytes ReadImageStream(const TiffPageInfo& page, const ImagePlan& plan)
{
    const ImageOptions& options = page.options;
    // The readers and the encoders allocate within the limits; memory
    // running out all the same ends the object.
    try {
#ifdef KESTRIN_HAVE_LIBDEFLATE
        // The choice depends on the document's page count, not on who asks, so a pipeline task and
        // the writer encode a page in the same form.
        const bool blocks = page.pageCount < kBlockedDocumentPages;
        if (blocks && plan.encoding == StreamEncoding::Flate && options.compressStreams) {
            if (std::optional<Bytes> stream = BlockwiseStream(page, plan))
                return std::move(*stream);
        }
#endif
        KESTRIN_TRY_ASSIGN(std::vector<std::uint8_t> data, ReadData(page, plan));
        // Empty data stays an empty stream and is not encoded to a Flate stream of no bytes.
        if (data.empty() || plan.encoding != StreamEncoding::Flate || !options.compressStreams)
            return data;
        return DeflateStream(data, options.flateEncoder, options.limits.maxPageBytes,
                             page.pageCount < kBlockedDocumentPages);
    } catch (const std::exception&) {
        return PdfError::ImageObject;
    }
}

Bytes TiffPageInfo::ImageStream(const ImagePlan& plan)
{
    // Flate streams of a document of several pages are made ahead of the
    // writer on worker threads; everything else is made here.
    const bool encoded = plan.encoding == StreamEncoding::Flate && options.compressStreams;
    // Zero threads means one for each processor this process may use.
    const unsigned threads = options.threads == 0 ? AvailableProcessors() : options.threads;
    if (encoded && threads > 1 && pageCount > 1 && !filePath.empty()) {
        // Made at the first page that needs it and kept for later pages, so that streams queued by
        // one call can be taken by the next.
        if (!m_pipeline)
            m_pipeline = std::make_unique<StreamPipeline>(filePath, options, pageCount, pageOffsets);
        // A page's decoded data and its encoded stream, about twice the
        // decoded size; the RGBA reader holds a raster of 4 bytes a pixel.
        const std::uint64_t pixels = std::uint64_t{imageWidth} * imageLength;
        // A page of 1000 by 1000 pixels counts as 8,000,000 bytes. The lower bound of 1 guards the
        // division below against a page without pixels.
        const std::uint64_t pageBytes = std::max<std::uint64_t>(1, 2 * pixels * 4);
        // With 100,000,000 bytes allowed, that page size gives a window of 12, cut to the workers
        // plus two if that is less. The window never falls below 1, so a huge page is still
        // handled.
        const auto window = static_cast<unsigned>(
            std::clamp<std::uint64_t>(options.maxBytesInFlight / pageBytes, 1, m_pipeline->Workers() + 2));
        // nullopt is no error: the page is then made by the writer itself below. An error reported
        // by a task for this plan is final and is not tried again.
        if (std::optional<EncodedStream> made = m_pipeline->Take(currentPage, plan, window)) {
            if (made->error != PdfError::Ok)
                return made->error;
            return std::move(made->bytes);
        }
    }
    return ReadImageStream(*this, plan);
}

PdfError TiffPageInfo::WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber,
                                        StreamMarkers& markers)
{
    if (!tiff || !PlausibleForFile())
        return PdfError::ImageObject;
    try {
        const PageTraits traits = ReadPageTraits(*this);
        const ImagePlan plan = PlanImage(*this, traits);

        sink.Write("<<\r/Type /XObject\r/Subtype /Image\r");
        sink.Print("/Name /Im%lu\r", static_cast<unsigned long>(currentPage));
        sink.Write(FilterLines(plan, *this, options.compressStreams));
        sink.Write(ColourSpaceText(plan, *this));
        sink.Print("/Width %lu\r", static_cast<unsigned long>(imageWidth));
        sink.Print("/Height %lu\r", static_cast<unsigned long>(imageLength));
        sink.Print("/BitsPerComponent %d\r", plan.bitsPerComponent);
        // The length is written as a reference to another object, because it is not known until
        // the stream has been made.
        sink.Print("/Length %lu 0 R\r", static_cast<unsigned long>(lengthObjectNumber));
        sink.Write(">>\rstream\r\n");

        // The markers enclose the stream bytes alone: start lies after the line break that follows
        // "stream", and end before the one that precedes "endstream". Their difference is the
        // stream's length.
        markers.start = sink.Count();
        // Data passed through goes from the file's mapping straight out.
        std::optional<std::vector<std::span<const std::uint8_t>>> mapped;
        if (plan.reader == DataReader::RawStrips && plan.encoding == StreamEncoding::Raw)
            mapped = MappedRawStrips(tiff.get(), options.limits);
        if (mapped) {
            for (const std::span<const std::uint8_t> strip : *mapped)
                sink.Write(strip);
        } else {
            // The dictionary has already gone to the sink, so a failure here leaves an incomplete
            // object behind and the caller must not treat the output as a finished document.
            KESTRIN_TRY_ASSIGN(const std::vector<std::uint8_t> stream, ImageStream(plan));
            sink.Write(stream);
        }
        markers.end = sink.Count();

        sink.Write("\rendstream\r");
        sink.Write("endobj\r");
    } catch (...) {
        return PdfError::ImageObject;
    }
    // The writes above are not checked one by one; a sink that failed at any of them is noticed
    // here.
    return sink.Failed() ? PdfError::ImageObject : PdfError::Ok;
}

}  // namespace kestrin::pdf
