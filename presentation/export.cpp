// Slide export through the presentation application.
#include <cmath>
#include <limits>

#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"
#include "pdf/save/pdf_saving.h"
#include "platform/automation/object_factory.h"
#include "platform/control/control_base.h"
#include "platform/office/office_application.h"
#include "platform/office/office_dispids.h"
#include "presentation/presentation_driver.h"

namespace kestrin::presentation {

namespace {

using namespace office::dispid;
// The format argument ExportPresentationPdf hands to SaveAs; PowerPoint's own ppSaveAsPDF has this
// value.
constexpr std::int32_t kSaveAsPdf = 32;

// Calls a member of the presentation application; its failures end the
// running method as automation errors.
Variant CallApplication(const ComPtr<IDispatch>& object, DispId id, InvokeKind kind,
                        std::initializer_list<Variant> arguments = {})
{
    // A member such as m_pptPresentation is null until something was opened; that ends as an
    // automation error here instead of a null dereference.
    if (!object)
        throw AutomationError {E_POINTER, "Powerpoint.Application", "the presentation application gave no object"};
    Variant result;
    ExceptionInfo exception;
    const std::vector<Variant> values(arguments);
    const HRESULT hr = object->Invoke(id, kind, values, &result, &exception, nullptr);
    // Tested before the general failure below, since DISP_E_EXCEPTION is a failure code too and
    // would lose the source and description the application filled in. A code that is no failure,
    // such as 0, becomes E_FAIL, so the error thrown carries a failing code.
    if (hr == DISP_E_EXCEPTION)
        throw AutomationError {Failed(exception.code) ? exception.code : E_FAIL, exception.source,
                               exception.description};
    if (Failed(hr))
        throw AutomationError {hr, "Powerpoint.Application",
                               "the presentation application refused a call (" + std::string(HResultName(hr)) + ")"};
    return result;
}

// A Variant of the Dispatch type can still hold a null pointer, so both are checked. Callers
// assign the result to a member, which keeps its former value when this throws.
ComPtr<IDispatch> AsObject(const Variant& value)
{
    if (value.type() != VarType::Dispatch || !value.AsDispatch())
        throw AutomationError {DISP_E_TYPEMISMATCH, "Powerpoint.Application",
                               "the presentation application did not return an object"};
    return value.AsDispatch();
}

// A size read from the application, truncated toward zero.
std::int32_t TruncatedSize(const Variant& value)
{
    Variant number;
    if (Failed(ChangeType(value, VarType::R8, number)))
        throw AutomationError {DISP_E_TYPEMISMATCH, "Powerpoint.Application",
                               "the presentation application did not return a size"};
    const double size = std::trunc(number.AsDouble());
    // Written as a negated comparison so that NaN, which fails every comparison, comes in here as
    // well and gives 0. Both limits are checked because converting a double outside the range of
    // int32 is undefined: 3e9 gives 2147483647, while 720.9 was already cut to 720 above.
    if (!(size >= double(std::numeric_limits<std::int32_t>::min())))
        return std::isnan(size) ? 0 : std::numeric_limits<std::int32_t>::min();
    if (size > double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(size);
}

}  // namespace

bool PresentationDriver::ConnectPresentationApplication()
{
    office::RegisterPresentationApplication();
    // Created into a local, so a failed creation leaves m_pptApplication as it was.
    ComPtr<IDispatch> application;
    if (Failed(CreateObjectByProgId(office::kPresentationProgId, ObjectContext {m_folders.hostFolder, m_exportDpi},
                                    application))) {
        m_control.Services().MessageBox("MS Powerpoint is not installed!", kApplicationName);
        return false;
    }
    m_pptApplication = std::move(application);
    return true;
}

// Returns false only when the application could not be created; a failing call to it throws
// AutomationError instead. Without closeAfterExport the presentation stays open in
// m_pptPresentation, where CloseExportedPresentation can close it later.
bool PresentationDriver::ExportPresentation(const std::string& presentationPath, const std::string& outputPath,
                                      const std::string& filterName, bool closeAfterExport)
{
    if (!OpenAndExport(presentationPath, outputPath, filterName))
        return false;
    if (closeAfterExport)
        ClosePresentation();
    return true;
}

bool PresentationDriver::OpenForExport(const std::string& presentationPath)
{
    if (!ConnectPresentationApplication())
        return false;
    OpenPresentation(presentationPath);
    // Read once per opening and kept in members: OpenAndExport and DrawSlides both pass them to
    // Export, so the EMF files and the BMP drawings of one conversion get the same size.
    m_exportHeight = TruncatedSize(CallApplication(m_pptApplication, kHeight, InvokeKind::PropertyGet));
    m_exportWidth = TruncatedSize(CallApplication(m_pptApplication, kWidth, InvokeKind::PropertyGet));
    return true;
}

// Leaves the presentation open on success. The multipage TIFF conversion relies on that, as its
// ReopenPresentation begins by closing it.
bool PresentationDriver::OpenAndExport(const std::string& presentationPath, const std::string& outputPath,
                                       const std::string& filterName)
{
    if (!OpenForExport(presentationPath))
        return false;
    CallApplication(m_pptPresentation, kExport, InvokeKind::Method,
                    {Variant::FromString(outputPath), Variant::FromString(filterName), Variant::FromLong(m_exportWidth),
                     Variant::FromLong(m_exportHeight)});
    return true;
}

// Needs m_pptApplication, so ConnectPresentationApplication must have succeeded first.
void PresentationDriver::OpenPresentation(const std::string& presentationPath)
{
    m_pptPresentations = AsObject(CallApplication(m_pptApplication, kPresentations, InvokeKind::PropertyGet));
    if (m_openPassword.empty() && !m_skipHiddenSlides) {
        m_pptPresentation = AsObject(CallApplication(
            m_pptPresentations, kOpen, InvokeKind::Method,
            {Variant::FromString(presentationPath), Variant::FromLong(0), Variant::FromLong(0), Variant::FromLong(0)}));
        return;
    }
    // Reached when either option is set, so the password may be empty here when only hidden slides
    // are to be skipped.
    m_pptPresentation = AsObject(CallApplication(
        m_pptPresentations, kOpenWithOptions, InvokeKind::Method,
        {Variant::FromString(presentationPath), Variant::FromLong(0), Variant::FromLong(0), Variant::FromLong(0),
         Variant::FromString(m_openPassword), Variant::FromLong(m_skipHiddenSlides ? 1 : 0)}));
}

void PresentationDriver::ReopenPresentation(const std::string& presentationPath)
{
    // Closed first because OpenPresentation replaces m_pptPresentation, the only handle here to
    // the old one. The export size is not read again.
    ClosePresentation();
    OpenPresentation(presentationPath);
}

// Needs an open presentation and the size OpenForExport read. The multipage conversions call it on
// the drawing thread, so the converting thread must leave these members alone until
// SlideDrawingRun::Finish has joined it.
void PresentationDriver::DrawSlides(const std::string& folder, const std::string& format)
{
    CallApplication(m_pptPresentation, kExport, InvokeKind::Method,
                    {Variant::FromString(folder), Variant::FromString(format), Variant::FromLong(m_exportWidth),
                     Variant::FromLong(m_exportHeight)});
}

// Leaves m_pptPresentation set, so a second call still reaches the application and may throw.
void PresentationDriver::ClosePresentation()
{
    CallApplication(m_pptPresentation, kClose, InvokeKind::Method);
}

// SaveAs takes no pixel size, so this opens the presentation directly rather than through
// OpenForExport.
bool PresentationDriver::ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath)
{
    if (!ConnectPresentationApplication())
        return false;
    OpenPresentation(presentationPath);
    CallApplication(m_pptPresentation, kSaveAs, InvokeKind::Method,
                    {Variant::FromString(pdfPath), Variant::FromLong(kSaveAsPdf)});
    CallApplication(m_pptPresentation, kClose, InvokeKind::Method);
    return true;
}

void PresentationDriver::QuitApplication()
{
    if (!m_pptApplication)
        return;
    Variant ignored;
    // Invoked directly, not through CallApplication, so a refused Quit is ignored instead of
    // thrown.
    m_pptApplication->Invoke(kQuit, InvokeKind::Method, {}, &ignored, nullptr, nullptr);
}

void PresentationDriver::CloseExportedPresentation()
{
    if (!m_pptPresentation)
        return;
    // Only automation errors are swallowed; any other exception still reaches the caller.
    try {
        ClosePresentation();
    } catch (const AutomationError&) {
        // Closed already (an EMF export closes it), or the office is gone.
    }
}

bool PresentationDriver::ConvertToJPG(const std::string& pptInputPath, const std::string& jPGOutputPath)
{
    return ExportPresentation(pptInputPath, jPGOutputPath, "jpg", false);
}

bool PresentationDriver::ConvertToBMP(const std::string& pptInputPath, const std::string& bMPOutputPath)
{
    return ExportPresentation(pptInputPath, bMPOutputPath, "bmp", false);
}

bool PresentationDriver::ConvertToGIF(const std::string& pptInputPath, const std::string& gIFOutputPath)
{
    return ExportPresentation(pptInputPath, gIFOutputPath, "gif", false);
}

// The one image export here that closes its presentation afterwards. The multipage TIFF conversion
// calls OpenAndExport for its EMF files instead, to keep the presentation open.
bool PresentationDriver::ConvertToEMF(const std::string& pptInputPath, const std::string& eMFOutputPath)
{
    return ExportPresentation(pptInputPath, eMFOutputPath, "emf", true);
}

bool PresentationDriver::ConvertToWMF(const std::string& pptInputPath, const std::string& wMFOutputPath)
{
    return ExportPresentation(pptInputPath, wMFOutputPath, "wmf", false);
}

bool PresentationDriver::ConvertToPNG(const std::string& pptInputPath, const std::string& pNGOutputPath)
{
    return ExportPresentation(pptInputPath, pNGOutputPath, "png", false);
}

// Uses the application's own tif filter, unlike ConvertToMultipageTIF, which builds one file from
// pages drawn as BMP.
bool PresentationDriver::ConvertToTIF(const std::string& pptInputPath, const std::string& tIFOutputPath)
{
    return ExportPresentation(pptInputPath, tIFOutputPath, "tif", false);
}

}  // namespace kestrin::presentation
