/*
 * Spawns a program with its standard output on a pipe, reads the pipe until it closes, then reaps
 * the child and takes its exit status. Both public overloads share one helper; the one that keeps
 * errors apart passes it the descriptor of a temporary file and reads that file back once the
 * helper returns.
 */
#include "tests/support/run_program.h"

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrin::testing {

namespace {

// Standard error goes to `errorsFd`, or joins the output when it is -1.
ProgramResult Run(const std::vector<std::string>& arguments, bool mergeErrors, int errorsFd)
{
    ProgramResult result;
    if (arguments.empty())
        return result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (errorsFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
    else if (mergeErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn call; the array must end with
    // a null pointer.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        // Drains the pipe before waiting, since a child blocked on a full pipe would never exit.
        // The read returns 0 only when no write end is left open, which is why the parent closes
        // its own copy first.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        // A child killed by a signal fails WIFEXITED, so the status stays -1.
        int status = 0;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
    }
    ::close(pipeFds[0]);
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, bool mergeErrors)
{
    return Run(arguments, mergeErrors, -1);
}

ProgramResult RunProgram(const std::vector<std::string>& arguments, std::string& errors)
{
    errors.clear();
    std::FILE* file = std::tmpfile();
    if (!file)
        return {};
    ProgramResult result = Run(arguments, false, ::fileno(file));
    // The child's descriptor shares its file offset with this one, so the position stands after
    // the child's last write.
    std::rewind(file);
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        errors.append(buffer, n);
    std::fclose(file);
    return result;
}

}  // namespace kestrin::testing
