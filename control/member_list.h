// Every member of the control's automation interface, written once. Each row
// gives what a host sees (the name, the dispatch identifier, the types as the
// interface names them, the help string) and what it does: the subsystem of
// CKestrinCtrl::Parts whose function of the same name it forwards to, or
// `custom` for the few members whose body in control/members.cpp does more.
// From these rows come the interface table (control/interface.cpp), the
// bindings of the dispatcher (control/dispatch.cpp), the facade's
// declarations (control/kestrin_ctrl.h) and its forwards, each checked at
// compile time against the function it calls (control/members.cpp).
//
// KESTRIN_PROPERTIES(PROPERTY): PROPERTY(Name, DispId, Type, Help), read by
//   Name() and written by SetName(value) (control/kestrin_ctrl.cpp).
// KESTRIN_METHODS(METHOD): METHOD(Name, DispId, Result, Subsystem, Help,
//   Parameter...), each parameter a (Type, Name) pair, in declared order.
//
// Types are the interface's: long (32-bit), short (16-bit), double, boolean,
// BSTR (a string), OLE_COLOR, and the enumerations ImageAlign, BackStyle
// (16-bit) and TiffCompression (32-bit); void for no result.
#pragma once

// clang-format off
#define KESTRIN_PROPERTIES(PROPERTY) \
    PROPERTY(XBorderWidth, 1, double, "Width of the border drawn around the image.") \
    PROPERTY(XBorderColor, 2, OLE_COLOR, "Colour of the border.") \
    PROPERTY(XShowBorder, 3, boolean, "Whether the border is drawn.") \
    PROPERTY(XBackStyle, 4, BackStyle, "Solid fill or hatch pattern around the image.") \
    PROPERTY(XAlign, 5, ImageAlign, "Placement of the image in the window.") \
    PROPERTY(XMovementMode, 6, boolean, "Dragging with the mouse moves the image.") \
    PROPERTY(XSelectionMode, 7, boolean, "Dragging with the mouse draws a selection.") \
    PROPERTY(XFileName, 9, BSTR, "Image file shown; writing it loads the file.") \
    PROPERTY(XTextBold, 10, boolean, "Text is drawn bold.") \
    PROPERTY(XTextColor, 11, OLE_COLOR, "Colour of drawn text.") \
    PROPERTY(XTextFont, 12, BSTR, "Font family of drawn text.") \
    PROPERTY(XTextItalic, 13, boolean, "Text is drawn italic.") \
    PROPERTY(XTextSize, 14, short, "Size of drawn text in pixels.") \
    PROPERTY(XTiffCompression, 15, TiffCompression, "Compression of TIFF output.") \
    PROPERTY(XZoomValue, 16, double, "Factor used by the zoom methods.") \
    PROPERTY(XJpegQuality, 17, long, "Quality of JPEG output.") \
    PROPERTY(XSumbitUndo, 18, boolean, "Edits record undo steps.") \
    PROPERTY(XScrollBarMode, 19, boolean, "Scroll bars appear when the image is larger than the window.") \

// A row is plain data: the reader passed as METHOD decides what it becomes. Each parameter is a
// parenthesised pair, so its comma does not split the row's arguments. The type words are pasted
// onto KESTRIN_PARAM_ and KESTRIN_RESULT_, and the fourth column onto KESTRIN_FORWARD_, so an
// unknown word fails to compile. For example, the MoveTo row becomes a void member taking two
// std::int32_t, X and Y, that calls view.MoveTo(X, Y). Properties and methods share one set of
// dispatch identifiers, so a new row needs a number used in neither list. The last row also ends
// in a backslash, so the blank line below it ends the macro.
#define KESTRIN_METHODS(METHOD) \
    METHOD(MoveXTo, 20, void, view, "Places the image's left edge at window x = X and repaints (no scroll-bar change).", (long, X)) \
    METHOD(GetHorzScrollBarPos, 21, long, view, "Current horizontal scroll position, 0 when that bar is not in use.") \
    METHOD(GetVertScrollBarPos, 22, long, view, "Current vertical scroll position, 0 when that bar is not in use.") \
    METHOD(SetScrollBarPos, 23, void, view, "Scrolls each bar in use to the given position and moves the image to match.", (long, X), (long, Y)) \
    METHOD(MoveYTo, 24, void, view, "Places the image's top edge at window y = Y and repaints (no scroll-bar change).", (long, Y)) \
    METHOD(ClearImage, 25, void, custom, "Discards the working image and all undo snapshots and shows an empty view.") \
    METHOD(CopySelectionToClipboard, 26, void, editor, "Copies the selected part of the working image to the clipboard.") \
    METHOD(CopyToClipboard, 27, void, editor, "Copies the working image to the clipboard.") \
    METHOD(CreateTiffThumbnail, 28, boolean, files, "Makes a thumbnail of the given size for every page of a TIFF file; TRUE on success.", (BSTR, FilePath), (long, Width), (long, Height)) \
    METHOD(Crop, 29, void, editor, "Cuts the working image down to the given rectangle (image pixels).", (long, Left), (long, Top), (long, Width), (long, Height)) \
    METHOD(DrawFillOutlineText, 30, void, editor, "Draws outlined text filled with FillColor into the working image.", (long, X), (long, Y), (BSTR, Text), (long, FillColor)) \
    METHOD(DrawImage, 31, void, editor, "Draws another image file into the working image, with transparency.", (BSTR, FilePath), (long, Left), (long, Top), (long, Width), (long, Height), (long, Transparency)) \
    METHOD(DrawOutlineText, 32, void, editor, "Draws outlined text into the working image.", (long, X), (long, Y), (BSTR, Text)) \
    METHOD(DrawShadowText, 33, void, editor, "Draws text with a shadow of ShadowColor into the working image.", (long, X), (long, Y), (BSTR, Text), (long, ShadowColor)) \
    METHOD(DrawText, 34, void, editor, "Draws text with the text properties into the working image.", (short, X), (short, Y), (BSTR, Text)) \
    METHOD(DrawTransparencyImage, 35, void, editor, "Draws another image file with one colour made transparent.", (BSTR, FilePath), (long, Left), (long, Top), (long, Width), (long, Height), (long, TransparencyColor), (long, TransparencyLevel)) \
    METHOD(DrawWaterMarkImage, 36, void, editor, "Draws another image file as a watermark.", (BSTR, FilePath), (long, Left), (long, Top), (long, Width), (long, Height)) \
    METHOD(DrawWaterMarkText, 37, void, editor, "Draws text as a watermark.", (long, X), (long, Y), (BSTR, Text)) \
    METHOD(Flip, 38, void, editor, "Mirrors the working image, vertically when Vertically is TRUE, else horizontally.", (boolean, Vertically)) \
    METHOD(GetCurrentImageHeight, 39, long, view, "Height at which the image is drawn (client height in fit-to-window mode).") \
    METHOD(GetCurrentImageWidth, 40, long, view, "Width at which the image is drawn (client width in fit-to-window mode).") \
    METHOD(GetHeight, 41, long, editor, "Height of the working image in image pixels, 0 without an image.") \
    METHOD(GetImageXpos, 42, double, view, "Window x of the drawn image's left edge.") \
    METHOD(GetImageYpos, 43, double, view, "Window y of the drawn image's top edge.") \
    METHOD(GetMouseXpos, 44, double, view, "Window x of the last mouse-move.") \
    METHOD(GetMouseYpos, 45, double, view, "Window y of the last mouse-move.") \
    METHOD(GetPixelBlue, 46, long, view, "Blue component (0..255) of the pixel shown at window position (X, Y).", (long, X), (long, Y)) \
    METHOD(GetPixelColor, 47, long, view, "Colour of the pixel shown at window position (X, Y).", (long, X), (long, Y)) \
    METHOD(GetPixelGreen, 48, long, view, "Green component (0..255) of the pixel shown at window position (X, Y).", (long, X), (long, Y)) \
    METHOD(GetPixelRed, 49, long, view, "Red component (0..255) of the pixel shown at window position (X, Y).", (long, X), (long, Y)) \
    METHOD(GetSelectionHeight, 50, long, view, "Height of the selection in image pixels, 0 without a selection.") \
    METHOD(GetSelectionLeft, 51, long, view, "Left of the selection in image pixels, 0 without a selection.") \
    METHOD(GetSelectionTop, 52, long, view, "Top of the selection in image pixels, 0 without a selection.") \
    METHOD(GetSelectionWidth, 53, long, view, "Width of the selection in image pixels, 0 without a selection.") \
    METHOD(GetTextFont, 54, BSTR, editor, "Name of the installed font family number Index.", (short, Index)) \
    METHOD(GetTextFontCount, 55, long, editor, "Number of installed font families.") \
    METHOD(GetTiffThumbnailCount, 56, long, files, "Number of thumbnails made by the last CreateTiffThumbnail.") \
    METHOD(GetTiffThumbnailName, 57, BSTR, files, "Path of the thumbnail of page Page.", (long, Page)) \
    METHOD(GetUndo, 58, long, editor, "Index of the newest undo snapshot.") \
    METHOD(GetWidth, 59, long, editor, "Width of the working image in image pixels, 0 without an image.") \
    METHOD(Invert, 60, void, editor, "Inverts the colours of the working image.") \
    METHOD(MoveTiffPage, 61, boolean, files, "Moves a page within the page list of multipage output; FALSE unless page editing is enabled.", (long, PageFrom), (long, PageTo)) \
    METHOD(MoveTo, 62, void, view, "Places the image's top-left corner at window (X, Y) and repaints.", (long, X), (long, Y)) \
    METHOD(PrintImage, 63, boolean, custom, "Prints the working image on a printer chosen in the print dialog.") \
    METHOD(PrintImageBySize, 64, boolean, custom, "As PrintImage, at the given width and height.", (long, Width), (long, Height)) \
    METHOD(Recolor, 65, void, editor, "Replaces one colour of the working image by another.", (long, OriginalColor), (long, NewColor)) \
    METHOD(Resize, 66, void, editor, "Scales the working image to the given size in image pixels.", (long, NewWidth), (long, NewHeight)) \
    METHOD(RestoreScrollBarPos, 67, void, view, "Restores saved scroll positions.") \
    METHOD(Rotate180, 68, void, editor, "Rotates the working image by 180 degrees.") \
    METHOD(Rotate270, 69, void, editor, "Rotates the working image by 270 degrees.") \
    METHOD(Rotate90, 70, void, editor, "Rotates the working image by 90 degrees.") \
    METHOD(SaveAsBmp, 71, boolean, files, "Saves the working image as a BMP file.", (BSTR, FilePath)) \
    METHOD(SaveAsEmf, 72, boolean, files, "Saves the working image as an EMF file.", (BSTR, FilePath)) \
    METHOD(SaveAsGif, 73, boolean, files, "Saves the working image as a GIF file.", (BSTR, FilePath)) \
    METHOD(SaveAsJpeg, 74, boolean, files, "Saves the working image as a JPEG file with quality XJpegQuality.", (BSTR, FilePath)) \
    METHOD(SaveAsMultipagePdf, 75, boolean, pdf, "Writes the collected pages into the multipage PDF document under construction.") \
    METHOD(SaveAsMultipageTiff, 76, boolean, files, "Writes the collected pages into the multipage TIFF document under construction.") \
    METHOD(SaveAsPdf, 77, boolean, pdf, "Saves the working image as a PDF file.", (BSTR, FilePath)) \
    METHOD(SaveAsPng, 78, boolean, files, "Saves the working image as a PNG file.", (BSTR, FilePath)) \
    METHOD(SaveAsTiff, 79, boolean, files, "Saves the working image as a TIFF file with compression XTiffCompression and the TIFF tag texts.", (BSTR, FilePath)) \
    METHOD(SaveAsWmf, 80, boolean, files, "Saves the working image as an enhanced metafile under a \".wmf\" name.", (BSTR, FilePath)) \
    METHOD(SetBlue, 81, void, editor, "Adjusts the blue channel of the working image.", (short, Blue)) \
    METHOD(SetContrast, 82, void, editor, "Adjusts the contrast of the working image.", (double, Contrast)) \
    METHOD(SetGamma, 83, void, editor, "Applies a gamma correction to the working image.", (double, Gamma)) \
    METHOD(SetGreen, 84, void, editor, "Adjusts the green channel of the working image.", (short, Green)) \
    METHOD(SetLightness, 85, void, editor, "Adjusts the lightness of the working image.", (double, Lightness)) \
    METHOD(SetPdfAuthor, 86, void, custom, "Sets the author text of PDF output.", (BSTR, Author)) \
    METHOD(SetPdfCreator, 87, void, custom, "Sets the creator text of PDF output.", (BSTR, Creator)) \
    METHOD(SetPdfDateTime, 88, void, custom, "Sets the date text of PDF output.", (BSTR, DateTime)) \
    METHOD(SetPdfKeyword, 89, void, custom, "Sets the keywords text of PDF output.", (BSTR, Keyword)) \
    METHOD(SetPdfProducer, 90, void, custom, "Sets the producer text of PDF output.", (BSTR, Producer)) \
    METHOD(SetPdfSubject, 91, void, custom, "Sets the subject text of PDF output.", (BSTR, Subject)) \
    METHOD(SetPdfTitle, 92, void, custom, "Sets the title text of PDF output.", (BSTR, Title)) \
    METHOD(SetRed, 93, void, editor, "Adjusts the red channel of the working image.", (short, Red)) \
    METHOD(SetSaturation, 94, void, editor, "Adjusts the saturation of the working image.", (double, Saturation)) \
    METHOD(SetThreshold, 95, void, editor, "Turns the working image into two colours by a threshold.", (double, Threshold)) \
    METHOD(ShiftX, 96, void, view, "Moves the drawn image horizontally by X window pixels and repaints.", (long, X)) \
    METHOD(ShiftY, 97, void, view, "Moves the drawn image vertically by Y window pixels and repaints.", (long, Y)) \
    METHOD(Undo, 98, void, editor, "Returns the working image to the previous undo snapshot.") \
    METHOD(Zoom, 99, void, view, "Multiplies the drawn size by XZoomValue.") \
    METHOD(ZoomByOriginal, 100, void, view, "Sets the drawn size to the image size times XZoomValue.") \
    METHOD(ZoomToFit, 101, void, view, "Scales the drawn image to fit the client area, keeping its proportions.") \
    METHOD(ZoomToFitByHeight, 102, void, view, "Scales the drawn image to the client height, keeping its proportions.") \
    METHOD(ZoomToFitByWidth, 103, void, view, "Scales the drawn image to the client width, keeping its proportions.") \
    METHOD(SetTiffDateTime, 104, void, files, "Sets the date-time TIFF tag text.", (BSTR, DateTime)) \
    METHOD(SetTiffArtist, 105, void, files, "Sets the artist TIFF tag text.", (BSTR, Artist)) \
    METHOD(SetTiffDescription, 106, void, files, "Sets the image-description TIFF tag text.", (BSTR, Description)) \
    METHOD(SetTiffDocumentName, 107, void, files, "Sets the document-name TIFF tag text.", (BSTR, DocumentName)) \
    METHOD(SetTiffEquipMake, 108, void, files, "Sets the equipment-make TIFF tag text.", (BSTR, EquipMake)) \
    METHOD(SetTiffEquipModel, 109, void, files, "Sets the equipment-model TIFF tag text.", (BSTR, EquipModel)) \
    METHOD(SetTiffHostComputer, 110, void, files, "Sets the host-computer TIFF tag text.", (BSTR, HostComputer)) \
    METHOD(SetTiffSoftwareUsed, 111, void, files, "Sets the software TIFF tag text.", (BSTR, SoftwareUsed)) \
    METHOD(SetTiffCopyright, 112, void, files, "Sets the copyright TIFF tag text.", (BSTR, Copyright)) \
    METHOD(LoadImage, 113, void, files, "Loads an image file into the working image.", (BSTR, FilePath)) \
    METHOD(LoadTiffPage, 114, void, files, "Loads page Page of a multipage TIFF file into the working image.", (BSTR, FilePath), (long, Page)) \
    METHOD(PrintToDefaultPrinter, 115, boolean, custom, "Prints the working image on the default printer.") \
    METHOD(FitToWindow, 116, void, view, "Stretches the drawn image over the whole client area.") \
    METHOD(PrintToDefaultPrinterBySize, 117, boolean, custom, "As PrintToDefaultPrinter, at the given width and height.", (long, Width), (long, Height)) \
    METHOD(PrintToPrintServer, 118, boolean, custom, "Prints the working image on a named printer, optionally of a print server.", (BSTR, PrintServerName), (BSTR, PrinterName)) \
    METHOD(PrintToPrintServerBySize, 119, boolean, custom, "As PrintToPrintServer, at the given width and height.", (BSTR, PrintServerName), (BSTR, PrinterName), (long, Width), (long, Height)) \
    METHOD(LoadTIF, 120, void, files, "Loads an image file into the working image whatever its extension.", (BSTR, FilePath)) \
    METHOD(ConvertToJPG, 121, boolean, presentation, "Exports every slide of a presentation as JPG files into an output folder.", (BSTR, PptInputPath), (BSTR, JPGOutputPath)) \
    METHOD(GetImgCountFromFolder, 122, long, presentation, "Counts the image files of one type in a folder.", (BSTR, FolderPath), (BSTR, ImgType)) \
    METHOD(GetImgNameFromFolder, 123, BSTR, presentation, "Name of the image file number PptPage of one type in a folder.", (BSTR, FolderPath), (BSTR, ImgType), (long, PptPage)) \
    METHOD(ConvertToMultipageTIF, 124, boolean, presentation, "Converts a presentation into one multipage TIFF file, firing Processing and Complete.", (BSTR, PptInputPath), (BSTR, TIFOutputPath)) \
    METHOD(ConvertToBMP, 125, boolean, presentation, "Exports every slide as BMP files.", (BSTR, PptInputPath), (BSTR, BMPOutputPath)) \
    METHOD(ConvertToMultipagePDF, 126, boolean, presentation, "Converts a presentation into one PDF file, firing Processing and Complete.", (BSTR, PptInputPath), (BSTR, PDFOutputPath)) \
    METHOD(ConvertToGIF, 127, boolean, presentation, "Exports every slide as GIF files.", (BSTR, PptInputPath), (BSTR, GIFOutputPath)) \
    METHOD(ConvertToEMF, 128, boolean, presentation, "Exports every slide as EMF files.", (BSTR, PptInputPath), (BSTR, EMFOutputPath)) \
    METHOD(ConvertToWMF, 129, boolean, presentation, "Exports every slide as WMF files.", (BSTR, PptInputPath), (BSTR, WMFOutputPath)) \
    METHOD(ConvertToPNG, 130, boolean, presentation, "Exports every slide as PNG files.", (BSTR, PptInputPath), (BSTR, PNGOutputPath)) \
    METHOD(ConvertToTIF, 131, boolean, presentation, "Exports every slide as TIF files.", (BSTR, PptInputPath), (BSTR, TIFOutputPath)) \
    METHOD(ImgToBmp, 132, boolean, files, "Converts an image file into a BMP file.", (BSTR, SourcePath), (BSTR, DestinationPath)) \
    METHOD(ImgToBlackWhite, 133, void, editor, "Turns the working image into black and white.") \
    METHOD(ImgToGrayScaled, 134, void, editor, "Turns the working image into grey scale.") \
    METHOD(GetTiffPageCount, 135, long, files, "Number of pages of a TIFF file.", (BSTR, FilePath)) \
    METHOD(SetTiffTitle, 136, void, files, "Sets the title TIFF tag text.", (BSTR, Title)) \

// clang-format on
