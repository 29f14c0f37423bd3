#include "control/interface.h"

#include <array>

#include "imagefiles/imagefiles_internal.h"

namespace kestrin {

namespace {

constexpr MemberKind Property = MemberKind::Property;
constexpr MemberKind Method = MemberKind::Method;
constexpr MemberKind Event = MemberKind::Event;

// The names and values of the image files' compression table.
constexpr auto kTiffCompressionValues = [] {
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

constexpr EnumDesc kEnums[] = {
    {"TiffCompression", {0x6f1c2a45, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kTiffCompressionValues},
    {"Appearance", {0x6f1c2a46, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kAppearanceValues},
    {"ImageAlign", {0x6f1c2a47, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kImageAlignValues},
    {"BackStyle", {0x6f1c2a48, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}}, kBackStyleValues},
};

// Enumeration-typed properties keep the width the control stores them in.
const TypeRegistry& Types()
{
    static const TypeRegistry types = [] {
        TypeRegistry registry;
        registry.AddEnum("TiffCompression", VarType::I4);
        registry.AddEnum("Appearance", VarType::I2);
        registry.AddEnum("ImageAlign", VarType::I2);
        registry.AddEnum("BackStyle", VarType::I2);
        return registry;
    }();
    return types;
}

// name, DISPID, kind, parameters, result or property type, help string, read-only, stock.
constexpr MemberRow kDKestrinRows[] = {
    {"XBorderWidth", 1, Property, "", "double", "Width of the border drawn around the image."},
    {"XBorderColor", 2, Property, "", "OLE_COLOR", "Colour of the border."},
    {"XShowBorder", 3, Property, "", "boolean", "Whether the border is drawn."},
    {"XBackStyle", 4, Property, "", "BackStyle", "Solid fill or hatch pattern around the image."},
    {"XAlign", 5, Property, "", "ImageAlign", "Placement of the image in the window."},
    {"XMovementMode", 6, Property, "", "boolean", "Dragging with the mouse moves the image."},
    {"XSelectionMode", 7, Property, "", "boolean", "Dragging with the mouse draws a selection."},
    {"XFileName", 9, Property, "", "BSTR", "Image file shown; writing it loads the file."},
    {"XTextBold", 10, Property, "", "boolean", "Text is drawn bold."},
    {"XTextColor", 11, Property, "", "OLE_COLOR", "Colour of drawn text."},
    {"XTextFont", 12, Property, "", "BSTR", "Font family of drawn text."},
    {"XTextItalic", 13, Property, "", "boolean", "Text is drawn italic."},
    {"XTextSize", 14, Property, "", "short", "Size of drawn text in pixels."},
    {"XTiffCompression", 15, Property, "", "TiffCompression", "Compression of TIFF output."},
    {"XZoomValue", 16, Property, "", "double", "Factor used by the zoom methods."},
    {"XJpegQuality", 17, Property, "", "long", "Quality of JPEG output."},
    {"XSumbitUndo", 18, Property, "", "boolean", "Edits record undo steps."},
    {"XScrollBarMode", 19, Property, "", "boolean", "Scroll bars appear when the image is larger than the window."},
    {"ReadyState", -525, Property, "", "long", "Ready state of the control.", true, true},
    {"Appearance", -520, Property, "", "Appearance", "Flat or 3-D appearance.", false, true},
    {"BackColor", -501, Property, "", "OLE_COLOR", "Background colour.", false, true},
    {"Enabled", -514, Property, "", "boolean", "Whether the control takes input.", false, true},
    {"ForeColor", -513, Property, "", "OLE_COLOR", "Foreground colour.", false, true},
    {"MoveXTo", 20, Method, "long X", "void", "Places the image's left edge at window x = X and repaints (no scroll-bar change)."},
    {"GetHorzScrollBarPos", 21, Method, "", "long", "Current horizontal scroll position, 0 when that bar is not in use."},
    {"GetVertScrollBarPos", 22, Method, "", "long", "Current vertical scroll position, 0 when that bar is not in use."},
    {"SetScrollBarPos", 23, Method, "long X, long Y", "void", "Scrolls each bar in use to the given position and moves the image to match."},
    {"MoveYTo", 24, Method, "long Y", "void", "Places the image's top edge at window y = Y and repaints (no scroll-bar change)."},
    {"ClearImage", 25, Method, "", "void", "Discards the working image and all undo snapshots and shows an empty view."},
    {"CopySelectionToClipboard", 26, Method, "", "void", "Copies the selected part of the working image to the clipboard."},
    {"CopyToClipboard", 27, Method, "", "void", "Copies the working image to the clipboard."},
    {"CreateTiffThumbnail", 28, Method, "BSTR FilePath, long Width, long Height", "boolean", "Makes a thumbnail of the given size for every page of a TIFF file; TRUE on success."},
    {"Crop", 29, Method, "long Left, long Top, long Width, long Height", "void", "Cuts the working image down to the given rectangle (image pixels)."},
    {"DrawFillOutlineText", 30, Method, "long X, long Y, BSTR Text, long FillColor", "void", "Draws outlined text filled with FillColor into the working image."},
    {"DrawImage", 31, Method, "BSTR FilePath, long Left, long Top, long Width, long Height, long Transparency", "void", "Draws another image file into the working image, with transparency."},
    {"DrawOutlineText", 32, Method, "long X, long Y, BSTR Text", "void", "Draws outlined text into the working image."},
    {"DrawShadowText", 33, Method, "long X, long Y, BSTR Text, long ShadowColor", "void", "Draws text with a shadow of ShadowColor into the working image."},
    {"DrawText", 34, Method, "short X, short Y, BSTR Text", "void", "Draws text with the text properties into the working image."},
    {"DrawTransparencyImage", 35, Method, "BSTR FilePath, long Left, long Top, long Width, long Height, long TransparencyColor, long TransparencyLevel", "void", "Draws another image file with one colour made transparent."},
    {"DrawWaterMarkImage", 36, Method, "BSTR FilePath, long Left, long Top, long Width, long Height", "void", "Draws another image file as a watermark."},
    {"DrawWaterMarkText", 37, Method, "long X, long Y, BSTR Text", "void", "Draws text as a watermark."},
    {"Flip", 38, Method, "boolean Vertically", "void", "Mirrors the working image, vertically when Vertically is TRUE, else horizontally."},
    {"GetCurrentImageHeight", 39, Method, "", "long", "Height at which the image is drawn (client height in fit-to-window mode)."},
    {"GetCurrentImageWidth", 40, Method, "", "long", "Width at which the image is drawn (client width in fit-to-window mode)."},
    {"GetHeight", 41, Method, "", "long", "Height of the working image in image pixels, 0 without an image."},
    {"GetImageXpos", 42, Method, "", "double", "Window x of the drawn image's left edge."},
    {"GetImageYpos", 43, Method, "", "double", "Window y of the drawn image's top edge."},
    {"GetMouseXpos", 44, Method, "", "double", "Window x of the last mouse-move."},
    {"GetMouseYpos", 45, Method, "", "double", "Window y of the last mouse-move."},
    {"GetPixelBlue", 46, Method, "long X, long Y", "long", "Blue component (0..255) of the pixel shown at window position (X, Y)."},
    {"GetPixelColor", 47, Method, "long X, long Y", "long", "Colour of the pixel shown at window position (X, Y)."},
    {"GetPixelGreen", 48, Method, "long X, long Y", "long", "Green component (0..255) of the pixel shown at window position (X, Y)."},
    {"GetPixelRed", 49, Method, "long X, long Y", "long", "Red component (0..255) of the pixel shown at window position (X, Y)."},
    {"GetSelectionHeight", 50, Method, "", "long", "Height of the selection in image pixels, 0 without a selection."},
    {"GetSelectionLeft", 51, Method, "", "long", "Left of the selection in image pixels, 0 without a selection."},
    {"GetSelectionTop", 52, Method, "", "long", "Top of the selection in image pixels, 0 without a selection."},
    {"GetSelectionWidth", 53, Method, "", "long", "Width of the selection in image pixels, 0 without a selection."},
    {"GetTextFont", 54, Method, "short Index", "BSTR", "Name of the installed font family number Index."},
    {"GetTextFontCount", 55, Method, "", "long", "Number of installed font families."},
    {"GetTiffThumbnailCount", 56, Method, "", "long", "Number of thumbnails made by the last CreateTiffThumbnail."},
    {"GetTiffThumbnailName", 57, Method, "long Page", "BSTR", "Path of the thumbnail of page Page."},
    {"GetUndo", 58, Method, "", "long", "Index of the newest undo snapshot."},
    {"GetWidth", 59, Method, "", "long", "Width of the working image in image pixels, 0 without an image."},
    {"Invert", 60, Method, "", "void", "Inverts the colours of the working image."},
    {"MoveTiffPage", 61, Method, "long PageFrom, long PageTo", "boolean", "Moves a page within the page list of multipage output; FALSE unless page editing is enabled."},
    {"MoveTo", 62, Method, "long X, long Y", "void", "Places the image's top-left corner at window (X, Y) and repaints."},
    {"PrintImage", 63, Method, "", "boolean", "Prints the working image on a printer chosen in the print dialog."},
    {"PrintImageBySize", 64, Method, "long Width, long Height", "boolean", "As PrintImage, at the given width and height."},
    {"Recolor", 65, Method, "long OriginalColor, long NewColor", "void", "Replaces one colour of the working image by another."},
    {"Resize", 66, Method, "long NewWidth, long NewHeight", "void", "Scales the working image to the given size in image pixels."},
    {"RestoreScrollBarPos", 67, Method, "", "void", "Restores saved scroll positions."},
    {"Rotate180", 68, Method, "", "void", "Rotates the working image by 180 degrees."},
    {"Rotate270", 69, Method, "", "void", "Rotates the working image by 270 degrees."},
    {"Rotate90", 70, Method, "", "void", "Rotates the working image by 90 degrees."},
    {"SaveAsBmp", 71, Method, "BSTR FilePath", "boolean", "Saves the working image as a BMP file."},
    {"SaveAsEmf", 72, Method, "BSTR FilePath", "boolean", "Saves the working image as an EMF file."},
    {"SaveAsGif", 73, Method, "BSTR FilePath", "boolean", "Saves the working image as a GIF file."},
    {"SaveAsJpeg", 74, Method, "BSTR FilePath", "boolean", "Saves the working image as a JPEG file with quality XJpegQuality."},
    {"SaveAsMultipagePdf", 75, Method, "", "boolean", "Writes the collected pages into the multipage PDF document under construction."},
    {"SaveAsMultipageTiff", 76, Method, "", "boolean", "Writes the collected pages into the multipage TIFF document under construction."},
    {"SaveAsPdf", 77, Method, "BSTR FilePath", "boolean", "Saves the working image as a PDF file."},
    {"SaveAsPng", 78, Method, "BSTR FilePath", "boolean", "Saves the working image as a PNG file."},
    {"SaveAsTiff", 79, Method, "BSTR FilePath", "boolean", "Saves the working image as a TIFF file with compression XTiffCompression and the TIFF tag texts."},
    {"SaveAsWmf", 80, Method, "BSTR FilePath", "boolean", "Saves the working image as an enhanced metafile under a \".wmf\" name."},
    {"SetBlue", 81, Method, "short Blue", "void", "Adjusts the blue channel of the working image."},
    {"SetContrast", 82, Method, "double Contrast", "void", "Adjusts the contrast of the working image."},
    {"SetGamma", 83, Method, "double Gamma", "void", "Applies a gamma correction to the working image."},
    {"SetGreen", 84, Method, "short Green", "void", "Adjusts the green channel of the working image."},
    {"SetLightness", 85, Method, "double Lightness", "void", "Adjusts the lightness of the working image."},
    {"SetPdfAuthor", 86, Method, "BSTR Author", "void", "Sets the author text of PDF output."},
    {"SetPdfCreator", 87, Method, "BSTR Creator", "void", "Sets the creator text of PDF output."},
    {"SetPdfDateTime", 88, Method, "BSTR DateTime", "void", "Sets the date text of PDF output."},
    {"SetPdfKeyword", 89, Method, "BSTR Keyword", "void", "Sets the keywords text of PDF output."},
    {"SetPdfProducer", 90, Method, "BSTR Producer", "void", "Sets the producer text of PDF output."},
    {"SetPdfSubject", 91, Method, "BSTR Subject", "void", "Sets the subject text of PDF output."},
    {"SetPdfTitle", 92, Method, "BSTR Title", "void", "Sets the title text of PDF output."},
    {"SetRed", 93, Method, "short Red", "void", "Adjusts the red channel of the working image."},
    {"SetSaturation", 94, Method, "double Saturation", "void", "Adjusts the saturation of the working image."},
    {"SetThreshold", 95, Method, "double Threshold", "void", "Turns the working image into two colours by a threshold."},
    {"ShiftX", 96, Method, "long X", "void", "Moves the drawn image horizontally by X window pixels and repaints."},
    {"ShiftY", 97, Method, "long Y", "void", "Moves the drawn image vertically by Y window pixels and repaints."},
    {"Undo", 98, Method, "", "void", "Returns the working image to the previous undo snapshot."},
    {"Zoom", 99, Method, "", "void", "Multiplies the drawn size by XZoomValue."},
    {"ZoomByOriginal", 100, Method, "", "void", "Sets the drawn size to the image size times XZoomValue."},
    {"ZoomToFit", 101, Method, "", "void", "Scales the drawn image to fit the client area, keeping its proportions."},
    {"ZoomToFitByHeight", 102, Method, "", "void", "Scales the drawn image to the client height, keeping its proportions."},
    {"ZoomToFitByWidth", 103, Method, "", "void", "Scales the drawn image to the client width, keeping its proportions."},
    {"SetTiffDateTime", 104, Method, "BSTR DateTime", "void", "Sets the date-time TIFF tag text."},
    {"SetTiffArtist", 105, Method, "BSTR Artist", "void", "Sets the artist TIFF tag text."},
    {"SetTiffDescription", 106, Method, "BSTR Description", "void", "Sets the image-description TIFF tag text."},
    {"SetTiffDocumentName", 107, Method, "BSTR DocumentName", "void", "Sets the document-name TIFF tag text."},
    {"SetTiffEquipMake", 108, Method, "BSTR EquipMake", "void", "Sets the equipment-make TIFF tag text."},
    {"SetTiffEquipModel", 109, Method, "BSTR EquipModel", "void", "Sets the equipment-model TIFF tag text."},
    {"SetTiffHostComputer", 110, Method, "BSTR HostComputer", "void", "Sets the host-computer TIFF tag text."},
    {"SetTiffSoftwareUsed", 111, Method, "BSTR SoftwareUsed", "void", "Sets the software TIFF tag text."},
    {"SetTiffCopyright", 112, Method, "BSTR Copyright", "void", "Sets the copyright TIFF tag text."},
    {"LoadImage", 113, Method, "BSTR FilePath", "void", "Loads an image file into the working image."},
    {"LoadTiffPage", 114, Method, "BSTR FilePath, long Page", "void", "Loads page Page of a multipage TIFF file into the working image."},
    {"PrintToDefaultPrinter", 115, Method, "", "boolean", "Prints the working image on the default printer."},
    {"FitToWindow", 116, Method, "", "void", "Stretches the drawn image over the whole client area."},
    {"PrintToDefaultPrinterBySize", 117, Method, "long Width, long Height", "boolean", "As PrintToDefaultPrinter, at the given width and height."},
    {"PrintToPrintServer", 118, Method, "BSTR PrintServerName, BSTR PrinterName", "boolean", "Prints the working image on a named printer, optionally of a print server."},
    {"PrintToPrintServerBySize", 119, Method, "BSTR PrintServerName, BSTR PrinterName, long Width, long Height", "boolean", "As PrintToPrintServer, at the given width and height."},
    {"LoadTIF", 120, Method, "BSTR FilePath", "void", "Loads an image file into the working image whatever its extension."},
    {"ConvertToJPG", 121, Method, "BSTR PptInputPath, BSTR JPGOutputPath", "boolean", "Exports every slide of a presentation as JPG files into an output folder."},
    {"GetImgCountFromFolder", 122, Method, "BSTR FolderPath, BSTR ImgType", "long", "Counts the image files of one type in a folder."},
    {"GetImgNameFromFolder", 123, Method, "BSTR FolderPath, BSTR ImgType, long PptPage", "BSTR", "Name of the image file number PptPage of one type in a folder."},
    {"ConvertToMultipageTIF", 124, Method, "BSTR PptInputPath, BSTR TIFOutputPath", "boolean", "Converts a presentation into one multipage TIFF file, firing Processing and Complete."},
    {"ConvertToBMP", 125, Method, "BSTR PptInputPath, BSTR BMPOutputPath", "boolean", "Exports every slide as BMP files."},
    {"ConvertToMultipagePDF", 126, Method, "BSTR PptInputPath, BSTR PDFOutputPath", "boolean", "Converts a presentation into one PDF file, firing Processing and Complete."},
    {"ConvertToGIF", 127, Method, "BSTR PptInputPath, BSTR GIFOutputPath", "boolean", "Exports every slide as GIF files."},
    {"ConvertToEMF", 128, Method, "BSTR PptInputPath, BSTR EMFOutputPath", "boolean", "Exports every slide as EMF files."},
    {"ConvertToWMF", 129, Method, "BSTR PptInputPath, BSTR WMFOutputPath", "boolean", "Exports every slide as WMF files."},
    {"ConvertToPNG", 130, Method, "BSTR PptInputPath, BSTR PNGOutputPath", "boolean", "Exports every slide as PNG files."},
    {"ConvertToTIF", 131, Method, "BSTR PptInputPath, BSTR TIFOutputPath", "boolean", "Exports every slide as TIF files."},
    {"ImgToBmp", 132, Method, "BSTR SourcePath, BSTR DestinationPath", "boolean", "Converts an image file into a BMP file."},
    {"ImgToBlackWhite", 133, Method, "", "void", "Turns the working image into black and white."},
    {"ImgToGrayScaled", 134, Method, "", "void", "Turns the working image into grey scale."},
    {"GetTiffPageCount", 135, Method, "BSTR FilePath", "long", "Number of pages of a TIFF file."},
    {"SetTiffTitle", 136, Method, "BSTR Title", "void", "Sets the title TIFF tag text."},
    {"AboutBox", -552, Method, "", "void", "Shows the About box.", false, true},

};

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
    return kEnums;
}

}  // namespace kestrin
