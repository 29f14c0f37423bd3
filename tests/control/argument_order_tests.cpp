// Every automation method called by name through IDispatch with distinct
// argument values, each row checking an effect that depends on every
// argument, so that two arguments swapped on the way from the dispatcher
// through CKestrinCtrl to the subsystem show. Methods without parameters
// are only called. A last test checks that every method of the interface
// has a row.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/automation/object_factory.h"
#include "platform/files/file_system.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "platform/office/office_application.h"
#include "tests/presentation/presentation_support.h"
#include "tests/printing/cups_test_server.h"
#include "tests/view/view_fixture.h"

namespace kestrin {
namespace {

using imaging::Argb;
using viewtest::Ole;

Variant Short(std::int16_t value) { return Variant::FromShort(value); }
Variant Long(std::int32_t value) { return Variant::FromLong(value); }
Variant Long(OleColor value) { return Variant::FromLong(static_cast<std::int32_t>(value)); }
Variant Double(double value) { return Variant::FromDouble(value); }
Variant Bool(bool value) { return Variant::FromBool(value); }
Variant Text(std::string value) { return Variant::FromString(std::move(value)); }

// ---- Input files ----

using ArgbRule = std::function<Argb(int x, int y)>;

void WritePicture(const std::string& path, int width, int height, const ArgbRule& rule,
                  const char* mimeType = "image/png")
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Argb32);
    ASSERT_TRUE(bitmap.ok());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < width; ++x) {
            const Argb c = rule(x, y);
            row[4 * x + 0] = imaging::BlueOf(c);
            row[4 * x + 1] = imaging::GreenOf(c);
            row[4 * x + 2] = imaging::RedOf(c);
            row[4 * x + 3] = imaging::AlphaOf(c);
        }
    }
    Guid encoder;
    ASSERT_GE(imaging::FindEncoder(mimeType, &encoder), 0);
    ASSERT_EQ(imaging::SaveToFile(*bitmap, path, encoder, {}), imaging::Status::Ok) << path;
}

struct TiffPageSpec {
    int width;
    int height;
    std::uint8_t r, g, b;
};

// A multipage TIFF written by libtiff: one uncompressed RGB page per entry.
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const TiffPageSpec& page = pages[index];
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(index),
                     static_cast<std::uint16_t>(pages.size()));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width) * 3);
        for (int x = 0; x < page.width; ++x) {
            row[3 * x + 0] = page.r;
            row[3 * x + 1] = page.g;
            row[3 * x + 2] = page.b;
        }
        for (int y = 0; y < page.height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFClose(tiff);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string FileStart(const std::string& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string start(count, '\0');
    file.read(start.data(), static_cast<std::streamsize>(count));
    start.resize(static_cast<std::size_t>(file.gcount()));
    return start;
}

struct Dimensions {
    int width = 0;
    int height = 0;
    bool operator==(const Dimensions&) const = default;
};

Dimensions DecodedSize(const std::string& path)
{
    const auto image = imaging::DecodeFile(path);
    return image ? Dimensions {image->Width(), image->Height()} : Dimensions {};
}

constexpr Argb kKeyRed = imaging::MakeArgb(255, 255, 0, 0);
constexpr Argb kOverlayGreen = imaging::MakeArgb(255, 0, 200, 0);

// The files the rows read, written once per test into a private folder;
// the rows write their outputs there too.
struct Inputs {
    Inputs()
    {
        WritePicture(overlay, 4, 2, [](int, int) { return imaging::MakeArgb(255, 0, 0, 0); });
        // Left half the colour key, right half green.
        WritePicture(keyedOverlay, 4, 2, [](int x, int) { return x < 2 ? kKeyRed : kOverlayGreen; });
        WritePicture(source, 12, 7, [](int x, int y) { return imaging::MakeArgb(255, 20 * x, 30 * y, 90); });
        WriteTiff(pages, {{30, 20, 255, 0, 0}, {50, 40, 0, 0, 255}});
        WriteTiff(fourPages, {{8, 8, 10, 10, 10}, {8, 8, 20, 20, 20}, {8, 8, 30, 30, 30}, {8, 8, 40, 40, 40}});
        std::filesystem::create_directory(listing);
        for (const char* name : {"a1.png", "a2.png", "a3.png", "b1.jpg", "b2.jpg"})
            WriteText(listing + "/" + name, "");
    }
    std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }

    PrivateTempDirectory folder;
    std::string overlay = Path("overlay.png");             // 4 x 2 black
    std::string keyedOverlay = Path("keyed-overlay.png");  // 4 x 2, key colour left, green right
    std::string source = Path("source.png");               // 12 x 7
    std::string pages = Path("pages.tif");                 // 30 x 20 red, 50 x 40 blue
    std::string fourPages = Path("four-pages.tif");
    std::string listing = Path("listing");                 // a1..a3.png, b1..b2.jpg
    // The private CUPS scheduler of the printing rows (null elsewhere).
    testing::CupsTestServer* spooler = nullptr;
};

// ---- A control per row ----

// One row's control in its own window, and the recording double of the
// presentation application in place of the office. The control is declared
// last, so it quits the application while the double still exists.
struct Bench {
    explicit Bench(Size window)
        : officeClass(office::kPresentationProgId,
                      [this](const ObjectContext&, ComPtr<IDispatch>& object) {
                          object = office.CreateApplication();
                          return S_OK;
                      }),
          host(window)
    {
    }
    CKestrinCtrl& Control() { return *host.control; }
    const imaging::Bitmap& Image()
    {
        static const imaging::Bitmap kEmpty;
        return host.control->Image() ? *host.control->Image() : kEmpty;
    }

    testing::FakeOffice office;
    ScopedObjectClass officeClass;
    ViewHost host;
};

using SetUp = std::function<void(Bench&)>;
using Check = std::function<void(Bench&, const Variant& result)>;

struct Case {
    std::string method;
    std::vector<Variant> arguments;
    SetUp setUp;  // null: a control without an image
    Check check;  // null: the method is only called
    Size window {400, 300};
};

// Methods without parameters: nothing of theirs can be swapped, so they are
// only called, after `setUp`.
void AddCalls(std::vector<Case>& cases, const SetUp& setUp, std::initializer_list<const char*> methods)
{
    for (const char* method : methods)
        cases.push_back({method, {}, setUp, nullptr});
}

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& row : cases) {
        SCOPED_TRACE(row.method);
        // The point of the table: no two arguments of a row are equal, so a
        // swap of any two changes what the method is given.
        for (std::size_t i = 0; i < row.arguments.size(); ++i)
            for (std::size_t j = i + 1; j < row.arguments.size(); ++j)
                EXPECT_FALSE(row.arguments[i] == row.arguments[j]) << "arguments " << i << " and " << j;
        Bench bench(row.window);
        if (row.setUp)
            row.setUp(bench);
        if (::testing::Test::HasFatalFailure())
            continue;
        const Variant result = bench.host.Call(row.method, row.arguments);
        if (row.check)
            row.check(bench, result);
    }
}

// ---- Set-ups and checks ----

constexpr OleColor kWhite = Ole(255, 255, 255);

// r = 2x, g = 3y: every pixel of a 100 x 80 image tells where it came from.
OleColor Gradient(int x, int y) { return Ole(2 * x, 3 * y, 128); }

void LoadGradient(Bench& b) { b.host.Load(100, 80, Gradient); }
void LoadWhite(Bench& b) { b.host.Load(200, 160, viewtest::Solid(kWhite)); }
void LoadGrey(Bench& b) { b.host.Load(8, 8, viewtest::Solid(Ole(100, 100, 100))); }

void ExpectPixel(Bench& b, int x, int y, OleColor expected, int tolerance = 0)
{
    const Argb actual = b.Image().PixelAt(x, y);
    SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    EXPECT_NEAR(imaging::RedOf(actual), int(expected & 0xFF), tolerance);
    EXPECT_NEAR(imaging::GreenOf(actual), int((expected >> 8) & 0xFF), tolerance);
    EXPECT_NEAR(imaging::BlueOf(actual), int((expected >> 16) & 0xFF), tolerance);
}

void ExpectSize(Bench& b, int width, int height)
{
    EXPECT_EQ(b.Control().GetWidth(), width);
    EXPECT_EQ(b.Control().GetHeight(), height);
}

Check ResultIs(const Variant& expected)
{
    return [expected](Bench&, const Variant& result) { EXPECT_EQ(result, expected); };
}

// ---- The view ----

std::vector<Case> ViewCases()
{
    const auto imageAt = [](double x, double y) {
        return [x, y](Bench& b, const Variant&) {
            EXPECT_EQ(b.Control().GetImageXpos(), x);
            EXPECT_EQ(b.Control().GetImageYpos(), y);
        };
    };
    const auto loadPainted = [](Bench& b) {
        LoadGradient(b);
        b.host.window.Paint();
    };
    // r = x, g = y, b = (x + 2y) / 4 over 256 x 256, shown unscaled at (0, 0).
    const auto loadPixels = [](Bench& b) {
        b.host.Load(256, 256, [](int x, int y) { return Ole(x, y, (x + 2 * y) / 4); });
        b.host.window.Paint();
        ASSERT_EQ(b.Control().GetImageXpos(), 0);
        ASSERT_EQ(b.Control().GetImageYpos(), 0);
    };
    // Reads at (40, 200); (200, 40) would answer (200, 40, 70).
    const OleColor at40x200 = Ole(40, 200, 110);
    std::vector<Case> cases {
        {"MoveXTo", {Long(37)}, loadPainted, imageAt(37, 0)},
        {"MoveYTo", {Long(-23)}, loadPainted, imageAt(0, -23)},
        {"MoveTo", {Long(37), Long(-23)}, loadPainted, imageAt(37, -23)},
        {"ShiftX", {Long(11)}, loadPainted, imageAt(11, 0)},
        {"ShiftY", {Long(-9)}, loadPainted, imageAt(0, -9)},
        // A 600 x 500 image in a 200 x 150 window: both bars in use.
        {"SetScrollBarPos", {Long(30), Long(70)},
         [](Bench& b) {
             b.host.Load(600, 500, viewtest::Solid(Ole(1, 2, 3)));
             ASSERT_TRUE(ViewTestAccess::HBarShown(b.Control()));
             ASSERT_TRUE(ViewTestAccess::VBarShown(b.Control()));
         },
         [](Bench& b, const Variant&) {
             EXPECT_EQ(b.Control().GetHorzScrollBarPos(), 30);
             EXPECT_EQ(b.Control().GetVertScrollBarPos(), 70);
             EXPECT_EQ(b.Control().GetImageXpos(), -30);
             EXPECT_EQ(b.Control().GetImageYpos(), -70);
         },
         {200, 150}},
        {"GetPixelColor", {Long(40), Long(200)}, loadPixels, ResultIs(Long(at40x200))},
        {"GetPixelRed", {Long(40), Long(200)}, loadPixels, ResultIs(Long(40))},
        {"GetPixelGreen", {Long(40), Long(200)}, loadPixels, ResultIs(Long(200))},
        {"GetPixelBlue", {Long(40), Long(200)}, loadPixels, ResultIs(Long(110))},
    };
    AddCalls(cases, loadPainted, {"GetHorzScrollBarPos", "GetVertScrollBarPos", "RestoreScrollBarPos", "Zoom",
                                  "ZoomByOriginal", "ZoomToFit", "ZoomToFitByHeight", "ZoomToFitByWidth",
                                  "FitToWindow", "GetCurrentImageWidth", "GetCurrentImageHeight", "GetImageXpos",
                                  "GetImageYpos", "GetMouseXpos", "GetMouseYpos", "GetSelectionLeft",
                                  "GetSelectionTop", "GetSelectionWidth", "GetSelectionHeight"});
    return cases;
}

// ---- Editing ----

// The bounding box of what is not white in the working image.
testing::InkBox InkOf(const imaging::Bitmap& image)
{
    testing::InkBox ink;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            if ((image.PixelAt(x, y) & 0xFFFFFF) == 0xFFFFFF)
                continue;
            if (ink.empty) {
                ink = {x, y, x + 1, y + 1, false};
            } else {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
    }
    return ink;
}

// Pixels for which `test(r, g, b)` holds.
int CountPixels(const imaging::Bitmap& image, const std::function<bool(int, int, int)>& test)
{
    int count = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Argb p = image.PixelAt(x, y);
            count += test(imaging::RedOf(p), imaging::GreenOf(p), imaging::BlueOf(p));
        }
    return count;
}

// Text is drawn at (24, 90) of a 200 x 160 white image in 40-pixel bold
// blue: the ink starts just right of and below that point, where text drawn
// at (90, 24) could not.
constexpr int kTextX = 24;
constexpr int kTextY = 90;
constexpr OleColor kTextBlue = Ole(0, 0, 255);

void LoadForText(Bench& b)
{
    LoadWhite(b);
    b.Control().SetXTextSize(40);
    b.Control().SetXTextBold(true);
    b.Control().SetXTextColor(kTextBlue);
}

void ExpectTextAt(Bench& b, int x, int y)
{
    const testing::InkBox ink = InkOf(b.Image());
    ASSERT_FALSE(ink.empty) << "no text drawn";
    SCOPED_TRACE("ink from (" + std::to_string(ink.left) + ", " + std::to_string(ink.top) + ")");
    EXPECT_GE(ink.left, x);
    EXPECT_LE(ink.left, x + 14);
    EXPECT_GE(ink.top, y);
    EXPECT_LE(ink.top, y + 16);
}

Check TextAt(int x, int y)
{
    return [x, y](Bench& b, const Variant&) { ExpectTextAt(b, x, y); };
}

std::vector<Case> EditingCases(const Inputs& in)
{
    // Overlays go into (10, 30, 40, 20) of the white image: x 10..49, y 30..49.
    const auto overlayAt = [](OleColor inside, int tolerance) {
        return [inside, tolerance](Bench& b, const Variant&) {
            ExpectPixel(b, 11, 31, inside, tolerance);
            ExpectPixel(b, 48, 48, inside, tolerance);
            for (const auto& [x, y] : {std::pair {8, 31}, {11, 28}, {51, 48}, {48, 51}})
                ExpectPixel(b, x, y, kWhite);
        };
    };
    const auto channels = [](OleColor expected) {
        return [expected](Bench& b, const Variant&) { ExpectPixel(b, 3, 3, expected, 2); };
    };
    const auto twoGreys = [](Bench& b) {
        b.host.Load(8, 8, [](int x, int) { return x < 4 ? Ole(100, 100, 100) : Ole(160, 160, 160); });
    };
    const OleColor recolorFrom = Ole(200, 30, 30);
    const OleColor recolorTo = Ole(20, 220, 20);
    const OleColor untouched = Ole(30, 30, 200);
    const OleColor fill = Ole(0, 160, 0);
    const OleColor shadow = Ole(255, 0, 0);
    const std::string glyph = "H";
    std::vector<Case> cases {
        {"Crop", {Long(10), Long(20), Long(50), Long(30)}, LoadGradient,
         [](Bench& b, const Variant&) {
             ExpectSize(b, 50, 30);
             ExpectPixel(b, 0, 0, Gradient(10, 20));
             ExpectPixel(b, 49, 29, Gradient(59, 49));
         }},
        {"Resize", {Long(60), Long(25)}, LoadGradient, [](Bench& b, const Variant&) { ExpectSize(b, 60, 25); }},
        {"Recolor", {Long(recolorFrom), Long(recolorTo)},
         [=](Bench& b) { b.host.Load(8, 8, [=](int x, int) { return x < 4 ? recolorFrom : untouched; }); },
         [=](Bench& b, const Variant&) {
             ExpectPixel(b, 1, 1, recolorTo);
             ExpectPixel(b, 6, 1, untouched);
         }},
        {"Flip", {Bool(true)}, LoadGradient,
         [](Bench& b, const Variant&) {
             ExpectPixel(b, 5, 0, Gradient(5, 79));
             ExpectPixel(b, 5, 79, Gradient(5, 0));
         }},
        // Grey 100: a channel offset of n steps adds n.
        {"SetRed", {Short(40)}, LoadGrey, channels(Ole(140, 100, 100))},
        {"SetGreen", {Short(-30)}, LoadGrey, channels(Ole(100, 70, 100))},
        {"SetBlue", {Short(25)}, LoadGrey, channels(Ole(100, 100, 125))},
        {"SetLightness", {Double(0.2)}, LoadGrey, channels(Ole(151, 151, 151))},
        // 0.5 * 100 + 0.25 * 255.
        {"SetContrast", {Double(0.5)}, LoadGrey, channels(Ole(114, 114, 114))},
        {"SetGamma", {Double(2.0)}, LoadGrey, channels(Ole(39, 39, 39))},
        {"SetSaturation", {Double(0.5)}, [](Bench& b) { b.host.Load(8, 8, viewtest::Solid(Ole(200, 100, 50))); },
         channels(Ole(163, 113, 88))},
        // 0.5 of 255 lies between the two greys.
        {"SetThreshold", {Double(0.5)}, twoGreys,
         [](Bench& b, const Variant&) {
             ExpectPixel(b, 1, 1, Ole(0, 0, 0));
             ExpectPixel(b, 6, 1, kWhite);
         }},
        {"DrawText", {Short(kTextX), Short(kTextY), Text(glyph)}, LoadForText, TextAt(kTextX, kTextY)},
        {"DrawOutlineText", {Long(kTextX), Long(kTextY), Text(glyph)}, LoadForText, TextAt(kTextX, kTextY)},
        {"DrawFillOutlineText", {Long(kTextX), Long(kTextY), Text(glyph), Long(fill)}, LoadForText,
         [](Bench& b, const Variant&) {
             ExpectTextAt(b, kTextX, kTextY);
             // The inside of the strokes is the fill colour.
             EXPECT_GT(CountPixels(b.Image(), [](int r, int g, int bl) { return r < 20 && g > 140 && bl < 20; }), 20);
         }},
        {"DrawShadowText", {Long(kTextX), Long(kTextY), Text(glyph), Long(shadow)}, LoadForText,
         [](Bench& b, const Variant&) {
             ExpectTextAt(b, kTextX, kTextY);
             // The shadow shows red beside the blue text.
             EXPECT_GT(CountPixels(b.Image(), [](int r, int g, int bl) { return r - std::max(g, bl) > 60; }), 10);
         }},
        {"DrawWaterMarkText", {Long(kTextX), Long(kTextY), Text(glyph)}, LoadForText, TextAt(kTextX, kTextY)},
        {"GetTextFont", {Short(1)}, nullptr,
         [](Bench& b, const Variant& result) {
             const auto& families = b.Control().Internals().editor.FontFamilies();
             ASSERT_GT(families.size(), 1u);
             EXPECT_EQ(result, Text(families[1]));
         }},
        // Black: the Transparency argument has no effect, so it is told apart
        // by being unlike every coordinate.
        {"DrawImage", {Text(in.overlay), Long(10), Long(30), Long(40), Long(20), Long(77)}, LoadWhite,
         overlayAt(Ole(0, 0, 0), 8)},
        // 30 % black over white.
        {"DrawWaterMarkImage", {Text(in.overlay), Long(10), Long(30), Long(40), Long(20)}, LoadWhite,
         overlayAt(Ole(178, 178, 178), 3)},
        // The red left half is the key and vanishes; the green right half
        // is drawn at 100 - 45 = 55 % over white. With colour and level
        // swapped, no colour is keyed and the level leaves nothing drawn.
        {"DrawTransparencyImage",
         {Text(in.keyedOverlay), Long(10), Long(30), Long(40), Long(20), Long(Ole(255, 0, 0)), Long(45)}, LoadWhite,
         [](Bench& b, const Variant&) {
             for (const auto& [x, y] : {std::pair {12, 31}, {14, 40}, {17, 48}})
                 ExpectPixel(b, x, y, kWhite);
             for (const auto& [x, y] : {std::pair {44, 31}, {46, 40}, {48, 48}})
                 ExpectPixel(b, x, y, Ole(115, 225, 115), 3);
             for (const auto& [x, y] : {std::pair {8, 40}, {46, 28}, {51, 40}, {46, 51}})
                 ExpectPixel(b, x, y, kWhite);
         }},
    };
    AddCalls(cases, LoadGradient, {"ClearImage", "Undo", "GetUndo", "GetWidth", "GetHeight", "Rotate90", "Rotate180",
                                   "Rotate270", "Invert", "ImgToGrayScaled", "ImgToBlackWhite", "CopyToClipboard",
                                   "CopySelectionToClipboard"});
    AddCalls(cases, nullptr, {"GetTextFontCount"});
    return cases;
}

// ---- Image files ----

// A save of the gradient to `base`, to which the member appends `extension`;
// the file starts with `magic`.
Case SavedAs(std::string method, const std::string& base, const std::string& extension, const std::string& magic)
{
    const std::string path = base + extension;
    return {std::move(method), {Text(base)}, LoadGradient, [path, magic](Bench&, const Variant& result) {
                EXPECT_EQ(result, Bool(true));
                EXPECT_EQ(FileStart(path, magic.size()), magic) << path;
            }};
}

// A TIFF text setter, on an image: its text is pending for the next TIFF
// output in `field`.
Case TiffText(std::string method, std::string imagefiles::TiffTexts::*field)
{
    const std::string text = method + " text";
    return {std::move(method), {Text(text)}, LoadGradient, [field, text](Bench& b, const Variant&) {
                EXPECT_EQ(b.Control().Internals().files.PendingTexts().*field, text);
            }};
}

std::vector<Case> ImageFileCases(const Inputs& in)
{
    using imagefiles::TiffTexts;
    const auto thumbnailsMade = [&in](Bench& b) {
        ASSERT_TRUE(b.Control().CreateTiffThumbnail(in.pages, 24, 16));
    };
    // The member appends ".bmp".
    const std::string converted = in.Path("converted.bmp");
    const std::string pngMagic = "\x89PNG";
    std::vector<Case> cases {
        {"LoadImage", {Text(in.source)}, nullptr, [](Bench& b, const Variant&) { ExpectSize(b, 12, 7); }},
        {"LoadTIF", {Text(in.pages)}, nullptr, [](Bench& b, const Variant&) { ExpectSize(b, 30, 20); }},
        {"LoadTiffPage", {Text(in.pages), Long(2)}, nullptr, [](Bench& b, const Variant&) { ExpectSize(b, 50, 40); }},
        {"GetTiffPageCount", {Text(in.pages)}, nullptr, ResultIs(Long(2))},
        SavedAs("SaveAsBmp", in.Path("saved"), ".bmp", "BM"),
        SavedAs("SaveAsEmf", in.Path("saved"), ".emf", std::string("\x01\0\0\0", 4)),
        SavedAs("SaveAsGif", in.Path("saved"), ".gif", "GIF8"),
        SavedAs("SaveAsJpeg", in.Path("saved"), ".jpg", "\xFF\xD8"),
        SavedAs("SaveAsPng", in.Path("saved"), ".png", pngMagic),
        SavedAs("SaveAsTiff", in.Path("saved"), ".tif", "II"),
        SavedAs("SaveAsWmf", in.Path("saved"), ".wmf", std::string("\x01\0\0\0", 4)),
        {"ImgToBmp", {Text(in.source), Text(in.Path("converted"))}, nullptr,
         [&in, converted, pngMagic](Bench&, const Variant& result) {
             EXPECT_EQ(result, Bool(true));
             EXPECT_EQ(FileStart(converted, 2), "BM");
             EXPECT_EQ(DecodedSize(converted), (Dimensions {12, 7}));
             EXPECT_EQ(FileStart(in.source, 4), pngMagic) << "the source stays as it was";
         }},
        // Page editing has no member of its own: the page list of a
        // four-page document under way, with editing on, is set up directly.
        {"MoveTiffPage", {Long(1), Long(3)},
         [&in](Bench& b) {
             imagefiles::PageList& pages = b.Control().Internals().files.Pages();
             pages.multipagePath = in.fourPages;
             pages.pageEditEnabled = true;
             for (const char* name : {"A", "B", "C", "D"})
                 pages.Append(name);
         },
         [](Bench& b, const Variant& result) {
             EXPECT_EQ(result, Bool(true));
             // 3 -> 1 would give C A B D.
             EXPECT_EQ(b.Control().Internals().files.Pages().Paths(), (std::vector<std::string> {"B", "C", "A", "D"}));
         }},
        {"CreateTiffThumbnail", {Text(in.pages), Long(24), Long(16)}, nullptr,
         [](Bench& b, const Variant& result) {
             EXPECT_EQ(result, Bool(true));
             ASSERT_EQ(b.Control().GetTiffThumbnailCount(), 2);
             EXPECT_EQ(DecodedSize(b.Control().GetTiffThumbnailName(1)), (Dimensions {24, 16}));
             EXPECT_EQ(DecodedSize(b.Control().GetTiffThumbnailName(2)), (Dimensions {24, 16}));
         }},
        // Page 2 is the blue one.
        {"GetTiffThumbnailName", {Long(2)}, thumbnailsMade,
         [](Bench&, const Variant& result) {
             const auto thumbnail = imaging::DecodeFile(result.AsString());
             ASSERT_TRUE(thumbnail) << result.AsString();
             const Argb centre = thumbnail->PixelAt(12, 8);
             EXPECT_LT(imaging::RedOf(centre), 20);
             EXPECT_GT(imaging::BlueOf(centre), 235);
         }},
        TiffText("SetTiffArtist", &TiffTexts::artist),
        TiffText("SetTiffCopyright", &TiffTexts::copyright),
        TiffText("SetTiffDateTime", &TiffTexts::dateTime),
        TiffText("SetTiffDescription", &TiffTexts::description),
        TiffText("SetTiffDocumentName", &TiffTexts::documentName),
        TiffText("SetTiffEquipMake", &TiffTexts::equipMake),
        TiffText("SetTiffEquipModel", &TiffTexts::equipModel),
        TiffText("SetTiffHostComputer", &TiffTexts::hostComputer),
        TiffText("SetTiffSoftwareUsed", &TiffTexts::softwareUsed),
        TiffText("SetTiffTitle", &TiffTexts::title),
    };
    AddCalls(cases, thumbnailsMade, {"GetTiffThumbnailCount"});
    AddCalls(cases, LoadGradient, {"SaveAsMultipageTiff"});
    return cases;
}

// ---- PDF ----

// A PDF text setter: its text is what `field` of the document information
// reads.
Case PdfText(std::string method, const std::function<std::string(const pdf::DocumentInfo&)>& field)
{
    const std::string text = method + " text";
    return {std::move(method), {Text(text)}, nullptr, [field, text](Bench& b, const Variant&) {
                EXPECT_EQ(field(b.Control().Internals().pdf.Info()), text);
            }};
}

std::vector<Case> PdfCases(const Inputs& in)
{
    using Info = pdf::DocumentInfo;
    std::vector<Case> cases {
        SavedAs("SaveAsPdf", in.Path("saved"), ".pdf", "%PDF"),
        PdfText("SetPdfAuthor", [](const Info& i) { return i.author; }),
        PdfText("SetPdfCreator", [](const Info& i) { return i.creator; }),
        PdfText("SetPdfDateTime", [](const Info& i) { return i.creationDate.value_or("(none)"); }),
        PdfText("SetPdfKeyword", [](const Info& i) { return i.keywords; }),
        PdfText("SetPdfProducer", [](const Info& i) { return i.producer; }),
        PdfText("SetPdfSubject", [](const Info& i) { return i.subject; }),
        PdfText("SetPdfTitle", [](const Info& i) { return i.title; }),
    };
    AddCalls(cases, LoadGradient, {"SaveAsMultipagePdf"});
    return cases;
}

// ---- Presentations, on the recording double ----

constexpr DispId kOpen = 2005;
constexpr DispId kExport = 2038;

const testing::FakeCall* FirstCall(const testing::FakeOffice& office, DispId id)
{
    const auto found = std::find_if(office.calls.begin(), office.calls.end(),
                                    [id](const testing::FakeCall& call) { return call.id == id; });
    return found == office.calls.end() ? nullptr : &*found;
}

void ExpectOpened(const testing::FakeOffice& office, const std::string& presentation)
{
    const testing::FakeCall* open = FirstCall(office, kOpen);
    ASSERT_NE(open, nullptr) << "nothing opened";
    ASSERT_FALSE(open->arguments.empty());
    EXPECT_EQ(open->arguments[0], Text(presentation));
}

// The presentation `in` is opened and its slides exported into `out`.
Check OpenedAndExported(const std::string& in, const std::string& out, const std::string& filter)
{
    return [in, out, filter](Bench& b, const Variant& result) {
        EXPECT_EQ(result, Bool(true));
        ExpectOpened(b.office, in);
        const testing::FakeCall* exported = FirstCall(b.office, kExport);
        ASSERT_NE(exported, nullptr) << "nothing exported";
        ASSERT_GE(exported->arguments.size(), 2u);
        EXPECT_EQ(exported->arguments[0], Text(out));
        EXPECT_EQ(exported->arguments[1], Text(filter));
    };
}

// The double's export writes one slide: a stand-in EMF into the export
// folder and the office's drawing of it, a 32 x 24 BMP, into the drawing
// folder; the multipage conversions make their page from the drawing.
void ExportsOneSlide(Bench& b)
{
    b.office.onExport = [](const std::string& folder, const std::string& filter) {
        std::filesystem::create_directories(folder);
        if (filter == "emf")
            WriteText(folder + "/Slide1.emf", "drawn by the BMP of the same name");
        else
            WritePicture(folder + "/Slide1.bmp", 32, 24, [](int, int) { return imaging::MakeArgb(255, 10, 120, 200); },
                         "image/bmp");
    };
}

// The presentation `in` is opened and its slides end up in the file
// `written`, which starts with `magic`.
Check ConvertedInto(const std::string& in, const std::string& written, const std::string& magic)
{
    return [in, written, magic](Bench& b, const Variant& result) {
        EXPECT_EQ(result, Bool(true));
        ExpectOpened(b.office, in);
        EXPECT_EQ(FileStart(written, magic.size()), magic) << written;
    };
}

std::vector<Case> PresentationCases(const Inputs& in)
{
    const std::string deck = in.Path("deck.pptx");
    std::vector<Case> cases;
    for (const char* filter : {"JPG", "BMP", "GIF", "EMF", "WMF", "PNG", "TIF"}) {
        std::string lower = filter;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(c | 0x20); });
        const std::string out = in.Path("slides-" + lower);
        cases.push_back({std::string("ConvertTo") + filter, {Text(deck), Text(out)}, nullptr,
                         OpenedAndExported(deck, out, lower)});
    }
    const std::string tiff = in.Path("deck-pages");
    const std::string pdf = in.Path("deck-document");
    // The member appends the extension.
    cases.push_back({"ConvertToMultipageTIF", {Text(deck), Text(tiff)}, ExportsOneSlide,
                     ConvertedInto(deck, tiff + ".tif", "II")});
    cases.push_back({"ConvertToMultipagePDF", {Text(deck), Text(pdf)}, ExportsOneSlide,
                     ConvertedInto(deck, pdf + ".pdf", "%PDF")});
    cases.push_back({"GetImgCountFromFolder", {Text(in.listing), Text("PNG")}, nullptr, ResultIs(Long(3))});
    cases.push_back({"GetImgNameFromFolder", {Text(in.listing), Text("JPG"), Long(2)}, nullptr,
                     ResultIs(Text(in.listing + "/b2.jpg"))});
    return cases;
}

// ---- Printing, on the private CUPS scheduler ----

constexpr const char* kQueue = testing::CupsTestServer::kDefaultQueue;

// The printed page's ink at 100 dpi, in hundredths of an inch from the
// sheet's corner; the queue's printable area starts 0.25 inch from the left
// and 0.5 inch from the top.
Check PrintedAt(testing::CupsTestServer* spooler, const std::string& scratch, int width, int height)
{
    return [=](Bench&, const Variant& result) {
        EXPECT_EQ(result, Bool(true));
        ASSERT_TRUE(spooler->WaitUntilIdle());
        std::string error;
        const auto ink = testing::RenderInk(spooler->OutputPath(kQueue), 100, scratch, error);
        ASSERT_TRUE(ink) << error;
        ASSERT_FALSE(ink->empty);
        EXPECT_NEAR(ink->left, 25, 1);
        EXPECT_NEAR(ink->top, 50, 1);
        EXPECT_NEAR(ink->right, 25 + width, 1);
        EXPECT_NEAR(ink->bottom, 50 + height, 1);
    };
}

std::vector<Case> PrintingCases(const Inputs& in)
{
    testing::CupsTestServer* spooler = in.spooler;
    const std::string server = spooler ? spooler->Address() : "127.0.0.1:1";
    const std::string scratch = in.folder.Path();
    // A 100 x 80 image shown unscaled: it prints at 100 x 80 hundredths of
    // an inch unless a size is given.
    const SetUp loadForPrinting = [spooler](Bench& b) {
        ASSERT_NE(spooler, nullptr);
        ASSERT_TRUE(spooler->WaitUntilIdle());
        spooler->ClearOutput(kQueue);
        b.host.services.SetPrinterChooser([] { return std::optional<std::string>(kQueue); });
        b.host.Load(100, 80, viewtest::Solid(Ole(0, 0, 255)));
    };
    std::vector<Case> cases {
        {"PrintImageBySize", {Long(300), Long(200)}, loadForPrinting, PrintedAt(spooler, scratch, 300, 200)},
        {"PrintToDefaultPrinterBySize", {Long(260), Long(140)}, loadForPrinting,
         PrintedAt(spooler, scratch, 260, 140)},
        {"PrintToPrintServer", {Text(server), Text(kQueue)}, loadForPrinting, PrintedAt(spooler, scratch, 100, 80)},
        {"PrintToPrintServerBySize", {Text(server), Text(kQueue), Long(330), Long(170)}, loadForPrinting,
         PrintedAt(spooler, scratch, 330, 170)},
    };
    // Without an image neither prints nor asks for a printer.
    AddCalls(cases, nullptr, {"PrintImage", "PrintToDefaultPrinter"});
    return cases;
}

std::vector<Case> AllCases(const Inputs& in)
{
    std::vector<Case> all;
    for (auto&& group : {ViewCases(), EditingCases(in), ImageFileCases(in), PdfCases(in), PresentationCases(in),
                         PrintingCases(in)})
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

TEST(ArgumentOrder, View)
{
    RunCases(ViewCases());
}

TEST(ArgumentOrder, Editing)
{
    const Inputs inputs;
    RunCases(EditingCases(inputs));
}

TEST(ArgumentOrder, ImageFiles)
{
    const Inputs inputs;
    RunCases(ImageFileCases(inputs));
}

TEST(ArgumentOrder, Pdf)
{
    const Inputs inputs;
    RunCases(PdfCases(inputs));
}

TEST(ArgumentOrder, Presentation)
{
    const Inputs inputs;
    RunCases(PresentationCases(inputs));
}

TEST(ArgumentOrder, Printing)
{
    Inputs inputs;
    std::string error;
    inputs.spooler = testing::CupsTestServer::Shared(error);
    ASSERT_NE(inputs.spooler, nullptr) << error;
    RunCases(PrintingCases(inputs));
}

// A method added to the interface without a row here fails this test.
TEST(ArgumentOrder, EveryMethodHasOneRow)
{
    const Inputs inputs;
    const std::vector<Case> cases = AllCases(inputs);
    std::multiset<std::string> rows;
    for (const Case& row : cases) {
        rows.insert(row.method);
        const MemberDesc* member = KestrinInterface().FindByName(row.method);
        ASSERT_NE(member, nullptr) << row.method << " is no member of the interface";
        EXPECT_EQ(member->kind, MemberKind::Method) << row.method;
        EXPECT_EQ(row.arguments.size(), member->params.size()) << row.method;
        EXPECT_TRUE(member->params.empty() || row.check) << row.method << " takes arguments, so its row checks them";
    }
    for (const MemberDesc& member : KestrinInterface().Members()) {
        if (member.kind != MemberKind::Method || member.stock)
            continue;
        EXPECT_EQ(rows.count(member.name), 1u) << member.name << " needs one row";
    }
}

}  // namespace
}  // namespace kestrin
