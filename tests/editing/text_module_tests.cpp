// Without the text module (lib/kestrin/libkestrin-text.so missing, or a file
// there that does not load) text in every script and every style still
// draws, with the plain layout, and is one recorded edit as ever; with the
// module back, text that needs shaping is shaped again.
#include <functional>
#include <string>
#include <vector>

#include "platform/files/temp_directory.h"
#include "platform/fonts/shaped_text.h"
#include "platform/fonts/text_shaper.h"
#include "platform/imaging/text_drawing.h"
#include "tests/editing/editing_fixture.h"
#include "tests/support/module_folder.h"

namespace kestrin {
namespace {

using namespace editing_test;
using testing::FoldersWithoutModule;
using testing::ScopedModuleFolder;

// Paper and ink differ in all three channels, so text that is drawn changes pixels and the
// comparison with a blank bitmap can tell it from nothing.
const Argb kPaper = Rgb(250, 245, 235);
const Argb kInk = Rgb(20, 30, 40);

struct Sample {
    const char* name;
    const char* family;
    const char* text;
};

// The tests depend on this table beyond its strings: one takes the Arabic entry by its index 1,
// and one recognises the entry that needs no shaping by the name "Latin". Reordering or renaming
// entries changes what they check.
const Sample kSamples[] = {
    {"Latin", "Arial", "Hello, World! fi AV"},
    {"Arabic", "DejaVu Sans", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
    {"Hebrew", "DejaVu Sans", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"Devanagari", "Lohit Devanagari", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"},
};

// The pixels of the text drawn by `draw` on a fresh bitmap.
template <typename Draw>
std::vector<Argb> Drawn(Draw draw)
{
    Bitmap target = Filled(PixelFormat::Rgb24, 240, 70, kPaper);
    draw(target);
    return PixelsOf(target);
}

// Draws through the functions in fonts. Position, size, colours and pen width must stay equal to
// those in Plain, so that a difference between the two results can only come from the layout.
std::vector<Argb> Shaped(const Sample& sample, bool outline)
{
    const fonts::FontSpec font {sample.family, 28.0f, false, false};
    return Drawn([&](Bitmap& target) {
        if (outline)
            EXPECT_EQ(fonts::DrawShapedOutlineText(target, font, sample.text, 4, 8, Rgb(0, 200, 255), kInk, 2.0f),
                      imaging::Status::Ok);
        else
            EXPECT_EQ(fonts::DrawShapedPlainText(target, font, sample.text, 4, 8, kInk), imaging::Status::Ok);
    });
}

// The counterpart of Shaped: the same drawing through the functions in imaging, used as the
// reference for the plain layout.
std::vector<Argb> Plain(const Sample& sample, bool outline)
{
    const imaging::FontSpec font {sample.family, 28.0f, false, false};
    return Drawn([&](Bitmap& target) {
        if (outline)
            EXPECT_EQ(imaging::DrawOutlineText(target, font, sample.text, 4, 8, Rgb(0, 200, 255), kInk, 2.0f),
                      imaging::Status::Ok);
        else
            EXPECT_EQ(imaging::DrawPlainText(target, font, sample.text, 4, 8, kInk), imaging::Status::Ok);
    });
}

class TextModule : public EditingTest {
protected:
    // A member rather than a local, so the folders made under its path outlive the
    // ScopedModuleFolder objects that the test bodies create.
    PrivateTempDirectory work;
};

TEST_F(TextModule, WithoutItEveryScriptDrawsWithThePlainLayout)
{
    // The draw function does nothing, which leaves the bare paper as the reference for "no ink".
    const std::vector<Argb> blank = Drawn([](Bitmap&) {});
    for (const std::string& folder : FoldersWithoutModule(work.Path(), fonts::kTextModuleName)) {
        SCOPED_TRACE(folder);
        // Lives for one pass of the loop, so each folder is left again before the next one is
        // entered.
        const ScopedModuleFolder modules(folder);
        // Starts empty on each pass, so the check below shows that this very call gave a reason
        // for failing.
        std::string reason;
        EXPECT_EQ(fonts::LoadTextShaper(reason), nullptr);
        EXPECT_NE(reason, "");
        for (const Sample& sample : kSamples) {
            SCOPED_TRACE(sample.name);
            for (const bool outline : {false, true}) {
                const std::vector<Argb> drawn = Shaped(sample, outline);
                EXPECT_EQ(drawn, Plain(sample, outline)) << (outline ? "outline" : "plain");
                // Equality with Plain would also hold if both had drawn nothing, so ink is checked
                // separately.
                EXPECT_NE(drawn, blank) << "draws something";
            }
            // Without the module even the Arabic, Hebrew and Devanagari samples report no need for
            // shaping, and the layout comes back empty rather than half done.
            EXPECT_FALSE(fonts::NeedsShaping({sample.family, 28.0f, false, false}, sample.text));
            EXPECT_FALSE(fonts::LayOutShapedText({sample.family, 28.0f, false, false}, sample.text));
        }
    }
}

TEST_F(TextModule, WithoutItTheTextMethodsStillDrawAndRecordAnEdit)
{
    // One folder is enough here, since the test above goes through all of them at the pixel level.
    const ScopedModuleFolder modules(FoldersWithoutModule(work.Path(), fonts::kTextModuleName).front());
    control->SetXTextFont("DejaVu Sans");
    control->SetXTextSize(24);
    // The control's colours carry red in the lowest byte: 0x203040 is red 0x40, green 0x30, blue
    // 0x20.
    control->SetXTextColor(0x203040);
    const std::string text = kSamples[1].text;
    const std::function<void()> draws[] = {
        [&] { control->DrawText(2, 2, text); },
        [&] { control->DrawOutlineText(2, 2, text); },
        [&] { control->DrawFillOutlineText(2, 2, text, 0x00FFFF); },
        [&] { control->DrawShadowText(2, 2, text, 0xFF0000); },
        [&] { control->DrawWaterMarkText(2, 2, text); },
    };
    for (const auto& draw : draws) {
        SetImage(Filled(PixelFormat::Rgb24, 200, 60, kPaper));
        const std::vector<Argb> blank = PixelsOf(Image());
        // Read after SetImage, so the expected step of one counts what draw() records and nothing
        // from setting up the image.
        const int undo = control->GetUndo();
        draw();
        EXPECT_NE(PixelsOf(Image()), blank);
        EXPECT_EQ(control->GetUndo(), undo + 1);
    }
}

TEST_F(TextModule, WithItOnlyTextThatNeedsShapingLeavesThePlainLayout)
{
    std::string reason;
    // Stops the test when the module does not load. The samples that need shaping would otherwise
    // fail one by one below without saying why.
    ASSERT_NE(fonts::LoadTextShaper(reason), nullptr) << reason;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        // Equality is expected to be true for Latin and false for the rest, so a single comparison
        // covers both directions: Latin must not move, and the other scripts must not fall back.
        const bool latin = std::string(sample.name) == "Latin";
        for (const bool outline : {false, true})
            EXPECT_EQ(Shaped(sample, outline) == Plain(sample, outline), latin) << (outline ? "outline" : "plain");
    }
}

}  // namespace
}  // namespace kestrin
