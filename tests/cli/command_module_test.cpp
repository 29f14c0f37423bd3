// The kestrin command runs tiff2pdf, members, every --help and the refusal
// of a malformed call, conversion or service (and of a conversion whose
// presentation is missing) on its own and loads the commands module for the
// others; it finds the module beside itself only.
// The office, the print spooler, the metafile drawing and the text shaping
// are modules of their own that only the calls needing them load.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Runs the program with the arguments and the extra environment entries;
// standard output and error go to files read afterwards.
Outcome RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {})
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string outPath = (folder / ("kestrin-cli-out-" + std::to_string(getpid()))).string();
    const std::string errPath = (folder / ("kestrin-cli-err-" + std::to_string(getpid()))).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    Outcome outcome;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    for (auto [path, text] : {std::pair{outPath, &outcome.out}, std::pair{errPath, &outcome.err}}) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            *text = ReadAll(fd);
            close(fd);
        }
        std::remove(path.c_str());
    }
    return outcome;
}

// The shared objects the dynamic loader reports loading (LD_DEBUG=libs).
bool Loads(const Outcome& outcome, const std::string& name)
{
    return outcome.err.find("calling init: ") != std::string::npos &&
           outcome.err.find(name) != std::string::npos;
}

TEST(CommandModule, CommandsWithoutWorkLoadNeitherTheModuleNorItsLibraries)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* out;  // what standard output starts with
    };
    const Case cases[] = {
        {{KESTRIN_COMMAND, "--help"}, 0, "usage: kestrin COMMAND"},
        {{KESTRIN_COMMAND, "tiff2pdf", "--help"}, 0, "usage: kestrin tiff2pdf"},
        {{KESTRIN_COMMAND, "members"}, 0, "library KestrinLib 1.0 "},
        {{KESTRIN_COMMAND, "call", "--help"}, 0, "usage: kestrin call"},
        // A call that cannot run is refused before the control is loaded.
        {{KESTRIN_COMMAND, "call"}, 2, ""},
        {{KESTRIN_COMMAND, "call", "--client", "0x0", "XZoomValue"}, 2, ""},
        {{KESTRIN_COMMAND, "convert", "--help"}, 0, "usage: kestrin convert"},
        {{KESTRIN_COMMAND, "convert", "--dpi", "300", "--version"}, 0, "kestrin "},
        // Usage errors of the options and of their combination.
        {{KESTRIN_COMMAND, "convert", "--format", "svg", "deck.odp", "out"}, 2, ""},
        {{KESTRIN_COMMAND, "convert", "--vector", "--format", "tif", "deck.odp", "out.tif"}, 2, ""},
        // A presentation that is not there fails before any office starts.
        {{KESTRIN_COMMAND, "convert", "/nonexistent/deck.odp", "out.pdf"}, 1, ""},
        {{KESTRIN_COMMAND, "serve", "--help"}, 0, "usage: kestrin serve"},
        {{KESTRIN_COMMAND, "serve", "--offices", "0"}, 2, ""},
        {{KESTRIN_COMMAND, "serve", "--listen", "0.0.0.0:0"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        const Outcome outcome = RunProgram(c.arguments, {"LD_DEBUG=libs"});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.rfind(c.out, 0), 0u) << outcome.out.substr(0, 80);
        EXPECT_NE(outcome.err.find("libtiff"), std::string::npos);
        for (const char* library : {"libkestrin-commands", "libuno_", "libcups", "libcairo", "librsvg"})
            EXPECT_FALSE(Loads(outcome, library)) << library;
    }
}

TEST(CommandModule, MembersPrintWhatTheControlAnswers)
{
    // The table printed without the module is the one the control
    // dispatches by: a member's DISPID in it is what GetIDsOfNames gives.
    const Outcome members = RunProgram({KESTRIN_COMMAND, "members"});
    ASSERT_EQ(members.status, 0);
    EXPECT_NE(members.out.find("\ninterface _DKestrin "), std::string::npos);
    EXPECT_NE(members.out.find("\ninterface _DKestrinEvents "), std::string::npos);
    EXPECT_NE(members.out.find("\ncoclass Kestrin "), std::string::npos);
    const Outcome call = RunProgram({KESTRIN_COMMAND, "call", "XZoomValue"}, {"LD_DEBUG=libs"});
    EXPECT_EQ(call.status, 0) << call.err;
    EXPECT_TRUE(Loads(call, "libkestrin-commands.so"));
}

TEST(CommandModule, ImageCommandsLoadNeitherTheOfficeNorTheSpooler)
{
    const std::string image = std::string(KESTRIN_SOURCE_DIR) + "/tests/data/misc/hopper.png";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrin-cli-saved-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "saved").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{KESTRIN_COMMAND, "call", "XZoomValue"},
          {KESTRIN_COMMAND, "call", "LoadImage", image, "--", "SaveAsPng", saved}}) {
        SCOPED_TRACE(arguments[2]);
        const Outcome outcome = RunProgram(arguments, {"LD_DEBUG=libs"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(Loads(outcome, "libkestrin-commands.so"));
        for (const char* library : {"libkestrin-office", "libuno_", "libkestrin-cups", "libcups", "libkestrin-svg",
                                    "librsvg", "libpango", "libglib", "libkestrin-text", "libharfbuzz", "libfribidi"})
            EXPECT_FALSE(Loads(outcome, library)) << library;
    }
    EXPECT_FALSE(std::filesystem::is_empty(folder)) << "nothing saved";
    std::filesystem::remove_all(folder);

    // A print call loads the spooler (which finds no server here), still
    // without the office.
    const Outcome printed = RunProgram({KESTRIN_COMMAND, "call", "LoadImage", image, "--", "PrintToDefaultPrinter"},
                                       {"LD_DEBUG=libs", "CUPS_SERVER=127.0.0.1:1"});
    EXPECT_TRUE(Loads(printed, "libkestrin-cups.so"));
    EXPECT_TRUE(Loads(printed, "libcups"));
    EXPECT_FALSE(Loads(printed, "libuno_"));
}

TEST(CommandModule, AMetafileLoadsTheSvgModule)
{
    const std::string drawing = std::string(KESTRIN_SOURCE_DIR) + "/tests/data/metafile/drawing.emf";
    const Outcome outcome =
        RunProgram({KESTRIN_COMMAND, "call", "LoadImage", drawing, "--", "GetWidth"}, {"LD_DEBUG=libs"});
    EXPECT_EQ(outcome.status, 0) << outcome.err.substr(outcome.err.size() > 300 ? outcome.err.size() - 300 : 0);
    EXPECT_TRUE(Loads(outcome, "libkestrin-svg.so"));
    EXPECT_TRUE(Loads(outcome, "librsvg"));
    EXPECT_FALSE(Loads(outcome, "libuno_")) << "drawn here, not by the office";
}

TEST(CommandModule, EveryTextStyleLoadsTheTextModule)
{
    const std::string image = std::string(KESTRIN_SOURCE_DIR) + "/tests/data/misc/hopper.png";
    const std::vector<std::string> draws[] = {
        {"DrawText", "1", "1", "Hello"},
        {"DrawOutlineText", "1", "1", "Hello"},
        {"DrawFillOutlineText", "1", "1", "Hello", "255"},
        {"DrawShadowText", "1", "1", "Hello", "255"},
        {"DrawWaterMarkText", "1", "1", "Hello"},
    };
    for (const std::vector<std::string>& draw : draws) {
        SCOPED_TRACE(draw[0]);
        std::vector<std::string> arguments {KESTRIN_COMMAND, "call", "LoadImage", image, "--"};
        arguments.insert(arguments.end(), draw.begin(), draw.end());
        arguments.insert(arguments.end(), {"--", "GetWidth"});
        const Outcome outcome = RunProgram(arguments, {"LD_DEBUG=libs"});
        EXPECT_EQ(outcome.status, 0) << outcome.err.substr(outcome.err.size() > 300 ? outcome.err.size() - 300 : 0);
        EXPECT_EQ(outcome.out, "128\n");
        EXPECT_TRUE(Loads(outcome, "libkestrin-text.so"));
        EXPECT_TRUE(Loads(outcome, "libharfbuzz"));
        EXPECT_FALSE(Loads(outcome, "libkestrin-svg.so"));
        EXPECT_FALSE(Loads(outcome, "libuno_"));
    }
}

TEST(CommandModule, ACommandWithoutItsModuleSaysSoAndFails)
{
    // A copy of the command in a folder with no module beside it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrin-cli-alone-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "bin");
    const std::filesystem::path copy = folder / "bin" / "kestrin";
    std::filesystem::copy_file(KESTRIN_COMMAND, copy, std::filesystem::copy_options::overwrite_existing);
    const Outcome call = RunProgram({copy.string(), "call", "XZoomValue"});
    EXPECT_EQ(call.status, 1);
    EXPECT_NE(call.err.find("cannot load libkestrin-commands.so"), std::string::npos) << call.err;
    EXPECT_EQ(call.out, "");
    // The module beside it in the installed layout's place makes it work.
    std::filesystem::create_directories(folder / "lib" / "kestrin");
    std::filesystem::copy_file(KESTRIN_COMMANDS_MODULE, folder / "lib" / "kestrin" / "libkestrin-commands.so");
    const Outcome withModule = RunProgram({copy.string(), "call", "XZoomValue"});
    EXPECT_EQ(withModule.status, 0) << withModule.err;
    EXPECT_NE(withModule.out, "");
    std::filesystem::remove_all(folder);
}

}  // namespace
