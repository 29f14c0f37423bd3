// _kestrin: the compiled half of the Python package. A headless control with
// calls by dispatch identifier, events to Python callables, the working image
// through the buffer protocol, and the presentation converter of
// `kestrin convert`. kestrin/__init__.py builds the Pythonic surface on it
// (attributes by member name, the errors' classes).
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/event_sink.h"
#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#if KESTRIN_PYTHON_CONVERTER
#include "hosts/cli/convert_job.h"
#include "imagefiles/tiff_compression.h"
#endif
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/bitmap.h"

namespace py = pybind11;

namespace kestrin::python {

namespace {

// kestrin.AutomationError and its subclass for unknown names, which is also
// an AttributeError so that getattr() defaults and hasattr() work.
PyObject* g_automationError = nullptr;
// Null until the module's initialisation creates both types. These pointers keep a reference of
// their own, so RaiseAutomationError can borrow the types whenever it is called.
PyObject* g_unknownNameError = nullptr;

// Result codes are signed 32-bit numbers, and failures are negative. The cast keeps the bits, so
// -2147352571 comes out as 2147614725, which is 0x80020005 as usually written.
std::uint32_t Unsigned(HRESULT hr)
{
    return static_cast<std::uint32_t>(hr);
}

std::string HexCode(HRESULT hr)
{
    // Ten characters and the terminator are needed, so the 16 bytes are enough for any 32-bit
    // code.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", Unsigned(hr));
    return text;
}

// What is known of a failure beyond its code. `argument` is a 0-based position; `exception` is
// filled only when the member itself reported the failure (DISP_E_EXCEPTION). An absent field
// still becomes an attribute of the Python error, as None or an empty text.
struct ErrorDetail {
    std::string member;
    std::optional<ExceptionInfo> exception;
    std::optional<unsigned> argument;
};

// Builds the Python exception, hangs the details on it as attributes and leaves by throwing, so
// callers need no return after it. It needs the GIL. A bad first argument of a member `Foo` reads
// "Foo: DISP_E_TYPEMISMATCH (0x80020005), argument 1".
[[noreturn]] void RaiseAutomationError(HRESULT hr, const ErrorDetail& detail)
{
    std::string message = std::string(HResultName(hr)) + " (" + HexCode(hr) + ")";
    if (!detail.member.empty())
        message = detail.member + ": " + message;
    // The message counts arguments from 1 for people, while the `argument` attribute set below
    // stays 0-based for code: position 0 is printed as "argument 1".
    if (detail.argument)
        message += ", argument " + std::to_string(*detail.argument + 1);
    if (detail.exception && !detail.exception->description.empty())
        message += ": " + detail.exception->description;
    // Only the unknown-name code gets the subclass that is also an AttributeError. Giving it to
    // other failures would let hasattr() and getattr() defaults swallow them.
    PyObject* type = hr == DISP_E_UNKNOWNNAME ? g_unknownNameError : g_automationError;
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr("name") = std::string(HResultName(hr));
    error.attr("code") = Unsigned(hr);
    error.attr("member") = detail.member;
    error.attr("argument") = detail.argument ? py::object(py::int_(*detail.argument)) : py::object(py::none());
    if (detail.exception) {
        error.attr("description") = detail.exception->description;
        error.attr("source") = detail.exception->source;
        error.attr("scode") = Unsigned(detail.exception->code);
        error.attr("scode_name") = std::string(HResultName(detail.exception->code));
    } else {
        // The attributes are set in this case too, so Python code can read them without first
        // testing which failure it holds.
        error.attr("description") = "";
        error.attr("source") = "";
        error.attr("scode") = py::none();
        error.attr("scode_name") = py::none();
    }
    // The finished instance is made Python's current error, and error_already_set then picks it
    // up. Throwing a C++ exception with only a text would lose the attributes.
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

// Text from the control is UTF-8; bytes that are not come back as the
// surrogate escapes Python uses for file names.
py::object ToPython(const std::string& text)
{
    // A byte such as 0xFF becomes U+DCFF instead of an error. ToVariant encodes with the same
    // handler, so text read from the control and passed back keeps its exact bytes.
    PyObject* object = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "surrogateescape");
    if (!object)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// The declared type matters only for I4 values, where it tells a colour from a plain number.
// Callers without a description pass an empty TypeDesc and get the signed number. Empty and
// Dispatch values both become None.
py::object ToPython(const Variant& value, const TypeDesc& declared)
{
    switch (value.type()) {
    case VarType::Empty: return py::none();
    case VarType::I2: return py::int_(value.AsShort());
    case VarType::I4:
        // Colours read as the unsigned numbers they are written as (0x8000000F).
        if (declared.name == "OLE_COLOR")
            return py::int_(static_cast<std::uint32_t>(value.AsLong()));
        return py::int_(value.AsLong());
    case VarType::R4: return py::float_(value.AsFloat());
    case VarType::R8: return py::float_(value.AsDouble());
    case VarType::Bool: return py::bool_(value.AsBool());
    case VarType::Bstr: return ToPython(value.AsString());
    case VarType::Error: return py::int_(Unsigned(value.AsError()));
    case VarType::Dispatch: return py::none();
    }
    return py::none();
}

// A Python value as the variant the dispatcher converts from: bool, int,
// float, str (and path-like objects) travel as themselves, None as empty.
// Integers beyond 32 bits travel as doubles so that the dispatcher answers
// DISP_E_OVERFLOW; an unsigned 32-bit colour becomes its bit pattern. Any
// other object cannot be converted: false.
bool ToVariant(const py::handle& object, const TypeDesc& declared, Variant& out)
{
    // The order of the tests below matters: each kind is tried before a more general one that
    // would also accept it. No Python error is left pending when false is returned, because the
    // caller raises its own.
    if (object.is_none()) {
        out = Variant();
        return true;
    }
    // Must come before the integer test: Python's bool is a subclass of int, so True would
    // otherwise travel as the number 1.
    if (PyBool_Check(object.ptr())) {
        out = Variant::FromBool(object.ptr() == Py_True);
        return true;
    }
    if (PyUnicode_Check(object.ptr())) {
        Py_ssize_t size = 0;
        // The encoding fails for surrogates that are not escapes of bytes, such as U+D800. The
        // text is then refused as not convertible.
        PyObject* bytes = PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogateescape");
        if (!bytes) {
            PyErr_Clear();
            return false;
        }
        char* data = nullptr;
        // The size is taken along with the data so that text holding NUL characters is not cut
        // short. The string is copied before the bytes object is released, since `data` points
        // into it.
        PyBytes_AsStringAndSize(bytes, &data, &size);
        out = Variant::FromString(std::string(data, std::size_t(size)));
        Py_DECREF(bytes);
        return true;
    }
    if (PyFloat_Check(object.ptr())) {
        out = Variant::FromDouble(PyFloat_AsDouble(object.ptr()));
        return true;
    }
    // The index test also admits integer types of other libraries, which are no subclass of int
    // but offer __index__. PyNumber_Index turns them into a true int first.
    if (PyLong_Check(object.ptr()) || PyIndex_Check(object.ptr())) {
        py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(object.ptr()));
        if (!number) {
            PyErr_Clear();
            return false;
        }
        int overflow = 0;
        // Overflow is reported through the flag and not as a Python error, so an integer of any
        // size gets past this line with nothing to clear.
        const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (overflow == 0 && value >= INT32_MIN && value <= INT32_MAX) {
            out = Variant::FromLong(std::int32_t(value));
        } else if (overflow == 0 && declared.name == "OLE_COLOR" && value > INT32_MAX && value <= UINT32_MAX) {
            // The colour 0x8000000F is 2147483663, too large for a signed 32-bit number, and is
            // stored as -2147483633. ToPython reverses this for results declared OLE_COLOR. For
            // other declared types the same number takes the double branch below.
            out = Variant::FromLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
        } else {
            // For example, 3000000000 for a parameter that is no colour travels as 3000000000.0,
            // and the range check is left to the dispatcher.
            const double asDouble = PyLong_AsDouble(number.ptr());
            // -1.0 is both a possible value and the sign of failure, so the pending error has to
            // be asked for as well. An integer too large for a double ends here.
            if (asDouble == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                out = Variant::FromDouble(value < 0 || overflow < 0 ? -HUGE_VAL : HUGE_VAL);
            } else {
                out = Variant::FromDouble(asDouble);
            }
        }
        return true;
    }
    // PyOS_FSPath also returns bytes objects unchanged, so bytes are accepted here as a path in
    // the file system's encoding.
    if (PyObject* path = PyOS_FSPath(object.ptr())) {
        py::object text = py::reinterpret_steal<py::object>(path);
        if (PyBytes_Check(path)) {
            text = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(PyBytes_AsString(path)));
            if (!text) {
                PyErr_Clear();
                return false;
            }
        }
        // `text` is a str by now, so the recursion goes one level deep and ends in the string
        // branch above.
        return ToVariant(text, declared, out);
    }
    // PyOS_FSPath leaves an error set for an object that is no path. Left pending, it would be
    // mistaken for a failure of the number conversion that follows.
    PyErr_Clear();
    if (PyNumber_Check(object.ptr())) {
        // Number types of other libraries (numpy.float32 ...).
        const double value = PyFloat_AsDouble(object.ptr());
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        out = Variant::FromDouble(value);
        return true;
    }
    return false;
}

// Delivers the control's events to Python callables, by event identifier.
// An exception a callable raises is kept and raised from the call that
// fired the event, once that call has returned.
class PythonSink final : public KestrinEventSink {
public:
    // Under the GIL.
    void Add(DispId id, py::object handler) { m_handlers[id].push_back(std::move(handler)); }
    // Identity is tried first, then equality. Equality is needed for bound methods: each
    // `obj.method` in Python makes a new object, equal to the earlier one but not identical. One
    // match is removed, so a handler added twice must be removed twice. The list may stay behind
    // empty, which OnEvent allows for.
    bool Remove(DispId id, const py::object& handler)
    {
        auto& list = m_handlers[id];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->is(handler) || it->equal(handler)) {
                list.erase(it);
                return true;
            }
        }
        return false;
    }
    void RemoveAll(DispId id) { m_handlers.erase(id); }
    void Clear() { m_handlers.clear(); }
    // The list is a new one, so changing it in Python does not change which handlers are called.
    py::list Handlers(DispId id) const
    {
        py::list list;
        if (const auto found = m_handlers.find(id); found != m_handlers.end())
            for (const py::object& handler : found->second)
                list.append(handler);
        return list;
    }
    // Raises the first exception a handler raised since the last call.
    void RaisePending()
    {
        // Moving the pointer out empties m_pending, so an exception is raised once and does not
        // come back from the next call. Needs the GIL.
        if (std::unique_ptr<py::error_already_set> pending = std::move(m_pending)) {
            pending->restore();
            throw py::error_already_set();
        }
    }

private:
    // Runs inside a control call, when Invoke has given up the GIL and holds the control's lock.
    // The GIL is taken here before any Python object is touched, so the order is the control's
    // lock first, then the GIL. The rest of the class relies on nobody waiting for that lock while
    // holding the GIL.
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        py::gil_scoped_acquire gil;
        const auto found = m_handlers.find(id);
        if (found == m_handlers.end() || found->second.empty())
            return;
        // The event's description supplies the parameter types, so that colours arrive unsigned.
        // Arguments beyond the described ones are converted without a declared type.
        const MemberDesc* event = KestrinEventsInterface().FindById(id);
        py::tuple values(arguments.size());
        for (std::size_t i = 0; i < arguments.size(); ++i)
            values[i] = ToPython(arguments[i], event && i < event->params.size() ? event->params[i].type : TypeDesc {});
        // A copy: a handler may add or remove handlers.
        const std::vector<py::object> handlers = found->second;
        // Handlers run in the order they were added. One that raises does not stop the ones after
        // it, and no exception crosses the control's own code.
        for (const py::object& handler : handlers) {
            try {
                handler(*values);
            } catch (py::error_already_set& error) {
                // The first exception wins and later ones are dropped. It waits here until
                // RaisePending is called.
                if (!m_pending)
                    m_pending = std::make_unique<py::error_already_set>(std::move(error));
            }
        }
    }

    // Guarded by the GIL, not by the control's lock: registration and event delivery both hold the
    // GIL when they touch it.
    std::map<DispId, std::vector<py::object>> m_handlers;
    std::unique_ptr<py::error_already_set> m_pending;
};

// An unknown event name raises the same UnknownNameError as an unknown member name.
const MemberDesc& FindEvent(const std::string& name)
{
    const MemberDesc* event = KestrinEventsInterface().FindByName(name);
    if (!event)
        RaiseAutomationError(DISP_E_UNKNOWNNAME, {name, std::nullopt, std::nullopt});
    return *event;
}

// The working image as it was when the view was taken. The view shares the
// control's pixel memory (the bitmap's copy-on-write storage): no copy is
// made, and a later edit gives the control new pixels rather than changing
// the view under its readers. Formats of whole bytes per channel are shown
// as they are stored; the others are converted to Argb32 (a copy).
class ImageView {
public:
    // `owner` is the Python object of the control. Holding it keeps the control alive for as long
    // as a view of its image exists.
    ImageView(const imaging::Bitmap& image, py::object owner) : m_owner(std::move(owner))
    {
        switch (image.Format()) {
        case imaging::PixelFormat::Rgb24:
        case imaging::PixelFormat::Rgb32:
        case imaging::PixelFormat::Argb32:
        case imaging::PixelFormat::Pargb32: {
            imaging::Result<imaging::Bitmap> clone = image.Clone();
            if (!clone)
                throw std::runtime_error("cannot share the working image");
            m_bitmap = std::move(clone).value();
            break;
        }
        default: {
            imaging::Result<imaging::Bitmap> converted = image.ToArgb32();
            if (!converted)
                throw std::runtime_error("cannot convert the working image");
            m_bitmap = std::move(converted).value();
            m_copied = true;
            break;
        }
        }
        // Taken from the control's image and not from m_bitmap, so after a conversion
        // source_format still names the format before it, while format says Argb32.
        m_sourceFormat = std::string(imaging::PixelFormatName(image.Format()));
    }

    int Width() const { return m_bitmap.Width(); }
    int Height() const { return m_bitmap.Height(); }
    // The constructor leaves only formats of 24 or 32 bits, so the division is exact: 3 channels
    // for Rgb24, 4 for the others.
    int Channels() const { return imaging::BitsPerPixel(m_bitmap.Format()) / 8; }
    // The order of the bytes in memory, lowest address first. The default stands for Argb32, the
    // one other format the constructor lets through.
    std::string Order() const
    {
        switch (m_bitmap.Format()) {
        case imaging::PixelFormat::Rgb24: return "BGR";
        case imaging::PixelFormat::Rgb32: return "BGRX";
        case imaging::PixelFormat::Pargb32: return "BGRa";  // premultiplied
        default: return "BGRA";
        }
    }
    std::string Format() const { return std::string(imaging::PixelFormatName(m_bitmap.Format())); }
    const std::string& SourceFormat() const { return m_sourceFormat; }
    bool Copied() const { return m_copied; }
    // Comparable with Control::PixelsAddress: equal addresses show that the view and the control
    // still share the same pixels.
    std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(m_bitmap.Pixels().data()); }

    // Describes the pixels as a read-only array of height, width and channels. Channel c of the
    // pixel at row y, column x lies at y * Stride + x * channels + c. The row step is the bitmap's
    // stride and not width * channels, because rows may be padded. It must stay read-only: the
    // memory may be the control's own, and a write would bypass the copy-on-write.
    py::buffer_info Buffer() const
    {
        const imaging::Bitmap& bitmap = m_bitmap;
        const py::ssize_t channels = Channels();
        // The const pixels: asking for writable ones would copy them.
        return py::buffer_info(const_cast<std::uint8_t*>(bitmap.Pixels().data()), 1,
                               py::format_descriptor<std::uint8_t>::format(), 3,
                               {py::ssize_t(bitmap.Height()), py::ssize_t(bitmap.Width()), channels},
                               {py::ssize_t(bitmap.Stride()), channels, py::ssize_t(1)}, true);
    }

private:
    imaging::Bitmap m_bitmap;
    py::object m_owner;
    std::string m_sourceFormat;
    bool m_copied = false;
};

// One control in a headless window, with the host services it needs.
class Control {
public:
    // The members are built in their declared order, so the services exist before the control that
    // is given them. The size is checked before the window is created, and the sink is connected
    // before the first paint.
    Control(int width, int height, bool echoMessages)
        : m_services(std::make_unique<HeadlessServices>(echoMessages)),
          m_window(std::make_unique<HeadlessWindow>(Size {width, height})),
          m_control(CKestrinCtrl::Create(*m_services)), m_sink(MakeCom<PythonSink>())
    {
        if (width <= 0 || height <= 0)
            throw py::value_error("the client size must be positive");
        if (!m_window->Create(*m_control))
            throw std::runtime_error("the control refused its window");
        // The cookie identifies this connection and is what CloseNow hands back to end it.
        m_control->EventConnections().Advise(m_sink, m_cookie);
        m_window->Paint();
    }

    // No call can run here: each holds a reference to the control. Nothing
    // is left to tell of a failure to close, and none may leave a destructor.
    ~Control()
    {
        try {
            CloseNow();
        } catch (...) {
        }
    }

    // Refuses while a call is under way, in another thread or further up this one's stack: an
    // event handler that closes its own control would otherwise destroy it beneath the running
    // Invoke. Closing a control twice does nothing the second time.
    void Close()
    {
        if (m_control && m_busy > 0)
            throw std::runtime_error("the control cannot be closed while one of its calls runs");
        CloseNow();
    }

    // Takes the control down in a fixed order: events are disconnected, the window is destroyed,
    // the control is released, the handlers are dropped. It does not look at m_busy; its callers
    // must make sure that no call is running.
    void CloseNow()
    {
        if (!m_control)
            return;
        // Done first, so that nothing fired during the teardown reaches a Python handler.
        m_control->EventConnections().Unadvise(m_cookie);
        {
            // The office quits here; other threads may run meanwhile.
            py::gil_scoped_release release;
            // The lock is taken after the GIL is released, and at the end of the block it is given
            // back before the GIL is taken again.
            std::lock_guard lock(m_mutex);
            m_window->Destroy();
            m_control.Reset();
        }
        // Dropping the handlers releases Python objects, so it has to wait until the block above
        // has ended and the GIL is held again.
        m_sink->Clear();
    }

    bool Closed() const { return !m_control; }

    // Entry check of the methods that need a live control; after a close it raises RuntimeError in
    // Python instead of following a null pointer.
    CKestrinCtrl& Checked()
    {
        if (!m_control)
            throw std::runtime_error("the control is closed");
        return *m_control;
    }

    // GetIDsOfNames for one member: its identifier, or AutomationError.
    DispId IdOf(const std::string& name)
    {
        DispId id = -1;
        if (const HRESULT hr = GetIDOfName(Checked(), name, id); Failed(hr))
            RaiseAutomationError(hr, {name, std::nullopt, std::nullopt});
        return id;
    }

    // (name, id, kind, read-only) of a member found by GetIDsOfNames.
    py::tuple Lookup(const std::string& name)
    {
        const DispId id = IdOf(name);
        const MemberDesc* member = KestrinInterface().FindById(id);
        if (!member)
            RaiseAutomationError(DISP_E_MEMBERNOTFOUND, {name, std::nullopt, std::nullopt});
        return py::make_tuple(member->name, id, std::string(MemberKindName(member->kind)), member->readOnly);
    }

    // Invoke by identifier; `kind` 1 method, 2 property get, 4 property put.
    py::object Invoke(DispId id, int kind, const py::args& arguments)
    {
        // Arguments are converted with the GIL held, the call runs without it, and errors and the
        // result are turned into Python objects once it is back. Nothing between the release and
        // the end of that block may touch a Python object, save in event handlers, which take the
        // GIL themselves.
        CKestrinCtrl& control = Checked();
        const MemberDesc* member = KestrinInterface().FindById(id);
        // An identifier the interface does not know is still passed on for the dispatcher to
        // answer; its number then serves as the name in error messages.
        const std::string name = member ? member->name : std::to_string(id);
        const InvokeKind invokeKind = static_cast<InvokeKind>(kind);
        std::vector<Variant> values(arguments.size());
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // The value of a property put is judged by the property's own type, and other
            // arguments by their parameter's. Surplus arguments keep an empty type and are left to
            // the dispatcher.
            TypeDesc declared;
            if (member && invokeKind == InvokeKind::PropertyPut)
                declared = member->result;
            else if (member && i < member->params.size())
                declared = member->params[i].type;
            if (!ToVariant(arguments[i], declared, values[i]))
                RaiseAutomationError(DISP_E_TYPEMISMATCH, {name, std::nullopt, unsigned(i)});
        }
        Variant result;
        ExceptionInfo exception;
        unsigned badArgument = 0;
        HRESULT hr = S_OK;
        {
            // Counted while the GIL is still held, so that a Close in another thread sees this
            // call even while it only waits for the lock. The three objects below are destroyed in
            // reverse: the lock is freed, the GIL is taken back, and then the count goes down,
            // again under the GIL.
            ++m_busy;
            struct Leave {
                int& busy;
                ~Leave() { --busy; }
            } leave {m_busy};
            py::gil_scoped_release release;
            std::lock_guard lock(m_mutex);
            // Events fired here reach PythonSink::OnEvent before the call returns. A handler may
            // call Invoke again on the same thread, which the recursive lock allows.
            hr = control.Invoke(id, invokeKind, values, &result, &exception, &badArgument);
            // As a message loop would once the call returns.
            if (m_window->IsCreated())
                m_window->Paint();
        }
        // Comes before the result code is looked at: an exception from a handler takes precedence
        // over a failure of the call itself, and over its result.
        m_sink->RaisePending();
        if (Failed(hr)) {
            ErrorDetail detail {name, std::nullopt, std::nullopt};
            // The details are passed on only for the codes they belong to. For another code,
            // badArgument may still hold its initial 0 and would blame the first argument.
            if (hr == DISP_E_EXCEPTION)
                detail.exception = exception;
            if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
                detail.argument = badArgument;
            RaiseAutomationError(hr, detail);
        }
        return ToPython(result, member ? member->result : TypeDesc {});
    }

    // Hands the handler back, so that a caller who passed a lambda can keep it for Off. Adding the
    // same handler twice makes it run twice for each event.
    py::object On(const std::string& event, py::object handler)
    {
        Checked();
        const MemberDesc& desc = FindEvent(event);
        if (!PyCallable_Check(handler.ptr()))
            throw py::type_error("an event handler must be callable");
        m_sink->Add(desc.id, handler);
        return handler;
    }

    // Without a handler all those of the event are removed and the answer is true even if there
    // were none. With one, the answer says whether it was found.
    bool Off(const std::string& event, const py::object& handler)
    {
        Checked();
        const MemberDesc& desc = FindEvent(event);
        if (handler.is_none()) {
            m_sink->RemoveAll(desc.id);
            return true;
        }
        return m_sink->Remove(desc.id, handler);
    }

    py::list Handlers(const std::string& event)
    {
        Checked();
        return m_sink->Handlers(FindEvent(event).id);
    }

    // `self` is the Python object wrapping this control and becomes the owner of the view. The
    // lock is held until the view is built, so no call in another thread can change the image
    // meanwhile. Without an image Python gets None.
    std::optional<ImageView> View(py::object self)
    {
        const auto lock = Lock();
        const imaging::Bitmap* image = Checked().Image();
        if (!image || image->IsEmpty())
            return std::nullopt;
        return ImageView(*image, std::move(self));
    }

    std::uintptr_t PixelsAddress()
    {
        const auto lock = Lock();
        // Read through a const pointer, because asking for writable pixels would separate them
        // from the views that share them. The answer is 0 when there is no image.
        const imaging::Bitmap* image = Checked().Image();
        return image ? reinterpret_cast<std::uintptr_t>(image->Pixels().data()) : 0;
    }

    void Paint()
    {
        Checked();
        const auto lock = Lock();
        m_window->Paint();
    }

    void Resize(int width, int height)
    {
        if (width <= 0 || height <= 0)
            throw py::value_error("the client size must be positive");
        Checked();
        const auto lock = Lock();
        m_window->Resize({width, height});
        m_window->Paint();
    }

    py::tuple ClientSize()
    {
        CKestrinCtrl& control = Checked();
        return py::make_tuple(control.ClientWidth(), control.ClientHeight());
    }

    std::string HostFolder() { return Checked().HostFolder(); }

    py::list Messages()
    {
        py::list list;
        for (const HeadlessServices::Message& message : m_services->Messages())
            list.append(py::make_tuple(ToPython(message.text), ToPython(message.caption)));
        return list;
    }

private:
    // Takes the control's lock without holding the GIL meanwhile: the
    // holder may be firing an event that needs it.
    std::unique_lock<std::recursive_mutex> Lock()
    {
        // The returned lock is built before `release` ends, so the GIL is taken back with the lock
        // already held. That cannot deadlock as long as every thread that waits for m_mutex has
        // let go of the GIL first.
        py::gil_scoped_release release;
        return std::unique_lock(m_mutex);
    }

    // Declared in the order they must go: the control before the window's
    // services, the window before the control (Close).
    std::unique_ptr<HeadlessServices> m_services;
    std::unique_ptr<HeadlessWindow> m_window;
    ComPtr<CKestrinCtrl> m_control;
    ComPtr<PythonSink> m_sink;
    std::uint32_t m_cookie = 0;
    // Calls run without the GIL; one at a time on a control. Recursive, for
    // event handlers that call back into the control that fired them.
    std::recursive_mutex m_mutex;
    // Calls of Invoke that are running or waiting for the lock; nested calls from handlers count
    // too. It is changed and read under the GIL only, so it needs no atomic.
    int m_busy = 0;
};

#if KESTRIN_PYTHON_CONVERTER
// The converter of `kestrin convert`: one control and one warm office for
// every presentation it is given. It reaches the control's internals, so a
// module built against the installed library alone (pyproject.toml) leaves
// it out.
class Converter {
public:
    // Checks every setting before any conversion, so that a wrong combination fails here as a
    // ValueError. The format comes first because the later checks compare its name.
    Converter(const std::string& format, std::optional<double> dpi, std::optional<std::string> compression,
              bool vector)
    {
        m_settings.format = cli::FindOutputFormat(format);
        if (!m_settings.format)
            throw py::value_error("unknown format '" + format + "' (pdf, tif, jpg, png, bmp, gif, emf, wmf, tif-pages)");
        if (dpi) {
            // Written as a negated range so that NaN, for which each comparison is false, is
            // refused as well. Both 10 and 1200 are accepted.
            if (!(*dpi >= 10 && *dpi <= 1200))
                throw py::value_error("dpi takes a resolution from 10 to 1200");
            m_settings.dpi = *dpi;
        }
        if (compression) {
            // -1 marks a name not yet found in the table; if it is still there after the loop, the
            // name is unknown.
            m_settings.compression = -1;
            for (const imagefiles::TiffCompressionRow& row : imagefiles::kTiffCompressions) {
                if (*compression == row.shortName)
                    m_settings.compression = row.tiffCompression;
            }
            if (m_settings.compression < 0)
                throw py::value_error("unknown compression '" + *compression + "' (lzw, ccitt3, ccitt4, rle, none)");
            if (std::string(m_settings.format->name) != "tif")
                throw py::value_error("compression applies to format tif only");
        }
        m_settings.vector = vector;
        if (vector && std::string(m_settings.format->name) != "pdf")
            throw py::value_error("vector applies to format pdf only");
        if (vector && dpi)
            throw py::value_error("dpi does not apply to vector (the office's PDF keeps the slides as drawings)");
    }

    bool Multipage() const { return m_settings.format->multipage; }
    std::string Format() const { return m_settings.format->name; }

    // Runs one conversion without the GIL and answers with a dictionary. A failed conversion is
    // not raised: `ok` is false and `error` holds the text. Only an exception from the progress
    // callable leaves as an exception.
    py::dict Convert(const std::string& presentation, const std::string& output, py::object progress)
    {
        cli::ConvertResult result;
        std::unique_ptr<py::error_already_set> failure;
        // A callback that raised abandons the conversion: the call raises
        // its exception and places no output.
        std::atomic<bool> raised {false};
        {
            // The GIL goes before the lock is waited for: the conversion holding the lock may need
            // the GIL for its progress callable.
            py::gil_scoped_release release;
            std::lock_guard lock(m_mutex);
            // Made at the first conversion and kept for the next ones. After a Close the next call
            // makes a new one with the same settings.
            if (!m_converter)
                m_converter = std::make_unique<cli::Converter>(m_settings);
            cli::ProgressCallback callback;
            if (!progress.is_none()) {
                // The captures are locals of this call, so the callback must not be used after it
                // returns.
                callback = [&progress, &failure, &raised](double fraction) {
                    py::gil_scoped_acquire gil;
                    // Once the callable has raised it is not called again, though progress may
                    // still be reported until the conversion notices the request to stop.
                    if (failure)
                        return;
                    try {
                        progress(fraction);
                    } catch (py::error_already_set& error) {
                        // `failure` is touched under the GIL only. `raised` repeats the fact as an
                        // atomic, so that the stop test passed to the converter can read it
                        // without taking the GIL.
                        failure = std::make_unique<py::error_already_set>(std::move(error));
                        raised = true;
                    }
                };
            }
            result = m_converter->Convert({presentation, output}, callback, [&raised] { return raised.load(); });
        }
        // The GIL is held again here. The callable's exception takes precedence, and `result` is
        // dropped whatever it says.
        if (failure) {
            failure->restore();
            throw py::error_already_set();
        }
        py::dict answer;
        answer["ok"] = result.ok;
        answer["error"] = result.ok ? py::object(py::none()) : py::object(py::str(result.error));
        answer["pages"] = result.pages;
        answer["summary"] = result.summary;
        return answer;
    }

    // Waits for a running conversion to end, then lets the converter go. This object stays usable.
    void Close()
    {
        py::gil_scoped_release release;
        std::lock_guard lock(m_mutex);
        m_converter.reset();
    }

private:
    cli::ConvertSettings m_settings;
    std::unique_ptr<cli::Converter> m_converter;
    // One conversion at a time. Unlike the control's lock it is not recursive, so a progress
    // callable must not call convert or close on the same object.
    std::mutex m_mutex;
};
#endif

}  // namespace

}  // namespace kestrin::python

PYBIND11_MODULE(_kestrin, m)
{
    using namespace kestrin;
    using namespace kestrin::python;
    m.doc() = "The compiled part of the kestrin package; use kestrin, not this module.";

    g_automationError = PyErr_NewExceptionWithDoc(
        "kestrin.AutomationError",
        "A call through the dispatch interface failed. name is the result code's name "
        "(\"DISP_E_TYPEMISMATCH\"), code its value (0x80020005); for DISP_E_EXCEPTION, "
        "description, source and scode say what the member reported; for DISP_E_TYPEMISMATCH "
        "and DISP_E_OVERFLOW, argument is the 0-based position of the bad argument.",
        PyExc_Exception, nullptr);
    // With both bases, `except AutomationError` and `except AttributeError` each catch an unknown
    // name.
    const py::tuple unknownBases = py::make_tuple(py::handle(g_automationError), py::handle(PyExc_AttributeError));
    g_unknownNameError = PyErr_NewExceptionWithDoc(
        "kestrin.UnknownNameError",
        "DISP_E_UNKNOWNNAME: the name is no member of the interface (also an AttributeError).",
        unknownBases.ptr(), nullptr);
    if (!g_automationError || !g_unknownNameError)
        throw py::error_already_set();
    // Assigning the attribute takes a reference of the module's own; the one in the global pointer
    // stays with it.
    m.attr("AutomationError") = py::handle(g_automationError);
    m.attr("UnknownNameError") = py::handle(g_unknownNameError);

    // A buffer taken from a view holds a reference to the view object, so the pixels outlive the
    // caller's own variable for it.
    py::class_<ImageView>(m, "ImageView", py::buffer_protocol())
        .def_buffer(&ImageView::Buffer)
        .def_property_readonly("width", &ImageView::Width)
        .def_property_readonly("height", &ImageView::Height)
        .def_property_readonly("channels", &ImageView::Channels)
        .def_property_readonly("shape", [](const ImageView& view) {
            // The same order as in Buffer(): rows first, then columns, then channels.
            return py::make_tuple(view.Height(), view.Width(), view.Channels());
        })
        .def_property_readonly("order", &ImageView::Order, "Byte order of a pixel's channels: BGR, BGRX, BGRA, BGRa")
        .def_property_readonly("format", &ImageView::Format)
        .def_property_readonly("source_format", &ImageView::SourceFormat)
        .def_property_readonly("copied", &ImageView::Copied)
        .def_property_readonly("address", &ImageView::Address);

    py::class_<Control>(m, "_Control")
        .def(py::init<int, int, bool>(), py::arg("width") = 640, py::arg("height") = 480,
             py::arg("echo_messages") = false)
        .def("_lookup", &Control::Lookup)
        .def("_dispid", &Control::IdOf)
        .def("_invoke", &Control::Invoke)
        .def("on_event", &Control::On)
        .def("off_event", &Control::Off, py::arg("event"), py::arg("handler") = py::none())
        .def("handlers", &Control::Handlers)
        .def("image_view", [](const py::object& self) { return self.cast<Control&>().View(self); })
        .def("_pixels_address", &Control::PixelsAddress)
        .def("paint", &Control::Paint)
        .def("resize", &Control::Resize)
        .def_property_readonly("client_size", &Control::ClientSize)
        .def_property_readonly("host_folder", &Control::HostFolder)
        .def_property_readonly("messages", &Control::Messages)
        .def_property_readonly("closed", &Control::Closed)
        .def("close", &Control::Close);

#if KESTRIN_PYTHON_CONVERTER
    // The omitted or None arguments arrive in the constructor as empty optionals, which leave the
    // defaults of the settings in place.
    py::class_<kestrin::python::Converter>(m, "_Converter")
        .def(py::init<const std::string&, std::optional<double>, std::optional<std::string>, bool>(),
             py::arg("format"), py::arg("dpi") = py::none(), py::arg("compression") = py::none(),
             py::arg("vector") = false)
        .def_property_readonly("multipage", &kestrin::python::Converter::Multipage)
        .def_property_readonly("format", &kestrin::python::Converter::Format)
        .def("convert", &kestrin::python::Converter::Convert, py::arg("presentation"), py::arg("output"),
             py::arg("progress") = py::none())
        .def("close", &kestrin::python::Converter::Close);
#endif

    // The names are read from the interface descriptions once, at import, so the two lists follow
    // the descriptions without being kept by hand.
    py::list members;
    for (const MemberDesc& member : KestrinInterface().Members())
        members.append(member.name);
    m.attr("MEMBERS") = members;
    py::list events;
    for (const MemberDesc& member : KestrinEventsInterface().Members())
        events.append(member.name);
    m.attr("EVENTS") = events;
}
