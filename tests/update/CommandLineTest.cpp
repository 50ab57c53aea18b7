// The command line of valdmoor-update, the base address check, and the progress bar that appears
// only when stderr is a terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <string>
#include <vector>

#include "UpdateFixture.h"

extern char** environ;

namespace valdmoor::test {
namespace {

using CommandLine = UpdateFixture;

TEST_F(CommandLine, UsageErrorsExitWithOneAndTouchNothing) {
    struct Case {
        const char* name;
        QStringList args;
        const char* error;
    };
    const QString base = QStringLiteral("http://127.0.0.1:9/");
    const Case cases[] = {
        {"no base address", {"--dir", Client()}, "the base address is missing"},
        {"two base addresses", {base, base}, "one base address expected, got 2"},
        {"unknown option", {"--fast", base}, "unknown option --fast"},
        {"unknown language", {"--lang", "fr", base}, "--lang takes en or ar, not \"fr\""},
        {"option without its value", {base, "--dir"}, "--dir needs a value"},
        {"empty folder name", {"--dir=", base}, "--dir needs a non-empty value"},
        {"flag with a value", {"--full-check=yes", base}, "--full-check takes no value"},
        {"client folder that does not exist",
         {"--dir", Client() + "/nowhere", base},
         "nowhere: no such folder"},
        {"stall time-out that is no number",
         {"--stall-timeout", "soon", base},
         "--stall-timeout takes a number of seconds from 1 to 86400, not \"soon\""},
        {"stall time-out of nothing", {"--stall-timeout=0", base}, "not \"0\""},
        {"CA bundle that does not exist",
         {"--ca-file", Client() + "/ca.pem", base},
         "ca.pem: no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateResult run = RunUpdate(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("valdmoor-update: ")) &&
                    run.err.contains(QString::fromUtf8(c.error) + "\n"))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage: valdmoor-update")) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_TRUE(QDir(Client()).isEmpty());
}

TEST_F(CommandLine, HelpPrintsTheUsageAndExitsWithZero) {
    const UpdateResult run = RunUpdate({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("usage: valdmoor-update [--dir DIR]")) << run.out.toStdString();
    EXPECT_EQ(run.err, QString());
}

TEST_F(CommandLine, BaseAddressWithoutTrailingSlashExitsWithOne) {
    for (const QString& base : {QString(""), QStringLiteral("http://127.0.0.1:9/files")}) {
        SCOPED_TRACE(base.toStdString());
        const UpdateResult run = RunUpdate({"--dir", Client(), base});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "Error: Address is not ending with \"/\"! (Did you use Quillmark?)\n");
        EXPECT_EQ(run.out, QString());
    }
}

// Runs valdmoor-update with stdout on a pipe and stderr on a pseudo-terminal.
struct TerminalRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

TerminalRun RunWithTerminalStderr(const QStringList& args) {
    TerminalRun result;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
    int outPipe[2];
    if (pipe(outPipe) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    const std::string binary = UpdateBinary().toStdString();
    std::vector<std::string> storage{binary};
    for (const QString& a : args) storage.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    close(outPipe[1]);
    if (rc != 0) return result;

    pollfd fds[2] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.err, &result.out};
    int open = 2;
    while (open > 0 && poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {  // end of file, or EIO once the terminal's last writer has gone
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

TEST_F(CommandLine, ProgressBarIsDrawnInPlaceOnlyOnATerminal) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = QByteArray(3000, 'a'), .timestamp = 2.0});
    tree.Add({.path = "b.dat", .content = "b", .timestamp = 2.0});
    tree.Write();

    const TerminalRun run = RunWithTerminalStderr({"--dir", Client(), Base()});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\r\033[Kfile ["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("total ["), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << "the bar must never wrap: " << run.err;
    // The run erases its bar at the end.
    EXPECT_TRUE(run.err.ends_with("\r\033[K")) << run.err;
    // Status texts stay whole lines on stdout.
    EXPECT_NE(run.out.find(kCompleteText.toStdString() + "\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace valdmoor::test
