// The ten SetTiff... setters, the pending texts and the tag readers.
#include "imagefiles/imagefiles_internal.h"
#include "tests/imagefiles/imagefile_fixture.h"

namespace kestrin {
namespace {

struct SetterRow {
    const char* method;
    std::uint32_t tag;
};

// Each row pairs the method name handed to Call with the tag number looked up afterwards, both in
// the pending texts and in the image's property items.
const SetterRow kSetters[] = {
    {"SetTiffDocumentName", 269}, {"SetTiffDescription", 270},  {"SetTiffEquipMake", 271},
    {"SetTiffEquipModel", 272},   {"SetTiffSoftwareUsed", 305}, {"SetTiffDateTime", 306},
    {"SetTiffArtist", 315},       {"SetTiffHostComputer", 316}, {"SetTiffCopyright", 33432},
    {"SetTiffTitle", 800},
};

TEST_F(ImageFileTest, EachSetterTagsTheWorkingImageAndKeepsThePendingText)
{
    // The image is loaded once, so the tags pile up on it and each setter has to work beside the
    // ones written before.
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    for (const SetterRow& row : kSetters) {
        SCOPED_TRACE(row.method);
        // Putting the method name into the text makes every text different, so a setter that wrote
        // to another setter's tag would show up as a wrong text.
        const std::string text = std::string("text of ") + row.method;
        Call(row.method, {Variant::FromString(text)});
        EXPECT_EQ(ImageFilesAccess::Pending(Control(), row.tag), text);
        const imaging::PropertyItem* item = Control().Image()->FindPropertyItem(row.tag);
        // This one is an ASSERT because the item is dereferenced below.
        ASSERT_NE(item, nullptr);
        // Type 2 is TIFF's ASCII type, whose stored length includes the terminator: "text of
        // SetTiffTitle" has 20 characters and gives a 21-byte value.
        EXPECT_EQ(item->type, 2);
        // The text and one zero byte.
        EXPECT_EQ(item->value.size(), text.size() + 1);
        EXPECT_EQ(item->value.back(), 0);
        EXPECT_TRUE(imagefiles::ImageFiles::HasTag(Control().Image(), row.tag));
        EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(Control().Image(), row.tag), text);
    }
}

TEST_F(ImageFileTest, AnEmptyTextKeepsWhatIsPendingWhileThereIsAnImage)
{
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    Call("SetTiffArtist", {Variant::FromString("Jane")});
    // With an image loaded, an empty text is ignored: neither the pending text nor the tag on the
    // image is cleared.
    Call("SetTiffArtist", {Variant::FromString("")});
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 315), "Jane");
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(Control().Image(), 315), "Jane");
}

TEST_F(ImageFileTest, WithoutAnImageTextsCountOnlyForAMultipageOutput)
{
    // No image is loaded and no multipage path is set, so the text is not even kept as pending.
    Call("SetTiffCopyright", {Variant::FromString("dropped")});
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 33432), "");

    // Setting the path directly is enough to make the control keep texts, still without an image.
    ImageFilesAccess::MultipagePath(Control()) = Path("deck.tif");
    Call("SetTiffCopyright", {Variant::FromString("kept")});
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 33432), "kept");
    // Here an empty text clears it.
    Call("SetTiffCopyright", {Variant::FromString("")});
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 33432), "");
}

TEST_F(ImageFileTest, OnAnEmptyImageTheTextIsStillPending)
{
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    Call("ClearImage");
    Call("SetTiffHostComputer", {Variant::FromString("box")});
    // A cleared image differs from never having loaded one: the text is kept here without a
    // multipage path, although no tag can be found on the image.
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 316), "box");
    EXPECT_FALSE(imagefiles::ImageFiles::HasTag(Control().Image(), 316));
}

TEST_F(ImageFileTest, DateTimeTextsAreStoredUnchanged)
{
    LoadGenerated("source.png", SolidRgb(4, 4, 1, 2, 3));
    // TIFF writes dates with colons and a time, so this text would change if the setter parsed or
    // normalised it.
    Call("SetTiffDateTime", {Variant::FromString("2006-01-31")});
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(Control().Image(), 306), "2006-01-31");
}

TEST(TagReaderTest, ReadsAsciiItemsOnlyUpToTheirFirstZero)
{
    auto image = imaging::Bitmap::Create(2, 2, imaging::PixelFormat::Rgb24);
    ASSERT_TRUE(image.ok());
    // Reading stops at the zero at index 2, so the result is "An" and the 'x' behind it is
    // dropped.
    image->SetPropertyItem({315, 2, {'A', 'n', 0, 'x', 0}});
    // Type 3 is TIFF's 16-bit SHORT. The tag exists but has no text, so an empty result from
    // ReadTagText does not prove that a tag is absent; HasTag tells the two apart.
    image->SetPropertyItem({33432, 3, {1, 0}});
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(&*image, 315), "An");
    EXPECT_TRUE(imagefiles::ImageFiles::HasTag(&*image, 33432));
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(&*image, 33432), "");  // not ASCII
    EXPECT_FALSE(imagefiles::ImageFiles::HasTag(&*image, 270));
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(&*image, 270), "");
    EXPECT_FALSE(imagefiles::ImageFiles::HasTag(nullptr, 315));
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(nullptr, 315), "");
}

TEST_F(ImageFileTest, WritePageTagWorksOnThePageImageOnly)
{
    // Without a page image the call does nothing, and the text does not become pending either.
    Control().Internals().files.WritePageTag(315, "nobody");
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 315), "");

    auto page = imaging::Bitmap::Create(2, 2, imaging::PixelFormat::Rgb24);
    ASSERT_TRUE(page.ok());
    ImageFilesAccess::PageImage(Control()) = std::make_unique<imaging::Bitmap>(std::move(*page));
    // An empty text must not leave an empty tag on the page.
    Control().Internals().files.WritePageTag(315, "");
    EXPECT_FALSE(imagefiles::ImageFiles::HasTag(ImageFilesAccess::PageImage(Control()).get(), 315));
    // A real text goes to both places: the tag on the page image and the pending text.
    Control().Internals().files.WritePageTag(315, "Jane");
    EXPECT_EQ(imagefiles::ImageFiles::ReadTagText(ImageFilesAccess::PageImage(Control()).get(), 315), "Jane");
    EXPECT_EQ(ImageFilesAccess::Pending(Control(), 315), "Jane");
}

}  // namespace
}  // namespace kestrin
