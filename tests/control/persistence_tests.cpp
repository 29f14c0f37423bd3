// Persisted properties in both storage forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/control/control_fixture.h"

namespace kestrin {
namespace {

// Checks that properties survive a save and a load, through the binary stream and through the
// property bag with its text form. WriteNonDefaults changes the fixture's control, a test saves it
// and loads the result into a second control, and ExpectNonDefaults examines that one, so the two
// helpers must be changed together. A load sets values without running change handlers, which is
// why the modified flag has to stay clear. Missing, unreadable or damaged input must end in
// default values.
class PersistenceTest : public ControlTest {
protected:
    void WriteNonDefaults()
    {
        ASSERT_EQ(Put("XAlign", Variant::FromShort(4)), S_OK);
        // Given as text, but expected back as the number 0x80000005.
        ASSERT_EQ(Put("XBorderColor", Variant::FromString("0x80000005")), S_OK);
        ASSERT_EQ(Put("XBorderWidth", Variant::FromDouble(2.25)), S_OK);
        // The comma, backslash, quotes and line break would upset a text form of one property per
        // line unless they are escaped on saving and restored on loading.
        ASSERT_EQ(Put("XTextFont", Variant::FromString("Liberation Serif, \\ \"quoted\"\nsecond line")), S_OK);
        ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(true)), S_OK);
        ASSERT_EQ(Put("XTiffCompression", Variant::FromLong(3)), S_OK);
        // 0.1 has no exact binary form, so the text must carry enough digits to give back the very
        // same double.
        ASSERT_EQ(Put("XZoomValue", Variant::FromDouble(0.1)), S_OK);
        ASSERT_EQ(Put("BackColor", Variant::FromLong(0x00123456)), S_OK);
        ASSERT_EQ(Put("Enabled", Variant::FromBool(false)), S_OK);
    }

    void ExpectNonDefaults(CKestrinCtrl& other)
    {
        EXPECT_EQ(other.XAlign(), 4);
        EXPECT_EQ(other.XBorderColor(), 0x80000005u);
        EXPECT_EQ(other.XBorderWidth(), 2.25);
        EXPECT_EQ(other.XTextFont(), "Liberation Serif, \\ \"quoted\"\nsecond line");
        EXPECT_TRUE(other.XSelectionMode());
        // WriteNonDefaults never sets this; it went off when selection mode went on.
        EXPECT_FALSE(other.XMovementMode());
        EXPECT_EQ(other.XTiffCompression(), 3);
        EXPECT_EQ(other.XZoomValue(), 0.1);
        EXPECT_EQ(other.BackColor(), 0x00123456u);
        EXPECT_FALSE(other.Enabled());
        EXPECT_FALSE(other.IsModified()) << "a load ran a change handler";
    }
};

TEST_F(PersistenceTest, StreamRoundTrip)
{
    WriteNonDefaults();
    const std::vector<std::uint8_t> bytes = control->SaveToStream();
    // Version word first: major 1, minor 0.
    ASSERT_GE(bytes.size(), 4u);
    // Puts the word together with its lowest byte first. The major version is in the upper half,
    // so 1.0 reads as 0x00010000.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 0x00010000);

    auto other = CKestrinCtrl::Create(services);
    ASSERT_EQ(other->LoadFromStream(bytes), S_OK);
    ExpectNonDefaults(*other);
    // Saving again must give the same bytes, which also covers properties that ExpectNonDefaults
    // does not list.
    EXPECT_EQ(other->SaveToStream(), bytes);
}

TEST_F(PersistenceTest, PropertyBagRoundTripThroughText)
{
    WriteNonDefaults();
    PropertyBag bag;
    control->SaveToPropertyBag(bag);
    // XSumbitUndo was never changed, so finding it shows that default values are saved too.
    ASSERT_NE(bag.Read("XSumbitUndo"), nullptr);
    const std::string text = bag.ToText();

    auto other = CKestrinCtrl::Create(services);
    ASSERT_EQ(other->LoadFromPropertyBag(PropertyBag::FromText(text)), S_OK);
    ExpectNonDefaults(*other);
}

TEST_F(PersistenceTest, BagValuesThatAreAbsentOrUnreadableTakeDefaults)
{
    WriteNonDefaults();
    // The control holds other values beforehand, so the defaults expected below must come from the
    // load: XZoomValue goes from 0.1 to 1.0 because "lots" is not a number, and XTextFont returns
    // to Arial because it is absent.
    const PropertyBag bag = PropertyBag::FromText("XAlign=7\nXZoomValue=lots\n# a comment\nXTextSize=12\n");
    ASSERT_EQ(control->LoadFromPropertyBag(bag), S_OK);
    EXPECT_EQ(control->XAlign(), 7);
    EXPECT_EQ(control->XTextSize(), 12);
    EXPECT_EQ(control->XZoomValue(), 1.0);
    EXPECT_EQ(control->XTextFont(), "Arial");
    EXPECT_EQ(control->XBorderColor(), 0x00FFFFFFu);
}

TEST_F(PersistenceTest, LoadingXFileNameDoesNotLoadOrRepaint)
{
    window.Paint();
    const PropertyBag bag = PropertyBag::FromText("XFileName=/some/where/picture.png\n");
    ASSERT_EQ(control->LoadFromPropertyBag(bag), S_OK);
    // The path is stored and nothing more: no repaint is requested and the control is not marked
    // modified.
    EXPECT_EQ(control->XFileName(), "/some/where/picture.png");
    EXPECT_FALSE(window.PaintPending());
    EXPECT_FALSE(control->IsModified());
}

TEST_F(PersistenceTest, DamagedStreamsLeaveDefaults)
{
    WriteNonDefaults();
    const std::vector<std::uint8_t> good = control->SaveToStream();
    auto other = CKestrinCtrl::Create(services);

    // Every truncation fails cleanly, leaving the defaults.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        // Passes only the first length bytes, starting with none at all. The same control is used
        // for every length, so a value kept from a partial load would show.
        ASSERT_EQ(other->LoadFromStream({good.data(), length}), STG_E_READFAULT);
        EXPECT_EQ(other->XAlign(), 2);
        EXPECT_EQ(other->XTextFont(), "Arial");
    }

    std::vector<std::uint8_t> trailing = good;
    // A single byte too many is refused as well; the stream has to end exactly where the
    // properties do.
    trailing.push_back(0);
    EXPECT_EQ(other->LoadFromStream(trailing), STG_E_READFAULT);

    // A string length that claims more bytes than the stream holds.
    auto fresh = CKestrinCtrl::Create(services);
    // Saved from a new control because good holds another font name, and the search below needs
    // "Arial".
    std::vector<std::uint8_t> huge = fresh->SaveToStream();
    // The length 5 in four bytes, lowest first, then the text. The literal is split because the A
    // would otherwise be read as a digit of the hex escape, and the size 9 is given because the
    // zeros would end the string early.
    const std::string arial("\x05\x00\x00\x00" "Arial", 9);
    const auto at = std::search(huge.begin(), huge.end(), arial.begin(), arial.end());
    ASSERT_NE(at, huge.end());
    // Changes the highest byte of the length, so 5 becomes 0x7F000005, over two billion.
    at[3] = 0x7F;
    EXPECT_EQ(other->LoadFromStream(huge), STG_E_READFAULT);

    std::vector<std::uint8_t> future = good;
    future[2] = 2;  // major version 2
    // An unknown major version has its own code, distinct from the one for damage, and the
    // defaults stay in place.
    EXPECT_EQ(other->LoadFromStream(future), STG_E_OLDFORMAT);
    EXPECT_EQ(other->XAlign(), 2);
}

}  // namespace
}  // namespace kestrin
