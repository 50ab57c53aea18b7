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
#include <string_view>
#include <vector>

#include "TestServer.h"
#include "UpdateFixture.h"

// POSIX leaves it to the program to declare environ. RunWithTerminalStderr walks it to hand the
// program the test's own environment with COLUMNS taken out.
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
        {"mirror without its last \"/\"",
         {"--mirror", "http://127.0.0.1:9/game", base},
         "--mirror \"http://127.0.0.1:9/game\" does not end with \"/\": the address of each file "
         "is this address followed by the file's path"},
        {"mirror of another scheme",
         {"--mirror=ftp://127.0.0.1/", base},
         "--mirror \"ftp://127.0.0.1/\" is not an http or https address: the launcher speaks "
         "only those"},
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

// Help that was asked for goes to stdout with exit code 0, while the usage text after an error
// goes to stderr with exit code 1.
TEST_F(CommandLine, HelpPrintsTheUsageAndExitsWithZero) {
    const UpdateResult run = RunUpdate({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("usage: valdmoor-update [--dir DIR]")) << run.out.toStdString();
    EXPECT_EQ(run.err, QString());
    // Scripts read what the options and every JSON event are from here.
    for (const char* word : {"--dry-run", "--json", "  status ", "  verified ", "  planned ",
                             "  fetched ", "  message ", "  result ", "exit_status"})
        EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;
}

TEST_F(CommandLine, BaseAddressWithoutTrailingSlashExitsWithOne) {
    // An empty argument still counts as a given address, so it gets the slash message and not "the
    // base address is missing".
    for (const QString& base : {QString(""), QStringLiteral("http://127.0.0.1:9/files")}) {
        SCOPED_TRACE(base.toStdString());
        const UpdateResult run = RunUpdate({"--dir", Client(), base});
        EXPECT_EQ(run.exitCode, 1);
        // Compared as a whole: this error has neither the "valdmoor-update: " prefix nor the usage
        // text that the other argument errors print.
        EXPECT_EQ(run.err, "Error: Address is not ending with \"/\"! (Did you use Quillmark?)\n");
        EXPECT_EQ(run.out, QString());
    }
}

// Runs valdmoor-update with stdout on a pipe and stderr on a pseudo-terminal.
struct TerminalRun {
    // Stays -1 when the terminal, the pipe or the spawn fails, or when a signal ends the program.
    // A real exit status lies between 0 and 255, so the two cannot be confused.
    int exitCode = -1;
    std::string out;
    // The raw bytes the terminal passed on, control sequences included, because the progress test
    // looks for them.
    std::string err;
};

// columns: the width the terminal reports (0: none); columnsVariable: COLUMNS for the program,
// which gets none when it is empty.
TerminalRun RunWithTerminalStderr(const QStringList& args, unsigned short columns = 100,
                                  const std::string& columnsVariable = {}) {
    TerminalRun result;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    // The size is set as the terminal is created, so the program finds it from its first query on.
    // A ws_col of 0 stands for a terminal that does not know its width.
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
    int outPipe[2];
    if (pipe(outPipe) != 0) return result;

    // The actions run in the child in the order they are added: stdin, stdout and stderr are set
    // up first, then the child drops the two ends that only the parent reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    const std::string binary = UpdateBinary().toStdString();
    // The strings own the text that argv points into. All of them must be in place before a
    // pointer is taken, because a growing vector moves its strings and would leave the pointers
    // dangling.
    std::vector<std::string> storage{binary};
    for (const QString& a : args) storage.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // The eight characters compared include the equals sign, so a variable whose name merely
    // begins with COLUMNS is kept. Without this filter the width of the shell running the tests
    // could decide the result.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).substr(0, 8) != "COLUMNS=") environment.emplace_back(*e);
    // An empty value leaves the variable unset, which is not the same as setting it to nothing.
    if (!columnsVariable.empty()) environment.push_back("COLUMNS=" + columnsVariable);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number and does not search PATH. The result is looked at only
    // after the parent has released what both outcomes must release.
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copies of the child's ends before reading. While it held them,
    // neither stream would report its end after the program exits, and the loop would sit until
    // the time-out.
    close(slave);
    close(outPipe[1]);
    if (rc != 0) return result;

    // Both streams are watched together. Draining one to its end first could leave the program
    // blocked on the other once that buffer is full.
    pollfd fds[2] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.err, &result.out};
    int open = 2;
    // The 60 seconds limit each silence, not the whole run. A time-out returns 0 and an error -1,
    // and both end the loop.
    while (open > 0 && poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: poll also reports a hang-up or an error
            // unasked, and the read is what reveals the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {  // end of file, or EIO once the terminal's last writer has gone
                close(fds[i].fd);
                // poll skips negative descriptors, so the slot can stay and the indexes of fds and
                // sinks keep matching.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Only streams left open by a time-out or a poll error remain here. They are closed before
    // waitpid, so a write stuck on a full buffer fails instead of holding up the wait.
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// The line is redrawn in place at one width, fit to the terminal (its own width, else COLUMNS,
// else 80), and erased at the end. A batch that trickles in one byte at a time keeps the run
// long enough for the file count to show.
TEST_F(CommandLine, ProgressLineIsDrawnInPlaceAtTheTerminalsWidth) {
    ServiceTree tree(Service());
    QByteArray batch;
    for (const char* path : {"a.dat", "b.dat", "c.dat"}) {
        tree.Add({.path = path, .content = QByteArray(3000, path[0]), .timestamp = 2.0});
        // The batch joins the compressed files in the order they were added to the tree.
        batch += Bzip2Bytes(QByteArray(3000, path[0]));
    }
    tree.Write();
    struct Case {
        const char* name;
        unsigned short terminalColumns;
        std::string columnsVariable;
        // One less than the width in force: 100 gives 99, 60 gives 59 and the fallback of 80 gives
        // 79. The first row also sets COLUMNS to 60 to show that the terminal wins.
        std::size_t width;
    };
    const Case cases[] = {
        {"the terminal's width", 100, "60", 99},
        {"COLUMNS where the terminal tells none", 0, "60", 59},
        {"80 without either", 0, "", 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files fetched for the previous row would leave this one with nothing to download, and so
        // no count to show.
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        TestServer server;
        Reply manifest;
        manifest.body = Read(Service() + "/files.xml");
        server.Serve("/files.xml", manifest);
        Reply reply;
        reply.body = batch;
        // One entry of 1 for each byte, so the chunk sizes add up to the body.
        reply.chunks = std::vector<std::size_t>(std::size_t(batch.size()), 1);
        server.Serve("/download.php", reply);

        const TerminalRun run = RunWithTerminalStderr({"--dir", Client(), server.BaseUrl()},
                                                      c.terminalColumns, c.columnsVariable);

        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find('\n'), std::string::npos) << "the line must never wrap: " << run.err;
        // A carriage return to the first column, then the sequence that erases to the end of the
        // line.
        EXPECT_TRUE(run.err.starts_with("\r\033[K")) << run.err;
        EXPECT_TRUE(run.err.ends_with("\r\033[K")) << "erased at the end: " << run.err;
        bool counted = false;
        // Each turn finds a marker, skips its four bytes and takes the text up to the next
        // carriage return. With "abc" between two markers, at goes from 0 to 4 and the line ends
        // at 7; the second marker then yields an empty line. After the last marker find gives
        // npos, and substr stops at the end of the string.
        for (std::size_t at = 0; (at = run.err.find("\r\033[K", at)) != std::string::npos;) {
            at += 4;
            const std::string line = run.err.substr(at, run.err.find('\r', at) - at);
            if (line.empty()) continue;  // an erase
            EXPECT_EQ(line.size(), c.width) << line;
            // One drawing with the count is enough, so earlier ones may show something else.
            counted = counted || line.find("/3 files") != std::string::npos;
        }
        EXPECT_TRUE(counted) << run.err;
        // Status texts stay whole lines on stdout.
        EXPECT_NE(run.out.find(kCompleteText.toStdString() + "\n"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace valdmoor::test
