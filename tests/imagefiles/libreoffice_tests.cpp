// LibreOffice reads the enhanced metafiles that SaveAsEmf writes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/imaging/decoders.h"
#include "tests/imagefiles/imagefile_fixture.h"

extern char** environ;

namespace kestrin {
namespace {

// Runs a program found on PATH with an argument vector; its exit status, or
// -1 when it cannot start or runs past the time-out (it is killed then).
int RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds timeout)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool HaveSoffice()
{
    return RunProgram({"sh", "-c", "command -v soffice >/dev/null"}, std::chrono::seconds(10)) == 0;
}

TEST_F(ImageFileTest, LibreOfficeConvertsTheSavedMetafile)
{
    if (!HaveSoffice())
        GTEST_SKIP() << "soffice is not installed";
    LoadGenerated("red.png", SolidRgb(120, 90, 255, 0, 0));
    ASSERT_TRUE(Control().SaveAsEmf(Path("drawing")));

    // A private profile, so the test neither needs nor touches a user's one.
    const int status = RunProgram({"soffice", "-env:UserInstallation=file://" + Path("profile"), "--headless",
                                   "--convert-to", "png", "--outdir", Path("converted"), Path("drawing.emf")},
                                  std::chrono::seconds(180));
    ASSERT_EQ(status, 0);
    const auto png = imaging::DecodeFile(Path("converted/drawing.png"));
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(ReadPngWithLibpng(Path("converted/drawing.png")).has_value());
    // The drawing shows: the page holds red pixels.
    int red = 0;
    for (int y = 0; y < png->Height(); y += 2) {
        for (int x = 0; x < png->Width(); x += 2) {
            const imaging::Argb pixel = png->PixelAt(x, y);
            if (imaging::RedOf(pixel) > 200 && imaging::GreenOf(pixel) < 60 && imaging::BlueOf(pixel) < 60)
                ++red;
        }
    }
    EXPECT_GT(red, 100);
}

}  // namespace
}  // namespace kestrin
