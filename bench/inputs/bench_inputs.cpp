// Writes the inputs of scripts/bench into a folder:
//
//   colour20.tif    20 pages of A4 at 300 dpi (2480 x 3508), RGB, LZW
//   palette20.tif   the same pages quantised to an 8-bit palette, LZW
//   packbits20.tif  the RGB pages, PackBits
//   grey20.tif      the pages as 8-bit grey, LZW
//   fax100.tif      100 pages of 1728 x 2200 G4 text, one strip a page
//   photo.jpg       a 6000 x 4000 photograph-like JPEG (quality 90)
//
//   bench_inputs FOLDER [--small]     (--small: a tenth of the pixels, for a check)
//
// The pages look like scans: smooth colour fields, printed blocks, text-like
// strokes and sensor noise, so they compress like real pages do.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <tiffio.h>

namespace {

// Advances the caller's state and returns its upper 24 bits. Unsigned arithmetic wraps modulo 2 to
// the 32, and the low byte is dropped because the low bits of such a generator repeat after short
// periods. The same start state gives the same files.
std::uint32_t Random(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// One scanned RGB row of page `page`.
void ScanRow(std::uint32_t page, std::uint32_t y, Size size, std::uint32_t& state, std::vector<std::uint8_t>& row)
{
    const std::uint32_t w = size.width;
    for (std::uint32_t x = 0; x < w; ++x) {
        // Drawn for each pixel, whatever is printed there, so a row moves the state on by exactly
        // its width.
        const std::uint32_t noise = Random(state) % 6;
        // Splits the page into an 8 by 8 grid and prints every third tile along a diagonal,
        // shifted by the page number. At height 3508 a tile is 438 rows and the print fills the
        // first 292. The height must be at least 8, or the remainder would divide by zero.
        const bool block = ((x * 8 / w + y * 8 / size.height + page) % 3 == 0) && (y % (size.height / 8)) < size.height / 12;
        // Text lines repeat every 48 rows with ink in rows 9 to 35, as strokes 3 pixels wide in
        // every 9. One in five 60-pixel words is left out as a gap.
        const bool text = !block && (y % 48) > 8 && (y % 48) < 36 && (x % 9) < 3 && ((x / 60 + y / 48 + page) % 5) != 0;
        std::uint8_t r, g, b;
        if (block) {
            r = static_cast<std::uint8_t>(40 + noise);
            g = static_cast<std::uint8_t>(90 + (y % 64));
            b = static_cast<std::uint8_t>(160 - (x % 50));
        } else if (text) {
            r = g = b = static_cast<std::uint8_t>(20 + noise);
        } else {
            // The ramps subtract at most 59, so the unsigned sums cannot wrap: red stays in 171 to
            // 235 and green in 166 to 230.
            r = static_cast<std::uint8_t>(230 - x * 60 / w + noise);
            g = static_cast<std::uint8_t>(225 - y * 60 / size.height + noise);
            b = static_cast<std::uint8_t>(210 + noise);
        }
        row[x * 3 + 0] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
}

enum class Kind { Rgb, Palette, Grey };

// Writes one multi-page file, deriving each kind from the same RGB rows. The state starts at the
// same value in each call and runs on across pages, so files of equal size and page count show the
// same picture and differ only in pixel format and compression.
bool WritePages(const std::string& path, Kind kind, std::uint16_t compression, Size size, int pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    // Holds 256 reds, then 256 greens, then 256 blues, as 16-bit values. The cube fills 252
    // entries; the last four stay zero and no pixel uses them.
    std::vector<std::uint16_t> map(3 * 256);
    // A 6 x 7 x 6 colour cube.
    for (int i = 0; i < 252; ++i) {
        // Red changes slowest and blue fastest. Entry 251 gives levels 5, 6 and 5, each scaled to
        // 65535, which is white.
        map[i] = static_cast<std::uint16_t>((i / 42) * 65535 / 5);
        map[256 + i] = static_cast<std::uint16_t>((i / 6 % 7) * 65535 / 6);
        map[512 + i] = static_cast<std::uint16_t>((i % 6) * 65535 / 5);
    }
    std::uint32_t state = 11;
    std::vector<std::uint8_t> rgb(size.width * 3);
    // Sized for RGB; the palette and grey kinds fill only the first third.
    std::vector<std::uint8_t> out(size.width * 3);
    for (int page = 0; page < pages; ++page) {
        const std::uint16_t samples = kind == Kind::Rgb ? 3 : 1;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, size.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, size.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     kind == Kind::Rgb ? PHOTOMETRIC_RGB : kind == Kind::Palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (kind == Kind::Palette)
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            ScanRow(static_cast<std::uint32_t>(page), y, size, state, rgb);
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const std::uint8_t* p = &rgb[x * 3];
                if (kind == Kind::Rgb) {
                    std::memcpy(&out[x * 3], p, 3);
                } else if (kind == Kind::Palette) {
                    // Must follow the order of the colour map above. The pixel (230, 225, 210) has
                    // levels 5, 6 and 4, so its index is 5 * 42 + 6 * 6 + 4 = 250; the largest
                    // possible index is 251.
                    out[x] = static_cast<std::uint8_t>((p[0] * 6 / 256) * 42 + (p[1] * 7 / 256) * 6 + p[2] * 6 / 256);
                } else {
                    // The weights add up to 256, so the shift by 8 keeps white at 255 and the
                    // result fits in a byte.
                    out[x] = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
                }
            }
            if (TIFFWriteScanline(tiff, out.data(), y, 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        // Ends the page; the tags must then be set afresh for the next one, as the loop does.
        if (TIFFWriteDirectory(tiff) != 1) {
            TIFFClose(tiff);
            return false;
        }
    }
    TIFFClose(tiff);
    return true;
}

bool WriteFax(const std::string& path, Size size, int pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    std::uint32_t state = 7;
    // Divides without rounding up, so the width must be a multiple of 8: 1728 gives 216 bytes.
    std::vector<std::uint8_t> row(size.width / 8);
    // One byte per pixel column, marking where the words of the current text line lie.
    std::vector<std::uint8_t> line(size.width);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, size.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, size.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, size.height);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 196.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            const std::uint32_t band = y % 48;
            // The margin is added to y rather than taken from the unsigned height, which would
            // wrap for a page shorter than 150 rows.
            if (y > 150 && y + 150 < size.height && band < 30) {
                // Words are chosen once, on the first row of a text line, and kept for the rows
                // below it, so the letter strokes line up vertically.
                if (band == 0) {
                    std::fill(line.begin(), line.end(), 0);
                    for (std::uint32_t x = 120; x + 120 < size.width;) {
                        const std::uint32_t word = 20 + Random(state) % 90;
                        // Words are 20 to 109 pixels wide; the second test cuts the last one at
                        // the right margin.
                        for (std::uint32_t i = x; i < x + word && i + 120 < size.width; ++i)
                            line[i] = 1;
                        x += word + 12 + Random(state) % 20;
                    }
                }
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    const bool stroke = (x % 9) < 3 || (band > 12 && band < 16);
                    // Ink falls in rows 4 to 26 of the band. The OR builds up a row that was
                    // cleared at the start of this scanline, leftmost pixel in the high bit.
                    if (line[x] && band > 3 && band < 27 && stroke)
                        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        if (TIFFWriteDirectory(tiff) != 1) {
            TIFFClose(tiff);
            return false;
        }
    }
    TIFFClose(tiff);
    return true;
}

bool WritePhoto(const std::string& path, Size size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which can already report
    // through it. The standard one ends the process on a fatal error, so the calls below return
    // nothing to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = size.width;
    info.image_height = size.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads the input colour space set above and resets the other parameters, so the quality has
    // to come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(size.width * 3);
    std::uint32_t state = 3;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        // Sky, hills and texture: smooth gradients with detail and noise.
        const double fy = static_cast<double>(y) / size.height;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const double fx = static_cast<double>(x) / size.width;
            // The skyline as a fraction of the height from the top, between 0.38 and 0.72; smaller
            // fy is sky.
            const double hill = 0.55 + 0.12 * std::sin(fx * 9.0) + 0.05 * std::sin(fx * 37.0 + 1.0);
            // One value from -4 to 4 shared by the three channels, so the grain changes brightness
            // rather than hue.
            const int noise = static_cast<int>(Random(state) % 9) - 4;
            double r, g, b;
            if (fy < hill) {
                r = 90 + 100 * fy;
                g = 140 + 80 * fy;
                b = 230 - 30 * fy;
            } else {
                const double t = 0.5 + 0.5 * std::sin(fx * 400.0 + fy * 300.0) * std::cos(fy * 250.0);
                r = 60 + 70 * t;
                g = 110 + 60 * t;
                b = 40 + 30 * t;
            }
            // With the present constants the sums stay within 36 to 234, so the clamp matters only
            // when the colours are changed.
            row[x * 3 + 0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(r) + noise, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(g) + noise, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(b) + noise, 0, 255));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes what is still buffered, so its result counts towards success.
    return std::fclose(file) == 0;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when a file cannot be written and 0 on success. The folder must
// already exist, since nothing here creates it.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--small") != 0)) {
        std::fputs("usage: bench_inputs FOLDER [--small]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool small = argc == 3;
    // The small A4 and photo sizes divide both sides by about the square root of ten; the fax
    // loses height alone, keeping its width a multiple of 8.
    const Size a4 = small ? Size{784, 1109} : Size{2480, 3508};
    const Size fax = small ? Size{1728, 220} : Size{1728, 2200};
    const Size photo = small ? Size{1896, 1264} : Size{6000, 4000};
    TIFFSetWarningHandler(nullptr);
    // The chain stops at the first failure and leaves the files written before it in the folder.
    const bool ok = WritePages(folder + "/colour20.tif", Kind::Rgb, COMPRESSION_LZW, a4, 20) &&
                    WritePages(folder + "/palette20.tif", Kind::Palette, COMPRESSION_LZW, a4, 20) &&
                    WritePages(folder + "/packbits20.tif", Kind::Rgb, COMPRESSION_PACKBITS, a4, 20) &&
                    WritePages(folder + "/grey20.tif", Kind::Grey, COMPRESSION_LZW, a4, 20) &&
                    WriteFax(folder + "/fax100.tif", fax, 100) && WritePhoto(folder + "/photo.jpg", photo);
    if (!ok) {
        std::fprintf(stderr, "bench_inputs: cannot write the inputs into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
