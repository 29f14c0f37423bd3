/*
 * Implements the control as a thin layer over its parts: window messages and property writes
 * arrive here and go on to the subsystem that owns the state. The settings live in the parts,
 * where getters read them, setters write them and DoPropExchange exchanges them with the host's
 * storage. A setter stores its value, in some cases refreshes the view, and marks the control as
 * modified. Most window handlers pair a call to the view with the base's own handling.
 * Construction and destruction also clear the temporary files and folders.
 */
#include "control/kestrin_ctrl.h"

#include "control/control_parts.h"
#include "control/interface.h"
#include "platform/files/file_system.h"
#include "platform/fonts/font_families.h"
#include "platform/office/office_application.h"

namespace kestrin {

namespace {

// Runs at both ends of the control's life, so any of the files may be absent; each is tested for
// before it is removed.
void RemoveTemporaryPlaces(const imagefiles::ControlFolders& folders)
{
    // The list holds pointers, so the loop reads the paths in place instead of copying the
    // strings.
    for (const std::string* path : {&folders.tempTifPath, &folders.tempTifDestPath, &folders.thumbnailTifPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(folders.tempTiffFolder);
    DeleteFolder(folders.thumbnailFolder);
}

}  // namespace

// The session's lifetime brackets the use of the imaging library: the token passed to Startup here
// goes to Shutdown in the destructor. Whatever holds images must be destroyed before the session.
ImagingSession::ImagingSession()
{
    // The start-up parameters keep their defaults: version 1, no callback,
    // nothing suppressed.
    // Start-up with the default parameters cannot fail; the library needs no
    // more than the call.
    (void)imaging::Startup(m_input, m_token);
    // Metafiles the imaging library cannot draw itself are drawn by the office.
    office::RegisterMetafileRenderer();
}

ImagingSession::~ImagingSession()
{
    imaging::Shutdown(m_token);
}

// Members are initialised in the order control/control_parts.h declares them, not in the order of
// this list. That order must keep each part after the ones it is given: the temporary directory
// before folders, the view before the editor, the editor before files, files before pdf, and both
// of these before presentation.
CKestrinCtrl::Parts::Parts(CKestrinCtrl& control, HostServices& services)
    : dispatcher(KestrinInterface()),
      // The private temporary directory stands for the host folder, and for
      // the fixed places on drive C, so two controls never share a file.
      folders(imagefiles::ControlFolders::In(tempDirectory.Path())),
      view(control, viewSettings, working.image),
      editor(working, view, editSettings, services, InstalledFontFamilies()),
      files(working, view, editor, folders, saveSettings),
      pdf(working, files, folders),
      presentation(control, files, pdf, folders, saveSettings),
      printer(working.image, services)
{
}

// The constructor and destructor are private, so hosts obtain a control here. Adopt takes over the
// reference the new object starts with.
ComPtr<CKestrinCtrl> CKestrinCtrl::Create(HostServices& services)
{
    return ComPtr<CKestrinCtrl>::Adopt(new CKestrinCtrl(services));
}

// Parts receives the control while it is still being constructed. m_parts is not set until the
// constructor of Parts has returned, so no part may call back, from its own constructor, into a
// member that uses m_parts.
CKestrinCtrl::CKestrinCtrl(HostServices& services)
    : ControlBase(services, IID_DKestrinEvents), m_parts(std::make_unique<Parts>(*this, services))
{
    SetReadyState(1);
    RemoveTemporaryPlaces(m_parts->folders);
}

CKestrinCtrl::~CKestrinCtrl()
{
    RemoveTemporaryPlaces(m_parts->folders);
    // The presentation part still exists at this point, because m_parts is destroyed only after
    // this body has run.
    m_parts->presentation.QuitApplication();
    // The images, the automation references and the temporary directory
    // (with anything left in it) go with the parts, the imaging library last.
}

HRESULT CKestrinCtrl::QueryInterface(const Guid& iid, void** object)
{
    // Both identifiers lead to the same IDispatch: _DKestrin is a dispatch interface and adds no
    // functions of its own to call.
    return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch, IID_DKestrin});
}

unsigned CKestrinCtrl::GetControlFlags() const
{
    // The flags are added to the base's, so whatever the base asks for stays in force.
    return ControlBase::GetControlFlags() | kNoFlickerActivate | kCanOptimizeDraw;
}

// ---- Window messages ----

int CKestrinCtrl::OnCreate(WindowHost& window, const CreateParams& params)
{
    // The base goes first and may refuse the window with -1; the view is then left untouched.
    if (ControlBase::OnCreate(window, params) == -1)
        return -1;
    // Gives the view its first client size at once, without waiting for a size message.
    m_parts->view.OnSize(params.width, params.height);
    return 0;
}

void CKestrinCtrl::OnDestroy()
{
    ControlBase::OnDestroy();
    // The parts outlive the window, so this is the state in which a window created later would
    // start.
    m_parts->view.State().eraseBackground = true;
}

void CKestrinCtrl::OnSize(int width, int height)
{
    ControlBase::OnSize(width, height);
    m_parts->view.OnSize(width, height);
}

void CKestrinCtrl::OnDraw(Surface& surface, const RectI& bounds, const RectI&)
{
    // The view is given the full bounds; the invalid rectangle, the unnamed third parameter, is
    // not used.
    m_parts->view.OnDraw(surface, bounds);
}

void CKestrinCtrl::OnHScroll(ScrollRequest request, int pos)
{
    m_parts->view.OnHScroll(request, pos);
    ControlBase::OnHScroll(request, pos);
}

void CKestrinCtrl::OnVScroll(ScrollRequest request, int pos)
{
    m_parts->view.OnVScroll(request, pos);
    ControlBase::OnVScroll(request, pos);
}

void CKestrinCtrl::OnMouseWheel(unsigned keys, int delta, Point point)
{
    m_parts->view.OnMouseWheel(keys, delta);
    // Then the default handling, which offers the wheel to the parent window.
    ControlBase::OnMouseWheel(keys, delta, point);
}

// Each mouse handler ends with the base's handling, which captures the mouse
// and fires the stock mouse events.
void CKestrinCtrl::OnLButtonDown(unsigned keys, Point point)
{
    // The view acts before the base fires the stock event, so a host's MouseDown handler finds the
    // view's state as the press has left it.
    m_parts->view.OnLButtonDown(point);
    ControlBase::OnLButtonDown(keys, point);
}

void CKestrinCtrl::OnLButtonUp(unsigned keys, Point point)
{
    m_parts->view.OnLButtonUp();
    ControlBase::OnLButtonUp(keys, point);
}

void CKestrinCtrl::OnMouseMove(unsigned keys, Point point)
{
    m_parts->view.OnMouseMove(keys, point);
    ControlBase::OnMouseMove(keys, point);
}

void CKestrinCtrl::OnRButtonDown(unsigned keys, Point point)
{
    m_parts->view.OnRButtonDown();
    ControlBase::OnRButtonDown(keys, point);
}

// ---- Persisted properties ----

void CKestrinCtrl::DoPropExchange(PropExchange& exchange)
{
    // The exchange works on the fields themselves and bypasses the setters: it neither marks the
    // control as modified nor repaints, and XFileName is exchanged without calling LoadImage. Each
    // line gives the stored name, the field and the default. The names are the keys of saved data,
    // so renaming one would cut it off from values already stored.
    view::ViewSettings& view = m_parts->viewSettings;
    editing::EditSettings& edit = m_parts->editSettings;
    imagefiles::SaveSettings& save = m_parts->saveSettings;
    // The version and the base's own properties come before the control's; keep this order, as
    // storage may be read sequentially.
    ExchangeVersion(exchange, 1, 0);
    ExchangeBase(exchange);
    exchange.Short("XAlign", view.xAlign, 2);
    exchange.Short("XBackStyle", view.xBackStyle, 0);
    exchange.Color("XBorderColor", view.xBorderColor, 0x00FFFFFF);
    exchange.Double("XBorderWidth", view.xBorderWidth, 1.0);
    exchange.String("XFileName", m_parts->xFileName, "");
    exchange.Long("XJpegQuality", save.xJpegQuality, 100);
    exchange.Bool("XMovementMode", view.xMovementMode, true);
    exchange.Bool("XScrollBarMode", view.xScrollBarMode, true);
    exchange.Bool("XSelectionMode", view.xSelectionMode, false);
    exchange.Bool("XShowBorder", view.xShowBorder, true);
    exchange.Bool("XSumbitUndo", edit.xSumbitUndo, true);
    exchange.Bool("XTextBold", edit.xTextBold, false);
    exchange.String("XTextFont", edit.xTextFont, "Arial");
    exchange.Bool("XTextItalic", edit.xTextItalic, false);
    exchange.Short("XTextSize", edit.xTextSize, 10);
    exchange.Long("XTiffCompression", save.xTiffCompression, 0);
    exchange.Double("XZoomValue", view.xZoomValue, 1.0);
}

// The getters read the settings at each call and keep no copy, so they also show values that the
// property exchange or a part has changed.
std::int16_t CKestrinCtrl::XAlign() const { return m_parts->viewSettings.xAlign; }
std::int16_t CKestrinCtrl::XBackStyle() const { return m_parts->viewSettings.xBackStyle; }
OleColor CKestrinCtrl::XBorderColor() const { return m_parts->viewSettings.xBorderColor; }
double CKestrinCtrl::XBorderWidth() const { return m_parts->viewSettings.xBorderWidth; }
std::string CKestrinCtrl::XFileName() const { return m_parts->xFileName; }
std::int32_t CKestrinCtrl::XJpegQuality() const { return m_parts->saveSettings.xJpegQuality; }
bool CKestrinCtrl::XMovementMode() const { return m_parts->viewSettings.xMovementMode; }
bool CKestrinCtrl::XScrollBarMode() const { return m_parts->viewSettings.xScrollBarMode; }
bool CKestrinCtrl::XSelectionMode() const { return m_parts->viewSettings.xSelectionMode; }
bool CKestrinCtrl::XShowBorder() const { return m_parts->viewSettings.xShowBorder; }
bool CKestrinCtrl::XSumbitUndo() const { return m_parts->editSettings.xSumbitUndo; }
bool CKestrinCtrl::XTextBold() const { return m_parts->editSettings.xTextBold; }
std::string CKestrinCtrl::XTextFont() const { return m_parts->editSettings.xTextFont; }
bool CKestrinCtrl::XTextItalic() const { return m_parts->editSettings.xTextItalic; }
std::int16_t CKestrinCtrl::XTextSize() const { return m_parts->editSettings.xTextSize; }
std::int32_t CKestrinCtrl::XTiffCompression() const { return m_parts->saveSettings.xTiffCompression; }
double CKestrinCtrl::XZoomValue() const { return m_parts->viewSettings.xZoomValue; }
OleColor CKestrinCtrl::XTextColor() const { return m_parts->editSettings.xTextColor; }

// Change handlers run after every write, also of an unchanged value.

void CKestrinCtrl::SetXAlign(std::int16_t value)
{
    // The new alignment is not worked out here: the flag leaves that to the view, and the
    // invalidation brings about the repaint.
    m_parts->viewSettings.xAlign = value;
    m_parts->view.State().alignPending = true;
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBackStyle(std::int16_t value)
{
    m_parts->viewSettings.xBackStyle = value;
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBorderColor(OleColor value)
{
    m_parts->viewSettings.xBorderColor = value;
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXBorderWidth(double value)
{
    m_parts->viewSettings.xBorderWidth = value;
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXFileName(const std::string& value)
{
    // The name is kept and the control marked as modified whatever comes of the load. As an
    // unchanged value is handled too, writing the same name again loads the file again.
    m_parts->xFileName = value;
    LoadImage(m_parts->xFileName);
    SetModifiedFlag();
}

void CKestrinCtrl::SetXJpegQuality(std::int32_t value)
{
    // Concerns saving only, so the view is not repainted.
    m_parts->saveSettings.xJpegQuality = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXMovementMode(bool value)
{
    view::ViewSettings& settings = m_parts->viewSettings;
    settings.xMovementMode = value;
    // Movement and selection exclude each other when switched on through the setters. Switching
    // movement off does not switch selection on, so both can be off.
    if (settings.xMovementMode)
        settings.xSelectionMode = false;
    // Tests the selection mode after the change above. With selection mode on and a selection
    // shown, writing true clears the mode and then drops the selection; writing false leaves both
    // alone.
    if (!settings.xSelectionMode && m_parts->view.State().hasSelection)
        m_parts->view.DropSelection();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXScrollBarMode(bool value)
{
    m_parts->viewSettings.xScrollBarMode = value;
    // The scroll bars are brought up to date before the client area is invalidated, so the repaint
    // follows the new setting.
    m_parts->view.UpdateScrollBars();
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXSelectionMode(bool value)
{
    view::ViewSettings& settings = m_parts->viewSettings;
    settings.xSelectionMode = value;
    // Leaving selection mode also drops the selection on show; switching the mode on keeps an
    // existing one.
    if (!settings.xSelectionMode && m_parts->view.State().hasSelection)
        m_parts->view.DropSelection();
    // The counterpart of the rule in SetXMovementMode: true here turns movement off, while false
    // leaves movement as it was.
    if (settings.xSelectionMode)
        settings.xMovementMode = false;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXShowBorder(bool value)
{
    m_parts->viewSettings.xShowBorder = value;
    m_parts->view.InvalidateClient();
    SetModifiedFlag();
}

void CKestrinCtrl::SetXSumbitUndo(bool value)
{
    // Only stored: the editor was given these settings when the parts were built. The same holds
    // for the text properties below.
    m_parts->editSettings.xSumbitUndo = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextBold(bool value)
{
    m_parts->editSettings.xTextBold = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextFont(const std::string& value)
{
    m_parts->editSettings.xTextFont = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextItalic(bool value)
{
    m_parts->editSettings.xTextItalic = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextSize(std::int16_t value)
{
    m_parts->editSettings.xTextSize = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTiffCompression(std::int32_t value)
{
    // Kept in 32 bits, the width Types() registers for the TiffCompression enumeration; XAlign and
    // XBackStyle are 16 bits wide.
    m_parts->saveSettings.xTiffCompression = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXZoomValue(double value)
{
    m_parts->viewSettings.xZoomValue = value;
    SetModifiedFlag();
}

void CKestrinCtrl::SetXTextColor(OleColor value)
{
    m_parts->editSettings.xTextColor = value;
    SetModifiedFlag();
}

}  // namespace kestrin
