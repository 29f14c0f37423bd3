// The automation members: each forwards to the subsystem that owns its state.
// The rows of control/member_list.h make the forwards; a forward must take
// and return what the subsystem's function does, or it does not compile.
// The custom members follow, written out.
#include "control/control_parts.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

// Compares two member functions by their types alone: SignatureOf stands inside decltype, so
// nothing is called and the answer is known at compile time. An overloaded function cannot be
// passed, as its address would not name a single type for the auto parameter; a subsystem function
// reached by a row must therefore keep one overload.
template <auto Facade, auto Subsystem>
constexpr bool SameSignature()
{
    using FacadeSignature = decltype(binding::SignatureOf(Facade));
    using SubsystemSignature = decltype(binding::SignatureOf(Subsystem));
    // The parameter lists must compare equal. Results are compared by the kType of their
    // marshalling after Bare, so two C++ result types that share a kType count as the same here.
    return FacadeSignature::kParams == SubsystemSignature::kParams &&
           binding::Marshal<binding::Bare<typename FacadeSignature::Result>>::kType ==
               binding::Marshal<binding::Bare<typename SubsystemSignature::Result>>::kType;
}

// The printed size of the members without one: the size the image is drawn
// at (ignoring fit-to-window), in hundredths of an inch.
view::DrawnSize DrawnSizeOf(const view::ImageView& view)
{
    return {view.State().displayWidth, view.State().displayHeight};
}

}  // namespace

// clang-format off
#define KESTRIN_FORWARD_TO(subsystem, name, result, ...)                                                        \
    static_assert(SameSignature<&CKestrinCtrl::name, &decltype(CKestrinCtrl::Parts::subsystem)::name>(),       \
                  #name " takes or returns other types than " #subsystem "." #name);                             \
    KESTRIN_RESULT_##result CKestrinCtrl::name(KESTRIN_PARAMETERS(__VA_ARGS__))                                   \
    {                                                                                                           \
        return m_parts->subsystem.name(KESTRIN_ARGUMENTS(__VA_ARGS__));                                         \
    }
// The word in a row's subsystem column selects one of these wrappers, which hands the same word to
// KESTRIN_FORWARD_TO as the name of the member of Parts to call. A new subsystem needs both: a
// wrapper here and a member of that name in Parts.
#define KESTRIN_FORWARD_view(...) KESTRIN_FORWARD_TO(view, __VA_ARGS__)
#define KESTRIN_FORWARD_editor(...) KESTRIN_FORWARD_TO(editor, __VA_ARGS__)
#define KESTRIN_FORWARD_files(...) KESTRIN_FORWARD_TO(files, __VA_ARGS__)
#define KESTRIN_FORWARD_pdf(...) KESTRIN_FORWARD_TO(pdf, __VA_ARGS__)
#define KESTRIN_FORWARD_presentation(...) KESTRIN_FORWARD_TO(presentation, __VA_ARGS__)
#define KESTRIN_FORWARD_printer(...) KESTRIN_FORWARD_TO(printer, __VA_ARGS__)
// Expands to nothing, so a custom row gets neither a body nor the signature check. Its body has to
// be written below, or a use of the member fails at link time.
#define KESTRIN_FORWARD_custom(...)
// Drops the identifier and the help string, which a forward does not need, and passes on the name,
// the result and any parameters. __VA_OPT__ adds the comma just for rows that have parameters:
// GetWidth arrives as (GetWidth, long), MoveXTo as (MoveXTo, void, (long, X)).
#define KESTRIN_FORWARD(name, id, result, subsystem, help, ...) \
    KESTRIN_FORWARD_##subsystem(name, result __VA_OPT__(,) __VA_ARGS__)
// Defines every forwarded member. The GetWidth row, for instance, yields std::int32_t
// CKestrinCtrl::GetWidth() returning m_parts->editor.GetWidth(). Rows with result void use the
// same return statement, which C++ allows when the called function returns void too. The
// definitions are not const, getters included, so their declarations must not be const either.
KESTRIN_METHODS(KESTRIN_FORWARD)
// clang-format on

void CKestrinCtrl::ClearImage()
{
    // Two subsystems take part, which a single forwarding row cannot express: the editor is called
    // for the image, then the files subsystem for its thumbnails.
    m_parts->editor.ClearImage();
    m_parts->files.ForgetThumbnails();
}

// The setters from here to SetPdfTitle assign straight into the object that Info() returns, which
// is why they are custom and not forwards to a function of the same name. Info() has to return a
// reference: assigning to a string inside a returned copy would still compile, and the text would
// be lost. A later call replaces the earlier text, and an empty string is assigned like any other.
void CKestrinCtrl::SetPdfAuthor(const std::string& author) { m_parts->pdf.Info().author = author; }
void CKestrinCtrl::SetPdfCreator(const std::string& creator) { m_parts->pdf.Info().creator = creator; }
// The host's text is assigned as it comes, without being parsed or checked as a date at this
// point.
void CKestrinCtrl::SetPdfDateTime(const std::string& dateTime) { m_parts->pdf.Info().creationDate = dateTime; }
void CKestrinCtrl::SetPdfKeyword(const std::string& keyword) { m_parts->pdf.Info().keywords = keyword; }
void CKestrinCtrl::SetPdfProducer(const std::string& producer) { m_parts->pdf.Info().producer = producer; }
void CKestrinCtrl::SetPdfSubject(const std::string& subject) { m_parts->pdf.Info().subject = subject; }
void CKestrinCtrl::SetPdfTitle(const std::string& title) { m_parts->pdf.Info().title = title; }

bool CKestrinCtrl::PrintImage()
{
    // The size on paper follows the size on screen at the moment of the call: an image drawn 400
    // wide is requested at 400 hundredths of an inch, 4 inches, and doubling the drawn size
    // doubles the print. Zooming therefore changes what this prints; PrintImageBySize does not
    // depend on it.
    return m_parts->printer.PrintWithDialog(DrawnSizeOf(m_parts->view).width, DrawnSizeOf(m_parts->view).height);
}

bool CKestrinCtrl::PrintImageBySize(std::int32_t width, std::int32_t height)
{
    // The host's numbers take the place of the drawn size and so are in the same unit, hundredths
    // of an inch: 850 by 1100 asks for 8.5 by 11 inches. They are passed on as given, with the
    // proportions of the image not considered here.
    return m_parts->printer.PrintWithDialog(width, height);
}

bool CKestrinCtrl::PrintToDefaultPrinter()
{
    // Uses the drawn size as PrintImage does, so both members request the same dimensions for the
    // same view state.
    return m_parts->printer.PrintToDefault(DrawnSizeOf(m_parts->view).width, DrawnSizeOf(m_parts->view).height);
}

bool CKestrinCtrl::PrintToDefaultPrinterBySize(std::int32_t width, std::int32_t height)
{
    return m_parts->printer.PrintToDefault(width, height);
}

bool CKestrinCtrl::PrintToPrintServer(const std::string& printServerName, const std::string& printerName)
{
    // The server name comes before the printer name, and as both are strings, swapping them would
    // still compile. Both are passed on as given, including an empty server name.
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
    // Hands out a reference into m_parts, so a caller that needs the text for longer than the
    // control's parts exist must copy it.
    return m_parts->folders.hostFolder;
}

const imaging::Bitmap* CKestrinCtrl::Image() const
{
    // The pointer is borrowed and is null while there is no working image. Callers must test it,
    // must not delete it and should not keep it across a call that may replace or clear the image.
    return m_parts->working.image.get();
}

int CKestrinCtrl::ClientWidth() const
{
    // Reads the width held in the view's state; the window itself is not asked.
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
    // The sink receives a std::string_view, which does not own its characters, so a sink that
    // wants to keep the text after it returns has to copy it.
    m_parts->pdf.SetProgressSink(std::move(sink));
}

bool CKestrinCtrl::ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath)
{
    // Members without a row are written by hand and bypass SameSignature. If the subsystem's
    // parameter types change, an implicit conversion here could hide the difference that a forward
    // would report.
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
    // Passes through a reference to the report and makes no copy. The subsystem's function must
    // itself return a reference, since a returned value would be destroyed before the caller could
    // read it. Copy the report to keep it beyond another conversion.
    return m_parts->presentation.LastConversion();
}

}  // namespace kestrin
