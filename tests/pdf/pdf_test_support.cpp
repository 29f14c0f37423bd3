/*
 * Supports the PDF tests with temporary folders, TIFF files made on demand, reference pixels and
 * checks on PDF bytes. WriteTiff fills rows from a sample function or a fixed pattern and lets
 * libtiff encode them. DecodeWithLibtiff and RenderWithPdftoppm then produce images of the same
 * form, one from the TIFF and one from the PDF, which can be cropped to the same window and
 * measured with LargestDifference. For the bytes, one helper compares with stored goldens, another
 * finds the objects, and WithoutFlateBytes removes what depends on the Flate encoder. The helpers
 * share no state in memory, only files and environment variables.
 */
#include "pdf_test_support.h"

#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/run_program.h"
#include "tests/support/test_data.h"

namespace kestrin::pdf::test {

// Creates a folder with a unique name, so tests running at the same time do not meet. An unset or
// empty TMPDIR falls back to /tmp.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-pdf-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends in a
    // null character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // The overload taking an error code is used because a destructor must not throw; a folder that
    // cannot be removed is left behind without failing the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// A file that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters, ask FileExists first, as MatchesGolden does.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps carriage returns and line feeds as they are, and an existing file is
    // replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string CorpusPath(const std::string& relative)
{
    return kestrin::testing::TestDataFile(relative);
}

// Gives a repeatable value that varies with column, row and channel and fits the depth. For x = 3,
// y = 1, sample 0 at 4 bits the sum is 21 + 13 + 0 + 2 = 36, and 36 % 16 = 4.
std::uint32_t PatternSample(std::uint32_t x, std::uint32_t y, std::uint16_t sample, std::uint16_t bits)
{
    // The number of values is held in 64 bits because 2^32, needed for 32-bit samples, does not
    // fit in 32.
    const std::uint64_t values = bits >= 32 ? (std::uint64_t{1} << 32) : (std::uint64_t{1} << bits);
    return static_cast<std::uint32_t>((x * 7u + y * 13u + sample * 29u + (x ^ y)) % values);
}

namespace {

// Packs samples at the given depth, most significant bit first, 16-bit
// samples in the machine's order (libtiff swaps when it must).
void PackSample(std::vector<std::uint8_t>& row, std::uint64_t index, std::uint32_t value, std::uint16_t bits)
{
    if (bits == 16) {
        const auto value16 = static_cast<std::uint16_t>(value);
        std::memcpy(&row[index * 2], &value16, 2);
        return;
    }
    if (bits == 32) {
        std::memcpy(&row[index * 4], &value, 4);
        return;
    }
    if (bits == 8) {
        row[index] = static_cast<std::uint8_t>(value);
        return;
    }
    // For depths of 1, 2 and 4 bits a sample never crosses a byte. Sample 5 at 2 bits starts at
    // bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
    const std::uint64_t bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    // The bits are combined with OR, so the row must start as zeros and each sample may be packed
    // once.
    row[bit / 8] |= static_cast<std::uint8_t>((value & ((1u << bits) - 1)) << shift);
}

// Builds one row as libtiff expects it. With onlySample at -1 the channels of a pixel are
// interleaved; with 0 or more the row holds that channel alone, for files that store the channels
// in separate planes.
std::vector<std::uint8_t> PackRow(const TiffPage& page, std::uint32_t y, int onlySample, std::size_t size)
{
    std::vector<std::uint8_t> row(size, 0);
    const int samples = onlySample >= 0 ? 1 : page.samplesPerPixel;
    for (std::uint32_t x = 0; x < page.width; ++x) {
        for (int s = 0; s < samples; ++s) {
            const auto sample = static_cast<std::uint16_t>(onlySample >= 0 ? onlySample : s);
            // A page without a sample function gets the fixed pattern.
            const std::uint32_t value =
                page.sample ? page.sample(x, y, sample) : PatternSample(x, y, sample, page.bitsPerSample);
            PackSample(row, std::uint64_t{x} * samples + s, value, page.bitsPerSample);
        }
    }
    return row;
}

}  // namespace

// Writes one directory for each page and returns false as soon as something fails. Once ok is
// false it stays so: the loops over tiles and rows stop and no further directory is written, but
// the file is still closed.
bool WriteTiff(const std::string& path, const std::vector<TiffPage>& pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    bool ok = true;
    for (const TiffPage& page : pages) {
        // The tags come before the pixel data because libtiff derives the tile and scanline sizes
        // from them. Some also depend on earlier ones: the colour map's length follows from the
        // bits per sample, and the Group 3 options are known only once the compression is set.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.planarConfig);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, page.fillOrder);
        if (page.tiled) {
            // TIFF requires tile sides to be multiples of 16, so this is the smallest tile. The
            // loops below use the same 16.
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
        } else {
            // A value of 0 rows per strip means the whole page in one strip.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip ? page.rowsPerStrip : page.height);
        }
        if (!page.software.empty())
            TIFFSetField(tiff, TIFFTAG_SOFTWARE, page.software.c_str());
        if (page.group3Options)
            TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, *page.group3Options);
        if (!page.colorMap.empty()) {
            // The map holds all the reds, then all the greens, then all the blues. For 4 bits that
            // is 48 values, with green starting at 16 and blue at 32.
            const std::size_t n = page.colorMap.size() / 3;
            TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colorMap.data(), page.colorMap.data() + n,
                         page.colorMap.data() + 2 * n);
        }
        if (!page.extraSamples.empty())
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(page.extraSamples.size()),
                         page.extraSamples.data());
        // A resolution of 0 leaves out all three tags, which makes a file that states no
        // resolution.
        if (page.xResolution > 0) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.xResolution);
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.yResolution);
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (page.tiled) {
            const tmsize_t tileSize = TIFFTileSize(tiff);
            const tmsize_t scanline = TIFFScanlineSize(tiff);
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
            const std::size_t tileRow = static_cast<std::size_t>(tileSize / 16);
            for (std::uint32_t ty = 0; ty < page.height && ok; ty += 16) {
                for (std::uint32_t tx = 0; tx < page.width && ok; tx += 16) {
                    // The buffer is reused, so it is cleared for each tile. At the right and
                    // bottom edges the part outside the image stays zero: a page 20 pixels wide
                    // has 4 real columns in its second tile and 12 of padding.
                    std::fill(tile.begin(), tile.end(), 0);
                    // Pixels are copied as whole bytes, so tiled pages need a pixel size that is a
                    // multiple of 8 bits and interleaved channels.
                    const std::size_t bytesPerPixel = static_cast<std::size_t>(scanline / page.width);
                    for (std::uint32_t y = ty; y < ty + 16 && y < page.height; ++y) {
                        // The full image row is packed and the tile's 16 columns are cut from it,
                        // which repeats work for each tile across but keeps PackRow the one place
                        // that lays out samples.
                        const std::vector<std::uint8_t> row =
                            PackRow(page, y, -1, static_cast<std::size_t>(scanline));
                        for (std::uint32_t x = tx; x < tx + 16 && x < page.width; ++x)
                            std::memcpy(&tile[(y - ty) * tileRow + (x - tx) * bytesPerPixel],
                                        &row[x * bytesPerPixel], bytesPerPixel);
                    }
                    ok = TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) >= 0;
                }
            }
        } else {
            const tmsize_t scanline = TIFFScanlineSize(tiff);
            // With separate planes all the rows of one channel are written before the next channel
            // begins, and the scanline size then covers a single channel.
            const int planes = page.planarConfig == PLANARCONFIG_SEPARATE ? page.samplesPerPixel : 1;
            for (int plane = 0; plane < planes && ok; ++plane) {
                for (std::uint32_t y = 0; y < page.height && ok; ++y) {
                    std::vector<std::uint8_t> row =
                        PackRow(page, y, planes > 1 ? plane : -1, static_cast<std::size_t>(scanline));
                    ok = TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
                }
            }
        }
        // This closes the current page and starts a new directory, so the tags of the next page
        // begin afresh.
        ok = ok && TIFFWriteDirectory(tiff) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// Returns the strips as stored, still compressed. The result is empty if the file or the page
// cannot be opened.
std::vector<std::string> RawStrips(const std::string& path, int page)
{
    std::vector<std::string> strips;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return strips;
    if (TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) == 1) {
        // libtiff owns the array behind this pointer, so it may be used only until the file is
        // closed.
        std::uint64_t* counts = nullptr;
        TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            std::string bytes(counts[s], '\0');
            const tmsize_t read = TIFFReadRawStrip(tiff, s, bytes.data(), static_cast<tmsize_t>(bytes.size()));
            // A strip that cannot be read becomes an empty string, which keeps the later strips at
            // their own index.
            bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
            strips.push_back(bytes);
        }
    }
    TIFFClose(tiff);
    return strips;
}

bool DecodeWithLibtiff(const std::string& path, int page, RgbImage& image)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return false;
    bool ok = false;
    // libtiff writes its explanation into this array and requires it to have 1024 characters.
    char message[1024];
    TIFFRGBAImage rgba{};
    // The order matters: the directory is selected first, the format is checked next, and only a
    // successful Begin leads into the block that calls TIFFRGBAImageEnd.
    if (TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) == 1 && TIFFRGBAImageOK(tiff, message) == 1 &&
        TIFFRGBAImageBegin(&rgba, tiff, 0, message) == 1) {
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        // Asking for the orientation the file already has stops libtiff from flipping the image,
        // so the pixels come out in stored order. Its default would put the bottom row first.
        rgba.req_orientation = orientation;
        image.width = rgba.width;
        image.height = rgba.height;
        std::vector<std::uint32_t> raster(std::size_t{image.width} * image.height);
        ok = TIFFRGBAImageGet(&rgba, raster.data(), image.width, image.height) == 1;
        // The caller's image may be reused, so old pixels are dropped. The alpha in the packed
        // raster is not carried over.
        image.rgb.clear();
        for (std::uint32_t pixel : raster) {
            image.rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
            image.rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
            image.rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
        }
        TIFFRGBAImageEnd(&rgba);
    }
    TIFFClose(tiff);
    return ok;
}

int RunCommand(const std::vector<std::string>& arguments, std::string* output)
{
    const kestrin::testing::ProgramResult result = kestrin::testing::RunProgram(arguments, true);
    // The output pointer may be null when just the status is of interest.
    if (output)
        *output = result.output;
    return result.status;
}

// The window must lie inside the image, as nothing is clamped here. A row starts at (y * width +
// x) * 3: in an image 10 pixels wide, x = 2 and y = 1 give byte 36.
RgbImage Crop(const RgbImage& image, const Window& window)
{
    RgbImage crop;
    crop.width = window.width;
    crop.height = window.height;
    for (std::uint32_t y = window.y; y < window.y + window.height; ++y) {
        const auto row = image.rgb.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * image.width + window.x) * 3);
        crop.rgb.insert(crop.rgb.end(), row, row + static_cast<std::ptrdiff_t>(window.width) * 3);
    }
    return crop;
}

// Keeps comparisons of large pages affordable. Up to 262144 pixels the whole page is one window;
// beyond that there are three of at most 256 by 256, at the top left, the centre and the bottom
// right. For 1700 by 2200 they start at (0, 0), (722, 972) and (1444, 1944).
std::vector<Window> ComparisonWindows(std::uint32_t width, std::uint32_t height)
{
    constexpr std::uint32_t kSide = 256;
    // The product is formed in 64 bits, so a very large page cannot wrap around and pass for a
    // small one.
    if (std::uint64_t{width} * height <= 512u * 512u)
        return {{0, 0, width, height}};
    const std::uint32_t w = std::min(width, kSide);
    const std::uint32_t h = std::min(height, kSide);
    return {{0, 0, w, h}, {(width - w) / 2, (height - h) / 2, w, h}, {width - w, height - h, w, h}};
}

// Renders one window of a page and reduces it to one pixel for each image pixel, so it can be
// compared with a crop of the decoded TIFF. Width and height are those of the whole page in image
// pixels. It returns false if the program fails or its output does not have the expected form.
bool RenderWithPdftoppm(const std::string& pdfPath, int page, std::uint32_t width, std::uint32_t height,
                        const Window& window, const std::string& workFolder, RgbImage& image)
{
    // Each image pixel is rendered as a block of 4 by 4 and read near its middle, away from the
    // edges where neighbouring pixels may blend.
    constexpr std::uint32_t kScale = 4;
    const std::string root = workFolder + "/render" + std::to_string(page);
    const std::vector<std::string> command {
        "pdftoppm", "-q", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1),
        "-scale-to-x", std::to_string(width * kScale), "-scale-to-y", std::to_string(height * kScale),
        "-x", std::to_string(window.x * kScale), "-y", std::to_string(window.y * kScale),
        "-W", std::to_string(window.width * kScale), "-H", std::to_string(window.height * kScale),
        "-singlefile", pdfPath, root};
    if (RunCommand(command) != 0)
        return false;
    const std::string ppm = ReadFile(root + ".ppm");
    std::remove((root + ".ppm").c_str());
    std::istringstream header(ppm);
    std::string magic;
    std::uint32_t renderedWidth = 0;
    std::uint32_t renderedHeight = 0;
    unsigned maxValue = 0;
    header >> magic >> renderedWidth >> renderedHeight >> maxValue;
    // A size other than the one asked for would shift all the positions computed below, so it is
    // rejected here.
    if (magic != "P6" || maxValue != 255 || renderedWidth != window.width * kScale ||
        renderedHeight != window.height * kScale)
        return false;
    // In a binary PPM exactly one whitespace byte stands between the maximum value and the pixels.
    // The pixels may themselves look like whitespace, so skipping more would lose data.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    if (ppm.size() < start + std::size_t{renderedWidth} * renderedHeight * 3)
        return false;
    image.width = window.width;
    image.height = window.height;
    image.rgb.clear();
    for (std::uint32_t y = 0; y < window.height; ++y) {
        for (std::uint32_t x = 0; x < window.width; ++x) {
            // For window pixel (1, 0) this reads rendered column 1 * 4 + 2 = 6 in row 0 * 4 + 2 =
            // 2.
            const std::size_t at =
                start + (std::size_t{y * kScale + kScale / 2} * renderedWidth + x * kScale + kScale / 2) * 3;
            image.rgb.insert(image.rgb.end(), ppm.begin() + static_cast<std::ptrdiff_t>(at),
                             ppm.begin() + static_cast<std::ptrdiff_t>(at + 3));
        }
    }
    return true;
}

int LargestDifference(const RgbImage& a, const RgbImage& b)
{
    // Images of different shape give 999, which no pair of 8-bit values can reach, so a limit on
    // the difference fails as it should.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return 999;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        largest = std::max(largest, std::abs(int{a.rgb[i]} - int{b.rgb[i]}));
    return largest;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& bytes)
{
    const std::string path = std::string(KESTRIN_SOURCE_DIR) + "/tests/pdf/golden/" + name;
    // The variable counts as set whatever its value, even 0. The file is then written and the
    // assertion passes without comparing.
    if (std::getenv("KESTRIN_REGENERATE_GOLDENS")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, bytes);
        return ::testing::AssertionSuccess() << "regenerated " << path;
    }
    if (!FileExists(path))
        return ::testing::AssertionFailure() << "no golden " << path
                                             << " (run with KESTRIN_REGENERATE_GOLDENS=1 to write it)";
    const std::string golden = ReadFile(path);
    std::size_t at = 0;
    // Stops at the first difference, or at the end of the shorter text when one is the beginning
    // of the other. The test after it therefore needs both lengths to match.
    while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at])
        ++at;
    if (at == golden.size() && at == bytes.size())
        return ::testing::AssertionSuccess();
    // Shows 48 bytes, starting 24 before the difference: for byte 100 those from 76 to 123.
    // Carriage returns appear as bars, since they would otherwise overwrite the line on a
    // terminal.
    const auto around = [&](const std::string& text) {
        const std::size_t from = at >= 24 ? at - 24 : 0;
        std::string piece = text.substr(from, 48);
        for (char& c : piece) {
            if (c == '\r')
                c = '|';
            else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '.';
        }
        return piece;
    };
    return ::testing::AssertionFailure() << name << ": first difference at byte " << at << " (golden "
                                         << golden.size() << " bytes, written " << bytes.size() << ")\n"
                                         << "  golden:  " << around(golden) << "\n"
                                         << "  written: " << around(bytes);
}

// Returns the offsets indexed by object number, so the size is the highest number plus one.
// Numbers that do not occur hold 0, and if one occurs twice the later place wins.
std::vector<std::uint64_t> ScanObjectOffsets(const std::string& pdf)
{
    std::vector<std::uint64_t> offsets;
    std::size_t at = 0;
    while ((at = pdf.find(" 0 obj\r", at)) != std::string::npos) {
        std::size_t start = at;
        // The search finds the text after the number, so this walks back over the digits to where
        // the object starts.
        while (start > 0 && std::isdigit(static_cast<unsigned char>(pdf[start - 1])))
            --start;
        // An object line must start the file or follow a carriage return, which leaves out matches
        // in the middle of a line.
        if (start == 0 || pdf[start - 1] == '\r') {
            const std::size_t number = std::stoul(pdf.substr(start, at - start));
            if (offsets.size() <= number)
                offsets.resize(number + 1, 0);
            offsets[number] = start;
        }
        at += 7;
    }
    return offsets;
}

// Inflates one zlib stream in pieces of 64 KiB. Failure is reported as a marker text and not as an
// error, so a comparison with the expected data fails with something readable, and
// WithoutFlateBytes can test for it.
std::string InflateAll(const std::string& data)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "<not a zlib stream>";
    // zlib's field is not const in its plain interface, but inflate does not write to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        // Input that ends early makes inflate return an error once it can make no progress, so the
        // loop ends in that case too.
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    // The end of the stream is reported only after the checksum has matched. Requiring that no
    // input is left also rejects a second stream or stray bytes behind the first.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : "<not a zlib stream>";
}

// Makes documents comparable that differ only in how their streams were deflated. The first pass
// replaces each zlib stream with its inflated data and drops the table and trailer; the second
// replaces the numbers in the length objects.
std::string WithoutFlateBytes(const std::string& pdf)
{
    std::string text;
    std::size_t at = 0;
    const std::size_t xref = pdf.rfind("\rxref\r");
    // Everything from the table on depends on the stream lengths through the offsets, so it is cut
    // off. The carriage return before the keyword is kept as the end of the last object.
    const std::size_t end = xref == std::string::npos ? pdf.size() : xref + 1;
    while (at < end) {
        const std::size_t start = pdf.find("stream\r\n", at);
        if (start == std::string::npos || start >= end) {
            text += pdf.substr(at, end - at);
            break;
        }
        const std::size_t dataStart = start + 8;
        const std::size_t dataEnd = pdf.find("\rendstream", dataStart);
        if (dataEnd == std::string::npos)
            return text + "<unterminated stream>";
        text += pdf.substr(at, dataStart - at);
        const std::string data = pdf.substr(dataStart, dataEnd - dataStart);
        const std::string inflated = InflateAll(data);
        // Streams that are not zlib data, such as page contents, are kept byte for byte, so
        // differences in them still show.
        text += inflated == "<not a zlib stream>" ? data : "<inflated>" + inflated;
        // Continues at the carriage return before endstream, which is then copied as ordinary
        // text.
        at = dataEnd;
    }
    // The stream length objects: "N 0 obj\r<digits>\rendobj\r".
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t line = text.find(" 0 obj\r", i);
        if (line == std::string::npos) {
            result += text.substr(i);
            break;
        }
        std::size_t digits = line + 7;
        std::size_t after = digits;
        while (after < text.size() && text[after] >= '0' && text[after] <= '9')
            ++after;
        result += text.substr(i, digits - i);
        // Digits count as a length only if endobj follows at once. "8 0 obj\r1234\rendobj\r"
        // becomes "8 0 obj\rN\rendobj\r", while an object that opens with a dictionary has no
        // digits here and passes through unchanged.
        if (after > digits && text.compare(after, 8, "\rendobj\r") == 0)
            result += "N";
        else
            result += text.substr(digits, after - digits);
        // This position lies beyond the object line just copied, so each round moves forward and
        // the loop ends.
        i = after;
    }
    return result;
}

}  // namespace kestrin::pdf::test
