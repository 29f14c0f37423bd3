// Image objects of TIFF pages, one row per compression and photometric
// combination: the dictionary lines, the stream bytes where they are fixed,
// and the whole page rendered by pdftoppm against libtiff's decoding.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include "pdf/tiff_image.h"
#include "pdf/tiff_to_pdf.h"
#include "pdf_test_support.h"

namespace kestrin::pdf {
namespace {

using test::TiffPage;

// Each row of Cases() describes a TIFF page and what its PDF image object must look like.
// ImageObjectCase writes that page to disk, checks which reader PlanImage chooses, then has
// WriteImageOf cut the written object into dictionary text and stream bytes for comparison. The
// same TIFF is next converted to a PDF, whose rendering is compared window by window with the
// decoded picture, within the row's tolerance. Rows without a stream check rely on that rendering
// for their pixels. The ImagePlan tests at the end cover what a row cannot express: default
// resolution, the page limit, the choice of encoder and the switch that turns compression off.
struct ImageObject {
    std::string dictionary;  // from "/Type" through ">>\r"
    std::string stream;      // the stream bytes as written
};

// Writes the image object into memory and splits it by position. Failed expectations do not stop
// it, so a caller may get a meaningless ImageObject next to the reported failure. The 8 passed to
// WriteImageObject returns in the dictionary as "/Length 8 0 R".
ImageObject WriteImageOf(const std::string& tiffPath, int pageIndex = 0, FlateEncoder encoder = FlateEncoder::Zlib)
{
    // libtiff's handlers are global to the process, so its messages stay silent for later tests
    // too.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffPageInfo page;
    page.options.flateEncoder = encoder;
    EXPECT_EQ(page.OpenTiff(tiffPath), PdfError::Ok);
    EXPECT_TRUE(page.SelectPage(pageIndex));
    MemoryOutput output;
    CountingSink sink(output);
    StreamMarkers markers;
    EXPECT_EQ(page.WriteImageObject(sink, 8, markers), PdfError::Ok);
    const std::string& bytes = output.Bytes();
    ImageObject object;
    const std::size_t streamLine = bytes.find(">>\rstream\r\n");
    // Skips the three bytes before "/Type". The length streamLine + 3 - 3 makes the text end just
    // after ">>\r", which is itself three bytes long.
    object.dictionary = bytes.substr(3, streamLine + 3 - 3);
    object.stream = bytes.substr(markers.start, markers.end - markers.start);
    // The searched text ">>\rstream\r\n" is 11 bytes long, so the data must begin right behind it.
    // This ties the reported markers to the bytes really written.
    EXPECT_EQ(markers.start, streamLine + 11);
    EXPECT_EQ(bytes.substr(markers.end), "\rendstream\rendobj\r");
    return object;
}

// Unpacks at most 1 MiB. A larger picture or a damaged stream returns the marker text, which is 19
// bytes long and so fails the size checks of the rows.
std::string Inflate(const std::string& data)
{
    std::string out(1 << 20, '\0');
    // Goes in as the room available and comes back as the number of bytes unpacked, which the
    // resize below then uses.
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   data.size()) != Z_OK)
        return "<not a zlib stream>";
    out.resize(size);
    return out;
}

// Mirrors the bits within each byte, 0x01 becoming 0x80, and leaves the byte order alone. The
// argument is a copy because TIFFReverseBits works in place.
std::string Reversed(std::string bytes)
{
    TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
    return bytes;
}

// Builds a TIFF colour map: all reds, then all greens, then all blues, not triples. Red climbs to
// top, green falls from it and blue jumps about, so swapped planes or indices change the colours.
// It needs at least two entries because of the division by entries - 1.
std::vector<std::uint16_t> RampColorMap(int entries, std::uint16_t top)
{
    std::vector<std::uint16_t> map(3 * static_cast<std::size_t>(entries));
    for (int j = 0; j < entries; ++j) {
        // With 16 entries and a top of 65535 the step is 4369, so entry 1 gets red 4369, green
        // 61166 and blue 37.
        map[j] = static_cast<std::uint16_t>(j * top / (entries - 1));
        map[entries + j] = static_cast<std::uint16_t>(top - j * top / (entries - 1));
        map[2 * entries + j] = static_cast<std::uint16_t>((j * 37) % (top + 1));
    }
    return map;
}

// The width of 64 fills whole bytes at one bit per pixel, so rows carry no padding bits.
TiffPage Bilevel(std::uint16_t compression, std::uint16_t photometric = PHOTOMETRIC_MINISWHITE)
{
    TiffPage page;
    page.width = 64;
    page.height = 24;
    page.bitsPerSample = 1;
    page.photometric = photometric;
    page.compression = compression;
    // Slanting blocks 5 pixels wide and 3 rows high, one in three set. Pixel (0, 0) gives 0 and is
    // set, (5, 0) gives 1 and is clear, (15, 0) gives 3 and is set again. The stream checks below
    // rely on these positions.
    page.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return ((x / 5 + y / 3) % 3 == 0) ? 1u : 0u; };
    return page;
}

// Leaves the sample function at the default of TiffPage, whose 8-bit values the identity ramp row
// compares with test::PatternSample.
TiffPage Sampled(std::uint16_t compression, std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples)
{
    TiffPage page;
    page.width = 20;
    page.height = 12;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.compression = compression;
    return page;
}

// Lets a row adjust a page inside its initializer. The page is taken by value, so a change touches
// that row alone.
template <typename Change>
TiffPage With(TiffPage page, Change change)
{
    change(page);
    return page;
}

// One combination and its expected results. Most rows are filled by position, so a new field in
// the middle would shift the values behind it.
struct ImageCase {
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    TiffPage page;
    // Lines the dictionary holds, in order, between "/Name /Im0\r" and "/Width".
    std::string lines;
    int bitsPerComponent;
    // The reader PlanImage must choose for this page.
    DataReader reader;
    // Checks of the stream bytes; empty: not fixed by this row.
    std::function<void(const ImageObject&, const std::string& tiffPath)> checkStream;
    // Largest difference allowed between the rendered and the decoded picture; 0 demands equal
    // pixels.
    int tolerance = 0;
};

// gtest finds this by argument lookup and prints the row's name in messages instead of a dump of
// its bytes.
void PrintTo(const ImageCase& row, std::ostream* out)
{
    *out << row.name;
}

// The number after /DeviceRGB is the highest index, not the count: 16 entries give 15. A line
// break follows every eighth entry, so 16 or 256 entries end with a break before "> ]". The
// dictionary is compared as text, so each space counts.
std::string IndexedLines(const std::vector<std::string>& entries)
{
    std::string text = "/ColorSpace [ /Indexed /DeviceRGB " + std::to_string(entries.size() - 1) + " <\r\n";
    for (std::size_t j = 0; j < entries.size(); ++j) {
        text += entries[j] + " ";
        if ((j + 1) % 8 == 0)
            text += "\r\n";
    }
    return text + "> ]\r\n";
}

// Palette entries from black to white, or from white to black when inverted. The added 0.5 turns
// the cut to int into rounding: with 16 entries, entry 1 is 17.5, cut to 17 and written 111111, or
// inverted 238.5, written EEEEEE.
std::vector<std::string> GreyRamp(int entries, bool inverted)
{
    std::vector<std::string> ramp;
    for (int j = 0; j < entries; ++j) {
        const double value = inverted ? 255.0 - j * 255.0 / (entries - 1) + 0.5 : j * 255.0 / (entries - 1) + 0.5;
        char text[8];
        const int v = static_cast<int>(value);
        std::snprintf(text, sizeof text, "%02X%02X%02X", v, v, v);
        ramp.push_back(text);
    }
    return ramp;
}

// For pages whose coded data goes into the PDF unchanged. It returns void because the ASSERT
// macros need that, and it demands a single strip, as only then does one strip equal the whole
// stream.
void StreamIsTheStrip(const ImageObject& object, const std::string& tiffPath)
{
    const std::vector<std::string> strips = test::RawStrips(tiffPath, 0);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(object.stream, strips[0]);
}

// Order and position do not matter to the tests; each row stands alone. gtest calls this while
// registering the suite, before a test body runs.
std::vector<ImageCase> Cases()
{
    std::vector<ImageCase> cases;
    const std::string flateGrey = "/Filter /FlateDecode\r/ColorSpace /DeviceGray\r";
    const std::string flateRgb = "/Filter /FlateDecode\r/ColorSpace /DeviceRGB\r";

    // /K -1 stands for Group 4 coding. CCITTFaxDecode cannot learn the size from the strip, so
    // /Columns and /Rows must repeat the page's own numbers.
    cases.push_back({"g4_letter_fax_passed_through",
                     With(Bilevel(COMPRESSION_CCITTFAX4),
                          [](TiffPage& p) {
                              p.width = 1728;
                              p.height = 2200;
                          }),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K -1 /Columns 1728 /Rows 2200 >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips, StreamIsTheStrip});
    // CCITTFaxDecode reads each byte from its high-order bit, so a strip filled from the low-order
    // bit must be mirrored before it is stored. The dictionary lines show no trace of this.
    cases.push_back({"g4_fill_order_2_bits_reversed",
                     With(Bilevel(COMPRESSION_CCITTFAX4), [](TiffPage& p) { p.fillOrder = FILLORDER_LSB2MSB; }),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K -1 /Columns 64 /Rows 24 >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips,
                     [](const ImageObject& object, const std::string& tiffPath) {
                         const std::vector<std::string> strips = test::RawStrips(tiffPath, 0);
                         ASSERT_EQ(strips.size(), 1u);
                         EXPECT_EQ(object.stream, Reversed(strips[0]));
                     }});
    // Apart from its size, only the software text sets this page off from the first row, yet the
    // plan moves from RawStrips to ExpandedSamples and the fax filter gives way to Flate.
    cases.push_back({"g4_from_the_decoded_writer",
                     With(Bilevel(COMPRESSION_CCITTFAX4),
                          [](TiffPage& p) { p.software = "Oi/GFS, writer v00.06.02"; }),
                     flateGrey, 8, DataReader::ExpandedSamples,
                     [](const ImageObject& object, const std::string&) {
                         const std::string pixels = Inflate(object.stream);
                         // One byte per pixel, 1536 of them, and one spare byte behind the
                         // picture.
                         ASSERT_EQ(pixels.size(), 64u * 24u + 1);
                         // Min-is-white: a set bit is black.
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[0]), 0x00);
                         // Pixel (3, 1): 3 / 5 and 1 / 3 are both 0, so it lies in the same set
                         // block as pixel (0, 0).
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[1 * 64 + 3]), 0x00);
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[5]), 0xFF);
                         // The loop takes in the spare byte too. Comparing char with char keeps
                         // '\xFF' equal whether or not char is signed.
                         for (char c : pixels)
                             EXPECT_TRUE(c == '\0' || c == '\xFF');
                     }});
    // Min-is-black makes the set bits, coded as black runs, mean white. /BlackIs1 true turns those
    // runs into ones, which DeviceGray shows as white, so the strip itself stays untouched.
    cases.push_back({"g4_black_is_zero_inverts_the_runs",
                     Bilevel(COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K -1 /Columns 64 /Rows 24 /BlackIs1 true >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips, StreamIsTheStrip});
    // The options are a bit set: 1 for two-dimensional coding plus 4 for fill bits. The first
    // gives the positive /K, the second adds no entry.
    cases.push_back({"g3_two_dimensional_with_fill_bits",
                     With(Bilevel(COMPRESSION_CCITTFAX3), [](TiffPage& p) { p.group3Options = 5u; }),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K 1 /Columns 64 /Rows 24 >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips, StreamIsTheStrip});
    // Fill bits without the two-dimensional bit leave /K at 0, so the lines match those of the row
    // without options.
    cases.push_back({"g3_fill_bits_only",
                     With(Bilevel(COMPRESSION_CCITTFAX3), [](TiffPage& p) { p.group3Options = 4u; }),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K 0 /Columns 64 /Rows 24 >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips, StreamIsTheStrip});
    cases.push_back({"g3_without_options",
                     Bilevel(COMPRESSION_CCITTFAX3),
                     "/Filter /CCITTFaxDecode\r/DecodeParms << /K 0 /Columns 64 /Rows 24 >>\r"
                     "/ColorSpace /DeviceGray\r",
                     1, DataReader::RawStrips, StreamIsTheStrip});
    cases.push_back({"uncompressed_bilevel_min_is_white",
                     Bilevel(COMPRESSION_NONE), flateGrey, 8, DataReader::ExpandedSamples,
                     [](const ImageObject& object, const std::string&) {
                         const std::string pixels = Inflate(object.stream);
                         ASSERT_EQ(pixels.size(), 64u * 24u + 1);
                         // Bits grow to whole bytes with the polarity resolved on the way, so
                         // plain DeviceGray is right without a /Decode entry.
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[0]), 0x00);  // set bit: black
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[5]), 0xFF);  // clear bit: white
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels.back()), 0x00);  // the spare byte, 0x0B
                     }});
    // The opposite polarity of the row above with the same dictionary lines, so only the rendered
    // comparison can tell whether black and white were swapped.
    cases.push_back({"packbits_bilevel_min_is_black", Bilevel(COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK),
                     flateGrey, 8, DataReader::ExpandedSamples, nullptr});
    // Entry v of a 256-step ramp is exactly the grey v. The samples can therefore be stored as
    // palette indices without being changed, which the loop checks pixel by pixel.
    cases.push_back({"uncompressed_grey_8_identity_ramp",
                     Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 1),
                     "/Filter /FlateDecode\r" + IndexedLines(GreyRamp(256, false)), 8, DataReader::DecodedStrips,
                     [](const ImageObject& object, const std::string&) {
                         const std::string pixels = Inflate(object.stream);
                         ASSERT_EQ(pixels.size(), 20u * 12u);
                         for (std::uint32_t y = 0; y < 12; ++y)
                             for (std::uint32_t x = 0; x < 20; ++x)
                                 EXPECT_EQ(static_cast<std::uint8_t>(pixels[y * 20 + x]), test::PatternSample(x, y, 0, 8));
                     }});
    // Twelve rows fall into strips of 5, 5 and 2. The stream holds 300 bytes although the picture
    // needs 240, and /Height still says 12.
    cases.push_back({"lzw_grey_8_in_strips_of_5_rows",
                     With(Sampled(COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 1),
                          [](TiffPage& p) { p.rowsPerStrip = 5; }),
                     "/Filter /FlateDecode\r" + IndexedLines(GreyRamp(256, false)), 8, DataReader::DecodedStrips,
                     [](const ImageObject& object, const std::string&) {
                         // Three strips of 5 rows' worth: the last one is a full strip's worth too.
                         EXPECT_EQ(Inflate(object.stream).size(), 3u * 5u * 20u);
                     }});
    // Polarity sits in the palette here, not in the samples: index 0 is FFFFFF and index 15 is
    // 000000. The data stays at 4 bits, two pixels to a byte.
    cases.push_back({"lzw_grey_4_inverted_ramp",
                     Sampled(COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 4, 1),
                     "/Filter /FlateDecode\r" + IndexedLines(GreyRamp(16, true)), 4, DataReader::DecodedStrips,
                     nullptr});
    cases.push_back({"packbits_grey_4",
                     Sampled(COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 4, 1),
                     "/Filter /FlateDecode\r" + IndexedLines(GreyRamp(16, false)), 4, DataReader::DecodedStrips,
                     nullptr});
    {
        // No value exceeds 255, so this map holds 8-bit values in 16-bit fields. It must be told
        // apart from a true 16-bit map, which would be scaled down far more.
        std::vector<std::uint16_t> map = RampColorMap(256, 255);
        std::vector<std::string> entries;
        for (int j = 0; j < 256; ++j) {
            char text[8];
            // Scaling by 255/256 leaves values up to 128 alone and lowers those from 129 up by
            // one: 129 gives 128.996, cut to 128.
            const auto scale = [](std::uint16_t v) { return static_cast<int>(v * 255.0 / 256.0 + 0.5); };
            std::snprintf(text, sizeof text, "%02X%02X%02X", scale(map[j]), scale(map[256 + j]), scale(map[512 + j]));
            entries.push_back(text);
        }
        // 255 * 255 / 256 + 0.5 is 254.504, so the brightest red is FE and not FF.
        EXPECT_EQ(entries[255].substr(0, 2), "FE");
        // The tolerance of 1 covers the step lost in the scaling above. With runs the change at
        // once, so capturing map by reference is fine although map ends with this block.
        cases.push_back({"palette_8_with_8_bit_values",
                         With(Sampled(COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 8, 1),
                              [&](TiffPage& p) { p.colorMap = map; }),
                         "/Filter /FlateDecode\r" + IndexedLines(entries), 8, DataReader::ExpandedSamples, nullptr,
                         1});
    }
    {
        // The same ramp over the full 16-bit range; dividing by 257 brings it to bytes. Entry 1
        // becomes 11EE00, since its blue of 37 rounds to 0.
        std::vector<std::uint16_t> map = RampColorMap(16, 65535);
        std::vector<std::string> entries;
        for (int j = 0; j < 16; ++j) {
            char text[8];
            const auto scale = [](std::uint16_t v) { return static_cast<int>(v * 255.0 / 65535.0 + 0.5); };
            std::snprintf(text, sizeof text, "%02X%02X%02X", scale(map[j]), scale(map[16 + j]), scale(map[32 + j]));
            entries.push_back(text);
        }
        // A tolerance of 1 leaves room for rounding: the blue of entry 4 is 148, which rounds to 1
        // here while plain truncation gives 0.
        cases.push_back({"palette_4_with_16_bit_values",
                         With(Sampled(COMPRESSION_PACKBITS, PHOTOMETRIC_PALETTE, 4, 1),
                              [&](TiffPage& p) { p.colorMap = map; }),
                         "/Filter /FlateDecode\r" + IndexedLines(entries), 4, DataReader::DecodedStrips, nullptr, 1});
    }
    cases.push_back({"uncompressed_rgb", Sampled(COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3), flateRgb, 8,
                     DataReader::ExpandedSamples,
                     [](const ImageObject& object, const std::string&) {
                         // Three bytes per pixel and the spare bytes, three times one.
                         EXPECT_EQ(Inflate(object.stream).size(), 3u * (20u * 12u + 1));
                     }});
    // This row, the one above and the one below differ only in compression, yet each expects
    // another reader. The dictionary lines are the same for all three.
    cases.push_back({"lzw_rgb", Sampled(COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3), flateRgb, 8,
                     DataReader::DecodedStrips, nullptr});
    cases.push_back({"deflate_rgb", Sampled(COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 3), flateRgb, 8,
                     DataReader::StoredPicture, nullptr});
    // Alpha is 255 throughout, so associated alpha leaves the colours as they are and exact bytes
    // can be expected. The fourth sample must not reach the stream: 720 bytes are three per pixel.
    cases.push_back({"lzw_rgb_with_alpha_read_as_rgba",
                     With(Sampled(COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 4),
                          [](TiffPage& p) {
                              p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
                              p.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t s) {
                                  return s == 3 ? 255u : (x * 11 + y * 5 + s * 70) % 256;
                              };
                          }),
                     flateRgb, 8, DataReader::Rgba,
                     [](const ImageObject& object, const std::string&) {
                         const std::string pixels = Inflate(object.stream);
                         ASSERT_EQ(pixels.size(), 3u * 20u * 12u);
                         // Top row first: pixel (1, 0) then the first pixel of row 1.
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[3]), 11);
                         // Byte 62 is the blue of pixel (0, 1): y * 5 gives 5 and sample 2 adds
                         // 140, together 145. A picture stored bottom row first would already fail
                         // the check above with 11 + 11 * 5 = 66.
                         EXPECT_EQ(static_cast<std::uint8_t>(pixels[3 * 20 + 2]), (5 + 140) % 256);
                     }});
    // Pages the compression table's readers would turn into a wrong picture
    // are written from libtiff's decoding, as grey or RGB at 8 bits.
    cases.push_back({"lzw_bilevel_min_is_white_decoded", Bilevel(COMPRESSION_LZW), flateGrey, 8,
                     DataReader::StoredPicture, nullptr});
    // The dictionary promises 8 bits although the file stores 16, so the samples have to be
    // reduced before they are written.
    cases.push_back({"uncompressed_grey_16_decoded", Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 16, 1),
                     flateGrey, 8, DataReader::StoredPicture, nullptr});
    cases.push_back({"uncompressed_rgb_16_decoded", Sampled(COMPRESSION_NONE, PHOTOMETRIC_RGB, 16, 3), flateRgb,
                     8, DataReader::StoredPicture, nullptr});
    cases.push_back({"lzw_rgb_16_with_alpha_decoded",
                     With(Sampled(COMPRESSION_LZW, PHOTOMETRIC_RGB, 16, 4),
                          [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
                     flateRgb, 8, DataReader::StoredPicture, nullptr});
    // TIFF tile sides are multiples of 16, which neither 40 nor 20 is. Tiles at the right and
    // bottom edges thus carry padding that must not show up in the picture.
    cases.push_back({"tiled_rgb_decoded",
                     With(Sampled(COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3),
                          [](TiffPage& p) {
                              p.tiled = true;
                              p.width = 40;
                              p.height = 20;
                          }),
                     flateRgb, 8, DataReader::StoredPicture, nullptr});
    // Each colour lies in its own plane, while a DeviceRGB stream needs the three samples of a
    // pixel side by side.
    cases.push_back({"planar_rgb_decoded",
                     With(Sampled(COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3),
                          [](TiffPage& p) { p.planarConfig = PLANARCONFIG_SEPARATE; }),
                     flateRgb, 8, DataReader::StoredPicture, nullptr});
    // The PackBits page of the same kind keeps its 4-bit indices and a ramp; uncompressed, it is
    // widened to 8-bit grey.
    cases.push_back({"uncompressed_grey_4_decoded", Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 4, 1),
                     flateGrey, 8, DataReader::StoredPicture, nullptr});
    cases.push_back({"uncompressed_grey_8_min_is_white_decoded",
                     Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 8, 1), flateGrey, 8,
                     DataReader::StoredPicture, nullptr});
    // Two entries per plane: index 0 is red and index 1 is green. The page is written as RGB
    // pixels, not as an /Indexed space.
    cases.push_back({"palette_1_decoded",
                     With(Sampled(COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1, 1),
                          [](TiffPage& p) { p.colorMap = {65535, 0, 0, 65535, 0, 0}; }),
                     flateRgb, 8, DataReader::StoredPicture, nullptr});
    cases.push_back({"grey_with_alpha_decoded",
                     With(Sampled(COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 2),
                          [](TiffPage& p) {
                              p.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
                          }),
                     flateGrey, 8, DataReader::StoredPicture, nullptr});
    // 24 rows at 8 per strip make three strips, each a G4 coding of its own. They cannot be joined
    // into one fax stream, so the raw route of the single-strip rows is closed.
    cases.push_back({"multi_strip_g4_decoded",
                     With(Bilevel(COMPRESSION_CCITTFAX4), [](TiffPage& p) { p.rowsPerStrip = 8; }), flateGrey, 8,
                     DataReader::StoredPicture, nullptr});
    return cases;
}

class ImageObjectCase : public ::testing::TestWithParam<ImageCase> {};

// ASSERT guards the steps that later ones build on, while EXPECT lets dictionary, stream and
// rendering be reported together.
TEST_P(ImageObjectCase, WritesItsDictionaryLinesAndThePicture)
{
    const ImageCase& row = GetParam();
    test::TempDir folder;
    const std::string tiffPath = folder.Path("page.tif");
    ASSERT_TRUE(test::WriteTiff(tiffPath, {row.page}));

    {
        TiffPageInfo page;
        ASSERT_EQ(page.OpenTiff(tiffPath), PdfError::Ok);
        // Checks the plan by itself, so a wrong choice of reader is told apart from a reader that
        // fails. The block closes this TIFF before WriteImageOf opens it again.
        EXPECT_EQ(PlanImage(page, ReadPageTraits(page)).reader, row.reader);
    }
    const ImageObject object = WriteImageOf(tiffPath);
    // The whole dictionary is compared, so an extra, missing or reordered entry fails. The
    // stream's length sits in object 8, and the text does not depend on how well the data packs.
    const std::string expected = "/Type /XObject\r/Subtype /Image\r/Name /Im0\r" + row.lines + "/Width " +
                                 std::to_string(row.page.width) + "\r/Height " + std::to_string(row.page.height) +
                                 "\r/BitsPerComponent " + std::to_string(row.bitsPerComponent) +
                                 "\r/Length 8 0 R\r>>\r";
    EXPECT_EQ(object.dictionary, expected);
    if (row.checkStream)
        row.checkStream(object, tiffPath);

    // The whole page, rendered, shows what libtiff decodes.
    const std::string pdfPath = folder.Path("page.pdf");
    ConversionOptions options;
    options.write.progress = nullptr;
    TiffToPdfConverter converter(options);
    ASSERT_EQ(converter.convertTiffToPdf(tiffPath, pdfPath, DocumentInfo{}), kConversionSucceeded)
        << converter.Message();
    // qpdf returns 0 only when it finds neither errors nor warnings, which catches structural
    // damage that a renderer may tolerate.
    EXPECT_EQ(test::RunCommand({"qpdf", "--check", pdfPath}), 0);
    test::RgbImage decoded;
    ASSERT_TRUE(test::DecodeWithLibtiff(tiffPath, 0, decoded));
    // Rendering uses the decoded size, so one rendered pixel matches one pixel of the TIFF and
    // cropped windows can be compared directly.
    for (const test::Window& window : test::ComparisonWindows(decoded.width, decoded.height)) {
        test::RgbImage rendered;
        ASSERT_TRUE(test::RenderWithPdftoppm(pdfPath, 0, decoded.width, decoded.height, window, folder.Path(),
                                             rendered));
        EXPECT_LE(test::LargestDifference(test::Crop(decoded, window), rendered), row.tolerance);
    }
}

// gtest would number the rows by default; the generator names them, so a single combination can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Combinations, ImageObjectCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ImageCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Sampled sets no resolution. The fallback decides the size on paper: 20 pixels at 200 dpi are a
// tenth of an inch, 7.2 points.
TEST(ImagePlan, PagesWithoutResolutionAreLaidOutAt200Dpi)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("page.tif"), {Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 1)}));
    TiffPageInfo page;
    ASSERT_EQ(page.OpenTiff(folder.Path("page.tif")), PdfError::Ok);
    EXPECT_EQ(page.CurrentPage().xResolution, 200.0f);
    EXPECT_EQ(page.CurrentPage().yResolution, 200.0f);
}

// The page needs 20 * 12 * 3 = 720 bytes against a limit of 100. Opening still succeeds; the limit
// takes effect when the image is written. WriteImageOf is not used because it expects success.
TEST(ImagePlan, LimitsEndAnOversizedPageWithTheImageCode)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("page.tif"), {Sampled(COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3)}));
    TiffPageInfo page;
    page.options.limits.maxPageBytes = 100;
    ASSERT_EQ(page.OpenTiff(folder.Path("page.tif")), PdfError::Ok);
    MemoryOutput output;
    CountingSink sink(output);
    StreamMarkers markers;
    EXPECT_EQ(page.WriteImageObject(sink, 8, markers), PdfError::ImageObject);
}

TEST(ImagePlan, BothFlateEncodersWriteTheSamePixels)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("page.tif"), {Sampled(COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3)}));
    const ImageObject zlib = WriteImageOf(folder.Path("page.tif"), 0, FlateEncoder::Zlib);
    const ImageObject libdeflate = WriteImageOf(folder.Path("page.tif"), 0, FlateEncoder::LibDeflate);
    EXPECT_EQ(libdeflate.dictionary, zlib.dictionary);
    // Different packed bytes show that the switch really changes the encoder; without this line
    // the test would pass if both values led to the same one.
    EXPECT_NE(libdeflate.stream, zlib.stream);
    EXPECT_EQ(Inflate(libdeflate.stream), Inflate(zlib.stream));
    // Two streams that fail to unpack would give the same marker text and pass the line above; the
    // size of 720 rules that out.
    EXPECT_EQ(Inflate(libdeflate.stream).size(), 20u * 12u * 3u);
}

// Without a filter the stream length equals the pixel count, one byte each for 240 pixels.
TEST(ImagePlan, UncompressedSwitchWritesThePixelsAsTheyAre)
{
    test::TempDir folder;
    ASSERT_TRUE(test::WriteTiff(folder.Path("page.tif"), {Sampled(COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 1)}));
    TiffPageInfo page;
    page.options.compressStreams = false;
    ASSERT_EQ(page.OpenTiff(folder.Path("page.tif")), PdfError::Ok);
    MemoryOutput output;
    CountingSink sink(output);
    StreamMarkers markers;
    ASSERT_EQ(page.WriteImageObject(sink, 8, markers), PdfError::Ok);
    EXPECT_EQ(output.Bytes().find("/Filter"), std::string::npos);
    EXPECT_EQ(markers.end - markers.start, 20u * 12u);
}

}  // namespace
}  // namespace kestrin::pdf
