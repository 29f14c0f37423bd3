// Variants, the table-driven dispatcher, interface queries and event delivery.
#include <gtest/gtest.h>

#include "control/interface.h"
#include "platform/automation/connection_point.h"
#include "platform/automation/dispatcher.h"

namespace kestrin {
namespace {

// The result field is compared only when expected is S_OK, so rows that must fail leave it as an
// empty Variant.
struct ConversionCase {
    const char* name;
    Variant source;
    VarType target;
    HRESULT expected;
    Variant result;
};

TEST(Variant, ChangeTypeFollowsAutomationCoercion)
{
    // Hex text is read as a 32-bit pattern, so "0x80000005", which is above the largest signed
    // long, must come out as -2147483643 and not as an overflow. Doubles round to the nearest
    // whole number with ties going to the even one: 2.5 gives 2, -3.7 gives -4. Text must be
    // numeric to its end, so "12px" is a type mismatch and not 12. True is -1 when it becomes a
    // number, while any of -1, 5 or "true" becomes true.
    const ConversionCase cases[] = {
        {"decimal text to long", Variant::FromString("42"), VarType::I4, S_OK, Variant::FromLong(42)},
        {"hex text to long", Variant::FromString("0x80000005"), VarType::I4, S_OK, Variant::FromLong(int32_t(0x80000005))},
        {"negative text to short", Variant::FromString("-7"), VarType::I2, S_OK, Variant::FromShort(-7)},
        {"text to double", Variant::FromString("2.5"), VarType::R8, S_OK, Variant::FromDouble(2.5)},
        {"double rounds half to even", Variant::FromDouble(2.5), VarType::I4, S_OK, Variant::FromLong(2)},
        {"double rounds to nearest", Variant::FromDouble(-3.7), VarType::I4, S_OK, Variant::FromLong(-4)},
        {"long too big for short", Variant::FromLong(70000), VarType::I2, DISP_E_OVERFLOW, {}},
        {"double too big for long", Variant::FromDouble(1e10), VarType::I4, DISP_E_OVERFLOW, {}},
        {"true text to bool", Variant::FromString("true"), VarType::Bool, S_OK, Variant::FromBool(true)},
        {"zero text to bool", Variant::FromString("0"), VarType::Bool, S_OK, Variant::FromBool(false)},
        {"minus one text to bool", Variant::FromString("-1"), VarType::Bool, S_OK, Variant::FromBool(true)},
        {"bool to long is -1", Variant::FromBool(true), VarType::I4, S_OK, Variant::FromLong(-1)},
        {"number to bool", Variant::FromLong(5), VarType::Bool, S_OK, Variant::FromBool(true)},
        {"long to text", Variant::FromLong(-12), VarType::Bstr, S_OK, Variant::FromString("-12")},
        {"words are not numbers", Variant::FromString("twelve"), VarType::I4, DISP_E_TYPEMISMATCH, {}},
        {"trailing junk", Variant::FromString("12px"), VarType::I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", Variant::FromString(""), VarType::R8, DISP_E_TYPEMISMATCH, {}},
        {"dispatch to long", Variant::FromDispatch(nullptr), VarType::I4, DISP_E_TYPEMISMATCH, {}},
    };
    for (const ConversionCase& row : cases) {
        // All rows share the same assertions, so the row name in the trace is what tells which one
        // failed.
        SCOPED_TRACE(row.name);
        // A fresh output for each row keeps a value left by the previous row from passing as this
        // one's.
        Variant out;
        EXPECT_EQ(ChangeType(row.source, row.target, out), row.expected);
        if (row.expected == S_OK) {
            EXPECT_EQ(out, row.result) << out.ToDisplayString();
        }
    }
}

TEST(Variant, DisplayFormsAreShortest)
{
    // 0.1 has no exact binary form, so printing a fixed 17 digits would show 0.10000000000000001.
    // The text wanted is the shortest one that still reads back as the same double, and a whole
    // number drops its decimal point.
    EXPECT_EQ(Variant::FromDouble(0.1).ToDisplayString(), "0.1");
    EXPECT_EQ(Variant::FromDouble(1.0).ToDisplayString(), "1");
    EXPECT_EQ(Variant::FromBool(true).ToDisplayString(), "-1");
    EXPECT_EQ(Variant::FromBool(false).ToDisplayString(), "0");
}

// A small interface whose members record what reached them.
class RecordingTarget final : public DispatchTarget {
public:
    HRESULT InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                         Variant& result) override
    {
        // The call is recorded before anything can throw, so an empty last means that the
        // dispatcher turned the call away before it reached the target.
        last = member.name;
        lastKind = kind;
        // Copied, because a span does not own its elements and the tests read them after the call
        // has returned.
        received.assign(arguments.begin(), arguments.end());
        if (member.name == "Fails")
            throw AutomationError {E_FAIL, "Office", "the file could not be opened"};
        if (member.name == "IsReady")
            result = Variant::FromLong(1);  // converted to the declared boolean
        return S_OK;
    }
    std::string last;
    InvokeKind lastKind = InvokeKind::Method;
    std::vector<Variant> received;
};

// The statics are built on the first call and live until the program ends, so dispatchers may hold
// on to the returned reference. The registry and the rows come before the description, which is
// therefore destroyed before them.
const InterfaceDesc& TestInterface()
{
    static const TypeRegistry types;
    // The trailing true on State makes it read-only: a put on id 2 must give
    // CTL_E_SETNOTSUPPORTED, while Width, without it, is writable.
    static const MemberRow rows[] = {
        {"Width", 1, MemberKind::Property, "", "long", ""},
        {"State", 2, MemberKind::Property, "", "long", "", true},
        {"Move", 3, MemberKind::Method, "long X, double Y", "void", ""},
        {"IsReady", 4, MemberKind::Method, "", "boolean", ""},
        {"Fails", 5, MemberKind::Method, "BSTR Path", "void", ""},
        {"Done", 6, MemberKind::Event, "", "void", ""},
    };
    static const InterfaceDesc description("ITest", kNullGuid, "", rows, types);
    return description;
}

struct InvokeCase {
    const char* name;
    DispId id;
    InvokeKind kind;
    std::vector<Variant> arguments;
    HRESULT expected;
    // Zero-based position of the offending argument, checked only for type mismatch and overflow
    // rows.
    unsigned badArgument = 0;
};

TEST(TableDispatcher, ChecksMemberKindCountAndTypes)
{
    const TableDispatcher dispatcher(TestInterface());
    // The rows also fix the order of the checks. A put on Move passes one argument where Move
    // takes two, yet the answer must be DISP_E_MEMBERNOTFOUND, so the kind is judged before the
    // count. In the good call "7" and "0.5" are accepted because they convert to the declared long
    // and double.
    const InvokeCase cases[] = {
        {"unknown id", 99, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND},
        {"events are not callable", 6, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND},
        {"put on a method", 3, InvokeKind::PropertyPut, {Variant::FromLong(1)}, DISP_E_MEMBERNOTFOUND},
        {"too few arguments", 3, InvokeKind::Method, {Variant::FromLong(1)}, DISP_E_BADPARAMCOUNT},
        {"too many arguments", 4, InvokeKind::Method, {Variant::FromLong(1)}, DISP_E_BADPARAMCOUNT},
        {"put without value", 1, InvokeKind::PropertyPut, {}, DISP_E_BADPARAMCOUNT},
        {"read-only property", 2, InvokeKind::PropertyPut, {Variant::FromLong(1)}, CTL_E_SETNOTSUPPORTED},
        {"second argument bad", 3, InvokeKind::Method, {Variant::FromLong(1), Variant::FromString("y")},
         DISP_E_TYPEMISMATCH, 1},
        {"first argument overflows", 3, InvokeKind::Method, {Variant::FromDouble(1e12), Variant::FromLong(1)},
         DISP_E_OVERFLOW, 0},
        {"good call", 3, InvokeKind::Method, {Variant::FromString("7"), Variant::FromString("0.5")}, S_OK},
        {"property read as a method call", 1, InvokeKind::Method, {}, S_OK},
    };
    for (const InvokeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new target for each row, since a name left in last by an earlier successful call would
        // look as if a rejected member had run.
        RecordingTarget target;
        Variant result;
        // 77 is no valid position in these rows, so a row that expects 0 passes only if the
        // dispatcher really wrote the index.
        unsigned badArgument = 77;
        EXPECT_EQ(dispatcher.Invoke(target, row.id, row.kind, row.arguments, &result, nullptr, &badArgument),
                  row.expected);
        if (row.expected == DISP_E_TYPEMISMATCH || row.expected == DISP_E_OVERFLOW) {
            EXPECT_EQ(badArgument, row.badArgument);
        }
        // A rejected call must have no effect on the target. This matters most when the second
        // argument is bad, because the first has already proved convertible by then.
        if (row.expected != S_OK) {
            EXPECT_TRUE(target.last.empty()) << "the member ran";
        }
    }
}

TEST(TableDispatcher, ConvertsArgumentsAndResults)
{
    const TableDispatcher dispatcher(TestInterface());
    RecordingTarget target;
    const Variant arguments[] = {Variant::FromString("0x10"), Variant::FromLong(3)};
    // The three output pointers are null here, so the dispatcher must accept callers that want no
    // result, exception details or argument index.
    ASSERT_EQ(dispatcher.Invoke(target, 3, InvokeKind::Method, arguments, nullptr, nullptr, nullptr), S_OK);
    // Fatal on a mismatch, because the next lines index into the vector.
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[0], Variant::FromLong(16));
    EXPECT_EQ(target.received[1], Variant::FromDouble(3.0));

    Variant result;
    ASSERT_EQ(dispatcher.Invoke(target, 4, InvokeKind::Method, {}, &result, nullptr, nullptr), S_OK);
    // The target answered with the long 1. Seeing true, displayed as -1, shows that the dispatcher
    // converted the result to the declared boolean and did not pass it through.
    EXPECT_EQ(result, Variant::FromBool(true));
    EXPECT_EQ(result.ToDisplayString(), "-1");
}

TEST(TableDispatcher, AutomationErrorsBecomeExceptions)
{
    const TableDispatcher dispatcher(TestInterface());
    RecordingTarget target;
    const Variant path = Variant::FromString("deck.pptx");
    ExceptionInfo exception;
    // The target throws AutomationError with E_FAIL. The dispatcher must catch it, return
    // DISP_E_EXCEPTION in place of that code, and carry the source and description over into the
    // ExceptionInfo. The braces make a span of one element over the single Variant.
    EXPECT_EQ(dispatcher.Invoke(target, 5, InvokeKind::Method, {&path, 1}, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.description, "the file could not be opened");
    EXPECT_EQ(exception.source, "Office");
}

TEST(TableDispatcher, NamesAreCaseInsensitiveAndParametersResolve)
{
    const TableDispatcher dispatcher(KestrinInterface());
    for (const char* spelling : {"ZoomToFit", "zoomtofit", "ZOOMTOFIT", "zOOmToFiT"}) {
        const std::string_view names[] = {spelling};
        DispId ids[1] = {};
        EXPECT_EQ(dispatcher.GetIDsOfNames(names, ids), S_OK) << spelling;
        EXPECT_EQ(ids[0], 101);
    }
    const std::string_view misspelt[] = {"XSubmitUndo"};
    // Starts at 0 so that the -1 expected below has to be written by the lookup.
    DispId id[1] = {};
    EXPECT_EQ(dispatcher.GetIDsOfNames(misspelt, id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id[0], -1);

    // The first name picks the member and the rest are looked up among its parameters, again
    // without regard to case. Crop takes Left, Top, Width, Height, so "height" is position 3 and
    // "LEFT" is 0. One unknown name fails the whole call, but the names that did resolve keep
    // their ids and the unknown one gets -1.
    const std::string_view withParameters[] = {"crop", "height", "LEFT", "depth"};
    DispId ids[4] = {};
    EXPECT_EQ(dispatcher.GetIDsOfNames(withParameters, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 29);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], -1);
}

TEST(Interface, HasEveryMemberOnce)
{
    const InterfaceDesc& dkestrin = KestrinInterface();
    int properties = 0, methods = 0;
    for (const MemberDesc& member : dkestrin.Members()) {
        (member.kind == MemberKind::Property ? properties : methods) += 1;
    }
    // These totals must be changed together with the interface whenever a member is added or
    // removed.
    EXPECT_EQ(properties, 18 + 5);  // custom and stock
    EXPECT_EQ(methods, 118);         // 117 and the stock About box
    // Ids 20 to 136 are 117 consecutive values, one for each method apart from the About box, so a
    // gap in the numbering shows up here.
    for (DispId id = 20; id <= 136; ++id)
        EXPECT_NE(dkestrin.FindById(id), nullptr) << id;
    ASSERT_NE(dkestrin.FindByName("Crop"), nullptr);
    EXPECT_EQ(FormatMember(*dkestrin.FindByName("Crop")),
              "   29 method   Crop(long Left, long Top, long Width, long Height) : void");
    EXPECT_EQ(KestrinEventsInterface().Members().size(), 8u);
}

// An object whose dispatch interface does not sit at its own address, as in
// a control that derives from a base of its own first; it says when it goes.
struct Payload {
    virtual ~Payload() = default;
    int value = 7;
};

// Payload has to stay the first base: its virtual table pointer and value take the start of the
// object and push the IDispatch part to a later address.
class QueriedObject final : public Payload, public RefCounted<IDispatch> {
public:
    explicit QueriedObject(bool& deleted) : m_deleted(deleted) {}
    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        // The helper works with the IDispatch part of the object. Storing this directly in the
        // void pointer would hand out the Payload address, and calls through it would use the
        // wrong virtual table. IUnknown is answered without being in the list.
        return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch, IID_DKestrin});
    }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) override { return E_NOTIMPL; }
    HRESULT Invoke(DispId, InvokeKind, std::span<const Variant>, Variant*, ExceptionInfo*, unsigned*) override
    {
        return E_NOTIMPL;
    }

private:
    // Private, so outside code can neither delete the object nor put it on the stack; it goes when
    // its reference count runs out. The flag is written at that moment and must outlive the
    // object.
    ~QueriedObject() override { m_deleted = true; }
    bool& m_deleted;
};

// Release returns the count left after it, so the pair reads the count and leaves it unchanged.
// The caller must already hold a reference.
std::uint32_t References(IUnknown& object)
{
    object.AddRef();
    return object.Release();
}

TEST(QueryInterfaceFor, AnswersIUnknownAndTheListedInterfacesWithOneReference)
{
    bool deleted = false;
    auto* created = new QueriedObject(deleted);
    IDispatch* const expected = created;
    // Without this difference the address check in the loop would pass even for an unadjusted
    // pointer.
    ASSERT_NE(static_cast<void*>(expected), static_cast<void*>(created));
    // Adopt takes over the reference that the new object starts with and adds none, which is why
    // the count is back at 1 near the end.
    ComPtr<IDispatch> owner = ComPtr<IDispatch>::Adopt(created);

    std::vector<ComPtr<IDispatch>> answers;
    for (const Guid& iid : {IID_IUnknown, IID_IDispatch, IID_DKestrin}) {
        SCOPED_TRACE(iid.ToString());
        void* answer = nullptr;
        ASSERT_EQ(owner->QueryInterface(iid, &answer), S_OK);
        EXPECT_EQ(answer, static_cast<void*>(expected));
        // QueryInterface has already added the reference for this answer, so it is adopted; adding
        // another would leak the object. The cast back from void is valid because the pointer
        // stored there was an IDispatch pointer.
        answers.push_back(ComPtr<IDispatch>::Adopt(static_cast<IDispatch*>(answer)));
        // One reference for the owner and one for each answer so far, so the count runs 2, 3, 4.
        EXPECT_EQ(References(*owner), 1 + answers.size());
    }
    answers.clear();
    EXPECT_EQ(References(*owner), 1u);
    EXPECT_FALSE(deleted);
    owner.Reset();
    EXPECT_TRUE(deleted);
}

TEST(QueryInterfaceFor, RefusesOtherInterfacesAndANullOutput)
{
    bool deleted = false;
    ComPtr<IDispatch> owner = MakeCom<QueriedObject>(deleted);
    const Guid unknown {0x6f1c2aff, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
    for (const Guid& iid : {IID_DKestrinEvents, unknown}) {
        SCOPED_TRACE(iid.ToString());
        // Starting from a non-null address proves that a refused query clears the output.
        int sentinel = 0;
        void* answer = &sentinel;
        EXPECT_EQ(owner->QueryInterface(iid, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }
    // A null output is reported ahead of the interface check: even the unsupported events
    // interface gives E_POINTER and not E_NOINTERFACE.
    for (const Guid& iid : {IID_IUnknown, IID_DKestrinEvents})
        EXPECT_EQ(owner->QueryInterface(iid, nullptr), E_POINTER);
    EXPECT_EQ(References(*owner), 1u);
}

// A sink that keeps what it receives.
class CountingSink final : public RefCounted<IDispatch> {
public:
    // Sinks share one log by reference, so its order is the order of delivery across all of them.
    // The log must outlive every sink.
    explicit CountingSink(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    // Refuses even IUnknown, so the connection point has to accept a sink without relying on a
    // successful query.
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, std::span<DispId>) override { return E_NOTIMPL; }
    HRESULT Invoke(DispId id, InvokeKind, std::span<const Variant> arguments, Variant*, ExceptionInfo*,
                   unsigned*) override
    {
        // An entry is the sink name, the event id and then each argument after a space, as in "a:1
        // 10 100".
        std::string entry = m_name + ":" + std::to_string(id);
        for (const Variant& argument : arguments)
            entry += " " + argument.ToDisplayString();
        m_log.push_back(entry);
        return S_OK;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(ConnectionPoint, DeliversToEverySinkInOrder)
{
    // Declared before the connection point, so it is destroyed after it and after any sink still
    // connected.
    std::vector<std::string> log;
    ConnectionPoint events(IID_DKestrinEvents);
    std::uint32_t first = 0, second = 0;
    ASSERT_EQ(events.Advise(MakeCom<CountingSink>(log, "a"), first), S_OK);
    ASSERT_EQ(events.Advise(MakeCom<CountingSink>(log, "b"), second), S_OK);
    EXPECT_NE(first, second);
    const Variant arguments[] = {Variant::FromDouble(10), Variant::FromDouble(100)};
    events.Fire(event::kProcessing, arguments);
    EXPECT_EQ(log, (std::vector<std::string> {"a:1 10 100", "b:1 10 100"}));

    // The cookie is spent by the first Unadvise; using it again must report no connection and
    // leave the other sink in place.
    EXPECT_EQ(events.Unadvise(first), S_OK);
    EXPECT_EQ(events.Unadvise(first), CONNECT_E_NOCONNECTION);
    log.clear();
    events.Fire(event::kComplete, {});
    EXPECT_EQ(log, (std::vector<std::string> {"b:2"}));
}

}  // namespace
}  // namespace kestrin
