// The module libkestrin-office.so: the office reached over C++ UNO behind
// the classes of uno_office.h. It links the office's UNO libraries, which
// load with it; its one entry point is kestrin_office_runtime.
#include "platform/office/uno_office.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <pthread.h>
#include <thread>
#include <type_traits>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/graphic/GraphicProvider.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/graphic/XGraphicProvider.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/digest.h>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include "platform/office/office_process.h"

namespace kestrin::office {

namespace {

// Inside this file a failure unwinds as an OfficeFailure, as UNO's own
// errors do, up to the interface's calls.
struct OfficeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// A write to the pipe of an office that has died raises SIGPIPE, which would
// end the host. While the connection is used the signal is blocked in the
// calling thread (the bridge's own threads inherit that from Connect), and a
// SIGPIPE raised meanwhile is taken before the mask is restored.
class SigpipeBlock {
public:
    // Blocks SIGPIPE for the calling thread and notes the mask it had. Every method here that
    // talks to the office declares one of these as its first statement, so it outlives the remote
    // calls and references made after it.
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlock()
    {
        // The signal was blocked before this object came, by the host or by an enclosing block.
        // The mask is then already as it should be, and a pending SIGPIPE is left to whoever
        // blocked it first.
        if (sigismember(&m_previous, SIGPIPE))
            return;
        // A zero timeout makes sigtimedwait a poll: it returns the signal number while one is
        // pending and -1 once none is. This has to come before the mask is restored, since a
        // signal still pending would be delivered the moment it is unblocked.
        const timespec now {0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

}  // namespace

namespace {

rtl::OUString Utf16(const std::string& text)
{
    // The length is passed explicitly, so the text does not depend on a terminating NUL. All
    // paths, passwords and names are taken to be UTF-8 on the host's side.
    return rtl::OStringToOUString(rtl::OString(text.data(), sal_Int32(text.size())), RTL_TEXTENCODING_UTF8);
}

std::string Utf8(const rtl::OUString& text)
{
    return std::string(rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr());
}

// Builds one named argument for a UNO call. The name has to be plain ASCII, because
// createFromAscii does no decoding; Handle and State keep their default values, as the receivers
// go by name.
css::beans::PropertyValue Property(const char* name, const Any& value)
{
    css::beans::PropertyValue property;
    property.Name = rtl::OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

// The count is deduced from the array's type, so only a real array fits, not a pointer. The
// Sequence copies the elements and may outlive the array. LoadComponent, whose arguments vary in
// number, builds its Sequence from a vector instead.
template <std::size_t N>
Sequence<css::beans::PropertyValue> Properties(const css::beans::PropertyValue (&values)[N])
{
    return Sequence<css::beans::PropertyValue>(values, sal_Int32(N));
}

// The type descriptions of the generated headers are made on first use by
// inline code that is not safe to run on two threads at once (two offices
// connecting together each made one, and one was lost); every type this file
// uses is described once, before any office is reached.
void DescribeTypes()
{
    // Each call is for its side effect, the description it registers.
    (void)cppu::UnoType<css::uno::XInterface>::get();
    (void)cppu::UnoType<css::uno::XComponentContext>::get();
    (void)cppu::UnoType<css::uno::Exception>::get();
    (void)cppu::UnoType<css::uno::RuntimeException>::get();
    (void)cppu::UnoType<css::connection::NoConnectException>::get();
    (void)cppu::UnoType<css::bridge::XUnoUrlResolver>::get();
    (void)cppu::UnoType<css::frame::XDesktop2>::get();
    (void)cppu::UnoType<css::frame::XComponentLoader>::get();
    (void)cppu::UnoType<css::frame::XStorable>::get();
    (void)cppu::UnoType<css::lang::XComponent>::get();
    (void)cppu::UnoType<css::lang::XMultiServiceFactory>::get();
    (void)cppu::UnoType<css::container::XNameAccess>::get();
    (void)cppu::UnoType<Sequence<Any>>::get();
    (void)cppu::UnoType<css::util::XCloseable>::get();
    (void)cppu::UnoType<css::beans::XPropertySet>::get();
    (void)cppu::UnoType<css::beans::PropertyValue>::get();
    (void)cppu::UnoType<Sequence<css::beans::PropertyValue>>::get();
    (void)cppu::UnoType<css::drawing::XDrawPagesSupplier>::get();
    (void)cppu::UnoType<css::drawing::XDrawPages>::get();
    (void)cppu::UnoType<css::drawing::XGraphicExportFilter>::get();
    (void)cppu::UnoType<css::drawing::XShape>::get();
    (void)cppu::UnoType<css::drawing::XShapes>::get();
    (void)cppu::UnoType<css::graphic::XGraphicProvider>::get();
    (void)cppu::UnoType<css::graphic::XGraphic>::get();
    (void)cppu::UnoType<css::awt::Size>::get();
    (void)cppu::UnoType<css::awt::Point>::get();
    (void)cppu::UnoType<css::beans::XPropertySetInfo>::get();
    (void)cppu::UnoType<css::task::XInteractionHandler>::get();
    (void)cppu::UnoType<css::task::XInteractionRequest>::get();
    (void)cppu::UnoType<css::task::XInteractionContinuation>::get();
    (void)cppu::UnoType<css::task::XInteractionAbort>::get();
    (void)cppu::UnoType<css::task::PasswordRequest>::get();
    (void)cppu::UnoType<Sequence<Reference<css::task::XInteractionContinuation>>>::get();
}

// The local UNO runtime, bootstrapped once per process from the office's
// fundamentalrc (without it the bootstrap cannot find the type and service
// registries).
Reference<css::uno::XComponentContext> LocalContext()
{
    // The three statics are written only inside call_once, which also makes them visible to every
    // thread that returns from it, so the reads below need no lock.
    static std::once_flag once;
    static Reference<css::uno::XComponentContext>* context = nullptr;
    static std::string failure;
    // A UNO error is caught inside the lambda, so call_once counts the attempt as done. A failed
    // start is therefore not tried again: each later call throws the same stored message.
    std::call_once(once, [] {
        try {
            // The bootstrap reads this variable, so it has to be set before
            // defaultBootstrap_InitialComponentContext runs.
            rtl::Bootstrap::set("URE_BOOTSTRAP",
                                Utf16("vnd.sun.star.pathname:" KESTRIN_OFFICE_PROGRAM_DIR "/fundamentalrc"));
            // Kept for the life of the process: the runtime is not made to be
            // torn down and brought up again.
            context = new Reference<css::uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
            // Run inside call_once, so that a second thread connecting at the same time waits
            // until the types are described before it gets the context.
            DescribeTypes();
        } catch (const css::uno::Exception& error) {
            failure = Utf8(error.Message);
        }
    });
    if (!context || !context->is())
        throw OfficeFailure("the UNO runtime of the office cannot start: " + failure);
    return *context;
}

// Declared ahead because AtTheEdge calls it with an argument that does not depend on the template
// parameter, and such a name is looked up where the template is defined.
std::string Describe(const css::uno::Exception& error);

// AtTheEdge turns an OfficeFailure or an exception of UNO into the
// OfficeError of the interface, so that no exception leaves the module.
template <typename Call>
auto AtTheEdge(Call&& call) -> OfficeResult<decltype(call())>
{
    // Runs the call and wraps what it gives. The methods ending in Now are free to throw and
    // return plain values; their public counterparts pass through here, and that is where the
    // values and errors become an OfficeResult.
    try {
        // A void call has no value to hand to the result, so it is run for its effect and success
        // is returned as an empty result.
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return {};
        } else {
            return call();
        }
    } catch (const OfficeFailure& failure) {
        return OfficeError {failure.what()};
    } catch (const css::uno::Exception& error) {
        return OfficeError {Describe(error)};
    } catch (const std::bad_alloc&) {
        return OfficeError {"out of memory"};
    }
}

// Turns a UNO error into text for the host. The last " at ./" and all after it are cut: "disk full
// at ./a/b.cxx:10" becomes "disk full". Other messages pass unchanged.
std::string Describe(const css::uno::Exception& error)
{
    std::string message = Utf8(error.Message);
    // UNO messages end with the source location of the office; the host
    // gains nothing from it.
    if (const std::size_t at = message.rfind(" at ./"); at != std::string::npos)
        message.erase(at);
    // Reached with an empty text both when the office gave no message and when the message was
    // nothing but a source location.
    return message.empty() ? std::string("the office reported an error") : message;
}

// A document of the office, named by its component.
class UnoDocument final : public OfficeDocument {
public:
    // Shares the component with the office; LoadNow has already checked that it supplies draw
    // pages.
    explicit UnoDocument(const Reference<css::lang::XComponent>& component) : m_component(component) {}
    // Dropping the last reference sends a release over the pipe, so it needs the signal blocked.
    // The reference is cleared in the body because members are destroyed only after the local
    // block is gone. The document is not closed by this; that is left to Close.
    ~UnoDocument() override
    {
        SigpipeBlock block;
        m_component.clear();
    }
    UnoDocument(const UnoDocument&) = delete;
    UnoDocument& operator=(const UnoDocument&) = delete;

    OfficeResult<std::int32_t> SlideCount() override { return AtTheEdge([&] { return SlideCountNow(); }); }
    OfficeResult<SlideSize> SlideSizeOf() override { return AtTheEdge([&] { return SlideSizeNow(); }); }
    OfficeResult<std::vector<bool>> HiddenSlides() override { return AtTheEdge([&] { return HiddenSlidesNow(); }); }
    OfficeResult<void> Close() override { return AtTheEdge([&] { CloseNow(); }); }
    OfficeResult<void> ExportPdf(const std::string& path, bool hiddenSlides) override
    {
        return AtTheEdge([&] { ExportPdfNow(path, hiddenSlides); });
    }

    // Lets UnoConnection::ExportSlideNow reach the UNO object behind an OfficeDocument.
    const Reference<css::lang::XComponent>& Component() const { return m_component; }

private:
    std::int32_t SlideCountNow();
    SlideSize SlideSizeNow();
    std::vector<bool> HiddenSlidesNow();
    void CloseNow();
    void ExportPdfNow(const std::string& path, bool hiddenSlides);

    // Empty once CloseNow has succeeded. The other methods query it with UNO_QUERY_THROW, so a
    // call on a closed document ends as an OfficeError rather than as a call through a null
    // reference.
    Reference<css::lang::XComponent> m_component;
};

// The connection to one office.
class UnoConnection final : public UnoOffice {
public:
    UnoConnection() = default;
    // Clears the references while SIGPIPE is blocked, for the same reason as in UnoDocument. It
    // drops the connection's references without asking the office to end; Terminate does that.
    ~UnoConnection() override
    {
        SigpipeBlock block;
        m_desktop.clear();
        m_remote.clear();
    }

    // Fills the two references or throws an OfficeFailure. It is no part of the interface:
    // Runtime::Connect calls it inside AtTheEdge before the object is handed out.
    void Connect(const std::string& pipeName, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& starting);

    OfficeResult<std::shared_ptr<OfficeDocument>> Load(const std::string& path, bool readOnly, bool asTemplate,
                                                       const std::string& password) override
    {
        return AtTheEdge([&] { return LoadNow(path, readOnly, asTemplate, password); });
    }
    OfficeResult<void> ExportSlide(OfficeDocument& document, std::int32_t index, const std::string& path,
                                   const std::string& filterName, std::int32_t pixelWidth,
                                   std::int32_t pixelHeight) override
    {
        return AtTheEdge([&] { ExportSlideNow(document, index, path, filterName, pixelWidth, pixelHeight); });
    }
    OfficeResult<void> RenderGraphic(const std::string& path, const std::string& pngPath, std::int32_t pixelWidth,
                                     std::int32_t pixelHeight) override
    {
        return AtTheEdge([&] { RenderGraphicNow(path, pngPath, pixelWidth, pixelHeight); });
    }
    OfficeResult<std::string> ConfigurationValue(const std::string& path, const std::string& name) override
    {
        return AtTheEdge([&] { return ConfigurationValueNow(path, name); });
    }
    // This and Connected have no OfficeResult to report through, so they catch UNO's errors
    // themselves instead of going through AtTheEdge.
    void Terminate() override;
    bool Connected() override;

private:
    std::shared_ptr<OfficeDocument> LoadNow(const std::string& path, bool readOnly, bool asTemplate,
                                            const std::string& password);
    void ExportSlideNow(OfficeDocument& document, std::int32_t index, const std::string& path,
                        const std::string& filterName, std::int32_t pixelWidth, std::int32_t pixelHeight);
    void RenderGraphicNow(const std::string& path, const std::string& pngPath, std::int32_t pixelWidth,
                          std::int32_t pixelHeight);
    std::string ConfigurationValueNow(const std::string& path, const std::string& name);

    Reference<css::lang::XComponent> LoadComponent(const std::string& path, bool readOnly, bool asTemplate,
                                                   const std::string& password,
                                                   const Reference<css::task::XInteractionHandler>& questions);
    std::string WhyNotLoaded(const std::string& path, bool readOnly, bool asTemplate, const std::string& password,
                             std::string reason);

    // The office's own component context, reached over the pipe. Services created with it, such as
    // the export filter and the graphic provider, run in the office and not in the host. Empty
    // before Connect and after Terminate.
    Reference<css::uno::XComponentContext> m_remote;
    // The office's desktop, which loads documents and ends the office. It is set and cleared
    // together with m_remote.
    Reference<css::frame::XDesktop2> m_desktop;
};

// Answers every question the office asks while it loads a document by
// declining it, and remembers whether one of them asked for a password.
// Loads that end well never see it: it is given only to the second attempt
// at a document that failed to load, to learn why.
class PasswordQuestions final : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    // Meaningful once the load that was given this handler has returned. The flag is set by handle
    // and not reset, so each diagnosis needs a handler of its own.
    bool Asked() const { return m_asked; }

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        // The test asks for extractability and not for the exact type, so that requests derived
        // from PasswordRequest, such as the one for a document's password, count as well.
        if (request->getRequest().isExtractableTo(cppu::UnoType<css::task::PasswordRequest>::get()))
            m_asked = true;
        const Sequence<Reference<css::task::XInteractionContinuation>> choices = request->getContinuations();
        // The request lists the answers it accepts. The first that can be queried as an abort is
        // selected; when none can, the handler returns without choosing and the office goes on as
        // for an unanswered question.
        for (sal_Int32 i = 0; i < choices.getLength(); ++i) {
            const Reference<css::task::XInteractionAbort> abort(choices[i], UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

private:
    // The office calls handle over the bridge, so the flag is atomic and can be read by Asked
    // whichever thread the bridge ran the call on.
    std::atomic<bool> m_asked {false};
};

// An OLE compound file holding the streams of an encrypted Office document
// (OOXML in an EncryptedPackage, a binary deck's EncryptedSummary): the
// stream names are UTF-16 in the file's directory.
bool EncryptedCompoundFile(const std::string& path)
{
    // The file is read into memory whole, so its size is capped at 256 * 1,048,576 = 268,435,456
    // bytes. A larger file is reported as not encrypted, and the caller then keeps its earlier
    // reason.
    constexpr std::size_t kLargest = 256u << 20;
    std::ifstream file(path, std::ios::binary);
    // Only the eight bytes of the signature are read at first, so a file of another kind, a
    // shorter one or one that cannot be opened is turned away without reading the rest.
    std::string bytes(8, '\0');
    if (!file.read(bytes.data(), 8) || bytes != std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return false;
    file.seekg(0, std::ios::end);
    // tellg gives -1 on failure; the clamp keeps that from becoming a huge unsigned size. A size
    // of 0 reads nothing and finds nothing.
    const auto size = std::size_t(std::max<std::streamoff>(file.tellg(), 0));
    if (size > kLargest)
        return false;
    bytes.resize(size);
    file.seekg(0);
    if (!file.read(bytes.data(), std::streamsize(size)))
        return false;
    // The whole content is searched for either name instead of walking the directory's structure.
    for (const char* name : {"EncryptedPackage", "EncryptedSummary"}) {
        std::string wide;
        // Widens the ASCII name to little-endian UTF-16 by adding a zero byte after each letter:
        // "En" becomes 45 00 6E 00, and the 16 letters of either name give 32 bytes. The braces
        // append both characters, the zero included, where a C string would end at it.
        for (const char* c = name; *c; ++c)
            wide += {*c, '\0'};
        if (bytes.find(wide) != std::string::npos)
            return true;
    }
    return false;
}

// The name follows from the URL's exact spelling, so profileUrl has to be the very text the office
// computes its own name from. Another spelling of the same folder gives another pipe.
std::string PipeNameOf(const std::string& profileUrl)
{
    // The office names it by the MD5 of the profile URL in UTF-16, each byte
    // in hexadecimal without padding.
    const rtl::OUString url = Utf16(profileUrl);
    sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5] = {};
    // The digest covers the UTF-16 units as they lie in memory, two bytes each and without the
    // terminator: a URL of 30 units is hashed as 60 bytes.
    rtl_digest_MD5(url.getStr(), sal_uInt32(url.getLength() * sizeof(sal_Unicode)), digest, sizeof digest);
    std::string name = "SingleOfficeIPC_";
    char hex[4];
    // Without padding a byte 0x0A adds "a" and not "0a", so 0x0A followed by 0xFF gives "aff". The
    // 16 bytes add between 16 and 32 digits; padding them would name a pipe the office does not
    // listen on.
    for (const sal_uInt8 byte : digest) {
        std::snprintf(hex, sizeof hex, "%x", unsigned(byte));
        name += hex;
    }
    return name;
}

// Waits for the office to open its pipe, then takes its context and desktop. The first attempt is
// made even when the deadline has already passed. starting must hold a callable, as it is asked
// after each refused attempt whether the office is still on its way.
void UnoConnection::Connect(const std::string& pipeName, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& starting)
{
    SigpipeBlock block;
    const Reference<css::uno::XComponentContext> local = LocalContext();
    try {
        const Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
        const rtl::OUString url = Utf16("uno:pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
        Reference<css::uno::XInterface> remote;
        while (!remote.is()) {
            // Only NoConnectException means that nobody listens yet and is worth another attempt.
            // Any other UNO error goes to the outer handler and ends the wait at once.
            try {
                remote = resolver->resolve(url);
            } catch (const css::connection::NoConnectException&) {
                // Asked before the deadline is checked, so an office that died is reported as
                // ended even when time has run out too. An OfficeFailure is no UNO exception, so
                // it passes the outer handler and keeps its wording.
                if (!starting())
                    throw OfficeFailure("the office ended while it was starting");
                if (std::chrono::steady_clock::now() >= deadline)
                    throw OfficeFailure("the office did not start in time");
                // Keeps the loop from spinning while the office starts; a ready office is noticed
                // about 25 ms late at worst.
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        // The resolver returns a bare XInterface. Asking for the context with UNO_QUERY_THROW
        // makes a wrong object fail here and not at its first use.
        m_remote.set(remote, UNO_QUERY_THROW);
        m_desktop = css::frame::Desktop::create(m_remote);
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure("cannot connect to the office: " + Describe(error));
    }
}

// One attempt at loading. A failure shows in either of two ways, an exception or an empty
// reference, and callers have to allow for both. LoadNow calls it without a handler, WhyNotLoaded
// with one.
Reference<css::lang::XComponent> UnoConnection::LoadComponent(
    const std::string& path, bool readOnly, bool asTemplate, const std::string& password,
    const Reference<css::task::XInteractionHandler>& questions)
{
    // These hold for each load: no window is shown, no macro runs and links are not updated, so
    // that opening a document neither waits for a user nor changes what it shows.
    std::vector<css::beans::PropertyValue> arguments = {
        Property("Hidden", Any(true)),
        Property("ReadOnly", Any(readOnly)),
        Property("AsTemplate", Any(asTemplate)),
        Property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        Property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
    };
    // An empty password means that none was given, and the argument is then left out altogether
    // instead of being sent as an empty text.
    if (!password.empty())
        arguments.push_back(Property("Password", Any(Utf16(password))));
    if (questions.is())
        arguments.push_back(Property("InteractionHandler", Any(questions)));
    // "_blank" asks for a new frame for each document, so one load does not replace a document
    // that is already open.
    return m_desktop->loadComponentFromURL(Utf16(FileUrlFromPath(path)), "_blank", 0,
                                           Sequence<css::beans::PropertyValue>(arguments.data(),
                                                                               sal_Int32(arguments.size())));
}

// Why a document did not load: a protected or encrypted one says so, any
// other keeps `reason`. The office is asked again, with a handler of its
// questions, whether it wants a password for the document; without a
// handler it only fails.
std::string UnoConnection::WhyNotLoaded(const std::string& path, bool readOnly, bool asTemplate,
                                        const std::string& password, std::string reason)
{
    // Held by a counted reference of this function, so that the handler is still there to be asked
    // after the office has let go of it.
    const rtl::Reference<PasswordQuestions> questions(new PasswordQuestions);
    const Reference<css::task::XInteractionHandler> handler(questions.get());
    try {
        // The password is withheld even when the caller gave one, so that a protected document
        // makes the office ask. The given password only decides the wording of the message below.
        const Reference<css::lang::XComponent> component =
            LoadComponent(path, readOnly, asTemplate, std::string(), handler);
        // Should the second attempt succeed, its document is of no use here and is closed, or it
        // would stay open unseen in the office.
        const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
    } catch (const css::uno::Exception&) {
        // Failing again is expected; what matters is what was asked.
    }
    // The office's question is the surer sign and comes first. The file itself is examined only
    // when no password was asked for, which covers encrypted files the office rejects without a
    // question.
    if (questions->Asked())
        return "\"" + path + "\" is password-protected" +
               (password.empty() ? std::string() : ", and the password given does not open it");
    if (EncryptedCompoundFile(path))
        return "\"" + path + "\" is encrypted in a way the office cannot open";
    return reason;
}

std::shared_ptr<OfficeDocument> UnoConnection::LoadNow(const std::string& path, bool readOnly, bool asTemplate,
                                                    const std::string& password)
{
    SigpipeBlock block;
    std::string failure;
    try {
        // The empty braces stand for no handler: a document that needs an answer simply fails, and
        // the reason is looked for afterwards.
        const Reference<css::lang::XComponent> component = LoadComponent(path, readOnly, asTemplate, password, {});
        if (component.is()) {
            // Having draw pages is the whole test for a presentation, so a drawing passes too
            // while a text document does not. One that fails it is closed first, since it did load
            // and would otherwise stay open.
            const Reference<css::drawing::XDrawPagesSupplier> pages(component, UNO_QUERY);
            if (!pages.is()) {
                const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
                if (closeable.is())
                    closeable->close(true);
                // Not a UNO exception, so it leaves the method directly: the document was
                // readable, and there is no password to look for.
                throw OfficeFailure("\"" + path + "\" is not a presentation");
            }
            return std::make_shared<UnoDocument>(component);
        }
        // The office may decline without an exception by returning an empty component; there is
        // then no message of its own to add.
        failure = "the office cannot open \"" + path + "\"";
    } catch (const css::uno::Exception& error) {
        failure = "the office cannot open \"" + path + "\": " + Describe(error);
    }
    try {
        failure = WhyNotLoaded(path, readOnly, asTemplate, password, std::move(failure));
    } catch (const css::uno::Exception&) {
        // The first reason stands.
    }
    throw OfficeFailure(failure);
}

std::int32_t UnoDocument::SlideCountNow()
{
    SigpipeBlock block;
    try {
        const Reference<css::drawing::XDrawPagesSupplier> supplier(m_component, UNO_QUERY_THROW);
        return supplier->getDrawPages()->getCount();
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure(Describe(error));
    }
}

SlideSize UnoDocument::SlideSizeNow()
{
    SigpipeBlock block;
    try {
        const Reference<css::drawing::XDrawPagesSupplier> supplier(m_component, UNO_QUERY_THROW);
        const Reference<css::drawing::XDrawPages> pages = supplier->getDrawPages();
        SlideSize size;
        // A document without pages yields a default SlideSize, not an error; getByIndex(0) would
        // throw on it.
        if (pages->getCount() == 0)
            return size;
        const Reference<css::beans::XPropertySet> page(pages->getByIndex(0), UNO_QUERY_THROW);
        // The first slide speaks for all. The office gives the lengths in hundredths of a
        // millimetre, so 28000 is 280 mm. An extraction that does not fit the type leaves the
        // field at its default.
        page->getPropertyValue("Width") >>= size.width;
        page->getPropertyValue("Height") >>= size.height;
        return size;
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure(Describe(error));
    }
}

std::vector<bool> UnoDocument::HiddenSlidesNow()
{
    SigpipeBlock block;
    try {
        const Reference<css::drawing::XDrawPagesSupplier> supplier(m_component, UNO_QUERY_THROW);
        const Reference<css::drawing::XDrawPages> pages = supplier->getDrawPages();
        // One entry for each slide, in slide order and counted from 0. A negative count is taken
        // as 0, since the cast to an unsigned size would make it enormous.
        std::vector<bool> hidden(std::size_t(std::max<sal_Int32>(pages->getCount(), 0)), false);
        for (std::size_t i = 0; i < hidden.size(); ++i) {
            const Reference<css::beans::XPropertySet> page(pages->getByIndex(sal_Int32(i)), UNO_QUERY_THROW);
            // A slide of a presentation has "Visible"; a drawing's page does not.
            bool visible = true;
            // Asking for a property the page lacks throws, so its presence is checked first; a
            // page without it counts as shown. Slides that are shown, hidden and shown give
            // {false, true, false}.
            if (page->getPropertySetInfo()->hasPropertyByName("Visible"))
                page->getPropertyValue("Visible") >>= visible;
            hidden[i] = !visible;
        }
        return hidden;
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure(Describe(error));
    }
}

void UnoConnection::ExportSlideNow(OfficeDocument& document, std::int32_t index, const std::string& path,
                                const std::string& filterName, std::int32_t pixelWidth, std::int32_t pixelHeight)
{
    SigpipeBlock block;
    try {
        // The cast is unchecked: the document has to be one that Load of this module returned. It
        // also has to belong to this connection's office, because the exporter below is created
        // there.
        const Reference<css::drawing::XDrawPagesSupplier> supplier(static_cast<UnoDocument&>(document).Component(), UNO_QUERY_THROW);
        // index counts from 0. One out of range makes getByIndex throw, which is reported as a
        // failure to write the file.
        const Reference<css::lang::XComponent> page(supplier->getDrawPages()->getByIndex(index), UNO_QUERY_THROW);
        const Reference<css::drawing::XGraphicExportFilter> exporter =
            css::drawing::GraphicExportFilter::create(m_remote);
        // Giving the filter a single page instead of the document limits the export to that slide.
        exporter->setSourceDocument(page);
        const css::beans::PropertyValue size[] = {
            Property("PixelWidth", Any(sal_Int32(pixelWidth))),
            Property("PixelHeight", Any(sal_Int32(pixelHeight))),
        };
        // The pixel size travels as a sequence nested in the FilterData argument, not beside the
        // URL. Unlike RenderGraphicNow, this method passes the size on as given, with no
        // replacement for zero.
        const Sequence<css::beans::PropertyValue> filterData(size, 2);
        const css::beans::PropertyValue arguments[] = {
            Property("URL", Any(Utf16(FileUrlFromPath(path)))),
            Property("FilterName", Any(Utf16(filterName))),
            Property("FilterData", Any(filterData)),
        };
        // The filter can fail by returning false as well as by throwing. This failure passes the
        // handler below unchanged, so the message is not wrapped twice.
        if (!exporter->filter(Properties(arguments)))
            throw OfficeFailure("the office could not write \"" + path + "\"");
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure("the office could not write \"" + path + "\": " + Describe(error));
    }
}

void UnoDocument::CloseNow()
{
    SigpipeBlock block;
    try {
        const Reference<css::util::XCloseable> closeable(m_component, UNO_QUERY);
        // A closeable document is closed, with true handing the duty to close it to whoever
        // objects; any other is disposed. With an empty component neither branch runs, so closing
        // twice succeeds.
        if (closeable.is())
            closeable->close(true);
        else if (m_component.is())
            m_component->dispose();
        // Reached only when closing did not throw. After a failure the component is kept and the
        // document can still be used or closed again.
        m_component.clear();
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure("the office could not close the presentation: " + Describe(error));
    }
}

void UnoDocument::ExportPdfNow(const std::string& path, bool hiddenSlides)
{
    SigpipeBlock block;
    try {
        const Reference<css::frame::XStorable> storable(m_component, UNO_QUERY_THROW);
        // The filter leaves hidden slides out unless told otherwise.
        const css::beans::PropertyValue filterData[] = {Property("ExportHiddenSlides", Any(hiddenSlides))};
        const css::beans::PropertyValue arguments[] = {
            Property("FilterName", Any(Utf16("impress_pdf_Export"))),
            Property("Overwrite", Any(true)),
            Property("FilterData", Any(Properties(filterData))),
        };
        // storeToURL writes a copy and leaves the document's own location as it was, so exporting
        // does not turn the open presentation into the PDF.
        storable->storeToURL(Utf16(FileUrlFromPath(path)), Properties(arguments));
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure("the office could not write \"" + path + "\": " + Describe(error));
    }
}

void UnoConnection::RenderGraphicNow(const std::string& path, const std::string& pngPath, std::int32_t pixelWidth,
                                  std::int32_t pixelHeight)
{
    SigpipeBlock block;
    // Declared outside the try so that the handler can close the scratch drawing, whichever step
    // failed.
    Reference<css::lang::XComponent> drawing;
    try {
        const Reference<css::graphic::XGraphicProvider> provider = css::graphic::GraphicProvider::create(m_remote);
        const css::beans::PropertyValue source[] = {Property("URL", Any(Utf16(FileUrlFromPath(path))))};
        const Reference<css::graphic::XGraphic> graphic = provider->queryGraphic(Properties(source));
        if (!graphic.is())
            throw OfficeFailure("the office cannot read the picture \"" + path + "\"");
        // One missing measure replaces both: 800 by 0 for a picture of 640 by 480 gives 640 by
        // 480. Keeping the 800 would distort it.
        if (pixelWidth <= 0 || pixelHeight <= 0) {
            const Reference<css::beans::XPropertySet> described(graphic, UNO_QUERY_THROW);
            css::awt::Size pixels;
            described->getPropertyValue("SizePixel") >>= pixels;
            pixelWidth = pixels.Width;
            pixelHeight = pixels.Height;
        }
        // Still without a size when the picture reports no pixels of its own. Nothing has been
        // opened yet, so leaving here needs no cleaning up.
        if (pixelWidth <= 0 || pixelHeight <= 0)
            throw OfficeFailure("the picture \"" + path + "\" has no size");
        // The picture fills a shape of the asked proportions, and the shape is
        // exported at the asked pixel size: the picture's frame is mapped onto
        // the whole raster.
        const css::awt::Size size(sal_Int32(std::int64_t(pixelWidth) * 2540 / 96),
                                  sal_Int32(std::int64_t(pixelHeight) * 2540 / 96));
        const css::beans::PropertyValue hidden[] = {Property("Hidden", Any(true))};
        // An empty, hidden Draw document serves as the canvas. It is stored at once, so a later
        // UNO error finds it in the handler.
        drawing = m_desktop->loadComponentFromURL("private:factory/sdraw", "_blank", 0, Properties(hidden));
        const Reference<css::lang::XMultiServiceFactory> factory(drawing, UNO_QUERY_THROW);
        const Reference<css::drawing::XShape> shape(
            factory->createInstance("com.sun.star.drawing.GraphicObjectShape"), UNO_QUERY_THROW);
        const Reference<css::drawing::XDrawPagesSupplier> supplier(drawing, UNO_QUERY_THROW);
        const Reference<css::drawing::XShapes> page(supplier->getDrawPages()->getByIndex(0), UNO_QUERY_THROW);
        // The shape joins the page before its picture, position and size are set, because a UNO
        // shape gets its underlying drawing object only when it is added to a page.
        page->add(shape);
        const Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY_THROW);
        properties->setPropertyValue("Graphic", Any(graphic));
        shape->setPosition(css::awt::Point(0, 0));
        // Hundredths of a millimetre at 96 pixels to the inch: 1920 by 1080 becomes 50800 by
        // 28575. The product is formed in 64 bits, as 32 would overflow above 845,465 pixels.
        shape->setSize(size);

        const Reference<css::drawing::XGraphicExportFilter> exporter =
            css::drawing::GraphicExportFilter::create(m_remote);
        // The source is the shape and not the page, so the raster holds the picture alone without
        // the empty page around it.
        exporter->setSourceDocument(Reference<css::lang::XComponent>(shape, UNO_QUERY_THROW));
        const css::beans::PropertyValue pixelSize[] = {
            Property("PixelWidth", Any(sal_Int32(pixelWidth))),
            Property("PixelHeight", Any(sal_Int32(pixelHeight))),
        };
        const css::beans::PropertyValue arguments[] = {
            Property("URL", Any(Utf16(FileUrlFromPath(pngPath)))),
            Property("FilterName", Any(Utf16("PNG"))),
            Property("FilterData", Any(Properties(pixelSize))),
        };
        // The outcome is kept until the drawing is closed, so that a refused export does not leave
        // the drawing open either.
        const bool written = exporter->filter(Properties(arguments));
        const Reference<css::util::XCloseable> closeable(drawing, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        drawing.clear();
        if (!written)
            throw OfficeFailure("the office could not draw the picture \"" + path + "\"");
    } catch (const css::uno::Exception& error) {
        // Closing may fail as well, for instance when the office is gone. That second error is
        // dropped so that the first, which tells the cause, is the one reported. An empty drawing
        // gives an empty closeable and is skipped.
        try {
            const Reference<css::util::XCloseable> closeable(drawing, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
        } catch (const css::uno::Exception&) {
        }
        throw OfficeFailure("the office cannot draw the picture \"" + path + "\": " + Describe(error));
    }
}

// Reads one setting as text. path names the configuration node and name an entry directly in it; a
// node or entry that does not exist throws and becomes an OfficeFailure naming both.
std::string UnoConnection::ConfigurationValueNow(const std::string& path, const std::string& name)
{
    SigpipeBlock block;
    try {
        const Reference<css::lang::XMultiServiceFactory> provider =
            css::configuration::theDefaultProvider::get(m_remote);
        // The provider takes its arguments as a sequence of Any, so the named value is itself
        // wrapped in one.
        const Any node[] = {Any(Property("nodepath", Any(Utf16(path))))};
        const Reference<css::container::XNameAccess> access(
            provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                                  Sequence<Any>(node, 1)),
            UNO_QUERY_THROW);
        const Any value = access->getByName(Utf16(name));
        if (bool flag = false; value.getValueTypeClass() == css::uno::TypeClass_BOOLEAN && (value >>= flag))
            return flag ? "true" : "false";
        // Extraction widens, so the smaller integer types are taken here as well and printed in
        // decimal.
        if (sal_Int64 number = 0; value >>= number)
            return std::to_string(number);
        if (rtl::OUString text; value >>= text)
            return Utf8(text);
        // A value of another kind is answered with its type name in parentheses, so an unset one
        // reads "(void)". The caller gets a text and not an error.
        return "(" + Utf8(value.getValueTypeName()) + ")";
    } catch (const css::uno::Exception& error) {
        throw OfficeFailure("cannot read the office setting " + path + "/" + name + ": " + Describe(error));
    }
}

void UnoConnection::Terminate()
{
    SigpipeBlock block;
    try {
        // A second call finds the desktop empty and does nothing here. The answer of terminate is
        // not looked at, and the method does not wait for the process to end.
        if (m_desktop.is())
            m_desktop->terminate();
    } catch (const css::uno::Exception&) {
        // The connection goes away with the office; that is the point.
    }
    // Both references go whether or not the call succeeded, so Connected answers false from here
    // on.
    m_desktop.clear();
    m_remote.clear();
}

bool UnoConnection::Connected()
{
    SigpipeBlock block;
    try {
        // A call across the bridge: a bridge whose office went away refuses
        // it at once.
        return m_remote.is() && m_remote->getServiceManager().is();
    } catch (const css::uno::Exception&) {
        return false;
    }
}

class Runtime final : public OfficeRuntime {
public:
    // A half-made connection is not handed out: when UnoConnection::Connect throws, the unique_ptr
    // destroys the object on the way to AtTheEdge, which returns the error.
    OfficeResult<std::unique_ptr<UnoOffice>> Connect(const std::string& pipeName,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     const std::function<bool()>& starting) override
    {
        return AtTheEdge([&] {
            auto connection = std::make_unique<UnoConnection>();
            connection->Connect(pipeName, deadline, starting);
            // Converted to the interface's pointer by hand, because AtTheEdge takes the result
            // type from what the lambda returns.
            return std::unique_ptr<UnoOffice>(std::move(connection));
        });
    }

    OfficeResult<std::string> SingleInstancePipeName(const std::string& profileUrl) override
    {
        // Pure computation: it needs neither a running office nor the local UNO context, so the
        // name can be had before the office is started.
        return AtTheEdge([&] { return PipeNameOf(profileUrl); });
    }
};

}  // namespace

}  // namespace kestrin::office

// Looked up by name at run time through FindModuleSymbol, hence the C linkage and the default
// visibility. The caller passes the version it was built with; on a mismatch it gets null instead
// of an object whose virtual calls might not line up, and reports that.
extern "C" __attribute__((visibility("default"))) kestrin::office::OfficeRuntime* kestrin_office_runtime(unsigned version)
{
    // One object without state serves the whole process. The caller gets a plain pointer to it and
    // must not delete it.
    static kestrin::office::Runtime runtime;
    return version == kestrin::office::kOfficeRuntimeVersion ? &runtime : nullptr;
}
