// Helpers shared by the PDF tests: temporary folders, TIFF fixtures written
// with libtiff, the external peers (qpdf, pdftoppm) and golden files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin::pdf::test {

// A fresh private folder under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::string CorpusPath(const std::string& relative);

// One page of a TIFF fixture. Sample values come from sample(x, y, s) and are
// packed at bitsPerSample.
struct TiffPage {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 1;
    std::uint16_t compression = 1;
    std::uint32_t rowsPerStrip = 0;  // 0: one strip
    std::uint16_t fillOrder = 1;
    std::uint16_t planarConfig = 1;
    bool tiled = false;
    std::string software;
    std::optional<std::uint32_t> group3Options;
    std::vector<std::uint16_t> colorMap;      // red, green, blue tables
    std::vector<std::uint16_t> extraSamples;  // ExtraSamples types
    float xResolution = 0.0f;                 // 0: no resolution tags
    float yResolution = 0.0f;
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::uint16_t sample)> sample;
};

// Writes the pages as one TIFF file; false when libtiff refuses.
bool WriteTiff(const std::string& path, const std::vector<TiffPage>& pages);

// A checkerboard-ish pattern that uses every sample value of the depth.
std::uint32_t PatternSample(std::uint32_t x, std::uint32_t y, std::uint16_t sample, std::uint16_t bits);

// The raw bytes of every strip of a page, as stored.
std::vector<std::string> RawStrips(const std::string& path, int page);

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// The page decoded by libtiff's RGBA interface, rows in stored order.
bool DecodeWithLibtiff(const std::string& path, int page, RgbImage& image);
// A rectangle of image pixels.
struct Window {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
RgbImage Crop(const RgbImage& image, const Window& window);
// The windows a comparison looks at: the whole page when it is small, else
// the 256 x 256 pixels at two corners and the centre.
std::vector<Window> ComparisonWindows(std::uint32_t width, std::uint32_t height);

// A window of the page rendered by pdftoppm with one image pixel per output
// pixel. Poppler smooths images drawn at less than four times their size,
// so the page is rendered at four times and the centre of each 4 x 4 block
// is taken.
bool RenderWithPdftoppm(const std::string& pdfPath, int page, std::uint32_t width, std::uint32_t height,
                        const Window& window, const std::string& workFolder, RgbImage& image);
// Largest difference of any channel; SIZE_MAX-like 999 when the sizes differ.
int LargestDifference(const RgbImage& a, const RgbImage& b);

// Runs a shell command; returns its exit status and its output (stdout and
// stderr together).
int RunCommand(const std::vector<std::string>& arguments, std::string* output = nullptr);


// Compares bytes with tests/pdf/golden/<name>; with KESTRIN_REGENERATE_GOLDENS
// set, writes the golden instead. On a difference the message names the
// first differing offset and the text around it.
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& bytes);

// Offsets of "N 0 obj" lines found by scanning the file, indexed by N.
std::vector<std::uint64_t> ScanObjectOffsets(const std::string& pdf);

// The zlib data inflated, or "<not a zlib stream>".
std::string InflateAll(const std::string& data);

// The document with what depends on the Flate encoder's bytes taken out:
// each stream's data inflated (when it is zlib data), each stream length
// object's number replaced by "N", and the cross-reference table and the
// startxref offset dropped. Two documents that differ only in how their
// Flate streams were compressed give the same text.
std::string WithoutFlateBytes(const std::string& pdf);

}  // namespace kestrin::pdf::test
