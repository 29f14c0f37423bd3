/*
 * Builds the constant tables that describe the control's automation surface and hands them out
 * through four accessors. Rows for members, events and enumeration values are compiled in; on
 * first use an interface accessor combines its rows with the type registry from Types() into a
 * description that stays for the rest of the program. The member rows come partly from the shared
 * member list, expanded by two row macros, and partly from hand-written stock rows. A new
 * enumeration needs a value table, an entry in kEnums and a registration in Types().
 */
#include "control/interface.h"
#include "control/member_expansion.h"

#include <array>

#include "imagefiles/tiff_compression.h"

namespace kestrin {

namespace {

// The rows below name the kinds bare: Property, Method, Event.
using enum MemberKind;

// The names and values of the image files' compression table.
constexpr auto kTiffCompressionValues = [] {
    // The array takes its length from the compression table and is filled at compile time, so an
    // entry added there appears here at the same position, with no second list to keep in step.
    std::array<EnumValue, imagefiles::kTiffCompressions.size()> values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = {imagefiles::kTiffCompressions[i].name, imagefiles::kTiffCompressions[i].tiffCompression};
    return values;
}();

constexpr EnumValue kAppearanceValues[] = {
    {"Flat", 0},
    {"Style3D", 1},
};

constexpr EnumValue kImageAlignValues[] = {
    {"None", 0},
    {"Top", 1},
    {"TopLeft", 2},
    {"TopRight", 3},
    {"Center", 4},
    {"Bottom", 5},
    {"BottomLeft", 6},
    {"BottomRight", 7},
};

// Value n > 0 paints with hatch style n - 1.
constexpr EnumValue kBackStyleValues[] = {
    {"Solid", 0},
    {"Horizontal", 1},
    {"Vertical", 2},
    {"ForwardDiagonal", 3},
    {"BackwardDiagonal", 4},
    {"Cross", 5},
    {"DiagonalCross", 6},
    {"Dot05Percent", 7},
    {"Dot10Percent", 8},
    {"Dot20Percent", 9},
    {"Dot25Percent", 10},
    {"Dot30Percent", 11},
    {"Dot40Percent", 12},
    {"Dot50Percent", 13},
    {"Dot60Percent", 14},
    {"Dot70Percent", 15},
    {"Dot75Percent", 16},
    {"Dot80Percent", 17},
    {"Dot90Percent", 18},
    {"LightDownwardDiagonal", 19},
    {"LightUpwardDiagonal", 20},
    {"DarkDownwardDiagonal", 21},
    {"DarkUpwardDiagonal", 22},
    {"WideDownwardDiagonal", 23},
    {"WideUpwardDiagonal", 24},
    {"LightVertical", 25},
    {"LightHorizontal", 26},
    {"NarrowVertical", 27},
    {"NarrowHorizontal", 28},
    {"DarkVertical", 29},
    {"DarkHorizontal", 30},
    {"DashedDownwardDiagonal", 31},
    {"DashedUpwardDiagonal", 32},
    {"DashedHorizontal", 33},
    {"DashedVertical", 34},
    {"SmallConfetti", 35},
    {"LargeConfetti", 36},
    {"ZigZag", 37},
    {"Wave", 38},
    {"DiagonalBrick", 39},
    {"HorizontalBrick", 40},
    {"Weave", 41},
    {"Plaid", 42},
    {"Divot", 43},
    {"DottedGrid", 44},
    {"DottedDiamond", 45},
    {"Shingle", 46},
    {"Trellis", 47},
    {"Sphere", 48},
    {"SmallGrid", 49},
    {"SmallCheckerBoard", 50},
    {"LargeCheckerBoard", 51},
    {"OutlinedDiamond", 52},
    {"SolidDiamond", 53},
};

// The identifiers differ only in their first field, which runs on from those in the header: the
// header's end at 0x6f1c2a44, and the enumerations take 0x6f1c2a45 to 0x6f1c2a48. Clients may have
// recorded an identifier, so an existing one must not change.
constexpr EnumDesc kEnums[] = {
    {"TiffCompression", {0x6f1c2a45, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kTiffCompressionValues},
    {"Appearance", {0x6f1c2a46, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kAppearanceValues},
    {"ImageAlign", {0x6f1c2a47, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kImageAlignValues},
    {"BackStyle", {0x6f1c2a48, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kBackStyleValues},
};

// Enumeration-typed properties keep the width the control stores them in.
const TypeRegistry& Types()
{
    // Built by the first call and shared by both interface descriptions. C++ runs the
    // initialisation of a local static once, even when threads race for it.
    static const TypeRegistry types = [] {
        TypeRegistry registry;
        // The names must match those in kEnums and in the type column of the rows: the Appearance
        // row names the type "Appearance", registered here as I2.
        registry.AddEnum("TiffCompression", VarType::I4);
        registry.AddEnum("Appearance", VarType::I2);
        registry.AddEnum("ImageAlign", VarType::I2);
        registry.AddEnum("BackStyle", VarType::I2);
        return registry;
    }();
    return types;
}

// name, DISPID, kind, parameters, result or property type, help string, read-only, stock.
#define KESTRIN_PROPERTY_ROW(name, id, type, help) {#name, id, Property, "", #type, help},
// The member list passes its subsystem column too, so the macro must accept it although a row does
// not use it. Both row macros end in a comma, which lets hand-written rows follow an expansion
// directly.
#define KESTRIN_METHOD_ROW(name, id, result, subsystem, help, ...) \
    {#name, id, Method, KESTRIN_SIGNATURE(__VA_ARGS__), #result, help},
// The negative identifiers are the standard OLE ones for stock members and cannot be renumbered.
// Their rows set the last flag; of these only ReadyState is also read-only.
constexpr MemberRow kDKestrinRows[] = {
    KESTRIN_PROPERTIES(KESTRIN_PROPERTY_ROW)
    {"ReadyState", -525, Property, "", "long", "Ready state of the control.", true, true},
    {"Appearance", -520, Property, "", "Appearance", "Flat or 3-D appearance.", false, true},
    {"BackColor", -501, Property, "", "OLE_COLOR", "Background colour.", false, true},
    {"Enabled", -514, Property, "", "boolean", "Whether the control takes input.", false, true},
    {"ForeColor", -513, Property, "", "OLE_COLOR", "Foreground colour.", false, true},
    KESTRIN_METHODS(KESTRIN_METHOD_ROW)
    {"AboutBox", -552, Method, "", "void", "Shows the About box.", false, true},
};
#undef KESTRIN_PROPERTY_ROW
#undef KESTRIN_METHOD_ROW

// Identifiers 1 and 2 must agree with event::kProcessing and event::kComplete in the header. The
// parameter text fixes the order in which a sink receives the arguments: for Processing, the
// current value and then the maximum.
constexpr MemberRow kDKestrinEventsRows[] = {
    {"Processing", 1, Event, "double iCurValue, double iMax", "void", "Progress of a multipage conversion."},
    {"Complete", 2, Event, "", "void", "End of a multipage conversion."},
    {"ReadyStateChange", -609, Event, "", "void", "The ready state changed.", false, true},
    {"Click", -600, Event, "", "void", "Left button pressed and released.", false, true},
    {"DblClick", -601, Event, "", "void", "Left button double-clicked.", false, true},
    {"MouseDown", -605, Event, "short Button, short Shift, long X, long Y", "void", "A mouse button went down.", false, true},
    {"MouseMove", -606, Event, "short Button, short Shift, long X, long Y", "void", "The pointer moved.", false, true},
    {"MouseUp", -607, Event, "short Button, short Shift, long X, long Y", "void", "A mouse button went up.", false, true},
};

}  // namespace

const TypeLibraryInfo& KestrinTypeLibrary()
{
    static const TypeLibraryInfo library {"KestrinLib", kKestrinLibraryId, 1, 0, "Kestrin ActiveX Control module", "Kestrin.hlp"};
    return library;
}

const InterfaceDesc& KestrinInterface()
{
    // Types() is called while this static is being built, so the registry is finished first and,
    // as statics are destroyed in reverse order, outlives the description.
    static const InterfaceDesc description("_DKestrin", IID_DKestrin, "Dispatch interface for Kestrin Control", kDKestrinRows, Types());
    return description;
}

const InterfaceDesc& KestrinEventsInterface()
{
    static const InterfaceDesc description("_DKestrinEvents", IID_DKestrinEvents, "Event interface for Kestrin Control", kDKestrinEventsRows, Types());
    return description;
}

std::span<const EnumDesc> KestrinEnums()
{
    // The span views a constant with static storage, so a caller may keep it.
    return kEnums;
}

}  // namespace kestrin
