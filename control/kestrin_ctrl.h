// CKestrinCtrl, the one control class: the persisted properties and the
// automation members, each a one-line forward to the subsystem that owns the
// state it works on (control/control_parts.h wires them together). Hosts
// call the members directly or through the dispatch interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/com.h"
#include "platform/automation/dispatcher.h"
#include "platform/control/control_base.h"
#include "platform/imaging/bitmap.h"

namespace kestrin {

namespace presentation {
struct ConversionReport;
}

class CKestrinCtrl final : public ControlBase, public RefCounted<IDispatch>, private DispatchTarget {
public:
    // Creates a control with one reference, owned by the returned pointer.
    static ComPtr<CKestrinCtrl> Create(HostServices& services);

    // IUnknown / IDispatch
    HRESULT QueryInterface(const Guid& iid, void** object) override;
    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) override;
    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned* badArgument) override;

    // Control base
    unsigned GetControlFlags() const override;
    int OnCreate(WindowHost& window, const CreateParams& params) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnHScroll(ScrollRequest request, int pos) override;
    void OnVScroll(ScrollRequest request, int pos) override;
    void OnMouseWheel(unsigned keys, int delta, Point point) override;
    void OnLButtonDown(unsigned keys, Point point) override;
    void OnLButtonUp(unsigned keys, Point point) override;
    void OnMouseMove(unsigned keys, Point point) override;
    void OnRButtonDown(unsigned keys, Point point) override;

    // ---- Persisted properties ----
    std::int16_t XAlign() const;
    std::int16_t XBackStyle() const;
    OleColor XBorderColor() const;
    double XBorderWidth() const;
    std::string XFileName() const;
    std::int32_t XJpegQuality() const;
    bool XMovementMode() const;
    bool XScrollBarMode() const;
    bool XSelectionMode() const;
    bool XShowBorder() const;
    bool XSumbitUndo() const;
    bool XTextBold() const;
    std::string XTextFont() const;
    bool XTextItalic() const;
    std::int16_t XTextSize() const;
    std::int32_t XTiffCompression() const;
    double XZoomValue() const;
    OleColor XTextColor() const;

    // Writes store the value, then run the change handler (also for an
    // unchanged value).
    void SetXAlign(std::int16_t value);
    void SetXBackStyle(std::int16_t value);
    void SetXBorderColor(OleColor value);
    void SetXBorderWidth(double value);
    void SetXFileName(const std::string& value);
    void SetXJpegQuality(std::int32_t value);
    void SetXMovementMode(bool value);
    void SetXScrollBarMode(bool value);
    void SetXSelectionMode(bool value);
    void SetXShowBorder(bool value);
    void SetXSumbitUndo(bool value);
    void SetXTextBold(bool value);
    void SetXTextFont(const std::string& value);
    void SetXTextItalic(bool value);
    void SetXTextSize(std::int16_t value);
    void SetXTiffCompression(std::int32_t value);
    void SetXZoomValue(double value);
    void SetXTextColor(OleColor value);

    // ---- The image view ----
    void MoveXTo(std::int32_t x);
    void MoveYTo(std::int32_t y);
    void MoveTo(std::int32_t x, std::int32_t y);
    void ShiftX(std::int32_t x);
    void ShiftY(std::int32_t y);
    std::int32_t GetHorzScrollBarPos();
    std::int32_t GetVertScrollBarPos();
    void SetScrollBarPos(std::int32_t x, std::int32_t y);
    void RestoreScrollBarPos();
    void Zoom();
    void ZoomByOriginal();
    void ZoomToFit();
    void ZoomToFitByHeight();
    void ZoomToFitByWidth();
    void FitToWindow();
    std::int32_t GetCurrentImageWidth();
    std::int32_t GetCurrentImageHeight();
    double GetImageXpos();
    double GetImageYpos();
    double GetMouseXpos();
    double GetMouseYpos();
    std::int32_t GetSelectionLeft();
    std::int32_t GetSelectionTop();
    std::int32_t GetSelectionWidth();
    std::int32_t GetSelectionHeight();
    std::int32_t GetPixelColor(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelRed(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelGreen(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelBlue(std::int32_t x, std::int32_t y);

    // ---- Editing ----
    void ClearImage();
    void Undo();
    std::int32_t GetUndo();
    std::int32_t GetWidth();
    std::int32_t GetHeight();
    void Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void Resize(std::int32_t newWidth, std::int32_t newHeight);
    void Rotate90();
    void Rotate180();
    void Rotate270();
    void Flip(bool vertically);
    void Invert();
    void Recolor(std::int32_t originalColor, std::int32_t newColor);
    void SetRed(std::int16_t red);
    void SetGreen(std::int16_t green);
    void SetBlue(std::int16_t blue);
    void SetContrast(double contrast);
    void SetLightness(double lightness);
    void SetSaturation(double saturation);
    void SetGamma(double gamma);
    void SetThreshold(double threshold);
    void ImgToGrayScaled();
    void ImgToBlackWhite();
    void DrawText(std::int16_t x, std::int16_t y, const std::string& text);
    void DrawOutlineText(std::int32_t x, std::int32_t y, const std::string& text);
    void DrawFillOutlineText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t fillColor);
    void DrawShadowText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t shadowColor);
    void DrawWaterMarkText(std::int32_t x, std::int32_t y, const std::string& text);
    std::int32_t GetTextFontCount();
    std::string GetTextFont(std::int16_t index);
    void DrawImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                   std::int32_t height, std::int32_t transparency);
    void DrawTransparencyImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height, std::int32_t transparencyColor, std::int32_t transparencyLevel);
    void DrawWaterMarkImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                            std::int32_t height);
    void CopyToClipboard();
    void CopySelectionToClipboard();

    // ---- Image files ----
    void LoadImage(const std::string& filePath);
    void LoadTIF(const std::string& filePath);
    void LoadTiffPage(const std::string& filePath, std::int32_t page);
    std::int32_t GetTiffPageCount(const std::string& filePath);
    bool SaveAsBmp(const std::string& filePath);
    bool SaveAsEmf(const std::string& filePath);
    bool SaveAsGif(const std::string& filePath);
    bool SaveAsJpeg(const std::string& filePath);
    bool SaveAsPng(const std::string& filePath);
    bool SaveAsTiff(const std::string& filePath);
    bool SaveAsWmf(const std::string& filePath);
    bool SaveAsMultipageTiff();
    bool ImgToBmp(const std::string& sourcePath, const std::string& destinationPath);
    bool MoveTiffPage(std::int32_t pageFrom, std::int32_t pageTo);
    bool CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height);
    std::int32_t GetTiffThumbnailCount();
    std::string GetTiffThumbnailName(std::int32_t page);
    void SetTiffArtist(const std::string& artist);
    void SetTiffCopyright(const std::string& copyright);
    void SetTiffDateTime(const std::string& dateTime);
    void SetTiffDescription(const std::string& description);
    void SetTiffDocumentName(const std::string& documentName);
    void SetTiffEquipMake(const std::string& equipMake);
    void SetTiffEquipModel(const std::string& equipModel);
    void SetTiffHostComputer(const std::string& hostComputer);
    void SetTiffSoftwareUsed(const std::string& softwareUsed);
    void SetTiffTitle(const std::string& title);

    // ---- PDF ----
    bool SaveAsPdf(const std::string& filePath);
    bool SaveAsMultipagePdf();
    void SetPdfAuthor(const std::string& author);
    void SetPdfCreator(const std::string& creator);
    void SetPdfDateTime(const std::string& dateTime);
    void SetPdfKeyword(const std::string& keyword);
    void SetPdfProducer(const std::string& producer);
    void SetPdfSubject(const std::string& subject);
    void SetPdfTitle(const std::string& title);

    // ---- Presentations ----
    bool ConvertToJPG(const std::string& pptInputPath, const std::string& jPGOutputPath);
    bool ConvertToBMP(const std::string& pptInputPath, const std::string& bMPOutputPath);
    bool ConvertToGIF(const std::string& pptInputPath, const std::string& gIFOutputPath);
    bool ConvertToEMF(const std::string& pptInputPath, const std::string& eMFOutputPath);
    bool ConvertToWMF(const std::string& pptInputPath, const std::string& wMFOutputPath);
    bool ConvertToPNG(const std::string& pptInputPath, const std::string& pNGOutputPath);
    bool ConvertToTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);
    bool ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);
    bool ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath);
    std::int32_t GetImgCountFromFolder(const std::string& folderPath, const std::string& imgType);
    std::string GetImgNameFromFolder(const std::string& folderPath, const std::string& imgType, std::int32_t pptPage);

    // ---- Printing ----
    bool PrintImage();
    bool PrintImageBySize(std::int32_t width, std::int32_t height);
    bool PrintToDefaultPrinter();
    bool PrintToDefaultPrinterBySize(std::int32_t width, std::int32_t height);
    bool PrintToPrintServer(const std::string& printServerName, const std::string& printerName);
    bool PrintToPrintServerBySize(const std::string& printServerName, const std::string& printerName,
                                  std::int32_t width, std::int32_t height);

    // ---- Beyond the automation interface, for C++ hosts ----

    // The control's private temporary directory, which stands for the host
    // folder (and the fixed places of drive C).
    const std::string& HostFolder() const;
    // The working image (null before the first load), the client size and
    // whether a selection is shown.
    const imaging::Bitmap* Image() const;
    int ClientWidth() const;
    int ClientHeight() const;
    bool HasSelection() const;
    bool EraseBackground() const;
    // Where the PDF converter's progress lines go; nowhere without a sink.
    void SetPdfProgressSink(std::function<void(std::string_view)> sink);
    // The office's own PDF export of a presentation (text stays text).
    bool ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath);
    // Closes the presentation the latest export left open in the office.
    void CloseExportedPresentation();
    // The resolution of the slide images exports make from now on (dpi, 96 unless set).
    void SetExportResolution(double dpi);
    double ExportResolution() const;
    // What the latest multipage conversion did.
    const presentation::ConversionReport& LastConversion() const;

    // The subsystems behind the members, for the control's own tests and
    // benchmarks (control/control_parts.h defines them).
    struct Parts;
    Parts& Internals() { return *m_parts; }
    const Parts& Internals() const { return *m_parts; }

protected:
    void DoPropExchange(PropExchange& exchange) override;
    void OnDraw(Surface& surface, const RectI& bounds, const RectI& invalid) override;

private:
    explicit CKestrinCtrl(HostServices& services);
    ~CKestrinCtrl() override;

    HRESULT InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                         Variant& result) override;

    std::unique_ptr<Parts> m_parts;
};

}  // namespace kestrin
