/*
 * Tests how the office program is found, started, stopped and given its profile. Shell scripts and
 * /bin/false stand in for the office, and only the last test needs an installed LibreOffice.
 * Settings reach the code through environment variables, which ScopedEnvironment holds for the
 * length of a scope. Processes are started by name or script and then looked up through a path
 * they mention or through /proc. Environment, current folder and socket files in /tmp are shared
 * by the whole process or machine, so these tests cannot run on threads side by side.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/files/temp_directory.h"
#include "platform/office/office_application.h"
#include "platform/office/office_dispids.h"
#include "platform/office/office_process.h"
#include "platform/office/profile_template.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ScopedEnvironment;

// Makes a shell script that its owner may run and returns its path. The folder must exist; a
// script of the same name is overwritten.
std::string WriteScript(const std::string& folder, const std::string& name, const std::string& body)
{
    std::string path = folder + "/" + name;
    // The stream is a temporary that closes at the end of this statement. The text is therefore on
    // file before the script is run, and no open writer is left to make exec fail with "text file
    // busy".
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(FindSoffice, SettingNamesTheProgram)
{
    PrivateTempDirectory folder;
    const std::string script = WriteScript(folder.Path(), "my-office", "exit 0");
    struct Row {
        const char* name;
        std::optional<std::string> setting;
        bool found;
    };
    // The folder row matters because a folder has execute permission too: a check of that
    // permission alone would take it for a program.
    const Row rows[] = {
        {"a path to an executable", script, true},
        {"a path to nothing", std::string("/nonexistent/soffice"), false},
        {"a folder", folder.Path(), false},
        {"a name not on PATH", std::string("kestrin-no-such-office"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnvironment setting("KESTRIN_SOFFICE", row.setting ? row.setting->c_str() : nullptr);
        const auto found = office::FindSoffice();
        EXPECT_EQ(found.has_value(), row.found);
        if (row.found && found) {
            // The setting must come back exactly as given, not resolved or rewritten.
            EXPECT_EQ(*found, *row.setting);
        }
    }
}

TEST(FindSoffice, LooksOnPathByDefault)
{
    PrivateTempDirectory folder;
    const std::string script = WriteScript(folder.Path(), "soffice", "exit 0");
    ScopedEnvironment setting("KESTRIN_SOFFICE", nullptr);
    // The first entry does not exist, so the search has to go on past an entry without a match to
    // reach the second.
    ScopedEnvironment path("PATH", ("/nonexistent:" + folder.Path()).c_str());
    EXPECT_EQ(office::FindSoffice(), script);
}

TEST(FindSoffice, RelativePathEntriesAreNotSearched)
{
    // An empty entry, ".", and a relative folder all name places under the
    // current folder, where a deck's sender may have put a "soffice".
    PrivateTempDirectory folder;
    std::filesystem::create_directories(folder.Path() + "/bin");
    WriteScript(folder.Path(), "soffice", "exit 0");
    WriteScript(folder.Path() + "/bin", "soffice", "exit 0");
    const std::filesystem::path previous = std::filesystem::current_path();
    // From here each entry below would lead to a real script if it were searched: an empty entry
    // and "." to the one in the folder, "bin" and "./bin" to the one in bin. Without this step the
    // test would pass simply because there was nothing to find.
    std::filesystem::current_path(folder.Path());
    ScopedEnvironment setting("KESTRIN_SOFFICE", nullptr);
    // The first value has its empty entry in the middle and the second at the start; by the PATH
    // convention both mean the current folder.
    for (const char* path : {"/nonexistent::/nonexistent", ":/nonexistent", ".", "bin", "./bin:/nonexistent"}) {
        SCOPED_TRACE(path);
        ScopedEnvironment variable("PATH", path);
        EXPECT_EQ(office::FindSoffice(), std::nullopt);
    }
    // Has to happen before the temporary folder is removed at the end of the test, or later tests
    // would run in a folder that is gone. The loop uses EXPECT, not ASSERT, so a failed row still
    // gets here.
    std::filesystem::current_path(previous);
}

TEST(FileUrlFromPath, EncodesWhatAUrlCannotHold)
{
    // The space becomes %20, "#" becomes %23 and "%" becomes %25, while the slashes stay. Left as
    // they are, "#" would begin a fragment and "%" an escape.
    EXPECT_EQ(office::FileUrlFromPath("/tmp/a b/#1%.pptx"), "file:///tmp/a%20b/%231%25.pptx");
    // The two UTF-8 bytes of one character are escaped one by one.
    EXPECT_EQ(office::FileUrlFromPath("/t/\xC3\xA9.odp"), "file:///t/%C3%A9.odp");
    const std::string relative = office::FileUrlFromPath("deck.pptx");
    EXPECT_EQ(relative.rfind("file:///", 0), 0u);
    // "/deck.pptx" is 10 characters long. Just the ends of the URL are compared, because the part
    // between depends on the folder the tests run in.
    EXPECT_EQ(relative.substr(relative.size() - 10), "/deck.pptx");
}

TEST(SofficeArguments, OwnProfileAndPipe)
{
    const auto arguments = office::SofficeArguments("file:///tmp/x/profile", "kestrin-1");
    // Each argument is searched for by itself, so the order and further switches are free to
    // change.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--headless"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-env:UserInstallation=file:///tmp/x/profile"),
              arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(),
                        "--accept=pipe,name=kestrin-1;urp;StarOffice.ComponentContext"),
              arguments.end());
}

// Starts a launcher that puts one shell in the background and turns into another. Stopping the
// launcher's own process alone would leave the background shell running, so the empty list at the
// end shows that the whole group was ended.
TEST(OfficeProcess, StopEndsTheWholeGroup)
{
    PrivateTempDirectory folder;
    // A launcher that leaves a child behind, as the office's launcher does.
    const std::string marker = folder.Path() + "/still-here";
    // The script's "$1" is the marker, handed to each inner shell as an extra argument so that it
    // shows on the command line. The ":" after sleep keeps the shell from replacing itself with
    // sleep, which would lose the marker.
    const std::string script = WriteScript(folder.Path(), "launcher", "sh -c 'sleep 300; :' \"$1\" &\nexec sh -c 'sleep 301; :' \"$1\"");
    office::OfficeProcess process;
    ASSERT_TRUE(process.Start(script, {marker}, folder.Path() + "/log"));
    EXPECT_TRUE(process.Running());
    // Waits up to 2 seconds (200 times 10 ms) for both shells to appear; stopping earlier could
    // miss the child that the test is about.
    for (int i = 0; i < 200 && testing::ProcessesMentioning(marker).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The launcher and its child (briefly a forking shell as well).
    EXPECT_GE(testing::ProcessesMentioning(marker).size(), 2u);
    process.Stop(std::chrono::milliseconds(100));
    EXPECT_FALSE(process.Running());
    // The sleeps last about 300 seconds, so the shells cannot have ended by themselves by now.
    EXPECT_TRUE(testing::ProcessesMentioning(marker).empty());
}

// Here the host process dies without calling Stop. A forked child plays the host, so that the test
// itself survives to look for what is left.
TEST(OfficeProcess, TheGroupEndsWhenTheHostDiesWithoutStoppingIt)
{
    PrivateTempDirectory folder;
    const std::string marker = folder.Path() + "/orphan";
    const std::string script = WriteScript(folder.Path(), "launcher", "sh -c 'sleep 300; :' \"$1\" &\nexec sh -c 'sleep 301; :' \"$1\"");
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    // The child leaves through _exit, which runs no destructors, so nothing in the host gets to
    // stop the office. It first waits for both shells, since dying sooner would leave no full
    // group to end.
    if (host == 0) {
        // A host that starts the office and goes away at once.
        office::OfficeProcess process;
        process.Start(script, {marker}, folder.Path() + "/log");
        for (int i = 0; i < 200 && testing::ProcessesMentioning(marker).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::_exit(0);
    }
    int status = 0;
    // Returns once the host has ended and reaps it, so the wait below begins after its death.
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    // The group ends some time after the host, not at the same moment, so this polls for up to 5
    // seconds (500 times 10 ms).
    for (int i = 0; i < 500 && !testing::ProcessesMentioning(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(testing::ProcessesMentioning(marker).empty());
}

// An office that never answers on its pipe: creation gives up after the
// time-out and leaves no process behind.
TEST(PresentationApplication, AnOfficeThatDoesNotComeUpFailsCreation)
{
    PrivateTempDirectory folder;
    // With exec the sleep takes the place of the shell, so the program started is a single process
    // that stays up and opens no pipe.
    const std::string script = WriteScript(folder.Path(), "silent-office", "exec sleep 600");
    ScopedEnvironment setting("KESTRIN_SOFFICE", script.c_str());
    ScopedEnvironment timeout("KESTRIN_OFFICE_TIMEOUT", "2");
    ComPtr<IDispatch> application;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(office::CreatePresentationApplication(ObjectContext {folder.Path()}, application), E_FAIL);
    // The bound is far below the script's 600 seconds, so creation must have given up by itself
    // and not waited for the program to end. It is wide enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_FALSE(application);
    EXPECT_TRUE(testing::ProcessesMentioning(folder.Path()).empty());
}

TEST(PresentationApplication, AnOfficeThatEndsAtOnceFailsCreationQuickly)
{
    PrivateTempDirectory folder;
    // /bin/false exits at once with a failure status, so creation has to notice the ended process
    // while it waits for the pipe.
    ScopedEnvironment setting("KESTRIN_SOFFICE", "/bin/false");
    ComPtr<IDispatch> application;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(office::CreatePresentationApplication(ObjectContext {folder.Path()}, application), E_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A socket file at `path`, as an office makes for its pipe.
bool MakeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that does not fit sun_path (108 bytes on Linux), and the socket would
    // then get another name. The paths used here are about half that long.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind is what creates the file, and it fails if the path exists already.
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    // Closing the descriptor leaves the socket file in place, as when a process ends without
    // removing its pipe.
    return made;
}

TEST(PresentationApplication, StartingAnOfficeRemovesThePipesOfEndedProcesses)
{
    // A process id that is free: a child that has ended and been reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string uid = std::to_string(::getuid());
    // The process id after "kestrin-" tells whose pipe it is. This one names the child reaped
    // above, the next one names the test's own process, which is certainly running.
    const std::string dead = "/tmp/OSL_PIPE_" + uid + "_kestrin-" + std::to_string(child) + "-0-0123456789abcdef";
    const std::string live = "/tmp/OSL_PIPE_" + uid + "_kestrin-" + std::to_string(::getpid()) + "-999-fedcba98";
    // Files left by an interrupted run would make bind fail, so both paths are cleared first.
    std::filesystem::remove(dead);
    std::filesystem::remove(live);
    ASSERT_TRUE(MakeSocket(dead));
    ASSERT_TRUE(MakeSocket(live));

    PrivateTempDirectory folder;
    // The office need not come up: the old pipes have to be gone even though creation fails.
    ScopedEnvironment setting("KESTRIN_SOFFICE", "/bin/false");
    ComPtr<IDispatch> application;
    EXPECT_EQ(office::CreatePresentationApplication(ObjectContext {folder.Path()}, application), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live)) << "the pipe of a running process was removed";
    // Its owner is this very process, so the test removes the file itself.
    std::filesystem::remove(live);
}

TEST(PresentationApplication, NoOfficeIsClassNotAvailable)
{
    PrivateTempDirectory folder;
    ScopedEnvironment setting("KESTRIN_SOFFICE", "/nonexistent");
    ComPtr<IDispatch> application;
    // A program that cannot be found gives a different result from one that starts and fails,
    // which is E_FAIL in the tests above. Callers can tell "not installed" from "broken" by it.
    EXPECT_EQ(office::CreatePresentationApplication(ObjectContext {folder.Path()}, application),
              CLASS_E_CLASSNOTAVAILABLE);
}

// A fake installation: a program with the version file beside it.
struct FakeInstallation {
    // Used again on the same folder, it overwrites the script and the version file, which is how
    // the template test plays an upgrade in place.
    explicit FakeInstallation(const std::string& folder, const std::string& version = "buildid=1\n")
    {
        std::filesystem::create_directories(folder + "/program");
        program = WriteScript(folder + "/program", "soffice", "exit 0");
        std::ofstream(folder + "/program/versionrc") << version;
    }
    std::string program;
};

// Reads to the end of the stream without asking for a size, so it also works for /proc files,
// which report a size of zero. A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ProfileTemplate, KeptOnceAndCopiedWithItsFoldersAndFilesOnly)
{
    PrivateTempDirectory folder;
    const std::string cache = folder.Path() + "/cache";
    ScopedEnvironment setting("KESTRIN_OFFICE_PROFILE_CACHE", cache.c_str());
    const FakeInstallation office(folder.Path() + "/office");
    // The template's place depends on the installation and on the settings text; the end of the
    // test varies one at a time.
    const office::ProfileTemplate profiles = office::ProfileTemplate::For(office.program, "settings");
    ASSERT_TRUE(profiles.Known());
    EXPECT_EQ(std::filesystem::path(profiles.Path()).parent_path(), cache);

    const std::string profile = folder.Path() + "/first/profile";
    std::filesystem::create_directories(profile + "/user/sub");
    std::ofstream(profile + "/user/registrymodifications.xcu") << "first";
    std::ofstream(profile + "/user/sub/file") << "deep";
    // A link leading out of the profile must not reach the copy, neither as a link nor as the
    // contents of its target.
    std::filesystem::create_symlink("/etc/passwd", profile + "/user/link");
    profiles.Keep(profile);
    // Kept once: a later profile does not replace it.
    std::ofstream(profile + "/user/registrymodifications.xcu") << "second";
    profiles.Keep(profile);
    EXPECT_EQ(ReadAll(profiles.Path() + "/user/registrymodifications.xcu"), "first");
    // Only the staged copy's own entries are left in the cache folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 1);

    // Neither "second" nor "office-0" exists yet, so CopyTo has to make the parent folders too.
    const std::string copy = folder.Path() + "/second/office-0/profile";
    ASSERT_TRUE(profiles.CopyTo(copy));
    EXPECT_EQ(ReadAll(copy + "/user/registrymodifications.xcu"), "first");
    EXPECT_EQ(ReadAll(copy + "/user/sub/file"), "deep");
    // symlink_status looks at the link itself. A plain exists would follow it and miss a link
    // whose target is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy + "/user/link")));
    EXPECT_FALSE(profiles.CopyTo(copy)) << "a profile that is there already is not copied over";

    // Other settings or another version of the installation have templates of their own.
    EXPECT_NE(office::ProfileTemplate::For(office.program, "other settings").Path(), profiles.Path());
    // The folder is the same, so the program path equals the first one and just the version file
    // changes, from buildid=1 to buildid=2. The template's path must therefore depend on the
    // file's contents.
    const FakeInstallation upgraded(folder.Path() + "/office", "buildid=2\n");
    EXPECT_NE(office::ProfileTemplate::For(upgraded.program, "settings").Path(), profiles.Path());
}

TEST(ProfileTemplate, NoneWithoutAPrivateCacheFolderOrAVersionFile)
{
    PrivateTempDirectory folder;
    const FakeInstallation office(folder.Path() + "/office");
    const std::string shared = folder.Path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022. chmod is not, so
    // it is this call that makes the folder writable for others.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    // This script lies in the top folder, while the version file lies in office/program.
    const std::string unversioned = WriteScript(folder.Path(), "soffice", "exit 0");
    struct Row {
        const char* name;
        std::string cache;
        std::string program;
    };
    // Each row spoils one thing: the first three pair a good program with an unusable cache
    // setting, the last a usable cache with a program that has no version file.
    const Row rows[] = {
        {"turned off", "", office.program},
        {"a relative folder", "relative/cache", office.program},
        {"a folder others may write", shared, office.program},
        {"no version file beside the program", folder.Path() + "/cache", unversioned},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnvironment setting("KESTRIN_OFFICE_PROFILE_CACHE", row.cache.c_str());
        EXPECT_FALSE(office::ProfileTemplate::For(row.program, "settings").Known());
    }
}

// The programs this process's children run (their executables' names),
// the office's sentinel, a copy of this program, left out.
std::vector<std::string> ChildPrograms()
{
    // Goes through /proc and keeps the processes whose parent is this one. Grandchildren are not
    // listed, so what the office's launcher starts in turn does not appear.
    std::vector<std::string> programs;
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        // Process folders have names made of digits alone; other entries of /proc are skipped.
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The parent's pid follows the state, after the parenthesised name.
        const std::string stat = ReadAll(entry.path().string() + "/stat");
        // The name in parentheses may itself hold spaces or a ")", so the last one counts. For "42
        // (a) b) S 7" the rest is " S 7", which gives state S and parent 7. A process that ended
        // since the listing gives empty text and is skipped.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent != long(::getpid()))
            continue;
        // Reading the link fails for a process that has just ended; the error is then set and the
        // entry is left out.
        const std::string program = std::filesystem::read_symlink(entry.path() / "exe", error).filename().string();
        if (!error && program != self)
            programs.push_back(program);
    }
    return programs;
}

TEST(OfficeBinary, TheProgramLibreOfficesScriptRuns)
{
    PrivateTempDirectory folder;
    // Makes an executable file along with its missing parent folders, so the layouts below need no
    // set-up of their own.
    const auto make = [&](const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    const std::string program = folder.Path() + "/lo/program";
    for (const char* name : {"soffice", "soffice.bin", "oosplash"})
        make(program + "/" + name);
    make(folder.Path() + "/lonely/soffice");
    make(folder.Path() + "/lonely/soffice.bin");
    make(folder.Path() + "/other/office");
    make(folder.Path() + "/other/soffice.bin");
    make(folder.Path() + "/other/oosplash");
    std::filesystem::create_directories(folder.Path() + "/bin");
    // The bin folder holds nothing but this link. The binary can be found only by following the
    // link to the program folder and looking beside its target.
    std::filesystem::create_symlink(program + "/soffice", folder.Path() + "/bin/soffice");

    struct Row {
        std::string program;
        std::optional<std::string> binary;
    };
    const Row rows[] = {
        {program + "/soffice", program + "/soffice.bin"},
        {folder.Path() + "/bin/soffice", program + "/soffice.bin"},  // the script's real place counts
        {folder.Path() + "/lonely/soffice", std::nullopt},           // no oosplash: not LibreOffice's folder
        {folder.Path() + "/other/office", std::nullopt},             // not the script
        {folder.Path() + "/missing/soffice", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(office::OfficeBinary(row.program), row.binary);
    }
}

// The first office of an installation leaves its profile as the template
// when it quits; the next one starts from a copy of it and keeps it as it is.
TEST(PresentationApplication, TheNextOfficeStartsFromTheProfileTheFirstLeft)
{
    ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    PrivateTempDirectory folder;
    const std::string cache = folder.Path() + "/cache";
    ScopedEnvironment setting("KESTRIN_OFFICE_PROFILE_CACHE", cache.c_str());
    // Returns the application, or a null pointer if creation failed. ASSERT macros cannot be used
    // in a lambda that returns a value, so the callers check the pointer.
    const auto start = [](const std::string& directory) {
        std::filesystem::create_directories(directory);
        ComPtr<IDispatch> application;
        EXPECT_EQ(office::CreatePresentationApplication(ObjectContext {directory}, application), S_OK);
        return application;
    };
    const auto quit = [](const ComPtr<IDispatch>& application) {
        Variant ignored;
        EXPECT_EQ(application->Invoke(office::dispid::kQuit, InvokeKind::Method, {}, &ignored, nullptr, nullptr),
                  S_OK);
    };
    // Finds the office's working folder by its "office-" prefix, giving for example
    // second/office-0/profile, or an empty string if there is none.
    const auto profileOf = [](const std::string& directory) {
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().filename().string().rfind("office-", 0) == 0)
                return entry.path().string() + "/profile";
        return std::string();
    };

    const ComPtr<IDispatch> first = start(folder.Path() + "/first");
    ASSERT_TRUE(first);
    // A fresh profile's first start goes through LibreOffice's start script.
    EXPECT_EQ(ChildPrograms(), std::vector<std::string> {"oosplash"});
    // The template is written when the office quits, so this has to come before the template's
    // files are looked at.
    quit(first);
    // Builds the template from the same program and settings as the application does; with any
    // difference in either, the path would name another template.
    const office::ProfileTemplate profiles =
        office::ProfileTemplate::For(*office::FindSoffice(), office::ProfileSettingsFor(*office::FindSoffice()));
    ASSERT_TRUE(std::filesystem::is_regular_file(profiles.Path() + "/user/registrymodifications.xcu"));
    // The profile records the version the office started as, so no start
    // of it takes itself for a new version's first and runs the graphics
    // self-tests.
    EXPECT_NE(ReadAll(profiles.Path() + "/user/registrymodifications.xcu").find("ooSetupLastVersion"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(profiles.Path() + "/user/GraphicsRenderTests.log"));
    // No office writes this file. Finding it in the second office's profile shows that the profile
    // was copied from the template and not made afresh.
    std::ofstream(profiles.Path() + "/user/marker") << "from the template";

    const ComPtr<IDispatch> second = start(folder.Path() + "/second");
    ASSERT_TRUE(second);
    // A copy of the template has had its first start: the office runs
    // without the script and oosplash.
    EXPECT_EQ(ChildPrograms(), std::vector<std::string> {"soffice.bin"});
    EXPECT_EQ(ReadAll(profileOf(folder.Path() + "/second") + "/user/marker"), "from the template");
    Variant presentations;
    // Reading a property shows that the office started from the copy answers calls and is not
    // merely running.
    EXPECT_EQ(second->Invoke(office::dispid::kPresentations, InvokeKind::PropertyGet, {}, &presentations, nullptr,
                             nullptr),
              S_OK);
    quit(second);
    EXPECT_TRUE(std::filesystem::exists(profiles.Path() + "/user/marker"));
}

}  // namespace
}  // namespace kestrin
