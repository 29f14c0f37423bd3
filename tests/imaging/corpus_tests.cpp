// The decoders over the shared corpus of real files, one table-driven sweep
// per folder.
//
// Oracles and tolerances:
// - bmp/g: the corpus has no reference renderings (no bmp/html folder), so
//   ImageMagick's `convert` writes one PNG per file at test time and our own
//   PNG decoder reads it back; colours must match within 2 levels a channel
//   (5 and 6-bit channels widen by bit replication here and by rounding
//   there). Skipped when `convert` is not installed.
// - tiff/: libtiff itself. Page count, page sizes and the bilevel rule
//   (one 1-bit sample: Indexed1) against libtiff's directory fields, and
//   pixels against TIFFReadRGBAImage wherever that reads the page, within 2
//   levels a channel after premultiplying both by alpha.
// - metafile/drawing.emf against drawing_emf_ref.png: the same size, a mean
//   absolute channel difference of at most 8 levels, and at least 95 % of
//   pixels within 64 levels on every channel (anti-aliasing and font
//   rendering differ between renderers, the geometry must not).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/imaging/decoders.h"
#include "tests/support/run_program.h"
#include "tests/support/test_data.h"

namespace kestrin::imaging {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = kestrin::testing::TestDataDir();

// "folder/name" for every file of a test-data folder; "folder/no_test_data"
// when it has none (see RequireTestData).
std::vector<std::string> FilesIn(const char* folder)
{
    std::vector<std::string> names;
    for (const std::string& name : kestrin::testing::TestDataFiles(folder))
        names.push_back((fs::path(folder) / name).string());
    return names;
}

// False, with a failure naming the folder, when the row stands for a folder
// without files.
bool HasTestData(const std::string& row)
{
    const fs::path path(row);
    if (path.filename() != kestrin::testing::kNoTestData)
        return true;
    ADD_FAILURE() << kestrin::testing::NoTestDataMessage(path.parent_path().string());
    return false;
}

std::string RowName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Every byte of every row is read (so a sanitizer sees bad memory) and the
// layout is consistent.
void ExpectSound(const Bitmap& bitmap)
{
    ASSERT_FALSE(bitmap.IsEmpty());
    ASSERT_GT(bitmap.Width(), 0);
    ASSERT_GT(bitmap.Height(), 0);
    EXPECT_GE(bitmap.Stride(), MinimumStride(bitmap.Format(), bitmap.Width()));
    EXPECT_EQ(bitmap.Pixels().size(), bitmap.Stride() * static_cast<std::size_t>(bitmap.Height()));
    if (IsIndexed(bitmap.Format())) {
        EXPECT_FALSE(bitmap.Palette().empty());
    }
    const std::vector<std::uint8_t> rgb = bitmap.ReadRgb24({0, 0, bitmap.Width(), bitmap.Height()});
    EXPECT_EQ(rgb.size(), static_cast<std::size_t>(bitmap.Width()) * 3 * static_cast<std::size_t>(bitmap.Height()));
}

int ChannelDistance(Argb a, Argb b)
{
    return std::max({std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)), std::abs(BlueOf(a) - BlueOf(b))});
}

// ---- bmp/g: decodes and matches ImageMagick's rendering.

class GoodBmp : public ::testing::TestWithParam<std::string> {};

TEST_P(GoodBmp, DecodesAndMatchesTheReference)
{
    if (!HasTestData(GetParam()))
        return;
    const fs::path file = kCorpus / GetParam();
    Result<Bitmap> decoded = DecodeFile(file.string());
    ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
    ExpectSound(*decoded);

    if (kestrin::testing::RunProgram({"convert", "-version"}).status != 0)
        GTEST_SKIP() << "ImageMagick convert is not installed; no reference";
    const fs::path reference = fs::temp_directory_path()
        / ("kestrin-bmp-ref-" + std::to_string(::getpid()) + "-" + file.stem().string() + ".png");
    ASSERT_EQ(kestrin::testing::RunProgram({"convert", file.string(), "-alpha", "off", "PNG24:" + reference.string()}).status, 0)
        << file;
    Result<Bitmap> expected = DecodeFile(reference.string());
    fs::remove(reference);
    ASSERT_TRUE(expected.ok());
    ASSERT_EQ(decoded->Width(), expected->Width());
    ASSERT_EQ(decoded->Height(), expected->Height());
    int worst = 0;
    for (int y = 0; y < decoded->Height(); ++y)
        for (int x = 0; x < decoded->Width(); ++x)
            worst = std::max(worst, ChannelDistance(decoded->PixelAt(x, y), expected->PixelAt(x, y)));
    EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoodBmp, ::testing::ValuesIn(FilesIn("bmp/g")), RowName);

// ---- bmp/b, bmp/q, tiff-bad: a sound image or a clean failure.

class DamagedFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFile, DecodesSoundlyOrFailsCleanly)
{
    if (!HasTestData(GetParam()))
        return;
    Result<Bitmap> decoded = DecodeFile((kCorpus / GetParam()).string());
    if (!decoded.ok()) {
        // A clean failure says what is wrong with the file; running out of
        // memory, a generic error or a missing file is not one.
        const Status clean[] = {Status::UnknownImageFormat, Status::ValueOverflow, Status::InvalidParameter,
                                Status::NotImplemented};
        EXPECT_NE(std::find(std::begin(clean), std::end(clean), decoded.error()), std::end(clean))
            << StatusMessage(decoded.error());
        return;
    }
    ExpectSound(*decoded);
    // Every page of a multi-page file too.
    for (int page = 1; page < decoded->FrameCount(); ++page) {
        SCOPED_TRACE(page);
        if (decoded->SelectActiveFrame(page) == Status::Ok)
            ExpectSound(*decoded);
    }
}

std::vector<std::string> DamagedFiles()
{
    std::vector<std::string> files = FilesIn("bmp/b");
    for (const char* folder : {"bmp/q", "tiff-bad"})
        for (std::string& name : FilesIn(folder))
            files.push_back(std::move(name));
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFile, ::testing::ValuesIn(DamagedFiles()), RowName);

TEST(DamagedBmp, RefusesWhatCannotBeRead)
{
    struct Row {
        const char* file;
        Status status;
    };
    const Row rows[] = {
        {"badbitcount.bmp", Status::UnknownImageFormat},   {"badheadersize.bmp", Status::UnknownImageFormat},
        {"badplanes.bmp", Status::UnknownImageFormat},     {"badwidth.bmp", Status::UnknownImageFormat},
        {"reallybig.bmp", Status::ValueOverflow},          {"rletopdown.bmp", Status::UnknownImageFormat},
        {"shortfile.bmp", Status::UnknownImageFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(DecodeFile((kCorpus / "bmp/b" / row.file).string()).error(), row.status);
    }
}

// ---- tiff/: every page decodes, as libtiff describes it.

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::unique_ptr<TIFF, TiffCloser> OpenQuietly(const fs::path& file)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(file.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    return tif;
}

// Compares the active page with libtiff's RGBA rendering where it has one.
void ExpectSameAsRgba(TIFF* tif, const Bitmap& page)
{
    // libtiff's RGBA reads signed samples as unsigned, and flips by the
    // Orientation tag where the native paths keep the stored order.
    std::uint16_t orientation = ORIENTATION_TOPLEFT, sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message) || sampleFormat != SAMPLEFORMAT_UINT
        || (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_LEFTTOP))
        return;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(page.Width()) * static_cast<std::size_t>(page.Height()));
    if (!TIFFReadRGBAImageOriented(tif, std::uint32_t(page.Width()), std::uint32_t(page.Height()), raster.data(),
                                   ORIENTATION_TOPLEFT, 0))
        return;
    int worst = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) {
            const std::uint32_t expected = raster[static_cast<std::size_t>(y) * std::size_t(page.Width()) + std::size_t(x)];
            const Argb actual = page.PixelAt(x, y);
            const unsigned a = AlphaOf(actual);
            const auto pre = [a](unsigned c) { return int((c * a + 127) / 255); };
            worst = std::max({worst, std::abs(pre(RedOf(actual)) - int(TIFFGetR(expected))),
                              std::abs(pre(GreenOf(actual)) - int(TIFFGetG(expected))),
                              std::abs(pre(BlueOf(actual)) - int(TIFFGetB(expected))),
                              std::abs(int(a) - int(TIFFGetA(expected)))});
        }
    EXPECT_LE(worst, 2);
}

class GoodTiff : public ::testing::TestWithParam<std::string> {};

TEST_P(GoodTiff, EveryPageDecodesAsLibtiffDescribesIt)
{
    if (!HasTestData(GetParam()))
        return;
    const fs::path file = kCorpus / GetParam();
    auto tif = OpenQuietly(file);
    ASSERT_TRUE(tif);
    Result<Bitmap> decoded = DecodeFile(file.string());
    ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
    ASSERT_EQ(decoded->FrameCount(), int(TIFFNumberOfDirectories(tif.get())));
    for (int page = 0; page < decoded->FrameCount(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_EQ(decoded->SelectActiveFrame(page), Status::Ok);
        ASSERT_TRUE(TIFFSetDirectory(tif.get(), tdir_t(page)));
        ExpectSound(*decoded);
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 1, samples = 1;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        EXPECT_EQ(decoded->Width(), int(width));
        EXPECT_EQ(decoded->Height(), int(height));
        EXPECT_EQ(decoded->Format() == PixelFormat::Indexed1, bits == 1 && samples == 1)
            << PixelFormatName(decoded->Format());
        ExpectSameAsRgba(tif.get(), *decoded);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoodTiff, ::testing::ValuesIn(FilesIn("tiff")), RowName);

TEST(Tiff, FormatsThePagesKeep)
{
    struct Row {
        const char* file;
        int frames;
        PixelFormat first;
    };
    const Row rows[] = {
        {"g4-multi.tiff", 3, PixelFormat::Indexed1},
        {"multipage.tiff", 3, PixelFormat::Indexed1},
        {"compression.tif", 2, PixelFormat::Indexed1},
        {"16bit.cropped.tif", 1, PixelFormat::Gray16},
        {"12bit.cropped.tif", 1, PixelFormat::Gray16},
        {"hopper4.tif", 1, PixelFormat::Indexed4},
        {"hopper.tif", 1, PixelFormat::Rgb24},
        {"pil136.tiff", 1, PixelFormat::Pargb32},
        {"tiff_16bit_RGB.tiff", 1, PixelFormat::Rgb48},
        {"tiff_strip_cmyk_jpeg.tif", 1, PixelFormat::Rgb24},
        {"rdf.tif", 1, PixelFormat::Argb32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Result<Bitmap> decoded = DecodeFile((kCorpus / "tiff" / row.file).string());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded->FrameCount(), row.frames);
        EXPECT_EQ(PixelFormatName(decoded->Format()), PixelFormatName(row.first));
    }
    // A bilevel page beyond the first stays bilevel; out-of-range pages leave the image.
    Bitmap multi = DecodeFile((kCorpus / "tiff/g4-multi.tiff").string()).value();
    ASSERT_EQ(multi.SelectActiveFrame(1), Status::Ok);
    EXPECT_EQ(multi.Format(), PixelFormat::Indexed1);
    EXPECT_EQ(multi.Palette(), (std::vector<Argb> {0xFFFFFFFF, 0xFF000000}));
    EXPECT_NE(multi.SelectActiveFrame(3), Status::Ok);
    EXPECT_EQ(multi.ActiveFrame(), 1);
}

// libtiff's messages stay with each handle, so pages decode on several
// threads at once, damaged files included, with the results of one thread.
TEST(Tiff, DecodesOnSeveralThreadsAtOnce)
{
    std::vector<std::string> files = FilesIn("tiff");
    for (std::string& name : FilesIn("tiff-bad"))
        files.push_back(std::move(name));
    const auto digest = [&files] {
        std::vector<std::uint64_t> sums;
        for (const std::string& name : files) {
            Result<Bitmap> decoded = DecodeFile((kCorpus / name).string());
            std::uint64_t sum = decoded ? 1469598103934665603ull : std::uint64_t(decoded.error());
            if (decoded)
                for (std::uint8_t byte : decoded->Pixels())
                    sum = (sum ^ byte) * 1099511628211ull;
            sums.push_back(sum);
        }
        return sums;
    };
    const std::vector<std::uint64_t> expected = digest();
    std::vector<std::vector<std::uint64_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &digest] { result = digest(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

// ---- misc/: the other formats.

TEST(Misc, EveryFileDecodesToItsFormat)
{
    struct Row {
        const char* file;
        PixelFormat format;  // Undefined: must fail
    };
    const Row rows[] = {
        {"1_trns.png", PixelFormat::Indexed1},  {"broken.png", PixelFormat::Undefined},
        {"bw_gradient.png", PixelFormat::Indexed8}, {"chi.gif", PixelFormat::Indexed8},
        {"copyleft.png", PixelFormat::Indexed8}, {"dispose_bgnd.gif", PixelFormat::Indexed8},
        {"flower.jpg", PixelFormat::Rgb24},     {"high_ascii_chars.png", PixelFormat::Indexed8},
        {"hopper.gif", PixelFormat::Indexed8},  {"hopper.jpg", PixelFormat::Rgb24},
        {"hopper.png", PixelFormat::Rgb24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Result<Bitmap> decoded = DecodeFile((kCorpus / "misc" / row.file).string());
        if (row.format == PixelFormat::Undefined) {
            EXPECT_FALSE(decoded.ok());
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << StatusMessage(decoded.error());
        ExpectSound(*decoded);
        EXPECT_EQ(PixelFormatName(decoded->Format()), PixelFormatName(row.format));
    }
    // The same picture through three codecs.
    const Bitmap png = DecodeFile((kCorpus / "misc/hopper.png").string()).value();
    const Bitmap tiff = DecodeFile((kCorpus / "tiff/hopper.tif").string()).value();
    const Bitmap jpeg = DecodeFile((kCorpus / "misc/hopper.jpg").string()).value();
    long long jpegError = 0;
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) {
            ASSERT_EQ(png.PixelAt(x, y), tiff.PixelAt(x, y));
            jpegError += ChannelDistance(png.PixelAt(x, y), jpeg.PixelAt(x, y));
        }
    EXPECT_LT(double(jpegError) / (png.Width() * png.Height()), 8.0);
}

// ---- metafile/: the EMF drawing against its reference rendering.

TEST(Metafile, EmfRendersCloseToTheReference)
{
    Result<Bitmap> drawing = DecodeFile((kCorpus / "metafile/drawing.emf").string());
    ASSERT_TRUE(drawing.ok()) << StatusMessage(drawing.error());
    const Bitmap reference = DecodeFile((kCorpus / "metafile/drawing_emf_ref.png").string()).value();
    // The reference was rendered at right - left of the header's bounds; the
    // bounds are inclusive, so the decoder's raster is one pixel larger each way.
    ASSERT_EQ(drawing->Width(), reference.Width() + 1);
    ASSERT_EQ(drawing->Height(), reference.Height() + 1);
    double total = 0;
    long long close = 0;
    const std::vector<std::uint8_t> a = drawing->ReadRgb24({0, 0, reference.Width(), reference.Height()});
    const std::vector<std::uint8_t> b = reference.ReadRgb24({0, 0, reference.Width(), reference.Height()});
    for (std::size_t i = 0; i < a.size(); i += 3) {
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(a[i + c]) - int(b[i + c]));
            total += d;
            worst = std::max(worst, d);
        }
        close += worst <= 64;
    }
    const double pixels = double(a.size()) / 3;
    EXPECT_LE(total / (pixels * 3), 2.0);
    EXPECT_GE(double(close) / pixels, 0.99);
    EXPECT_EQ(DecodeFile((kCorpus / "metafile/drawing.wmf").string()).error(), Status::NotImplemented);
}

}  // namespace
}  // namespace kestrin::imaging

namespace kestrin::imaging {
namespace {

TEST(CountFrames, PagesWithoutDecodingThem)
{
    struct Row {
        const char* file;
        int frames;  // 0: the count fails
    };
    const Row rows[] = {
        {"tiff/multipage.tiff", 3},
        {"tiff/hopper_g4.tif", 1},
        {"misc/hopper.jpg", 1},
        {"misc/broken.png", 0},
        {"misc/missing.tif", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = (kCorpus / row.file).string();
        const Result<int> counted = CountFrames(path);
        EXPECT_EQ(counted ? *counted : 0, row.frames);
        if (counted) {
            const Result<Bitmap> decoded = DecodeFile(path);
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(decoded->FrameCount(), *counted);
        }
    }
}

}  // namespace
}  // namespace kestrin::imaging

namespace kestrin::imaging {
namespace {

// Everything a decoded page carries, to compare two decodes of it.
void ExpectSamePage(const Bitmap& got, const Bitmap& want)
{
    EXPECT_EQ(got.Width(), want.Width());
    EXPECT_EQ(got.Height(), want.Height());
    EXPECT_EQ(PixelFormatName(got.Format()), PixelFormatName(want.Format()));
    EXPECT_EQ(got.Stride(), want.Stride());
    EXPECT_TRUE(std::ranges::equal(got.Pixels(), want.Pixels()));
    EXPECT_EQ(got.Palette(), want.Palette());
    EXPECT_EQ(got.DpiX(), want.DpiX());
    EXPECT_EQ(got.DpiY(), want.DpiY());
    ASSERT_EQ(got.PropertyItems().size(), want.PropertyItems().size());
    for (std::size_t i = 0; i < got.PropertyItems().size(); ++i) {
        EXPECT_EQ(got.PropertyItems()[i].tag, want.PropertyItems()[i].tag);
        EXPECT_EQ(got.PropertyItems()[i].type, want.PropertyItems()[i].type);
        EXPECT_EQ(got.PropertyItems()[i].value, want.PropertyItems()[i].value);
    }
}

// A TIFF read from the file page by page gives what the file read into
// memory gives: the same pages, the same failures, the same page count, for
// good and damaged files and files of other formats alike.
TEST(DecodeFileInPlace, GivesWhatDecodeFileGives)
{
    std::vector<std::string> files = FilesIn("tiff");
    for (const char* folder : {"tiff-bad", "misc"})
        for (std::string& name : FilesIn(folder))
            files.push_back(std::move(name));
    files.push_back("misc/missing.tif");
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = (kCorpus / name).string();
        const Result<int> counted = CountFrames(path);
        const Result<int> countedInPlace = CountFramesInPlace(path);
        EXPECT_EQ(countedInPlace.error(), counted.error());
        if (counted && countedInPlace) {
            EXPECT_EQ(*countedInPlace, *counted);
        }
        Result<Bitmap> want = DecodeFile(path);
        Result<Bitmap> got = DecodeFileInPlace(path);
        ASSERT_EQ(got.error(), want.error());
        if (!want)
            continue;
        ASSERT_EQ(got->FrameCount(), want->FrameCount());
        ExpectSamePage(*got, *want);
        // Later pages, and the first again after them.
        for (int frame = want->FrameCount() - 1; frame >= 0; --frame) {
            SCOPED_TRACE(frame);
            const Status wantStatus = want->SelectActiveFrame(frame);
            ASSERT_EQ(got->SelectActiveFrame(frame), wantStatus);
            if (wantStatus == Status::Ok)
                ExpectSamePage(*got, *want);
        }
    }
}

// The pages of one file read where it lies decode on several threads at
// once, each through its own handle, as they do one after another.
TEST(DecodeFileInPlace, PagesDecodeOnSeveralThreadsAtOnce)
{
    const std::string path = (kCorpus / "tiff/g4-multi.tiff").string();
    const Result<Bitmap> image = DecodeFileInPlace(path);
    ASSERT_TRUE(image.ok());
    const std::shared_ptr<const FrameSource> frames = image->Frames();
    ASSERT_TRUE(frames);
    const int count = frames->FrameCount();
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < count; ++i) {
        const Result<Bitmap> page = frames->DecodeFrame(i);
        ASSERT_TRUE(page.ok());
        expected.emplace_back(page->Pixels().begin(), page->Pixels().end());
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < count; ++i) {
                    const int index = (i + int(t)) % count;
                    const Result<Bitmap> page = frames->DecodeFrame(index);
                    if (!page || !std::ranges::equal(page->Pixels(), expected[std::size_t(index)]))
                        ++mismatches[t];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

}  // namespace
}  // namespace kestrin::imaging
