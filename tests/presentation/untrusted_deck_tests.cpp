// Decks are untrusted input: the office a control starts follows no link,
// on the network or to a local file, and runs no macro. Each hostile deck is
// first shown doing what it was made to do in an office without that seal,
// so these tests fail if the seal goes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "platform/office/office_process.h"
#include "platform/office/profile_template.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"
#include "tests/support/loopback_socket.h"

extern char** environ;

namespace kestrin {
namespace {

using testing::ProcessesMentioning;
using testing::RunProgram;
using testing::ScopedEnvironment;

const std::string kDecks = std::string(KESTRIN_SOURCE_DIR) + "/tests/presentation/decks";

// A TCP listener on a free loopback port that counts the connections it
// accepts; each is answered with a 404 and closed, so an office that does
// connect goes on at once.
class LoopbackListener {
public:
    LoopbackListener()
    {
        m_socket = testing::ListenOnLoopback(m_port);
        if (m_socket < 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd ready {m_socket, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++m_connections;
            pollfd request {connection, POLLIN, 0};
            char buffer[4096];
            if (::poll(&request, 1, 2000) > 0)
                (void)!::read(connection, buffer, sizeof buffer);
            constexpr char kAnswer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(connection, kAnswer, sizeof kAnswer - 1);
            ::close(connection);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_connections {0};
    std::thread m_thread;
};

// The pictures of decks/pictures.fodp are this green.
constexpr imaging::Argb kPictureGreen = 0xFF00A000;

// Pixels of the picture's green in an image file; -1 when it cannot be read.
long GreenPixels(const std::string& path)
{
    auto image = imaging::DecodeFile(path);
    if (!image)
        return -1;
    long count = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x)
            count += (image->PixelAt(x, y) | 0xFF000000u) == kPictureGreen;
    return count;
}

// An office as anyone starts one, with a fresh profile of its own whose
// settings are `settings` (registrymodifications.xcu items), opening or
// converting what `arguments` say.
class PlainOffice {
public:
    PlainOffice(const std::string& folder, const std::string& settings, std::vector<std::string> arguments)
    {
        const std::string profile = folder + "/plain-profile";
        std::filesystem::create_directories(profile + "/user");
        std::ofstream(profile + "/user/registrymodifications.xcu")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            << settings << "</oor:items>\n";
        std::vector<std::string> storage = {*office::FindSoffice(), "--headless", "--norestore", "--nolockcheck",
                                            "-env:UserInstallation=" + office::FileUrlFromPath(profile)};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setpgroup(&attributes, 0);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    ~PlainOffice() { End(); }

    // Waits until the office ends by itself; its exit status.
    int Wait()
    {
        int status = 0;
        while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends the office and everything it started.
    void End()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGKILL);
        Wait();
    }

private:
    pid_t m_pid = -1;
};

class UntrustedDeck : public ControlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        std::filesystem::create_directories(Folder("deck"));
        std::filesystem::create_directories(Folder("secret"));
    }

    std::string Folder(const std::string& name) const { return work.Path() + "/" + name; }

    // Converts `deck` with the control into PNG slides in `folder`; the first
    // slide's file, or empty.
    std::string ConvertWithControl(const std::string& deck, const std::string& folder)
    {
        Variant result;
        EXPECT_EQ(Call("ConvertToPNG", InvokeKind::Method, {Variant::FromString(deck), Variant::FromString(folder)},
                       &result),
                  S_OK);
        const std::string slide = folder + "/Slide1.png";
        return std::filesystem::exists(slide) ? slide : std::string();
    }

    // A deck whose four pictures are links to `urls`: the pictures fixture
    // as .pptx (made by soffice) or flat ODP, relinked.
    std::string LinkedDeck(const std::string& kind, const std::vector<std::string>& urls)
    {
        std::string source = kDecks + "/pictures.fodp";
        if (kind == "pptx") {
            source = testing::MakePptx("tests/presentation/decks/pictures", work.Path());
            if (source.empty())
                return {};
        }
        const std::string target = Folder("deck") + "/linked." + kind;
        std::vector<std::string> arguments = {"python3", kDecks + "/untrusted.py", "linked-" + kind, source, target};
        arguments.insert(arguments.end(), urls.begin(), urls.end());
        return RunProgram(arguments).status == 0 ? target : std::string();
    }

    // The picture outside the deck's folder that links point to: the
    // pictures fixture's green, 8 x 8 pixels.
    void WriteSecretPicture()
    {
        auto green = imaging::Bitmap::Create(8, 8, imaging::PixelFormat::Rgb24);
        ASSERT_TRUE(green);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                std::uint8_t* pixel = green->Row(y) + 3 * x;  // blue, green, red
                pixel[0] = imaging::BlueOf(kPictureGreen);
                pixel[1] = imaging::GreenOf(kPictureGreen);
                pixel[2] = imaging::RedOf(kPictureGreen);
            }
        }
        Guid png {};
        ASSERT_GE(imaging::FindEncoder("image/png", &png), 0);
        ASSERT_EQ(imaging::SaveToFile(*green, Folder("secret") + "/green.png", png, {}), imaging::Status::Ok);
    }

    PrivateTempDirectory work;
};

constexpr const char* kDeckKinds[] = {"pptx", "fodp"};

TEST_F(UntrustedDeck, LinksToTheNetworkReachNothing)
{
    for (const char* kind : kDeckKinds) {
        SCOPED_TRACE(kind);
        LoopbackListener listener;
        ASSERT_GT(listener.Port(), 0);
        const std::string port = std::to_string(listener.Port());
        std::vector<std::string> urls = {"http://127.0.0.1:" + port + "/a.png", "https://127.0.0.1:" + port + "/b.png",
                                         "http://127.0.0.1:" + port + "/c.png", "https://127.0.0.1:" + port + "/d.png"};
        // The flat ODP also links two objects, as a linked spreadsheet is.
        if (std::string(kind) == "fodp") {
            urls.push_back("http://127.0.0.1:" + port + "/e.ods");
            urls.push_back("https://127.0.0.1:" + port + "/f.odg");
        }
        const std::string deck = LinkedDeck(kind, urls);
        ASSERT_FALSE(deck.empty());

        // The deck does reach out from an office without the seal.
        {
            PlainOffice plain(work.Path(), "", {"--convert-to", "png", "--outdir", Folder("plain"), deck});
            EXPECT_EQ(plain.Wait(), 0);
        }
        EXPECT_GT(listener.Connections(), 0);

        const int before = listener.Connections();
        const std::string slide = ConvertWithControl(deck, Folder(std::string("sealed-") + kind));
        ASSERT_FALSE(slide.empty());
        EXPECT_EQ(listener.Connections(), before) << "the control's office connected to the listener";
    }
}

TEST_F(UntrustedDeck, LinkedFilesOutsideTheDeckAreNotDrawn)
{
    WriteSecretPicture();
    const std::string secret = Folder("secret") + "/green.png";
    for (const char* kind : kDeckKinds) {
        SCOPED_TRACE(kind);
        // An absolute file URL, and a relative link out of the deck's folder.
        const std::string deck =
            LinkedDeck(kind, {office::FileUrlFromPath(secret), "../secret/green.png",
                              office::FileUrlFromPath(secret), "../secret/green.png"});
        ASSERT_FALSE(deck.empty());

        {
            PlainOffice plain(work.Path(), "", {"--convert-to", "png", "--outdir", Folder("plain"), deck});
            ASSERT_EQ(plain.Wait(), 0);
        }
        // soffice names its PNG after the deck.
        EXPECT_GT(GreenPixels(Folder("plain") + "/linked.png"), 10000) << "an office without the seal draws the file";

        const std::string slide = ConvertWithControl(deck, Folder(std::string("sealed-") + kind));
        ASSERT_FALSE(slide.empty());
        // The frames are drawn as link placeholders: nothing of the picture.
        EXPECT_EQ(GreenPixels(slide), 0);
    }
}

TEST_F(UntrustedDeck, AMacroBoundToLoadingNeverRuns)
{
    const std::string marker = Folder("macro-ran");
    const std::string deck = Folder("deck") + "/macro.odp";
    ASSERT_EQ(RunProgram({"python3", kDecks + "/untrusted.py", "macro-odp", deck, marker}).status, 0);

    // With the office's macro security off, opening the deck runs the macro.
    {
        PlainOffice plain(work.Path(),
                          "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
                          "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>0</value></prop></item>\n",
                          {deck});
        // The office keeps running with the deck open; the macro's file shows
        // it has loaded. The bound only keeps a broken office from hanging
        // the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the macro did not run in an office without the seal";
    std::filesystem::remove(marker);

    EXPECT_FALSE(ConvertWithControl(deck, Folder("sealed")).empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UntrustedDeck, AnOfficeWhoseProfileLostTheSealIsNotUsed)
{
    // A kept profile template that another program changed after it was
    // kept: the offices copied from it come up without the seal.
    const std::string cache = Folder("cache");
    ScopedEnvironment setting("KESTRIN_OFFICE_PROFILE_CACHE", cache.c_str());
    const office::ProfileTemplate kept = office::ProfileTemplate::For(*office::FindSoffice(), office::ProfileSettingsFor(*office::FindSoffice()));
    ASSERT_TRUE(kept.Known());
    {
        HeadlessServices ownServices(false);
        ComPtr<CKestrinCtrl> first = CKestrinCtrl::Create(ownServices);
        const std::string deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty());
        DispId id = 0;
        ASSERT_EQ(GetIDOfName(*first, "ConvertToPNG", id), S_OK);
        const Variant arguments[] = {Variant::FromString(deck), Variant::FromString(Folder("first"))};
        Variant result;
        ASSERT_EQ(first->Invoke(id, InvokeKind::Method, arguments, &result, nullptr, nullptr), S_OK);
    }
    const std::string settings = kept.Path() + "/user/registrymodifications.xcu";
    ASSERT_TRUE(std::filesystem::exists(settings)) << "the first office left no template";
    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    const std::string changed = std::regex_replace(
        text.str(), std::regex("(oor:name=\"BlockUntrustedRefererLinks\"[^>]*><value>)true"), "$1false");
    ASSERT_TRUE(changed != text.str()) << "the template holds no BlockUntrustedRefererLinks setting";
    std::ofstream(settings, std::ios::trunc) << changed;

    const std::string deck = testing::MakePptx("three-slides", Folder("deck"));
    ASSERT_FALSE(deck.empty());
    EXPECT_TRUE(ConvertWithControl(deck, Folder("unsealed")).empty());
    EXPECT_TRUE(ProcessesMentioning(control->HostFolder()).empty());
}

TEST_F(UntrustedDeck, TheOfficeHasNoNetwork)
{
    if (!office::NetworkIsolationAvailable())
        GTEST_SKIP() << "this system forbids new network namespaces; the office's own settings still hold";
    const std::string deck = testing::MakePptx("three-slides", work.Path());
    ASSERT_FALSE(deck.empty());
    ASSERT_FALSE(ConvertWithControl(deck, Folder("slides")).empty());
    // The office stays up between conversions; each of its processes lives in
    // another network namespace than this one.
    const std::vector<pid_t> offices = ProcessesMentioning(control->HostFolder());
    ASSERT_FALSE(offices.empty());
    const auto netOf = [](const std::string& pid) {
        return std::filesystem::read_symlink("/proc/" + pid + "/ns/net").string();
    };
    for (const pid_t pid : offices)
        EXPECT_NE(netOf(std::to_string(pid)), netOf("self")) << "process " << pid;
}

}  // namespace
}  // namespace kestrin
