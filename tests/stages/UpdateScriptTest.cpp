// update.sh: the words it is made of and a real hand-over from a running build to a new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "RunProgram.h"
#include "TestData.h"
#include "Waiting.h"
#include "core/Exception.h"
#include "engine/selfupdate/UpdateScript.h"

namespace valdmoor {
namespace {

// Names that would do harm in a shell if they were not quoted.
const char* const kNastyNames[] = {
    "plain",         "with space",  "it's",   "\"double\"", "$(touch pwned)",
    "`touch pwned`", "-rf",         "--help", "*",          "a;touch pwned",
    "new\nline",     "back\\slash", "''",     "$HOME",      "ü ł 日本",
};

// What /bin/sh makes of one word, in workDir: printf prints its argument back unchanged.
QByteArray ShellSees(const QByteArray& word, const QString& workDir) {
    const QByteArray command =
        "cd -- " + ShellQuote(QFile::encodeName(workDir)) + " && printf %s " + word;
    return QByteArray::fromStdString(
        test::RunProgram({"/bin/sh", "-c", command.toStdString()}).out);
}

TEST(ShellQuote, EveryNameReachesTheShellAsExactlyOneUnchangedWord) {
    QTemporaryDir work;
    for (const char* name : kNastyNames) {
        const QByteArray bytes(name);
        EXPECT_EQ(ShellSees(ShellQuote(bytes), work.path()), bytes) << name;
    }
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("pwned"))));
}

TEST(UpdateScriptText, HasTheStepsOfTheHandOverInOrder) {
    UpdateScriptPlan plan;
    plan.pid = 4711;
    plan.folder = QStringLiteral("/opt/game");
    plan.oldBuild = QStringLiteral("/opt/game/launcher");
    plan.newBuild = QStringLiteral("/opt/game/launcher.new");
    plan.selfPath = QStringLiteral("/opt/game/launcher");
    plan.scriptPath = QStringLiteral("/opt/game/update.sh");
    EXPECT_EQ(UpdateScriptText(plan),
              QByteArray("#!/bin/sh\n"
                         "cd -- '/opt/game' || exit 1\n"
                         "n=0; while kill -0 4711 2>/dev/null && [ \"$n\" -lt 30 ]; do sleep 0.1; "
                         "n=$((n+1)); done\n"
                         "kill 4711 2>/dev/null\n"
                         "sleep 2\n"
                         "chmod +x -- '/opt/game/launcher.new'\n"
                         "mv -f -- '/opt/game/launcher.new' '/opt/game/launcher'\n"
                         "'/opt/game/launcher' </dev/null >/dev/null 2>&1 &\n"
                         "rm -f -- '/opt/game/update.sh'\n"));

    // The new build went straight to another path: nothing to move, the old build still goes.
    plan.newBuild.clear();
    plan.selfPath = QStringLiteral("/opt/game/bin/launcher");
    QByteArray text = UpdateScriptText(plan);
    EXPECT_FALSE(text.contains("mv "));
    EXPECT_TRUE(text.contains("rm -f -- '/opt/game/launcher'\n"));
    EXPECT_TRUE(text.contains("'/opt/game/bin/launcher' </dev/null"));

    // ... and straight over the old build: removing it would remove the new one.
    plan.selfPath = plan.oldBuild;
    text = UpdateScriptText(plan);
    EXPECT_FALSE(text.contains("rm -f -- '/opt/game/launcher'"));
}

// The lines of the script that switch the builds: those after its wait for the old process.
QList<QByteArray> SwitchLines(const QByteArray& script) {
    const qsizetype start = script.indexOf("sleep 2\n");
    return start < 0 ? QList<QByteArray>{} : script.mid(start + 8).split('\n');
}

bool IsStartableBuild(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// A script killed after any of its steps leaves a build the player can start; the whole script
// leaves the new one at the self path. Each case runs the first k lines of the switch in a fresh
// folder, for every k.
TEST(UpdateScriptText, AScriptKilledAfterAnyStepLeavesABuildThatStarts) {
    struct Case {
        const char* what;
        const char* selfName;  // where the manifest puts the build
        bool arrivedAsNew;     // written beside the self path as "<self>.new"
    };
    const Case cases[] = {
        {"the new build replaces the running one", "launcher", true},
        {"the new build goes to another path", "bin/launcher", true},
        {"the new build arrived at another path", "bin/launcher", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (qsizetype k = 0;; ++k) {
            SCOPED_TRACE(k);
            QTemporaryDir folder;
            UpdateScriptPlan plan;
            plan.pid = 0;  // never used: only the switch lines run
            plan.folder = folder.path();
            plan.oldBuild = folder.filePath(QStringLiteral("launcher"));
            plan.selfPath = folder.filePath(QString::fromLatin1(c.selfName));
            if (c.arrivedAsNew) plan.newBuild = plan.selfPath + QStringLiteral(".new");
            plan.scriptPath = folder.filePath(QStringLiteral("update.sh"));
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("bin"))));
            ASSERT_TRUE(test::WriteAll(plan.oldBuild, "#!/bin/sh\necho old\n"));
            ::chmod(QFile::encodeName(plan.oldBuild).constData(), 0755);
            const QString arrived = c.arrivedAsNew ? plan.newBuild : plan.selfPath;
            ASSERT_TRUE(test::WriteAll(arrived, "#!/bin/sh\necho new\n"));
            ::chmod(QFile::encodeName(arrived).constData(), 0644);

            const QList<QByteArray> lines = SwitchLines(UpdateScriptText(plan));
            ASSERT_GT(lines.size(), 2);
            // The line that starts the build is left out: the files are what is checked.
            QByteArray steps = "cd -- " + ShellQuote(QFile::encodeName(plan.folder)) + "\n";
            for (qsizetype i = 0; i < k && i < lines.size(); ++i)
                if (!lines[i].contains(" </dev/null ")) steps += lines[i] + "\n";
            ASSERT_EQ(test::RunProgram({"/bin/sh", "-c", steps.toStdString()}).exitStatus, 0);

            EXPECT_TRUE(IsStartableBuild(plan.oldBuild) || IsStartableBuild(plan.selfPath))
                << steps.toStdString();
            if (k < lines.size()) continue;
            EXPECT_TRUE(IsStartableBuild(plan.selfPath));
            EXPECT_EQ(test::ReadAll(plan.selfPath), QByteArray("#!/bin/sh\necho new\n"));
            EXPECT_EQ(QFile::exists(plan.oldBuild), plan.oldBuild == plan.selfPath);
            EXPECT_FALSE(QFile::exists(c.arrivedAsNew ? plan.newBuild : plan.selfPath + ".new"));
            break;
        }
    }
}

TEST(UpdateScript, HandsARunningBuildOverToTheNewOneWhateverTheNames) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("it's $(touch pwned) `x` dir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString oldBuild = folder + QStringLiteral("/-old \"build\"; rm -rf");
    const QString newBuild = oldBuild + QStringLiteral(".new");
    const QString marker = folder + QStringLiteral("/marker");
    ASSERT_TRUE(test::WriteAll(oldBuild, "#!/bin/sh\nexec sleep 60\n"));
    // In its folder; the marker appears whole, by a rename, so that it is never read half written.
    ASSERT_TRUE(
        test::WriteAll(newBuild, "#!/bin/sh\necho started > marker.tmp\nmv marker.tmp marker\n"));
    ::chmod(QFile::encodeName(oldBuild).constData(), 0755);
    ::chmod(QFile::encodeName(newBuild).constData(), 0644);  // the script makes it executable

    pid_t running = 0;
    const QByteArray program = QFile::encodeName(oldBuild);
    char* const argv[] = {const_cast<char*>(program.constData()), nullptr};
    ASSERT_EQ(::posix_spawn(&running, program.constData(), nullptr, nullptr, argv, environ), 0);

    UpdateScriptPlan plan;
    plan.pid = running;
    plan.folder = folder;
    plan.oldBuild = oldBuild;
    plan.newBuild = newBuild;
    plan.selfPath = oldBuild;
    plan.scriptPath = folder + QStringLiteral("/update.sh");
    ASSERT_FALSE(WriteUpdateScript(plan.scriptPath, UpdateScriptText(plan)));
    ASSERT_TRUE(StartUpdateScript(plan.scriptPath));

    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    ASSERT_TRUE(test::WaitForFile(marker, std::chrono::seconds(60)));
    EXPECT_EQ(test::ReadAll(marker), QByteArray("started\n"));
    EXPECT_EQ(test::ReadAll(oldBuild),
              QByteArray("#!/bin/sh\necho started > marker.tmp\nmv marker.tmp marker\n"));
    EXPECT_TRUE(QFileInfo(oldBuild).isExecutable());
    EXPECT_FALSE(QFile::exists(newBuild));
    EXPECT_TRUE(
        test::WaitUntil([&] { return !QFile::exists(plan.scriptPath); }, std::chrono::seconds(60)));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

TEST(WriteUpdateScript, ReplacesAnOlderScriptAndSaysWhyWhenItCannotWrite) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.sh"));
    ASSERT_TRUE(test::WriteAll(path, "an older script that is much longer than the new one"));
    ASSERT_FALSE(WriteUpdateScript(path, "new\n"));
    EXPECT_EQ(test::ReadAll(path), QByteArray("new\n"));
    const QString nowhere = folder.filePath(QStringLiteral("no/such/update.sh"));
    EXPECT_EQ(
        WriteUpdateScript(nowhere, "x").Text().toStdString(),
        QStringLiteral("Cannot write %1: No such file or directory").arg(nowhere).toStdString());
}

}  // namespace
}  // namespace valdmoor
