#include "control/kestrin_ctrl.h"

#include "control/interface.h"
#include "platform/files/file_system.h"
#include "platform/fonts/font_families.h"
#include "platform/office/office_application.h"

namespace kestrin {

ComPtr<CKestrinCtrl> CKestrinCtrl::Create(HostServices& services)
{
    return ComPtr<CKestrinCtrl>::Adopt(new CKestrinCtrl(services));
}

CKestrinCtrl::CKestrinCtrl(HostServices& services)
    : ControlBase(services, IID_DKestrinEvents), m_dispatcher(KestrinInterface())
{
    // The members above start empty; the start-up parameters keep their
    // defaults: version 1, no callback, nothing suppressed.
    m_gdiplusInput = imaging::StartupInput {};
    SetReadyState(1);
    [[maybe_unused]] const imaging::Status started = imaging::Startup(m_gdiplusInput, m_gdiplusToken);
    // Metafiles the imaging library cannot draw itself are drawn by the office.
    office::RegisterMetafileRenderer();

    m_image.reset();
    m_pageImage.reset();
    for (auto& snapshot : m_undoImages)
        snapshot.reset();
    m_eraseBackground = true;
    m_undoTop = 0;
    m_lastPageFile = nullptr;
    m_fontFamilies.reset();

    m_fontFamilies = std::make_unique<std::vector<std::string>>(InstalledFontFamilies());

    // The private temporary directory stands for the host folder, and for
    // the fixed places on drive C, so two controls never share a file.
    m_hostFolder = m_tempDirectory.Path();
    m_tempTiffFolder = m_hostFolder + "/TempTiffFolder";
    m_thumbnailFolder = m_hostFolder + "/TempTiffThumbnailFolder";
    m_tempTifPath = m_hostFolder + "/TempTif00009.tif";
    m_tempTifDestPath = m_hostFolder + "/TempTifDest00009.tif";
    m_thumbnailTifPath = m_hostFolder + "/TempTifThumbnail.tif";

    for (const std::string* path : {&m_tempTifPath, &m_tempTifDestPath, &m_thumbnailTifPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_tempTiffFolder);
    DeleteFolder(m_thumbnailFolder);
}

CKestrinCtrl::~CKestrinCtrl()
{
    if (!m_pdfTempPath.empty() && FileExists(m_pdfTempPath))
        RemoveFile(m_pdfTempPath);
    for (const std::string* path : {&m_tempTifPath, &m_tempTifDestPath, &m_thumbnailTifPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_tempTiffFolder);
    DeleteFolder(m_thumbnailFolder);

    m_pageFiles.clear();
    m_lastPageFile = nullptr;

    m_image.reset();
    m_pageImage.reset();
    for (auto& snapshot : m_undoImages)
        snapshot.reset();
    m_fontFamilies.reset();

    if (m_pptApplication) {
        constexpr DispId kQuit = 2021;
        Variant ignored;
        m_pptApplication->Invoke(kQuit, InvokeKind::Method, {}, &ignored, nullptr, nullptr);
    }

    imaging::Shutdown(m_gdiplusToken);
    // The automation references and the temporary directory (with anything
    // left in it) go with the members.
}

HRESULT CKestrinCtrl::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_DKestrin) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t CKestrinCtrl::AddRef()
{
    return ++m_references;
}

std::uint32_t CKestrinCtrl::Release()
{
    const std::uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

unsigned CKestrinCtrl::GetControlFlags() const
{
    return ControlBase::GetControlFlags() | kNoFlickerActivate | kCanOptimizeDraw;
}

void CKestrinCtrl::OnResetState()
{
    ControlBase::OnResetState();
}

int CKestrinCtrl::OnCreate(WindowHost& window, const CreateParams& params)
{
    if (ControlBase::OnCreate(window, params) == -1)
        return -1;
    m_clientWidth = params.width;
    m_clientHeight = params.height;
    return 0;
}

void CKestrinCtrl::OnDestroy()
{
    ControlBase::OnDestroy();
    m_eraseBackground = true;
}

void CKestrinCtrl::OnSize(int width, int height)
{
    ControlBase::OnSize(width, height);
    m_clientWidth = width;
    m_clientHeight = height;
}

void CKestrinCtrl::DoPropExchange(PropExchange& exchange)
{
    ExchangeVersion(exchange, 1, 0);
    ExchangeBase(exchange);
    exchange.Short("XAlign", m_xAlign, 2);
    exchange.Short("XBackStyle", m_xBackStyle, 0);
    exchange.Color("XBorderColor", m_xBorderColor, 0x00FFFFFF);
    exchange.Double("XBorderWidth", m_xBorderWidth, 1.0);
    exchange.String("XFileName", m_xFileName, "");
    exchange.Long("XJpegQuality", m_xJpegQuality, 100);
    exchange.Bool("XMovementMode", m_xMovementMode, true);
    exchange.Bool("XScrollBarMode", m_xScrollBarMode, true);
    exchange.Bool("XSelectionMode", m_xSelectionMode, false);
    exchange.Bool("XShowBorder", m_xShowBorder, true);
    exchange.Bool("XSumbitUndo", m_xSumbitUndo, true);
    exchange.Bool("XTextBold", m_xTextBold, false);
    exchange.String("XTextFont", m_xTextFont, "Arial");
    exchange.Bool("XTextItalic", m_xTextItalic, false);
    exchange.Short("XTextSize", m_xTextSize, 10);
    exchange.Long("XTiffCompression", m_xTiffCompression, 0);
    exchange.Double("XZoomValue", m_xZoomValue, 1.0);
}

void CKestrinCtrl::InvalidateClient()
{
    const RectI client {0, 0, m_clientWidth, m_clientHeight};
    InvalidateControl(&client, true);
}

void CKestrinCtrl::DropSelection()
{
    m_hasSelection = false;
    InvalidateClient();
}

// Change handlers run after every write, also of an unchanged value.

void CKestrinCtrl::SetXAlign(std::int16_t value)
{
    m_xAlign = value;
    m_alignPending = true;
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBackStyle(std::int16_t value)
{
    m_xBackStyle = value;
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBorderColor(OleColor value)
{
    m_xBorderColor = value;
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBorderWidth(double value)
{
    m_xBorderWidth = value;
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXFileName(const std::string& value)
{
    m_xFileName = value;
    LoadImage(m_xFileName);
    SetModifiedFlag();
}

void CKestrinCtrl::SetXJpegQuality(std::int32_t value)
{
    m_xJpegQuality = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXMovementMode(bool value)
{
    m_xMovementMode = value;
    if (m_xMovementMode)
        m_xSelectionMode = false;
    if (!m_xSelectionMode && m_hasSelection)
        DropSelection();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXScrollBarMode(bool value)
{
    m_xScrollBarMode = value;
    UpdateScrollBars();
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXSelectionMode(bool value)
{
    m_xSelectionMode = value;
    if (!m_xSelectionMode && m_hasSelection)
        DropSelection();
    if (m_xSelectionMode)
        m_xMovementMode = false;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXShowBorder(bool value)
{
    m_xShowBorder = value;
    InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXSumbitUndo(bool value)
{
    m_xSumbitUndo = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextBold(bool value)
{
    m_xTextBold = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextFont(const std::string& value)
{
    m_xTextFont = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextItalic(bool value)
{
    m_xTextItalic = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextSize(std::int16_t value)
{
    m_xTextSize = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTiffCompression(std::int32_t value)
{
    m_xTiffCompression = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXZoomValue(double value)
{
    m_xZoomValue = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextColor(OleColor value)
{
    m_xTextColor = value;
    SetModifiedFlag();
}

}  // namespace kestrin
