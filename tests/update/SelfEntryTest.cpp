// The manifest's self entry and --launcher: a different build replaces FILE in place and the run
// goes on with the game files; without --launcher the self entry is left alone.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using SelfEntry = UpdateFixture;

TEST_F(SelfEntry, DifferentBuildReplacesTheLauncherAndTheGameFilesStillUpdate) {
    struct Case {
        const char* name;
        const char* selfPath;  // manifest path of the self entry
        const char* launcher;  // --launcher, inside the client folder
        const char* request;   // how the build is asked for
    };
    // Game files fetched by GET keep their slashes in the address, but the self entry
    // bin\launcher.bin is asked for as bin%2Flauncher.bin, a single path segment.
    const Case cases[] = {
        {"beside the game files", "launcher.bin", "launcher.bin", "GET /launcher.bin.bz2"},
        {"with a folder part: the slash stays encoded", "bin\\launcher.bin", "bin/launcher.bin",
         "GET /bin%2Flauncher.bin.bz2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTree tree(Service());
        tree.SetSelf(c.selfPath, "launcher build 2");
        tree.Add({.path = "game.dat", .content = "game data 2", .timestamp = 2.0});
        tree.Write();
        const QString launcher = ClientFile(c.launcher);
        Write(launcher, "launcher build 1");
        // Sets the execute bit on the old build, so that the check after the run shows the
        // replacement is executable too.
        QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner);
        // Both cases share the client folder; game.dat from the first would otherwise satisfy the
        // content check below without being fetched again.
        QFile::remove(ClientFile("game.dat"));

        const UpdateResult run = Update({"--launcher", launcher});

        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Read(launcher), "launcher build 2");
        EXPECT_TRUE(QFileInfo(launcher).isExecutable());
        // Neither a .new copy beside the launcher nor an update.sh may be left once the build is
        // in place.
        EXPECT_FALSE(QFile::exists(launcher + ".new"));
        EXPECT_FALSE(QFile::exists(ClientFile("update.sh")));
        EXPECT_EQ(Read(ClientFile("game.dat")), "game data 2");
        EXPECT_EQ(CountOfLastRun(c.request), 1);
        // The output shows forward slashes where the manifest has backslashes: bin\launcher.bin is
        // announced as bin/launcher.bin.
        EXPECT_TRUE(run.OutLines().contains(QStringLiteral("Downloading ") +
                                            QString(c.selfPath).replace('\\', '/')));
        EXPECT_EQ(run.OutLines().back(), kCompleteText);
    }
}

// --launcher names a build that does not run: a game file is never written as "<path>.new" for
// it, whether the build lies in another folder under a game file's name or is itself listed as
// a game file.
TEST_F(SelfEntry, AGameFileNamedLikeTheLauncherArrivesUnderItsOwnPath) {
    struct Case {
        const char* name;
        QString launcher;
    };
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const Case cases[] = {
        {"a build in another folder", tools.filePath(QStringLiteral("big.pak"))},
        {"the game file itself", ClientFile(QStringLiteral("big.pak"))},
    };
    ServiceTree tree(Service());
    tree.Add({.path = "big.pak", .content = "game data"});
    tree.Add({.path = "other.dat", .content = "other data"});
    tree.Write();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ClientFile("big.pak"));
        QFile::remove(ClientFile("data.dat"));
        Write(tools.filePath(QStringLiteral("big.pak")), "launcher build");

        const UpdateResult run = Update({"--launcher", c.launcher});

        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Read(ClientFile("big.pak")), "game data");
        EXPECT_FALSE(QFile::exists(ClientFile("big.pak.new")));
        EXPECT_EQ(Read(tools.filePath(QStringLiteral("big.pak"))), "launcher build");
    }
}

// The order of the two runs matters. The first, without the option, ignores the outdated launcher
// but installs game.dat; the second then has nothing to fetch for the game, so a lone manifest
// request proves that the launcher was found current too.
TEST_F(SelfEntry, CurrentBuildOrNoLauncherOptionSendsNoRequestForIt) {
    ServiceTree tree(Service());
    tree.SetSelf("launcher.bin", "launcher build 2");
    tree.Add({.path = "game.dat", .content = "game data", .timestamp = 2.0});
    tree.Write();

    Write(ClientFile("launcher.bin"), "launcher build 1");
    const UpdateResult without = Update();
    EXPECT_EQ(without.exitCode, 0) << without.err.toStdString();
    EXPECT_EQ(Read(ClientFile("launcher.bin")), "launcher build 1");
    EXPECT_EQ(CountOfLastRun("GET /launcher.bin.bz2"), 0);
    EXPECT_EQ(Read(ClientFile("game.dat")), "game data");

    // These are the same bytes as the manifest's self entry, so --launcher finds nothing to
    // replace.
    Write(ClientFile("launcher.bin"), "launcher build 2");
    const UpdateResult current = Update({"--launcher", ClientFile("launcher.bin")});
    EXPECT_EQ(current.exitCode, 0) << current.err.toStdString();
    EXPECT_EQ(RequestsOfLastRun(), QStringList{"GET /files.xml"});
}

TEST_F(SelfEntry, FailedFetchOfTheBuildFailsTheUpdateAndKeepsTheOldBuild) {
    ServiceTree tree(Service());
    tree.SetSelf("launcher.bin", "launcher build 2");
    tree.Add({.path = "game.dat", .content = "game data", .timestamp = 2.0});
    tree.Write();
    // Removed after tree.Write(), so the manifest still promises a build that the service cannot
    // deliver.
    QFile::remove(Service() + "/launcher.bin.bz2");  // php answers 404 with a text page
    Write(ClientFile("launcher.bin"), "launcher build 1");

    const UpdateResult run = Update({"--launcher", ClientFile("launcher.bin")});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Unable to download...: launcher.bin")) << run.err.toStdString();
    // The 404 reply has a body of its own; the old content shows that it was not written over the
    // launcher.
    EXPECT_EQ(Read(ClientFile("launcher.bin")), "launcher build 1");
    EXPECT_EQ(run.OutLines().back(), kFailedText);
}

}  // namespace
}  // namespace valdmoor::test
