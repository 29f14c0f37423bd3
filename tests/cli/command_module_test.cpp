// The kestrin command runs tiff2pdf and --help on its own and loads the
// commands module for the others; it finds the module beside itself only.
// The office and the print spooler are modules of their own that only the
// calls needing them load.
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

TEST(CommandModule, HelpAndTiff2PdfLoadNeitherTheModuleNorItsLibraries)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{KESTRIN_COMMAND, "--help"}, {KESTRIN_COMMAND, "tiff2pdf", "--help"}}) {
        SCOPED_TRACE(arguments.back());
        const Outcome outcome = RunProgram(arguments, {"LD_DEBUG=libs"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.err.find("libtiff"), std::string::npos);
        for (const char* library : {"libkestrin-commands", "libuno_", "libcups", "libcairo", "librsvg"})
            EXPECT_FALSE(Loads(outcome, library)) << library;
    }
}

TEST(CommandModule, OtherCommandsRunInTheModule)
{
    const Outcome outcome = RunProgram({KESTRIN_COMMAND, "members"}, {"LD_DEBUG=libs"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("library KestrinLib 1.0 ", 0), 0u);
    EXPECT_TRUE(Loads(outcome, "libkestrin-commands.so"));
}

TEST(CommandModule, ImageCommandsLoadNeitherTheOfficeNorTheSpooler)
{
    const std::string image = std::string(KESTRIN_SOURCE_DIR) + "/tests/data/misc/hopper.png";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrin-cli-saved-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "saved").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{KESTRIN_COMMAND, "members"},
          {KESTRIN_COMMAND, "call", "LoadImage", image, "--", "SaveAsPng", saved}}) {
        SCOPED_TRACE(arguments[1]);
        const Outcome outcome = RunProgram(arguments, {"LD_DEBUG=libs"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(Loads(outcome, "libkestrin-commands.so"));
        for (const char* library : {"libkestrin-office", "libuno_", "libkestrin-cups", "libcups"})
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
