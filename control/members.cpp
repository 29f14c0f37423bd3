// The automation members: each forwards to the subsystem that owns its state.
#include "control/control_parts.h"

namespace kestrin {

namespace {

// The printed size of the members without one: the size the image is drawn
// at (ignoring fit-to-window), in hundredths of an inch.
view::DrawnSize DrawnSizeOf(const view::ImageView& view)
{
    return {view.State().displayWidth, view.State().displayHeight};
}

}  // namespace

void CKestrinCtrl::MoveXTo(std::int32_t x) { m_parts->view.MoveXTo(x); }
void CKestrinCtrl::MoveYTo(std::int32_t y) { m_parts->view.MoveYTo(y); }
void CKestrinCtrl::MoveTo(std::int32_t x, std::int32_t y) { m_parts->view.MoveTo(x, y); }
void CKestrinCtrl::ShiftX(std::int32_t x) { m_parts->view.ShiftX(x); }
void CKestrinCtrl::ShiftY(std::int32_t y) { m_parts->view.ShiftY(y); }
std::int32_t CKestrinCtrl::GetHorzScrollBarPos() { return m_parts->view.GetHorzScrollBarPos(); }
std::int32_t CKestrinCtrl::GetVertScrollBarPos() { return m_parts->view.GetVertScrollBarPos(); }
void CKestrinCtrl::SetScrollBarPos(std::int32_t x, std::int32_t y) { m_parts->view.SetScrollBarPos(x, y); }
void CKestrinCtrl::RestoreScrollBarPos() { m_parts->view.RestoreScrollBarPos(); }
void CKestrinCtrl::Zoom() { m_parts->view.Zoom(); }
void CKestrinCtrl::ZoomByOriginal() { m_parts->view.ZoomByOriginal(); }
void CKestrinCtrl::ZoomToFit() { m_parts->view.ZoomToFit(); }
void CKestrinCtrl::ZoomToFitByHeight() { m_parts->view.ZoomToFitByHeight(); }
void CKestrinCtrl::ZoomToFitByWidth() { m_parts->view.ZoomToFitByWidth(); }
void CKestrinCtrl::FitToWindow() { m_parts->view.FitToWindow(); }
std::int32_t CKestrinCtrl::GetCurrentImageWidth() { return m_parts->view.GetCurrentImageWidth(); }
std::int32_t CKestrinCtrl::GetCurrentImageHeight() { return m_parts->view.GetCurrentImageHeight(); }
double CKestrinCtrl::GetImageXpos() { return m_parts->view.GetImageXpos(); }
double CKestrinCtrl::GetImageYpos() { return m_parts->view.GetImageYpos(); }
double CKestrinCtrl::GetMouseXpos() { return m_parts->view.GetMouseXpos(); }
double CKestrinCtrl::GetMouseYpos() { return m_parts->view.GetMouseYpos(); }
std::int32_t CKestrinCtrl::GetSelectionLeft() { return m_parts->view.GetSelectionLeft(); }
std::int32_t CKestrinCtrl::GetSelectionTop() { return m_parts->view.GetSelectionTop(); }
std::int32_t CKestrinCtrl::GetSelectionWidth() { return m_parts->view.GetSelectionWidth(); }
std::int32_t CKestrinCtrl::GetSelectionHeight() { return m_parts->view.GetSelectionHeight(); }
std::int32_t CKestrinCtrl::GetPixelColor(std::int32_t x, std::int32_t y) { return m_parts->view.GetPixelColor(x, y); }
std::int32_t CKestrinCtrl::GetPixelRed(std::int32_t x, std::int32_t y) { return m_parts->view.GetPixelRed(x, y); }
std::int32_t CKestrinCtrl::GetPixelGreen(std::int32_t x, std::int32_t y) { return m_parts->view.GetPixelGreen(x, y); }
std::int32_t CKestrinCtrl::GetPixelBlue(std::int32_t x, std::int32_t y) { return m_parts->view.GetPixelBlue(x, y); }

void CKestrinCtrl::ClearImage()
{
    m_parts->editor.ClearImage();
    m_parts->files.ForgetThumbnails();
}

void CKestrinCtrl::Undo() { m_parts->editor.Undo(); }
std::int32_t CKestrinCtrl::GetUndo() { return m_parts->editor.GetUndo(); }
std::int32_t CKestrinCtrl::GetWidth() { return m_parts->editor.GetWidth(); }
std::int32_t CKestrinCtrl::GetHeight() { return m_parts->editor.GetHeight(); }

void CKestrinCtrl::Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    m_parts->editor.Crop(left, top, width, height);
}

void CKestrinCtrl::Resize(std::int32_t newWidth, std::int32_t newHeight)
{
    m_parts->editor.Resize(newWidth, newHeight);
}

void CKestrinCtrl::Rotate90() { m_parts->editor.Rotate90(); }
void CKestrinCtrl::Rotate180() { m_parts->editor.Rotate180(); }
void CKestrinCtrl::Rotate270() { m_parts->editor.Rotate270(); }
void CKestrinCtrl::Flip(bool vertically) { m_parts->editor.Flip(vertically); }
void CKestrinCtrl::Invert() { m_parts->editor.Invert(); }

void CKestrinCtrl::Recolor(std::int32_t originalColor, std::int32_t newColor)
{
    m_parts->editor.Recolor(originalColor, newColor);
}

void CKestrinCtrl::SetRed(std::int16_t red) { m_parts->editor.SetRed(red); }
void CKestrinCtrl::SetGreen(std::int16_t green) { m_parts->editor.SetGreen(green); }
void CKestrinCtrl::SetBlue(std::int16_t blue) { m_parts->editor.SetBlue(blue); }
void CKestrinCtrl::SetContrast(double contrast) { m_parts->editor.SetContrast(contrast); }
void CKestrinCtrl::SetLightness(double lightness) { m_parts->editor.SetLightness(lightness); }
void CKestrinCtrl::SetSaturation(double saturation) { m_parts->editor.SetSaturation(saturation); }
void CKestrinCtrl::SetGamma(double gamma) { m_parts->editor.SetGamma(gamma); }
void CKestrinCtrl::SetThreshold(double threshold) { m_parts->editor.SetThreshold(threshold); }
void CKestrinCtrl::ImgToGrayScaled() { m_parts->editor.ImgToGrayScaled(); }
void CKestrinCtrl::ImgToBlackWhite() { m_parts->editor.ImgToBlackWhite(); }

void CKestrinCtrl::DrawText(std::int16_t x, std::int16_t y, const std::string& text)
{
    m_parts->editor.DrawText(x, y, text);
}

void CKestrinCtrl::DrawOutlineText(std::int32_t x, std::int32_t y, const std::string& text)
{
    m_parts->editor.DrawOutlineText(x, y, text);
}

void CKestrinCtrl::DrawFillOutlineText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t fillColor)
{
    m_parts->editor.DrawFillOutlineText(x, y, text, fillColor);
}

void CKestrinCtrl::DrawShadowText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t shadowColor)
{
    m_parts->editor.DrawShadowText(x, y, text, shadowColor);
}

void CKestrinCtrl::DrawWaterMarkText(std::int32_t x, std::int32_t y, const std::string& text)
{
    m_parts->editor.DrawWaterMarkText(x, y, text);
}

std::int32_t CKestrinCtrl::GetTextFontCount() { return m_parts->editor.GetTextFontCount(); }
std::string CKestrinCtrl::GetTextFont(std::int16_t index) { return m_parts->editor.GetTextFont(index); }

void CKestrinCtrl::DrawImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t transparency)
{
    m_parts->editor.DrawImage(filePath, left, top, width, height, transparency);
}

void CKestrinCtrl::DrawTransparencyImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t transparencyColor, std::int32_t transparencyLevel)
{
    m_parts->editor.DrawTransparencyImage(filePath, left, top, width, height, transparencyColor, transparencyLevel);
}

void CKestrinCtrl::DrawWaterMarkImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    m_parts->editor.DrawWaterMarkImage(filePath, left, top, width, height);
}

void CKestrinCtrl::CopyToClipboard() { m_parts->editor.CopyToClipboard(); }
void CKestrinCtrl::CopySelectionToClipboard() { m_parts->editor.CopySelectionToClipboard(); }
void CKestrinCtrl::LoadImage(const std::string& filePath) { m_parts->files.LoadImage(filePath); }
void CKestrinCtrl::LoadTIF(const std::string& filePath) { m_parts->files.LoadTIF(filePath); }

void CKestrinCtrl::LoadTiffPage(const std::string& filePath, std::int32_t page)
{
    m_parts->files.LoadTiffPage(filePath, page);
}

std::int32_t CKestrinCtrl::GetTiffPageCount(const std::string& filePath)
{
    return m_parts->files.GetTiffPageCount(filePath);
}

bool CKestrinCtrl::SaveAsBmp(const std::string& filePath) { return m_parts->files.SaveAsBmp(filePath); }
bool CKestrinCtrl::SaveAsEmf(const std::string& filePath) { return m_parts->files.SaveAsEmf(filePath); }
bool CKestrinCtrl::SaveAsGif(const std::string& filePath) { return m_parts->files.SaveAsGif(filePath); }
bool CKestrinCtrl::SaveAsJpeg(const std::string& filePath) { return m_parts->files.SaveAsJpeg(filePath); }
bool CKestrinCtrl::SaveAsPng(const std::string& filePath) { return m_parts->files.SaveAsPng(filePath); }
bool CKestrinCtrl::SaveAsTiff(const std::string& filePath) { return m_parts->files.SaveAsTiff(filePath); }
bool CKestrinCtrl::SaveAsWmf(const std::string& filePath) { return m_parts->files.SaveAsWmf(filePath); }
bool CKestrinCtrl::SaveAsMultipageTiff() { return m_parts->files.SaveAsMultipageTiff(); }

bool CKestrinCtrl::ImgToBmp(const std::string& sourcePath, const std::string& destinationPath)
{
    return m_parts->files.ImgToBmp(sourcePath, destinationPath);
}

bool CKestrinCtrl::MoveTiffPage(std::int32_t pageFrom, std::int32_t pageTo)
{
    return m_parts->files.MoveTiffPage(pageFrom, pageTo);
}

bool CKestrinCtrl::CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height)
{
    return m_parts->files.CreateTiffThumbnail(filePath, width, height);
}

std::int32_t CKestrinCtrl::GetTiffThumbnailCount() { return m_parts->files.GetTiffThumbnailCount(); }
std::string CKestrinCtrl::GetTiffThumbnailName(std::int32_t page) { return m_parts->files.GetTiffThumbnailName(page); }
void CKestrinCtrl::SetTiffArtist(const std::string& artist) { m_parts->files.SetTiffArtist(artist); }
void CKestrinCtrl::SetTiffCopyright(const std::string& copyright) { m_parts->files.SetTiffCopyright(copyright); }
void CKestrinCtrl::SetTiffDateTime(const std::string& dateTime) { m_parts->files.SetTiffDateTime(dateTime); }

void CKestrinCtrl::SetTiffDescription(const std::string& description)
{
    m_parts->files.SetTiffDescription(description);
}

void CKestrinCtrl::SetTiffDocumentName(const std::string& documentName)
{
    m_parts->files.SetTiffDocumentName(documentName);
}

void CKestrinCtrl::SetTiffEquipMake(const std::string& equipMake) { m_parts->files.SetTiffEquipMake(equipMake); }
void CKestrinCtrl::SetTiffEquipModel(const std::string& equipModel) { m_parts->files.SetTiffEquipModel(equipModel); }

void CKestrinCtrl::SetTiffHostComputer(const std::string& hostComputer)
{
    m_parts->files.SetTiffHostComputer(hostComputer);
}

void CKestrinCtrl::SetTiffSoftwareUsed(const std::string& softwareUsed)
{
    m_parts->files.SetTiffSoftwareUsed(softwareUsed);
}

void CKestrinCtrl::SetTiffTitle(const std::string& title) { m_parts->files.SetTiffTitle(title); }
bool CKestrinCtrl::SaveAsPdf(const std::string& filePath) { return m_parts->pdf.SaveAsPdf(filePath); }
bool CKestrinCtrl::SaveAsMultipagePdf() { return m_parts->pdf.SaveAsMultipagePdf(); }
void CKestrinCtrl::SetPdfAuthor(const std::string& author) { m_parts->pdf.Info().author = author; }
void CKestrinCtrl::SetPdfCreator(const std::string& creator) { m_parts->pdf.Info().creator = creator; }
void CKestrinCtrl::SetPdfDateTime(const std::string& dateTime) { m_parts->pdf.Info().creationDate = dateTime; }
void CKestrinCtrl::SetPdfKeyword(const std::string& keyword) { m_parts->pdf.Info().keywords = keyword; }
void CKestrinCtrl::SetPdfProducer(const std::string& producer) { m_parts->pdf.Info().producer = producer; }
void CKestrinCtrl::SetPdfSubject(const std::string& subject) { m_parts->pdf.Info().subject = subject; }
void CKestrinCtrl::SetPdfTitle(const std::string& title) { m_parts->pdf.Info().title = title; }

bool CKestrinCtrl::ConvertToJPG(const std::string& pptInputPath, const std::string& jPGOutputPath)
{
    return m_parts->presentation.ConvertToJPG(pptInputPath, jPGOutputPath);
}

bool CKestrinCtrl::ConvertToBMP(const std::string& pptInputPath, const std::string& bMPOutputPath)
{
    return m_parts->presentation.ConvertToBMP(pptInputPath, bMPOutputPath);
}

bool CKestrinCtrl::ConvertToGIF(const std::string& pptInputPath, const std::string& gIFOutputPath)
{
    return m_parts->presentation.ConvertToGIF(pptInputPath, gIFOutputPath);
}

bool CKestrinCtrl::ConvertToEMF(const std::string& pptInputPath, const std::string& eMFOutputPath)
{
    return m_parts->presentation.ConvertToEMF(pptInputPath, eMFOutputPath);
}

bool CKestrinCtrl::ConvertToWMF(const std::string& pptInputPath, const std::string& wMFOutputPath)
{
    return m_parts->presentation.ConvertToWMF(pptInputPath, wMFOutputPath);
}

bool CKestrinCtrl::ConvertToPNG(const std::string& pptInputPath, const std::string& pNGOutputPath)
{
    return m_parts->presentation.ConvertToPNG(pptInputPath, pNGOutputPath);
}

bool CKestrinCtrl::ConvertToTIF(const std::string& pptInputPath, const std::string& tIFOutputPath)
{
    return m_parts->presentation.ConvertToTIF(pptInputPath, tIFOutputPath);
}

bool CKestrinCtrl::ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath)
{
    return m_parts->presentation.ConvertToMultipageTIF(pptInputPath, tIFOutputPath);
}

bool CKestrinCtrl::ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath)
{
    return m_parts->presentation.ConvertToMultipagePDF(pptInputPath, pDFOutputPath);
}

std::int32_t CKestrinCtrl::GetImgCountFromFolder(const std::string& folderPath, const std::string& imgType)
{
    return m_parts->presentation.GetImgCountFromFolder(folderPath, imgType);
}

std::string CKestrinCtrl::GetImgNameFromFolder(const std::string& folderPath, const std::string& imgType, std::int32_t pptPage)
{
    return m_parts->presentation.GetImgNameFromFolder(folderPath, imgType, pptPage);
}

bool CKestrinCtrl::PrintImage()
{
    return m_parts->printer.PrintWithDialog(DrawnSizeOf(m_parts->view).width, DrawnSizeOf(m_parts->view).height);
}

bool CKestrinCtrl::PrintImageBySize(std::int32_t width, std::int32_t height)
{
    return m_parts->printer.PrintWithDialog(width, height);
}

bool CKestrinCtrl::PrintToDefaultPrinter()
{
    return m_parts->printer.PrintToDefault(DrawnSizeOf(m_parts->view).width, DrawnSizeOf(m_parts->view).height);
}

bool CKestrinCtrl::PrintToDefaultPrinterBySize(std::int32_t width, std::int32_t height)
{
    return m_parts->printer.PrintToDefault(width, height);
}

bool CKestrinCtrl::PrintToPrintServer(const std::string& printServerName, const std::string& printerName)
{
    return m_parts->printer.PrintToPrintServer(printServerName, printerName, DrawnSizeOf(m_parts->view).width,
                                                DrawnSizeOf(m_parts->view).height);
}

bool CKestrinCtrl::PrintToPrintServerBySize(const std::string& printServerName, const std::string& printerName, std::int32_t width, std::int32_t height)
{
    return m_parts->printer.PrintToPrintServer(printServerName, printerName, width, height);
}

// ---- Beyond the automation interface ----

const std::string& CKestrinCtrl::HostFolder() const
{
    return m_parts->folders.hostFolder;
}

const imaging::Bitmap* CKestrinCtrl::Image() const
{
    return m_parts->working.image.get();
}

int CKestrinCtrl::ClientWidth() const
{
    return m_parts->view.State().clientWidth;
}

int CKestrinCtrl::ClientHeight() const
{
    return m_parts->view.State().clientHeight;
}

bool CKestrinCtrl::HasSelection() const
{
    return m_parts->view.State().hasSelection;
}

bool CKestrinCtrl::EraseBackground() const
{
    return m_parts->view.State().eraseBackground;
}

void CKestrinCtrl::SetPdfProgressSink(std::function<void(std::string_view)> sink)
{
    m_parts->pdf.SetProgressSink(std::move(sink));
}

bool CKestrinCtrl::ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath)
{
    return m_parts->presentation.ExportPresentationPdf(presentationPath, pdfPath);
}

void CKestrinCtrl::CloseExportedPresentation() { m_parts->presentation.CloseExportedPresentation(); }
void CKestrinCtrl::SetExportResolution(double dpi) { m_parts->presentation.SetExportResolution(dpi); }

double CKestrinCtrl::ExportResolution() const
{
    return m_parts->presentation.ExportResolution();
}

const presentation::ConversionReport& CKestrinCtrl::LastConversion() const
{
    return m_parts->presentation.LastConversion();
}

}  // namespace kestrin
