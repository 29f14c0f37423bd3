// Slide export through the real office: every format, the sizes, the office
// kept running between conversions and ended with the control, and the
// failures a real office shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "platform/office/office_application.h"
#include "platform/office/office_process.h"
#include "platform/office/uno_office.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ProcessesMentioning;
using testing::ScopedEnvironment;

// The three-slide fixture is 21 x 14.01 cm: 793.7 x 529.5 pixels at 96 dpi.
constexpr int kSlideWidth = 793;
// The fraction is cut off, not rounded: 529.5 becomes 529 and 793.7 becomes 793, where rounding
// would give 794 for the width.
constexpr int kSlideHeight = 529;

// Runs the control against the installed office. SetUp has the office make the three-slide deck in
// the work folder before each test, and a fatal failure there keeps the test body from running.
// Outputs go into the same folder, while the control's office is recognised by the control's own
// HostFolder in its processes.
class OfficeExport : public ControlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty()) << "soffice could not make the fixture presentation";
    }

    // Calls a method by name as an automation host would, so a test sees the HRESULT, the returned
    // value and the ExceptionInfo separately. If the name is unknown, the lookup's error comes
    // back and result and exception stay untouched.
    HRESULT Convert(const char* method, const std::string& input, const std::string& output, Variant& result,
                    ExceptionInfo& exception)
    {
        DispId id = 0;
        if (const HRESULT hr = GetIDOfName(*control, method, id); Failed(hr))
            return hr;
        const Variant arguments[] = {Variant::FromString(input), Variant::FromString(output)};
        return control->Invoke(id, InvokeKind::Method, arguments, &result, &exception, nullptr);
    }

    PrivateTempDirectory work;
    std::string deck;
};

// The extension also names the output folder, so each format is counted in a folder of its own.
// The raster flag picks the check: decode the file and compare its size, or look at the first
// bytes of a metafile.
struct FormatRow {
    const char* method;
    const char* type;       // for the listing
    const char* extension;  // of the files written
    bool raster;
};

constexpr FormatRow kFormats[] = {
    {"ConvertToPNG", "PNG", "png", true}, {"ConvertToJPG", "JPG", "jpg", true}, {"ConvertToBMP", "BMP", "bmp", true},
    {"ConvertToGIF", "GIF", "gif", true}, {"ConvertToTIF", "TIF", "tif", true}, {"ConvertToEMF", "EMF", "emf", false},
    {"ConvertToWMF", "WMF", "wmf", false},
};

TEST_F(OfficeExport, EveryFormatWritesOneFilePerSlideWithOneOffice)
{
    std::vector<pid_t> office;
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(row.method);
        const std::string folder = work.Path() + "/" + row.extension;
        Variant result;
        ExceptionInfo exception;
        ASSERT_EQ(Convert(row.method, deck, folder, result, exception), S_OK) << exception.description;
        EXPECT_EQ(result, Variant::FromBool(true));
        EXPECT_EQ(control->GetImgCountFromFolder(folder, row.type), 3);
        for (int slide = 1; slide <= 3; ++slide) {
            const std::string path = folder + "/Slide" + std::to_string(slide) + "." + row.extension;
            // Slide numbers start at 1, and the listing must give them in slide order. The
            // assertion also keeps the checks below from reading a wrong path.
            ASSERT_EQ(control->GetImgNameFromFolder(folder, row.type, slide), path);
            if (row.raster) {
                auto image = imaging::DecodeFile(path);
                ASSERT_TRUE(image) << path;
                EXPECT_EQ(image->Width(), kSlideWidth) << path;
                EXPECT_EQ(image->Height(), kSlideHeight) << path;
                // Other programs read the slides too: ImageMagick refuses a
                // BMP whose header gives another file size than it has.
                if (std::string_view(row.extension) == "bmp") {
                    EXPECT_EQ(testing::RunProgram({"identify", path}).status, 0) << path;
                }
            } else {
                std::ifstream file(path, std::ios::binary);
                unsigned char header[4] = {};
                ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), 4)) << path;
                // An EMF opens with a record of type 1, little-endian, so its first byte is 1. A
                // WMF may start with the placeable header, whose first bytes are D7 CD, or
                // directly with the plain header, whose type is 1 or 2.
                if (std::string_view(row.extension) == "emf")
                    EXPECT_EQ(header[0], 1) << "EMR_HEADER";
                else
                    EXPECT_TRUE((header[0] == 0xD7 && header[1] == 0xCD) || header[0] == 1 || header[0] == 2);
            }
        }
        // One office for all conversions of this control.
        const std::vector<pid_t> now = ProcessesMentioning(control->HostFolder());
        // Without this check, two empty lists would compare equal below and pass for one office
        // that kept running.
        EXPECT_FALSE(now.empty());
        if (office.empty())
            office = now;
        // The first conversion fills the list and later ones must find the same process ids, so an
        // office restarted between two formats fails here.
        EXPECT_EQ(now, office);
    }
    EXPECT_TRUE(services.Messages().empty());
    // The office only reads the presentation: no lock file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".~lock"), std::string::npos) << entry.path();
}

TEST_F(OfficeExport, PaintsTheSlides)
{
    const std::string folder = work.Path() + "/png";
    ASSERT_TRUE(control->ConvertToPNG(deck, folder));
    // Slide 2 is a red rectangle on white, slide 3 a green ellipse.
    auto red = imaging::DecodeFile(folder + "/Slide2.png");
    auto green = imaging::DecodeFile(folder + "/Slide3.png");
    ASSERT_TRUE(red);
    ASSERT_TRUE(green);
    // The middle of the slide, pixel 396, 264, lies inside the shape, and the mask drops the top
    // byte so that only the colour is compared. Pixel 5, 5 lies outside the rectangle and shows
    // the white background.
    EXPECT_EQ(red->PixelAt(kSlideWidth / 2, kSlideHeight / 2) & 0xFFFFFF, 0xE01010u);
    EXPECT_EQ(red->PixelAt(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(green->PixelAt(kSlideWidth / 2, kSlideHeight / 2) & 0xFFFFFF, 0x10A030u);
}

TEST_F(OfficeExport, TheOfficeEndsWithTheControl)
{
    HeadlessServices ownServices(false);
    ComPtr<CKestrinCtrl> other = CKestrinCtrl::Create(ownServices);
    // Copied before the release, since the control cannot be asked for its folder afterwards.
    const std::string folder = other->HostFolder();
    ASSERT_TRUE(other->ConvertToPNG(deck, work.Path() + "/out"));
    EXPECT_FALSE(ProcessesMentioning(folder).empty());
    other.Reset();
    // Checked at once, with no waiting: the release must not return before the office has ended
    // and its folder is gone.
    EXPECT_TRUE(ProcessesMentioning(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(OfficeExport, MissingOfficeShowsTheMessageAndFails)
{
    // Set after SetUp has made the deck with the real office, so only the conversions below meet
    // the missing program.
    ScopedEnvironment setting("KESTRIN_SOFFICE", "/nonexistent");
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(row.method);
        Variant result;
        ExceptionInfo exception;
        ASSERT_EQ(Convert(row.method, deck, work.Path() + "/out", result, exception), S_OK);
        EXPECT_EQ(result, Variant::FromBool(false));
    }
    // One message for each method called, and none of them has created the output folder.
    ASSERT_EQ(services.Messages().size(), std::size(kFormats));
    EXPECT_EQ(services.Messages().front().text, "MS Powerpoint is not installed!");
    EXPECT_FALSE(std::filesystem::exists(work.Path() + "/out"));
    EXPECT_TRUE(ProcessesMentioning(control->HostFolder()).empty());
}

// Unlike a missing office, a file that cannot be opened gives DISP_E_EXCEPTION and no message. The
// description has to contain the path, so the host can tell which file was meant.
TEST_F(OfficeExport, PresentationsThatCannotBeOpenedAreAutomationErrors)
{
    const std::string garbage = work.Path() + "/garbage.pptx";
    std::ofstream(garbage) << "this is not a presentation";
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"missing", work.Path() + "/missing.pptx"},
        {"not a presentation", garbage},
        {"a folder", work.Path()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Variant result;
        ExceptionInfo exception;
        EXPECT_EQ(Convert("ConvertToPNG", row.path, work.Path() + "/out", result, exception), DISP_E_EXCEPTION);
        EXPECT_NE(exception.description.find(row.path), std::string::npos) << exception.description;
        EXPECT_FALSE(exception.source.empty());
    }
    EXPECT_TRUE(services.Messages().empty());
    // The office is still there for the next conversion.
    EXPECT_TRUE(control->ConvertToPNG(deck, work.Path() + "/after"));
    EXPECT_EQ(control->GetImgCountFromFolder(work.Path() + "/after", "PNG"), 3);
}

TEST_F(OfficeExport, AnOutputFolderThatCannotBeMadeIsAnAutomationError)
{
    const std::string file = work.Path() + "/plain-file";
    std::ofstream(file) << "x";
    Variant result;
    ExceptionInfo exception;
    // The parent of the output folder is a plain file, so the folder cannot be created whatever
    // rights the user has.
    EXPECT_EQ(Convert("ConvertToJPG", deck, file + "/slides", result, exception), DISP_E_EXCEPTION);
    EXPECT_NE(exception.description.find(file + "/slides"), std::string::npos) << exception.description;
}

// SIGKILL gives the office no chance to tell the control or to tidy up, so the control has to
// notice by itself that its office is gone and start another for the next conversion.
TEST_F(OfficeExport, AnOfficeThatDiedIsStartedAgain)
{
    ASSERT_TRUE(control->ConvertToPNG(deck, work.Path() + "/one"));
    const std::vector<pid_t> first = ProcessesMentioning(control->HostFolder());
    ASSERT_FALSE(first.empty());
    for (const pid_t pid : first)
        ::kill(pid, SIGKILL);
    const auto allEnded = [&] {
        return std::all_of(first.begin(), first.end(), [](pid_t pid) { return testing::ProcessEnded(pid); });
    };
    // Signals take effect asynchronously. This waits up to 500 times 10 ms, about five seconds, so
    // that the second conversion does not meet a process that is still dying.
    for (int i = 0; i < 500 && !allEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(allEnded());
    Variant result;
    ExceptionInfo exception;
    ASSERT_EQ(Convert("ConvertToPNG", deck, work.Path() + "/two", result, exception), S_OK) << exception.description;
    EXPECT_EQ(control->GetImgCountFromFolder(work.Path() + "/two", "PNG"), 3);
}

// The application's objects themselves, as the driver reaches them.
class OfficeApplication : public ::testing::Test {
protected:
    // Creates the application directly, without a control, in a directory of its own. The pipe's
    // name is worked out now because it is found by listing the office's folder, and the tests
    // look for the socket after the office has ended.
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty());
        ASSERT_EQ(office::CreatePresentationApplication(ObjectContext {context.Path()}, application), S_OK);
        instancePipe = InstancePipe(context.Path());
        ASSERT_FALSE(instancePipe.empty()) << "no office folder in " << context.Path();
    }

    // Checks the HRESULT against the expected one, S_OK unless told otherwise. The exception is
    // cleared before each call and kept in the fixture, so a test can read the description of the
    // call it has just made.
    Variant Call(const ComPtr<IDispatch>& object, DispId id, InvokeKind kind, std::vector<Variant> arguments = {},
                 HRESULT expected = S_OK)
    {
        Variant result;
        exception = {};
        EXPECT_EQ(object->Invoke(id, kind, arguments, &result, &exception, nullptr), expected)
            << exception.description;
        return result;
    }

    // The socket the office's single-instance pipe leaves when it is killed,
    // named from the profile in the office's folder: the one folder of the
    // context's directory once the office runs (its number counts the offices
    // the process started before, in other tests).
    static std::string InstancePipe(const std::string& directory)
    {
        std::string folder;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.is_directory() && entry.path().filename().string().rfind("office-", 0) == 0)
                folder = entry.path().string();
        // An empty name means that no office folder was found, and SetUp stops on it. Otherwise
        // the socket tests would look for a path that never existed and pass.
        if (folder.empty())
            return {};
        return "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_" +
               office::SingleInstancePipeName(office::FileUrlFromPath(folder + "/profile")).value();
    }

    // Takes the driver's route: get the presentations (2001), then open the deck (2005) with the
    // same three zero arguments the driver sends.
    ComPtr<IDispatch> Open()
    {
        const Variant presentations = Call(application, 2001, InvokeKind::PropertyGet);
        const Variant presentation =
            Call(presentations.AsDispatch(), 2005, InvokeKind::Method,
                 {Variant::FromString(deck), Variant::FromLong(0), Variant::FromLong(0), Variant::FromLong(0)});
        return presentation.AsDispatch();
    }

    PrivateTempDirectory work;
    // Kept apart from the work folder, so a search for processes by this path finds this fixture's
    // office. It is declared before the application and so destroyed after it: the last reference
    // ends the office before its directory goes.
    PrivateTempDirectory context;
    std::string deck;
    ComPtr<IDispatch> application;
    std::string instancePipe;
    ExceptionInfo exception;
};

TEST_F(OfficeApplication, SizeIsTheSlideAt96Dpi)
{
    // Nothing opened yet: there is no slide to measure.
    Call(application, 2027, InvokeKind::PropertyGet, {}, DISP_E_EXCEPTION);
    Open();
    const Variant width = Call(application, 2027, InvokeKind::PropertyGet);
    const Variant height = Call(application, 2028, InvokeKind::PropertyGet);
    // The size is a float with its fraction kept; cutting it to whole pixels is left to the
    // driver.
    ASSERT_EQ(width.type(), VarType::R4);
    // The .pptx holds the size in its own units: within 1/100 mm of the source.
    EXPECT_NEAR(width.AsFloat(), 21000 * 96.0 / 2540, 0.05);
    EXPECT_NEAR(height.AsFloat(), 14010 * 96.0 / 2540, 0.05);
}

// 400 by 300 is 4:3 while the slide is about 3:2, so the test would notice an export that kept the
// slide's proportions instead of the size asked for.
TEST_F(OfficeApplication, ExportTakesTheAskedPixelSize)
{
    const ComPtr<IDispatch> presentation = Open();
    for (const char* filter : {"png", "bmp", "jpg", "gif", "tif"}) {
        SCOPED_TRACE(filter);
        const std::string folder = work.Path() + "/" + filter;
        Call(presentation, 2038, InvokeKind::Method,
             {Variant::FromString(folder), Variant::FromString(filter), Variant::FromLong(400),
              Variant::FromLong(300)});
        auto image = imaging::DecodeFile(folder + "/Slide1." + filter);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), 400);
        EXPECT_EQ(image->Height(), 300);
    }
    // An unknown filter is refused with an error that names it.
    Call(presentation, 2038, InvokeKind::Method,
         {Variant::FromString(work.Path() + "/x"), Variant::FromString("svgz"), Variant::FromLong(1),
          Variant::FromLong(1)},
         DISP_E_EXCEPTION);
    EXPECT_NE(exception.description.find("svgz"), std::string::npos);
}

TEST_F(OfficeApplication, CallsAfterCloseAndQuitAreAutomationErrors)
{
    // The reference is held past both the close and the quit, so the later calls reach objects
    // that still exist but have nothing left to work on.
    const ComPtr<IDispatch> presentation = Open();
    Call(presentation, 2039, InvokeKind::Method);
    Call(presentation, 2038, InvokeKind::Method,
         {Variant::FromString(work.Path() + "/x"), Variant::FromString("png"), Variant::FromLong(10),
          Variant::FromLong(10)},
         DISP_E_EXCEPTION);
    Call(application, 2021, InvokeKind::Method);
    EXPECT_TRUE(ProcessesMentioning(context.Path()).empty());
    Call(application, 2001, InvokeKind::PropertyGet, {}, DISP_E_EXCEPTION);
    // Quitting twice is harmless.
    Call(application, 2021, InvokeKind::Method);
}

// The directory decides which office is used: a second application for the same one adds no
// process, while another directory starts its own. Releasing the only reference to that second
// application ends its office without a quit call.
TEST_F(OfficeApplication, TheRunningOfficeIsReachedAgain)
{
    const std::vector<pid_t> first = ProcessesMentioning(context.Path());
    ComPtr<IDispatch> again;
    ASSERT_EQ(office::CreatePresentationApplication(ObjectContext {context.Path()}, again), S_OK);
    EXPECT_EQ(ProcessesMentioning(context.Path()), first);
    // Another directory has an office of its own.
    PrivateTempDirectory other;
    ComPtr<IDispatch> separate;
    ASSERT_EQ(office::CreatePresentationApplication(ObjectContext {other.Path()}, separate), S_OK);
    EXPECT_FALSE(ProcessesMentioning(other.Path()).empty());
    separate.Reset();
    EXPECT_TRUE(ProcessesMentioning(other.Path()).empty()) << "the last reference ends the office";
}

// A presentation already held is not revived when its office dies; the call reports that the
// office ended. The socket lies in /tmp, outside the context directory, so removing that directory
// would not take it away.
TEST_F(OfficeApplication, AnOfficeThatDiesTurnsTheCallIntoAnError)
{
    const ComPtr<IDispatch> presentation = Open();
    for (const pid_t pid : ProcessesMentioning(context.Path()))
        ::kill(pid, SIGKILL);
    for (int i = 0; i < 500 && !ProcessesMentioning(context.Path()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Call(presentation, 2038, InvokeKind::Method,
         {Variant::FromString(work.Path() + "/x"), Variant::FromString("png"), Variant::FromLong(10),
          Variant::FromLong(10)},
         DISP_E_EXCEPTION);
    EXPECT_NE(exception.description.find("ended"), std::string::npos) << exception.description;
    EXPECT_FALSE(std::filesystem::exists(instancePipe)) << "no socket left behind";
}

TEST_F(OfficeApplication, QuittingAHungOfficeEndsIt)
{
    // Set once SetUp has started the office, so the start itself is not held to the two seconds.
    ScopedEnvironment timeout("KESTRIN_OFFICE_TIMEOUT", "2");
    // A stopped process answers nothing and does not act on SIGTERM until it is continued, so the
    // office must be ended without its help. The quit is still expected to return S_OK.
    for (const pid_t pid : ProcessesMentioning(context.Path()))
        ::kill(pid, SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    Call(application, 2021, InvokeKind::Method);
    // Far above the two-second limit, so a slow machine does not fail the test while a call that
    // waits for ever, or for much longer, does.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(ProcessesMentioning(context.Path()).empty());
}

TEST_F(OfficeApplication, AnOfficeThatHangsIsEndedAfterTheTimeOut)
{
    const ComPtr<IDispatch> presentation = Open();
    // Set after the deck is open, so that loading it keeps the usual limit.
    ScopedEnvironment timeout("KESTRIN_OFFICE_TIMEOUT", "2");
    const std::vector<pid_t> office = ProcessesMentioning(context.Path());
    // Makes sure there is something to stop; with an empty list the export below would simply
    // succeed.
    ASSERT_FALSE(office.empty());
    // Shows that the computed name is the real socket, which gives the check for its absence at
    // the end its meaning.
    EXPECT_TRUE(std::filesystem::exists(instancePipe));
    for (const pid_t pid : office)
        ::kill(pid, SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    Call(presentation, 2038, InvokeKind::Method,
         {Variant::FromString(work.Path() + "/x"), Variant::FromString("png"), Variant::FromLong(10),
          Variant::FromLong(10)},
         DISP_E_EXCEPTION);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // A hang and a death are told apart in the description: here the office did not answer, while
    // a killed one has ended.
    EXPECT_NE(exception.description.find("did not answer"), std::string::npos) << exception.description;
    EXPECT_TRUE(ProcessesMentioning(context.Path()).empty());
    EXPECT_FALSE(std::filesystem::exists(instancePipe)) << "no socket left behind";
}

}  // namespace
}  // namespace kestrin
