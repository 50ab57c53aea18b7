// One convention over the five command-line tools: 0 done (and --help, on stdout), 1 a usage
// error that names the argument before the usage text, 2 a failure without the usage text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempTree.h"
#include "TestServer.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor::test {
namespace {

// One run of a tool. The exit status also settles the usage text: 1 demands it on stderr, any
// other value forbids it.
struct Case {
    const char* situation;
    std::vector<std::string> args;
    int exitStatus;
    std::string error;  // what stderr starts with, after "TOOL: " (empty: not checked)
};

// The name is what the tool must call itself in its errors, its usage line and its version line;
// program is the path that is run.
struct Tool {
    std::string name;
    std::string program;
    std::vector<Case> cases;
};

class ToolExitStatus : public ::testing::Test {
  protected:
    // Declared first because folder and plain below are initialised from it, in the order of
    // declaration.
    TempTree tree;
    TestServer server;  // answers 404 to everything: an update that cannot start
    std::string folder = tree.Path().string();
    std::string plain = folder + "/plain";

    // Needed by the failure cases: the file exists and can be read, but it is neither a launcher
    // build nor an image pack, so those tools get past their arguments and fail on its content.
    void SetUp() override { WriteFile(plain, "just a file"); }

    // Built at run time, since the arguments hold this test's own temporary folder and the address
    // its server listens on.
    std::vector<Tool> Tools() const {
        const std::string base = server.BaseUrl().toStdString();
        const std::string out = folder + "/out";
        // The error texts are beginnings, so they may stop in mid-sentence, as "but SOURCE_DIR is"
        // does. The failure case of valdmoor-update leaves its text empty, and only its status and
        // the absence of usage text are checked.
        std::vector<Tool> tools = {
            {"valdmoor-update",
             UPDATE_TOOL,
             {{"no arguments", {}, 1, "the base address is missing"},
              {"unknown option", {"--bogus", base}, 1, "unknown option --bogus"},
              {"missing value", {base, "--dir"}, 1, "--dir needs a value"},
              {"wrong argument", {"--lang", "fr", base}, 1, "--lang takes en or ar, not \"fr\""},
              {"failure", {"--dir", folder, base}, 2, ""}}},
            {"valdmoor-publish",
             PUBLISH_TOOL,
             {{"no arguments", {}, 1, "expected SOURCE_DIR and OUTPUT_DIR, but SOURCE_DIR is"},
              {"unknown option", {"--bogus", folder, out}, 1, "unknown option --bogus"},
              {"missing value", {folder, out, "--self"}, 1, "--self needs a value"},
              {"wrong argument", {"--self=", folder, out}, 1, "--self needs a file name"},
              {"failure", {folder + "/absent", out}, 2, "source folder"}}},
            {"quillmark",
             QUILLMARK_TOOL,
             {{"no arguments", {}, 1, "the option --news is missing"},
              {"unknown option", {"--bogus", plain, out}, 1, "unknown option --bogus"},
              {"missing value", {"--show", plain, "--pack"}, 1, "--pack needs a value"},
              {"wrong argument",
               {"--news", "about:blank", "--base", "ftp://u/", "--run", "r", plain, out},
               1,
               "--base \"ftp://u/\" is not an http or https address"},
              {"failure",
               {"--news", "about:blank", "--base", "https://u/", "--run", "r", plain, out},
               2,
               plain + ": not a launcher build"}}},
            {"valdmoor-embed",
             EMBED_TOOL,
             {{"no arguments", {}, 1, "EXECUTABLE is missing"},
              {"unknown option", {"--bogus", plain, "A=" + plain}, 1, "unknown option --bogus"},
              {"missing value", {"--list"}, 1, "EXECUTABLE is missing"},
              {"wrong argument", {plain, "A"}, 1, "\"A\" is not NAME=FILE"},
              {"failure", {plain, "A=" + folder + "/absent"}, 2, folder + "/absent"}}},
        };
        // The macro has to be defined in either kind of build, empty when the tool was not built;
        // both tests then cover the four tools above.
        if (std::string(PNGPACK_TOOL).empty()) return tools;  // built with the GUI parts only
        tools.push_back(
            {"valdmoor-pngpack",
             PNGPACK_TOOL,
             {{"no arguments", {}, 1, "the command is missing: build or list"},
              {"unknown option", {"--bogus", "list", plain}, 1, "unknown option --bogus"},
              {"missing value", {"build", out}, 1, "build: ID=FILE.png is missing"},
              {"wrong argument", {"build", out, "x=" + plain}, 1, "build: \"x=" + plain + "\""},
              {"failure", {"list", plain}, 2, plain + ": not a valid image pack"}}});
        return tools;
    }
};

TEST_F(ToolExitStatus, EveryToolAgreesOnTheCodes) {
    for (const Tool& tool : Tools()) {
        for (const Case& c : tool.cases) {
            SCOPED_TRACE(tool.name + ": " + c.situation);
            std::vector<std::string> args{tool.program};
            // RunProgram takes the program as the first element, so the case's own arguments
            // follow it.
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ProgramResult run = RunProgram(args);
            EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
            if (!c.error.empty()) {
                // With start position 0, rfind can match only at the very beginning: the result is
                // 0 when stderr starts with, say, "quillmark: the option --news is missing", and
                // npos when anything precedes it.
                EXPECT_EQ(run.err.rfind(tool.name + ": " + c.error, 0), 0u) << run.err;
            }
            // The line break in the searched text means usage must start a line after earlier
            // output, so a usage text with no error before it does not count.
            const bool usage = run.err.find("\nusage: " + tool.name) != std::string::npos;
            // Compares both ways: status 1 without usage text fails, and so does status 2 with it.
            EXPECT_EQ(usage, c.exitStatus == 1) << run.err;
        }
        SCOPED_TRACE(tool.name + ": --help");
        const ProgramResult help = RunProgram({tool.program, "--help"});
        EXPECT_EQ(help.exitStatus, 0);
        // Here usage must open the output, with no error line before it, unlike the search in
        // stderr above.
        EXPECT_EQ(help.out.rfind("usage: " + tool.name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

TEST_F(ToolExitStatus, EveryToolTellsTheProjectVersion) {
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        const ProgramResult version = RunProgram({tool.program, "--version"});
        EXPECT_EQ(version.exitStatus, 0) << version.err;
        // The whole output is compared, so an extra line or a missing final line break fails too.
        EXPECT_EQ(version.out, tool.name + " " + kProjectVersion + "\n");
        EXPECT_EQ(version.err, "");
        // Read like --help: the command line must still read, and nothing else is done.
        const ProgramResult unknown = RunProgram({tool.program, "--version", "--bogus"});
        EXPECT_EQ(unknown.exitStatus, 1) << unknown.err;
        // Empty stdout shows that the version is not printed before the rest of the command line
        // has been read and refused.
        EXPECT_EQ(unknown.out, "");
    }
}

}  // namespace
}  // namespace valdmoor::test
