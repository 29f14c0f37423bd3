// The driver's conversation with the presentation application, seen through
// a recording double: call order, arguments, truncation, the references and
// the failures the real office cannot be made to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/object_factory.h"
#include "platform/imaging/encoders.h"
#include "platform/office/office_application.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::FakeOffice;

// Runs the control's Convert methods against a fake presentation application and checks which
// calls reach it, in what order and with what arguments. The fixture registers a factory under the
// presentation ProgID, so a control that asks for the application gets one made by the fake, or
// CLASS_E_CLASSNOTAVAILABLE once a test clears the available flag. Tests steer the fake through
// its size and failure fields, call the control, then read the recorded calls, the messages shown
// and the events fired. The call list grows across conversions, so tests that index into it clear
// it first.
class DriverTest : public ControlTest {
protected:
    DriverTest()
        : registration(office::kPresentationProgId, [this](const ObjectContext& context, ComPtr<IDispatch>& object) {
              // Noted before the availability check, so a refused creation is recorded as well.
              contexts.push_back(context.tempDirectory);
              if (!available)
                  return CLASS_E_CLASSNOTAVAILABLE;
              object = fake.CreateApplication();
              return S_OK;
          })
    {
    }
    // The control quits the application at its end, so it goes before the
    // double it talks to.
    ~DriverTest() override
    {
        // A derived class's members are destroyed before those of its base, so a control left to
        // ControlTest would send its quit to a fake that is already gone. This body runs while the
        // members below still exist.
        window.Destroy();
        control.Reset();
    }

    FakeOffice fake;
    bool available = true;
    std::vector<std::string> contexts;
    // Declared last, so it is built after the members its factory lambda reaches through this, and
    // destroyed before them.
    ScopedObjectClass registration;
};

struct ConvertMethod {
    const char* name;
    const char* filter;
    // True where the driver closes the presentation after the export, which adds id 2039 to the
    // expected calls. In the table below that is ConvertToEMF.
    bool closes;
};

constexpr ConvertMethod kConvertMethods[] = {
    {"ConvertToJPG", "jpg", false}, {"ConvertToBMP", "bmp", false}, {"ConvertToGIF", "gif", false},
    {"ConvertToEMF", "emf", true},  {"ConvertToWMF", "wmf", false}, {"ConvertToPNG", "png", false},
    {"ConvertToTIF", "tif", false},
};

TEST_F(DriverTest, EachConvertMethodMakesTheCallsInOrder)
{
    for (const ConvertMethod& method : kConvertMethods) {
        SCOPED_TRACE(method.name);
        // One control and one fake serve the whole table. Clearing the calls makes index 0 the
        // first call of this method, while the fake's count of presentations runs on.
        fake.calls.clear();
        Variant result;
        ASSERT_EQ(Call(method.name, InvokeKind::Method,
                       {Variant::FromString("/in/deck.pptx"), Variant::FromString("/out/slides")}, &result),
                  S_OK);
        EXPECT_EQ(result, Variant::FromBool(true));

        // Get the presentations, open the file, read height and then width, export. The height
        // comes before the width although the export takes them the other way round, so the order
        // here matters.
        std::vector<DispId> expected = {2001, 2005, 2028, 2027, 2038};
        if (method.closes)
            expected.push_back(2039);
        // An assertion rather than an expectation, because the lines below index into the list and
        // would run past its end if a call were missing.
        ASSERT_EQ(fake.CallIds(), expected);
        EXPECT_EQ(fake.calls[0].object, "application");
        EXPECT_EQ(fake.calls[0].kind, InvokeKind::PropertyGet);
        EXPECT_EQ(fake.calls[1].object, "presentations");
        EXPECT_EQ(fake.calls[1].arguments,
                  (std::vector<Variant> {Variant::FromString("/in/deck.pptx"), Variant::FromLong(0),
                                         Variant::FromLong(0), Variant::FromLong(0)}));
        EXPECT_EQ(fake.calls[2].object, "application");
        EXPECT_EQ(fake.calls[2].kind, InvokeKind::PropertyGet);
        EXPECT_EQ(fake.calls[3].kind, InvokeKind::PropertyGet);
        // The fake numbers its presentations as they are opened, so the count after the call names
        // the one just used: the third method exports from presentation3.
        const std::string presentation = "presentation" + std::to_string(fake.presentations);
        EXPECT_EQ(fake.calls[4].object, presentation);
        // Folder, filter name, width, height. No test value is set here, so 719 and 539 come from
        // the size the fake reports by default.
        EXPECT_EQ(fake.calls[4].arguments,
                  (std::vector<Variant> {Variant::FromString("/out/slides"), Variant::FromString(method.filter),
                                         Variant::FromLong(719), Variant::FromLong(539)}));
        if (method.closes) {
            EXPECT_EQ(fake.calls[5].object, presentation);
        }
    }
    EXPECT_TRUE(services.Messages().empty());
    // The application is created with the control's own directory.
    ASSERT_FALSE(contexts.empty());
    EXPECT_EQ(contexts.front(), control->HostFolder());
}

TEST_F(DriverTest, SizesAreTruncatedTowardZero)
{
    struct Row {
        const char* name;
        float width;
        float height;
        std::int32_t exportedWidth;
        std::int32_t exportedHeight;
    };
    const Row rows[] = {
        {"fractions", 719.9f, 540.5f, 719, 540},
        {"whole", 960.0f, 720.0f, 960, 720},
        {"below one", 0.99f, 0.5f, 0, 0},
        {"negative", -3.7f, -0.2f, -3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.calls.clear();
        fake.width = row.width;
        fake.height = row.height;
        ASSERT_TRUE(control->ConvertToPNG("/in/deck.pptx", "/out"));
        // PNG does not close its presentation, so the export is the fifth and last call and its
        // size arguments stand at index 4.
        ASSERT_EQ(fake.calls.size(), 5u);
        EXPECT_EQ(fake.calls[4].arguments[2], Variant::FromLong(row.exportedWidth));
        EXPECT_EQ(fake.calls[4].arguments[3], Variant::FromLong(row.exportedHeight));
    }
}

// The calls are not cleared between the two exports, so the loop looks for a close in both of
// them. The driver creates the application anew for the second export, which is why the created
// count is 2.
TEST_F(DriverTest, ASecondExportReconnectsAndLeavesTheFirstPresentationOpen)
{
    ASSERT_TRUE(control->ConvertToPNG("/in/one.pptx", "/out/one"));
    ASSERT_TRUE(control->ConvertToJPG("/in/two.pptx", "/out/two"));
    EXPECT_EQ(fake.created, 2);
    EXPECT_EQ(fake.presentations, 2);
    for (const auto& call : fake.calls)
        EXPECT_NE(call.id, 2039) << "nothing is closed";
    EXPECT_EQ(fake.calls.back().object, "presentation2");
}

TEST_F(DriverTest, MissingApplicationShowsTheMessageOncePerCall)
{
    available = false;
    for (const ConvertMethod& method : kConvertMethods) {
        SCOPED_TRACE(method.name);
        // Messages pile up in the services over the loop, so the check is for exactly one more
        // than before this method.
        const std::size_t before = services.Messages().size();
        Variant result;
        // A missing application is not an automation error: the call itself succeeds with S_OK and
        // the method returns false after showing the message.
        ASSERT_EQ(Call(method.name, InvokeKind::Method, {Variant::FromString("/in"), Variant::FromString("/out")},
                       &result),
                  S_OK);
        EXPECT_EQ(result, Variant::FromBool(false));
        ASSERT_EQ(services.Messages().size(), before + 1);
        EXPECT_EQ(services.Messages().back().text, "MS Powerpoint is not installed!");
        EXPECT_EQ(services.Messages().back().caption, "Zorvane Software");
    }
    EXPECT_TRUE(fake.calls.empty());
}

// ConvertToEMF is used because its sequence includes the close, so one method can fail at each of
// the four steps in the table. The failing call is itself recorded and nothing follows it: a
// failed open leaves 2001 and 2005. A failed close still fails the method, although the export
// before it went through.
TEST_F(DriverTest, ApplicationErrorsReachTheHostAsAutomationErrors)
{
    struct Row {
        const char* name;
        DispId failing;
        std::vector<DispId> calls;
    };
    const Row rows[] = {
        {"open", 2005, {2001, 2005}},
        {"height", 2028, {2001, 2005, 2028}},
        {"export", 2038, {2001, 2005, 2028, 2027, 2038}},
        {"close", 2039, {2001, 2005, 2028, 2027, 2038, 2039}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.calls.clear();
        fake.failAt = row.failing;
        fake.failure = std::string("cannot do ") + row.name;
        DispId id = 0;
        ASSERT_EQ(GetIDOfName(*control, "ConvertToEMF", id), S_OK);
        const Variant arguments[] = {Variant::FromString("/in/deck.pptx"), Variant::FromString("/out")};
        Variant result;
        ExceptionInfo exception;
        // Invoked directly instead of through Call, because the test needs the ExceptionInfo. The
        // fake's text and source must arrive there unchanged.
        EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(exception.description, fake.failure);
        EXPECT_EQ(exception.source, "Fake Office");
        EXPECT_EQ(fake.CallIds(), row.calls);
    }
    EXPECT_TRUE(services.Messages().empty());
}

TEST_F(DriverTest, DestructionQuitsOnceAfterAnExport)
{
    {
        HeadlessServices ownServices(false);
        ComPtr<CKestrinCtrl> other = CKestrinCtrl::Create(ownServices);
        other.Reset();
    }
    EXPECT_TRUE(fake.calls.empty()) << "a control that never exported sends nothing";

    HeadlessServices ownServices(false);
    ComPtr<CKestrinCtrl> other = CKestrinCtrl::Create(ownServices);
    ASSERT_TRUE(other->ConvertToPNG("/in/one.pptx", "/out"));
    ASSERT_TRUE(other->ConvertToPNG("/in/two.pptx", "/out"));
    // Drops the calls of both exports, so the list then holds just what the release sends. Two
    // exports created the application twice, yet a single quit (2021) is expected.
    fake.calls.clear();
    other.Reset();
    ASSERT_EQ(fake.CallIds(), std::vector<DispId> {2021});
    EXPECT_EQ(fake.calls[0].object, "application");
    EXPECT_EQ(fake.calls[0].kind, InvokeKind::Method);
}

TEST_F(DriverTest, MultipageConversionEndsAtAnExportError)
{
    fake.failAt = 2038;
    ComPtr<testing::RecordingSink> sink = MakeCom<testing::RecordingSink>();
    std::uint32_t cookie = 0;
    ASSERT_EQ(control->EventConnections().Advise(sink, cookie), S_OK);
    // Both methods report progress 0 and 10 before the failing export. Two events in total means
    // that nothing further fires after the error.
    for (const char* method : {"ConvertToMultipagePDF", "ConvertToMultipageTIF"}) {
        SCOPED_TRACE(method);
        sink->events.clear();
        DispId id = 0;
        ASSERT_EQ(GetIDOfName(*control, method, id), S_OK);
        const Variant arguments[] = {Variant::FromString("/in/deck.pptx"),
                                     Variant::FromString(control->HostFolder() + "/deck")};
        Variant result;
        ExceptionInfo exception;
        EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(exception.description, fake.failure);
        ASSERT_EQ(sink->events.size(), 2u);
        EXPECT_EQ(sink->events[0].arguments[0], Variant::FromDouble(0));
        EXPECT_EQ(sink->events[1].arguments[0], Variant::FromDouble(10));
    }
    control->EventConnections().Unadvise(cookie);
}

// The office draws the slides while their pages are made; when the drawing
// fails half-way the method still ends with the office's error, no page of
// a slide it did not draw is appended, Complete does not fire and the
// presentation is not closed. A TIFF's slides are drawn from the deck opened
// again after the EMF export, so the export's and the first pages' events
// have fired; a PDF's are drawn from the one load before the EMF export,
// whose error then ends the method as an export's error does.
TEST_F(DriverTest, MultipageConversionEndsAtADrawingError)
{
    struct Row {
        const char* method;
        const char* output;
        std::vector<double> progress;
        std::vector<DispId> calls;
    };
    const Row rows[] = {
        {"ConvertToMultipageTIF", "/deck.tif", {0, 10, 45, 50}, {2001, 2005, 2028, 2027, 2038, 2039, 2001, 2005, 2038}},
        {"ConvertToMultipagePDF", "/deck.pdf", {0, 10}, {2001, 2005, 2028, 2027, 2038}},
    };
    // Fails by filter instead of by call id, so the EMF export succeeds and the error comes from
    // the bitmap drawing.
    fake.failFilter = "bmp";
    fake.failure = "the office died while drawing";
    // Stands in for the files an office would write: three EMF slides, or one bitmap of the three
    // before the failure. The ASSERT macros return from the enclosing function, so this lambda has
    // to return void, and a failed one leaves the lambda but not the test.
    fake.onExport = [](const std::string& folder, const std::string& filter) {
        std::filesystem::create_directories(folder);
        if (filter == "emf") {
            for (int i = 1; i <= 3; ++i)
                std::ofstream(folder + "/Slide" + std::to_string(i) + ".emf") << "metafile";
            return;
        }
        // The drawing stops after the first slide.
        auto white = imaging::Bitmap::Create(8, 6, imaging::PixelFormat::Rgb24);
        ASSERT_TRUE(white.ok());
        Guid bmp;
        ASSERT_GE(imaging::FindEncoder("image/bmp", &bmp), 0);
        ASSERT_EQ(imaging::SaveToFile(*white, folder + "/Slide1.bmp", bmp, {}), imaging::Status::Ok);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        fake.calls.clear();
        ComPtr<testing::RecordingSink> sink = MakeCom<testing::RecordingSink>();
        std::uint32_t cookie = 0;
        ASSERT_EQ(control->EventConnections().Advise(sink, cookie), S_OK);
        DispId id = 0;
        ASSERT_EQ(GetIDOfName(*control, row.method, id), S_OK);
        const Variant arguments[] = {Variant::FromString("/in/deck.pptx"),
                                     Variant::FromString(control->HostFolder() + "/deck")};
        Variant result;
        ExceptionInfo exception;
        EXPECT_EQ(control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr), DISP_E_EXCEPTION);
        EXPECT_EQ(exception.description, fake.failure);
        std::vector<double> progress;
        for (const auto& event : sink->events) {
            // Progress events carry id 1, so an event of another kind, such as Complete, ends the
            // test here.
            ASSERT_EQ(event.id, 1);
            progress.push_back(event.arguments[0].AsDouble());
        }
        EXPECT_EQ(progress, row.progress);
        EXPECT_EQ(control->Internals().files.Pages().Count(), 0u);
        EXPECT_EQ(fake.CallIds(), row.calls);
        // The method was given a path ending in /deck without an extension; the file looked for
        // has the one of its format.
        EXPECT_FALSE(std::filesystem::exists(control->HostFolder() + row.output));
        control->EventConnections().Unadvise(cookie);
    }
}

}  // namespace
}  // namespace kestrin
