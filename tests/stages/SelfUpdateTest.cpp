// The self-update: when it fetches, what it asks for, and how the new build takes the old one's
// place, in place (console) or through update.sh in a real second process (launcher).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "RunProgram.h"
#include "StageFixture.h"
#include "TestData.h"
#include "TestServer.h"
#include "Waiting.h"
#include "core/Exception.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/WriteFailure.h"
#include "engine/selfupdate/SelfUpdate.h"

// While set, this process's file system refuses execute bits, as one without Unix modes (vfat,
// exFAT) refuses every mode change: chmod and fchmod that would give one fail with EPERM.
// Defined here, they take the place of the C library's for the code this test links.
namespace {
std::atomic<bool> refuseExecuteBits{false};
}  // namespace

extern "C" int chmod(const char* path, mode_t mode) {
    if (refuseExecuteBits && (mode & 0111) != 0) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_chmod, path, mode));
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (refuseExecuteBits && (mode & 0111) != 0) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_fchmod, fd, mode));
}

namespace valdmoor {
namespace {

using test::StageRun;
using test::TestServer;

const QByteArray kOldBuild = "#!/bin/sh\necho old build\n";
const QByteArray kNewBuild = "#!/bin/sh\necho new build\n";

class SelfUpdateTest : public testing::Test {
  protected:
    SelfUpdateTest() : stage(server.BaseUrl()) {}

    // The console's way: --launcher FILE names a build outside the client folder.
    QString InstallConsoleBuild(mode_t mode = 0755) {
        const QString path = tools.filePath(QStringLiteral("valdmoor-launcher"));
        EXPECT_TRUE(test::WriteAll(path, kOldBuild));
        ::chmod(QFile::encodeName(path).constData(), mode);
        stage.Reconfigure([&](DownloadSettings& s) {
            s.launcherPath = path;
            s.replaceInPlace = true;
        });
        return path;
    }

    static File SelfEntry(const QString& path, const QByteArray& content) {
        return test::EntryFor(path, content);
    }

    TestServer server;
    StageRun stage;
    QTemporaryDir tools;
};

TEST_F(SelfUpdateTest, WithoutALauncherBuildTheSelfEntryIsLeftAlone) {
    EXPECT_EQ(SelfUpdate(stage.run(), SelfEntry("valdmoor-launcher", kNewBuild)),
              StageResult::Done);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(stage.sink.Log().isEmpty());
}

TEST_F(SelfUpdateTest, AMatchingDigestFetchesNothingAndShowsNothing) {
    InstallConsoleBuild();
    EXPECT_EQ(SelfUpdate(stage.run(), SelfEntry("valdmoor-launcher", kOldBuild)),
              StageResult::Done);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(stage.sink.Log().isEmpty());
    EXPECT_EQ(QDir(tools.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}

TEST_F(SelfUpdateTest, ADifferentBuildIsFetchedWithItsSlashEncodedAndReplacesTheFileInPlace) {
    const QString build = InstallConsoleBuild(0750);
    server.Serve("/bin%2Fvaldmoor%20launcher.bz2", test::Answer(test::Bzip2(kNewBuild)));
    const File self = SelfEntry("bin\\valdmoor launcher", kNewBuild);

    EXPECT_EQ(SelfUpdate(stage.run(), self), StageResult::Done);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/bin%2Fvaldmoor%20launcher.bz2");
    EXPECT_EQ(test::ReadAll(build), kNewBuild);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(build).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Nothing else appeared: no ".new", no temporary, nothing in the client folder.
    EXPECT_EQ(QDir(tools.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"valdmoor-launcher"});
    EXPECT_EQ(QDir(stage.Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
    EXPECT_TRUE(stage.sink.Log().contains(QStringLiteral("StatusId -4")));
    EXPECT_TRUE(
        stage.sink.StatusTexts().contains(stage.strings[kTextDownloading] + NativePath(self.path)));
    EXPECT_FALSE(stage.run().entries.InStage());
    EXPECT_EQ(stage.run().TargetFor(self, true),
              stage.run().ClientPath(self.path));  // no self target
}

TEST_F(SelfUpdateTest, AMissingBuildIsFetchedAndMadeExecutable) {
    const QString build = tools.filePath(QStringLiteral("valdmoor-launcher"));
    stage.Reconfigure([&](DownloadSettings& s) {
        s.launcherPath = build;
        s.replaceInPlace = true;
    });
    server.Serve("/valdmoor-launcher.bz2", test::Answer(test::Bzip2(kNewBuild)));
    EXPECT_EQ(SelfUpdate(stage.run(), SelfEntry("valdmoor-launcher", kNewBuild)),
              StageResult::Done);
    EXPECT_EQ(test::ReadAll(build), kNewBuild);
    EXPECT_TRUE(QFileInfo(build).isExecutable());
    // A build that is not there yet is simply different: no message about it on a fresh install.
    EXPECT_TRUE(stage.sink.Messages().empty());
}

// A build that must be made executable where the file system refuses it would not start: the
// old build stays, the player reads which file and why, and nothing is left beside it.
TEST_F(SelfUpdateTest, ABuildThatCannotBeMadeExecutableLeavesTheOldOneAndSaysWhy) {
    const QString build = InstallConsoleBuild(0644);
    server.Serve("/valdmoor-launcher.bz2", test::Answer(test::Bzip2(kNewBuild)));
    refuseExecuteBits = true;
    const StageResult result = SelfUpdate(stage.run(), SelfEntry("valdmoor-launcher", kNewBuild));
    refuseExecuteBits = false;

    EXPECT_EQ(result, StageResult::Failed);
    EXPECT_EQ(test::ReadAll(build), kOldBuild);
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u) << stage.sink.Log().join('\n').toStdString();
    EXPECT_EQ(messages[0].text, QStringLiteral("valdmoor-launcher: ") + ErrorText(EPERM));
    EXPECT_EQ(messages[0].caption, ErrorCaption(EPERM));
    EXPECT_EQ(stage.sink.State().statusId, kTextCouldNotUpdate);
    EXPECT_EQ(QDir(tools.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"valdmoor-launcher"});
}

TEST_F(SelfUpdateTest, ABuildThatDoesNotArriveIntactLeavesTheOldOneAndFails) {
    struct Case {
        const char* what;
        QByteArray body;
        const char* reason;
    };
    const Case cases[] = {
        {"a text reply", "Not found", "the reply is not bzip2 data"},
        {"the wrong digest", test::Bzip2("#!/bin/sh\necho tampered\n"),
         "the build that arrived is not the one published"},
        {"a stream cut short", test::Bzip2(kNewBuild).left(20),
         "the reply ended before the build did"},
    };
    for (const Case& c : cases) {
        TestServer local;
        StageRun run(local.BaseUrl());
        const QString build = tools.filePath(QStringLiteral("valdmoor-launcher"));
        ASSERT_TRUE(test::WriteAll(build, kOldBuild));
        run.Reconfigure([&](DownloadSettings& s) {
            s.launcherPath = build;
            s.replaceInPlace = true;
        });
        local.Serve("/valdmoor-launcher.bz2", test::Answer(c.body));
        File self = SelfEntry("valdmoor-launcher", kNewBuild);
        self.size = std::max(self.size, std::int64_t(c.body.size()));  // no longer than listed

        EXPECT_EQ(SelfUpdate(run.run(), self), StageResult::Failed) << c.what;
        EXPECT_EQ(test::ReadAll(build), kOldBuild) << c.what;
        const auto messages = run.sink.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().text, "valdmoor-launcher\n" + local.BaseUrl() +
                                            "valdmoor-launcher.bz2: " + c.reason + "\n" +
                                            FullCheckAdvice())
            << messages.back().text.toStdString();
        EXPECT_EQ(messages.back().caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(run.sink.State().statusId, kTextCouldNotUpdate);
        EXPECT_EQ(run.sink.State().statusText, run.strings[kTextCouldNotUpdate]);
        EXPECT_EQ(
            QDir(tools.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"valdmoor-launcher"})
            << c.what;
    }
}

// A build that can be opened and yet not read whole: neither its MD5 nor its SHA-256 can be
// had. The player is told which file and why, and the build counts as different. /proc/self/mem is
// such a file: a regular file whose first page is not mapped, so that its reads fail with EIO.
TEST_F(SelfUpdateTest, ABuildWhoseStrongDigestCannotBeReadIsNamedWithTheReason) {
    const QString build = QStringLiteral("/proc/self/mem");
    stage.Reconfigure([&](DownloadSettings& s) { s.launcherPath = build; });
    File self = SelfEntry("valdmoor-launcher", QByteArray());  // the MD5 of what reads
    self.sha256 = Sha256Digest{};

    EXPECT_FALSE(SelfIsCurrent(stage.run(), self));
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u) << stage.sink.Log().join('\n').toStdString();
    EXPECT_EQ(messages[0].text.toStdString(),
              (build + QStringLiteral(": ") + ErrorText(EIO)).toStdString());
    EXPECT_EQ(messages[0].caption, ErrorCaption(EIO));
}

TEST_F(SelfUpdateTest, ASelfPathThatLeavesTheClientFolderIsRefused) {
    InstallConsoleBuild();
    EXPECT_THROW(SelfUpdate(stage.run(), SelfEntry("..\\..\\usr\\bin\\x", kNewBuild)), Exception);
    EXPECT_TRUE(server.Requests().empty());
}

// The launcher's way, in a second process that plays the running launcher: a copy of the probe
// program is the running build; update.sh ends it and starts the new build in its place.
TEST(SelfUpdateHandOver, UpdateShReplacesTheRunningBuildAndStartsTheNewOne) {
    TestServer server;
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("client 'one' $(x)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString running = folder + QStringLiteral("/valdmoor-launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SELFUPDATE_PROBE), running));
    ::chmod(QFile::encodeName(running).constData(), 0755);

    const QByteArray newBuild = "#!/bin/sh\necho \"new build in $(pwd)\" > started\n";
    server.Serve("/valdmoor-launcher.bz2", test::Answer(test::Bzip2(newBuild)));

    const test::ProgramResult launcher = test::RunProgram(
        {QFile::encodeName(running).toStdString(), server.BaseUrl().toStdString(),
         QFile::encodeName(folder).toStdString(), test::Md5Hex(newBuild).toStdString(),
         std::to_string(test::Bzip2(newBuild).size())});
    // The launcher ends by itself through its event loop once the hand-over asked it to; a
    // probe whose self-update returned anything but 1 exits with 1.
    EXPECT_EQ(launcher.exitStatus, 0) << launcher.out << launcher.err;
    EXPECT_EQ(launcher.out, "1\n");

    const QString marker = folder + QStringLiteral("/started");
    ASSERT_TRUE(test::WaitForFile(marker));
    EXPECT_EQ(test::ReadAll(marker), "new build in " + QFile::encodeName(folder) + "\n");
    EXPECT_EQ(test::ReadAll(running), newBuild);
    EXPECT_TRUE(QFileInfo(running).isExecutable());
    EXPECT_FALSE(QFile::exists(running + QStringLiteral(".new")));
    EXPECT_TRUE(
        test::WaitUntil([&] { return !QFile::exists(folder + QStringLiteral("/update.sh")); },
                        std::chrono::seconds(5)));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/valdmoor-launcher.bz2");
}

}  // namespace
}  // namespace valdmoor
