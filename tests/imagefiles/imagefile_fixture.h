// A control in a headless window with a private folder for the files a test
// writes, plus read-back helpers over the reference libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/bitmap.h"

namespace kestrin {

// Reaches the state that no member of the interface shows.
struct ImageFilesAccess {
    static std::string& MultipagePath(CKestrinCtrl& c) { return c.Internals().files.Pages().multipagePath; }
    static bool& PageEditEnabled(CKestrinCtrl& c) { return c.Internals().files.Pages().pageEditEnabled; }
    static std::string& TempTiffFolder(CKestrinCtrl& c) { return c.Internals().folders.tempTiffFolder; }
    static std::string& TempTifPath(CKestrinCtrl& c) { return c.Internals().folders.tempTifPath; }
    static std::string& TempTifDestPath(CKestrinCtrl& c) { return c.Internals().folders.tempTifDestPath; }
    static std::string& ThumbnailFolder(CKestrinCtrl& c) { return c.Internals().folders.thumbnailFolder; }
    static std::string& ThumbnailTifPath(CKestrinCtrl& c) { return c.Internals().folders.thumbnailTifPath; }
    static std::unique_ptr<imaging::Bitmap>& PageImage(CKestrinCtrl& c) { return c.Internals().files.PageImage(); }
    static std::int32_t UndoTop(CKestrinCtrl& c) { return c.Internals().working.undo.Top(); }
    static std::vector<std::string> PageFiles(const CKestrinCtrl& c)
    {
        return c.Internals().files.Pages().Paths();
    }
    static const imagefiles::PageFileEntry* LastPageFile(const CKestrinCtrl& c) { return c.Internals().files.Pages().Last(); }
    // The ten pending texts by tag number (800 is the title).
    static std::string& Pending(CKestrinCtrl& c, std::uint32_t tag) { return *c.Internals().files.PendingTagText(tag); }
};

// The nine page tags in application order, and the title.
inline constexpr std::uint32_t kPageTags[] = {315, 33432, 306, 270, 271, 272, 269, 316, 305};
inline constexpr std::uint32_t kTitleTag = 800;

class ImageFileTest : public ::testing::Test {
protected:
    ImageFileTest();
    ~ImageFileTest() override;

    // A path in the test's private folder.
    std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }

    // Calls a member by name the way a host does and returns its result.
    Variant Call(std::string_view name, std::vector<Variant> arguments = {});
    void Put(std::string_view name, Variant value);

    // Writes a width x height image as PNG (the format's own encoder, not the
    // control) and loads it into the control.
    std::string WriteImage(const std::string& name, const imaging::Bitmap& image);
    void LoadGenerated(const std::string& name, const imaging::Bitmap& image);

    CKestrinCtrl& Control() { return *control; }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;

private:
    PrivateTempDirectory m_folder;
};

// Test images.
imaging::Bitmap SolidRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Colour noise that compresses poorly, so encoder settings show in the size.
imaging::Bitmap NoiseRgb(int width, int height, std::uint32_t seed = 1);
// A 1-bit image with a checker pattern.
imaging::Bitmap Checker1Bit(int width, int height);

// ---- Reference read-back ----

struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
};
// Every directory of a TIFF file as libtiff reads it; empty when it cannot.
std::vector<TiffPage> ReadTiffPages(const std::string& path);

// An ASCII entry of a TIFF directory as stored: its type and count straight
// from the IFD, and its text as libtiff reads it.
struct TiffAsciiEntry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::string text;
};
// The entries of the tags 269..33432 that the writers may set, and 800, of
// directory `index`.
std::map<std::uint32_t, TiffAsciiEntry> ReadTiffTextTags(const std::string& path, int index = 0);

// Writes a TIFF with libtiff itself: one 8-bit RGB page per colour, each
// width x height, with `compression`, and an Artist tag on the first page when
// `artist` is given.
struct RgbColour {
    std::uint8_t r, g, b;
};
void WriteReferenceTiff(const std::string& path, const std::vector<RgbColour>& pages, int width, int height,
                        std::uint16_t compression, const std::optional<std::string>& artist = std::nullopt);

// Dimensions as the reference decoders report them; nullopt when they refuse.
struct Dimensions {
    int width = 0;
    int height = 0;
    bool operator==(const Dimensions&) const = default;
};
std::optional<Dimensions> ReadPngWithLibpng(const std::string& path);
std::optional<Dimensions> ReadJpegWithLibjpeg(const std::string& path);
std::optional<Dimensions> ReadGifWithGiflib(const std::string& path);

std::uintmax_t FileSize(const std::string& path);
bool IsRegularFile(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);
std::vector<std::uint8_t> ReadBytes(const std::string& path);

}  // namespace kestrin
