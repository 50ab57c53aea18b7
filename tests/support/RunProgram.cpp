/*
 * Spawns a program with its output sent to two files in a temporary folder, waits for it to end
 * and returns the files' contents with the exit status. Files need no reader while the program
 * runs, so a large output cannot block it as a full pipe would.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "TempTree.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace valdmoor::test {

ProgramResult RunProgram(const std::vector<std::string>& arguments) {
    TempTree capture;
    const std::string out = (capture.Path() / "out").string();
    const std::string err = (capture.Path() / "err").string();
    // posix_spawn wants pointers to mutable strings. They point into copies, which must not change
    // size or go away before the spawn.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // The path is used as given, without a search in PATH. Errors come back as the return value,
    // not through errno.
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + arguments.at(0));

    int status = 0;
    // A signal handled by the test can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Only read after the wait, when the output is complete, and before capture removes the
    // folder.
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

}  // namespace valdmoor::test
