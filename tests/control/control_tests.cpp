// The control object: defaults, change handlers, mode switching, flags, the
// temporary directory and the members that are not built yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "control/member_bindings.h"
#include "platform/files/file_system.h"
#include "tests/control/control_fixture.h"

namespace kestrin {
namespace {

// Drives the control through its named members, as a host would, and checks result codes, stored
// values, repaint requests and the modified flag. kDefaults serves both the test of a new control
// and the test of reset, so the two must reach the same state. The binding tests need no control:
// they compare the interface table with the types of the member functions, once as it stands and
// once with rows changed on purpose. The lifetime tests create their own controls, so that one can
// be released and the disk examined afterwards.
struct DefaultCase {
    const char* property;
    Variant value;
};

// The colours above 0x7FFFFFFF need the cast because they do not fit a signed 32-bit number; the
// bits stay the same and the value turns negative.
const DefaultCase kDefaults[] = {
    {"XAlign", Variant::FromShort(2)},
    {"XBackStyle", Variant::FromShort(0)},
    {"XBorderColor", Variant::FromLong(0x00FFFFFF)},
    {"XBorderWidth", Variant::FromDouble(1.0)},
    {"XFileName", Variant::FromString("")},
    {"XJpegQuality", Variant::FromLong(100)},
    {"XMovementMode", Variant::FromBool(true)},
    {"XScrollBarMode", Variant::FromBool(true)},
    {"XSelectionMode", Variant::FromBool(false)},
    {"XShowBorder", Variant::FromBool(true)},
    {"XSumbitUndo", Variant::FromBool(true)},
    {"XTextBold", Variant::FromBool(false)},
    {"XTextFont", Variant::FromString("Arial")},
    {"XTextItalic", Variant::FromBool(false)},
    {"XTextSize", Variant::FromShort(10)},
    {"XTiffCompression", Variant::FromLong(0)},
    {"XZoomValue", Variant::FromDouble(1.0)},
    {"BackColor", Variant::FromLong(static_cast<std::int32_t>(0x80000005))},
    {"ForeColor", Variant::FromLong(static_cast<std::int32_t>(0x80000008))},
    {"Appearance", Variant::FromShort(0)},
    {"Enabled", Variant::FromBool(true)},
    {"ReadyState", Variant::FromLong(1)},
};

TEST_F(ControlTest, PropertiesStartAtTheirDefaults)
{
    for (const DefaultCase& row : kDefaults) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(Get(row.property), row.value) << Get(row.property).ToDisplayString();
    }
    // Neither creating the control nor reading its properties may mark it modified.
    EXPECT_FALSE(control->IsModified());
}

TEST_F(ControlTest, ResetRestoresEveryCustomPropertyAndKeepsWorkingState)
{
    // Every value differs from its default, so a property that reset forgets shows up.
    // XMovementMode has no row because switching XSelectionMode on switches it off. A new custom
    // property needs a row here as well as in kDefaults.
    const std::pair<const char*, Variant> writes[] = {
        {"XAlign", Variant::FromShort(7)},          {"XBackStyle", Variant::FromShort(13)},
        {"XBorderColor", Variant::FromLong(0xFF)},  {"XBorderWidth", Variant::FromDouble(3.5)},
        {"XJpegQuality", Variant::FromLong(30)},    {"XScrollBarMode", Variant::FromBool(false)},
        {"XSelectionMode", Variant::FromBool(true)}, {"XShowBorder", Variant::FromBool(false)},
        {"XSumbitUndo", Variant::FromBool(false)},  {"XTextBold", Variant::FromBool(true)},
        {"XTextFont", Variant::FromString("Courier")}, {"XTextItalic", Variant::FromBool(true)},
        {"XTextSize", Variant::FromShort(24)},      {"XTiffCompression", Variant::FromLong(2)},
        {"XZoomValue", Variant::FromDouble(2.0)},   {"XFileName", Variant::FromString("/nonexistent.png")},
    };
    for (const auto& [name, value] : writes)
        ASSERT_EQ(Put(name, value), S_OK) << name;
    // Set directly and after the writes, so no handler run by them can clear it before the reset.
    ControlAccess::HasSelection(*control) = true;
    control->OnResetState();
    // The table also holds stock properties such as BackColor, which were not written above; for
    // them this shows only that reset leaves them alone.
    for (const DefaultCase& row : kDefaults) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(Get(row.property), row.value) << Get(row.property).ToDisplayString();
    }
    EXPECT_TRUE(control->HasSelection()) << "reset touched the working state";
}

TEST_F(ControlTest, WritesRunTheirHandlersEvenForTheSameValue)
{
    // Uses up the paint left over from creation, so a pending paint further down can come only
    // from the write.
    window.Paint();
    ASSERT_FALSE(window.PaintPending());
    ControlAccess::AlignPending(*control) = false;
    // 2 is already the stored value. The handler still has to run, which shows in the pending
    // alignment, the repaint with erase and the modified flag.
    ASSERT_EQ(Put("XAlign", Variant::FromShort(2)), S_OK);
    EXPECT_TRUE(ControlAccess::AlignPending(*control));
    EXPECT_TRUE(window.PaintPending());
    EXPECT_TRUE(window.PendingErase());
    EXPECT_TRUE(control->IsModified());

    // Handlers that only mark the control modified do not repaint.
    window.Paint();
    // The flag is still set from the write above and would hide whether the next write sets it.
    control->SetModifiedFlag(false);
    ASSERT_EQ(Put("XJpegQuality", Variant::FromLong(100)), S_OK);
    EXPECT_TRUE(control->IsModified());
    EXPECT_FALSE(window.PaintPending());
}

TEST_F(ControlTest, EnumerationPropertiesTakeAnySixteenBitValue)
{
    // 300 is accepted without a check against the named alignments; the limit is the 16-bit range.
    // 70000 exceeds 32767 and is refused, and the earlier -1 stays stored.
    EXPECT_EQ(Put("XAlign", Variant::FromLong(300)), S_OK);
    EXPECT_EQ(Get("XAlign"), Variant::FromShort(300));
    EXPECT_EQ(Put("XBackStyle", Variant::FromLong(-1)), S_OK);
    EXPECT_EQ(Put("XBackStyle", Variant::FromLong(70000)), DISP_E_OVERFLOW);
    EXPECT_EQ(Get("XBackStyle"), Variant::FromShort(-1));
}

TEST_F(ControlTest, MovementAndSelectionModesExcludeEachOther)
{
    // Movement mode is on by default, so this write has something to switch off.
    ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(true)), S_OK);
    EXPECT_EQ(Get("XMovementMode"), Variant::FromBool(false));

    // Sets the flag by hand, as no selection has been drawn; switching to movement must then clear
    // it and ask for a repaint.
    ControlAccess::HasSelection(*control) = true;
    window.Paint();
    ASSERT_EQ(Put("XMovementMode", Variant::FromBool(true)), S_OK);
    EXPECT_EQ(Get("XSelectionMode"), Variant::FromBool(false));
    EXPECT_FALSE(control->HasSelection());
    EXPECT_TRUE(window.PaintPending());

    // Switching selection off without a selection only marks the control modified.
    window.Paint();
    control->SetModifiedFlag(false);
    ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(false)), S_OK);
    EXPECT_FALSE(window.PaintPending());
    EXPECT_TRUE(control->IsModified());

    // Selection mode switched off drops the selection.
    ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(true)), S_OK);
    // Set after selection mode is on, so that the write of false is what drops it.
    ControlAccess::HasSelection(*control) = true;
    ASSERT_EQ(Put("XSelectionMode", Variant::FromBool(false)), S_OK);
    EXPECT_FALSE(control->HasSelection());
}

TEST_F(ControlTest, FlagsAndStockProperties)
{
    // The flags are compared as a whole, so an additional bit fails the test just as a missing one
    // does.
    EXPECT_EQ(control->GetControlFlags(), kClipPaintDC | 0x08u | 0x20u);
    // A refused write must also leave the value alone, so ReadyState is read again and is still 1.
    EXPECT_EQ(Put("ReadyState", Variant::FromLong(4)), CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(Get("ReadyState"), Variant::FromLong(1));
    window.Paint();
    // The colour is given as text and has to be converted to a number on its way in.
    ASSERT_EQ(Put("BackColor", Variant::FromString("0x000000FF")), S_OK);
    EXPECT_EQ(control->BackColor(), 0x000000FFu);
    EXPECT_TRUE(window.PaintPending());
}

TEST_F(ControlTest, ClientSizeFollowsTheWindow)
{
    EXPECT_EQ(control->ClientWidth(), 640);
    EXPECT_EQ(control->ClientHeight(), 480);
    window.ShowScrollBar(ScrollBar::Vertical, true);
    // A vertical bar takes its room from the width only. It stays on through the resize below, so
    // the width is again reduced while the height is the full 200.
    EXPECT_EQ(control->ClientWidth(), 640 - HeadlessWindow::kScrollBarSize);
    window.Resize({300, 200});
    EXPECT_EQ(control->ClientWidth(), 300 - HeadlessWindow::kScrollBarSize);
    EXPECT_EQ(control->ClientHeight(), 200);
}

TEST(ControlBindings, EveryMemberIsBoundWithItsDeclaredTypes)
{
    // CheckBindings returns one line for each mismatch, so an empty list means that table and
    // member functions agree.
    EXPECT_EQ(CheckBindings(KestrinInterface()), std::vector<std::string> {});
}

TEST(ControlBindings, ADeclarationThatDiffersFromTheMemberFunctionIsReported)
{
    // The same table with three rows changed: a parameter of another type,
    // a result of another type, and a parameter too many.
    std::vector<std::string> signatures;
    // Turns each member's parameters back into the text form, "type name" joined by commas, that a
    // MemberRow takes. Crop's text is replaced whole, and MoveTo gets a third parameter appended.
    for (const MemberDesc& member : KestrinInterface().Members()) {
        std::string signature;
        for (const ParamDesc& param : member.params)
            signature += (signature.empty() ? "" : ", ") + std::string(param.type.name) + " " + param.name;
        if (member.name == "Crop")
            signature = "long Left, long Top, double Width, long Height";
        if (member.name == "MoveTo")
            signature += ", long Z";
        signatures.push_back(signature);
    }
    std::vector<MemberRow> rows;
    // Both loops visit Members() in the same order, so i pairs each member with its signature. The
    // signatures are complete before the first row is made, so none of their text moves while rows
    // are built.
    std::size_t i = 0;
    for (const MemberDesc& member : KestrinInterface().Members()) {
        const std::string_view result = member.name == "GetUndo" ? std::string_view("BSTR") : member.result.name;
        rows.push_back({member.name, member.id, member.kind, signatures[i++], result, member.help, member.readOnly,
                        member.stock});
    }
    // Enumeration names used in the rows need a storage type: 32 bits for TiffCompression, 16 bits
    // for the others.
    TypeRegistry types;
    types.AddEnum("TiffCompression", VarType::I4);
    types.AddEnum("Appearance", VarType::I2);
    types.AddEnum("ImageAlign", VarType::I2);
    types.AddEnum("BackStyle", VarType::I2);
    const InterfaceDesc changed("_DKestrin", IID_DKestrin, "", rows, types);
    // The comparison is by variant type, so a parameter changed from long to double shows as VT_R8
    // in place of VT_I4. The rows left as they were must add no report.
    EXPECT_EQ(CheckBindings(changed), (std::vector<std::string> {
                                          "Crop: takes (VT_I4, VT_I4, VT_I4, VT_I4), declared (VT_I4, VT_I4, VT_R8, VT_I4)",
                                          "GetUndo: returns VT_I4, declared VT_BSTR",
                                          "MoveTo: takes (VT_I4, VT_I4), declared (VT_I4, VT_I4, VT_I4)",
                                      }));
}

TEST_F(ControlTest, CallsOfTheWrongShapeAreRefused)
{
    EXPECT_EQ(Call("SetScrollBarPos", InvokeKind::Method, {Variant::FromLong(1)}), DISP_E_BADPARAMCOUNT);
    // The property is spelled XSumbitUndo, so this name already fails in the lookup that Call
    // makes first.
    EXPECT_EQ(Call("XSubmitUndo", InvokeKind::PropertyGet), DISP_E_UNKNOWNNAME);
}

TEST_F(ControlTest, AboutBoxShowsItsDialog)
{
    EXPECT_EQ(Call("AboutBox", InvokeKind::Method), S_OK);
    // The headless services keep a list of the dialogs asked for; exactly one is expected, number
    // 1.
    EXPECT_EQ(services.Dialogs(), std::vector<int> {1});
}

TEST(ControlLifetime, TemporaryDirectoryIsPrivateAndRemovedWhole)
{
    HeadlessServices services(false);
    auto control = CKestrinCtrl::Create(services);
    const std::string folder = control->HostFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ControlAccess::TempTifPath(*control), folder + "/TempTif00009.tif");
    EXPECT_EQ(ControlAccess::ThumbnailFolder(*control), folder + "/TempTiffThumbnailFolder");

    // Leave files of every kind behind, including ones no clean-up step names.
    ::mkdir(ControlAccess::TempTiffFolder(*control).c_str(), 0700);
    ::mkdir((ControlAccess::TempTiffFolder(*control) + "/nested").c_str(), 0700);
    // A stream that cannot open its file says nothing, so the folders above must be made first or
    // files would be missing without notice.
    for (const std::string& path : {ControlAccess::TempTifPath(*control),
                                   ControlAccess::TempTiffFolder(*control) + "/page1.bmp",
                                   ControlAccess::TempTiffFolder(*control) + "/nested/x", folder + "/other.txt"})
        std::ofstream(path) << "x";
    // Sets the path by hand, as if a PDF conversion had left its temporary file behind.
    ControlAccess::PdfTempPath(*control) = folder + "/outTemp999.tif";
    std::ofstream(ControlAccess::PdfTempPath(*control)) << "x";

    // Releases the test's only reference, which ends the control. The folder path was copied
    // earlier because the control can no longer be asked for it.
    control.Reset();
    EXPECT_FALSE(FileExists(folder));
}

TEST(ControlLifetime, TwoControlsNeverShareAFile)
{
    HeadlessServices services(false);
    // Both controls are alive at once, so the second cannot simply take over a name the first has
    // given up.
    auto first = CKestrinCtrl::Create(services);
    auto second = CKestrinCtrl::Create(services);
    EXPECT_NE(first->HostFolder(), second->HostFolder());
}

}  // namespace
}  // namespace kestrin
