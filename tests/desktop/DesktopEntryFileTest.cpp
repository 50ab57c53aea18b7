// Writing a shortcut file into a folder, and finding the user's desktop folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"
#include "StandIn.h"
#include "desktop/DesktopEntry.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;
using test::ModeBits;
using test::ReadAll;
using test::Snapshot;

// Each test gets a new fixture object, so files, PATH and entry start afresh every time. Tests
// change at most a field of entry and compare the file with DesktopEntryText(entry), so what is
// checked here is the writing, not the wording of the text.
class WriteDesktopEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so no test writes into a folder that was
        // never made.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(Desktop()));
        ASSERT_TRUE(QDir().mkpath(root.filePath(u"bin"_s)));
        // A stand-in gio, first on PATH, records how it was run.
        test::WriteRecordingScript(root.filePath(u"bin/gio"_s), GioRecord());
        // PATH is searched from left to right, so bin/gio hides an installed gio, while the old
        // entries still serve the commands that scripts need.
        environment.Set("PATH", QFile::encodeName(root.filePath(u"bin"_s)) + ':' + qgetenv("PATH"));
        entry.name = u"Valdmoor"_s;
        entry.exec = u"/opt/valdmoor/valdmoor-launcher"_s;
        entry.workingFolder = u"/opt/valdmoor/"_s;
        entry.comment = u"Play Valdmoor"_s;
    }

    QString Desktop() const { return root.filePath(u"Desktop"_s); }
    QString GioRecord() const { return root.filePath(u"gio-record"_s); }

    // Members are destroyed in reverse order, so environment goes before the folder its PATH
    // points into.
    QTemporaryDir root;
    test::ScopedEnvironment environment;
    DesktopEntry entry;
};

TEST_F(WriteDesktopEntryTest, WritesAnExecutableFileAndMarksItTrusted) {
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    const QString file = Desktop() + u"/Valdmoor.desktop"_s;
    EXPECT_EQ(ReadAll(file), DesktopEntryText(entry).toUtf8());
    // The owner may write, and everyone may read and execute.
    EXPECT_EQ(ModeBits(file), 0755);
    // Only the file itself: no temporary file stays beside it.
    EXPECT_EQ(QDir(Desktop()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Valdmoor.desktop"_s});
    const std::optional<test::StartRecord> gio = test::WaitForRecord(GioRecord(), 0);
    ASSERT_TRUE(gio);
    EXPECT_EQ(gio->arguments, QStringList({root.filePath(u"bin/gio"_s), u"set"_s, file,
                                           u"metadata::trusted"_s, u"true"_s}));
}

TEST_F(WriteDesktopEntryTest, WithoutGioTheFileIsWrittenAllTheSame) {
    QTemporaryDir emptyBin;
    // This PATH replaces the old one instead of extending it. The only folder searched is empty,
    // so even an installed gio is not found.
    environment.Set("PATH", QFile::encodeName(emptyBin.path()));
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    EXPECT_EQ(ReadAll(Desktop() + u"/Valdmoor.desktop"_s), DesktopEntryText(entry).toUtf8());
}

TEST_F(WriteDesktopEntryTest, AGioThatHangsIsEndedAndTheWriteGoesOn) {
    const QString pidFile = root.filePath(u"gio-pid"_s);
    // The shell writes its own process id, and exec then turns that same process into sleep, so
    // the id in the file is the sleeper's. Without exec, sleep could be a child that outlives the
    // shell. It sleeps far longer than the 20 seconds allowed below, so merely waiting for it
    // would fail the test.
    test::WriteScript(root.filePath(u"bin/gio"_s),
                      "echo $$ > '" + QFile::encodeName(pidFile) + "'; exec /bin/sleep 300");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    // Generous: the point is that the launcher's start does not wait for the helper.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(ReadAll(Desktop() + u"/Valdmoor.desktop"_s), DesktopEntryText(entry).toUtf8());
    const pid_t helper = ReadAll(pidFile).trimmed().toInt();
    // toInt() gives 0 for empty or unreadable text, and kill(0, 0) would ask about the test's own
    // process group instead of the helper.
    ASSERT_GT(helper, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for still exists, so the helper must be reaped as well as ended.
    EXPECT_NE(::kill(helper, 0), 0) << "the hanging helper was left running";
}

TEST_F(WriteDesktopEntryTest, AnExistingFileIsReplacedAndALinkThereIsNotFollowed) {
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    // A different exec makes the second text differ from the first, so a call that kept the old
    // file would be noticed.
    entry.exec = u"/srv/other/valdmoor-launcher"_s;
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    EXPECT_EQ(ReadAll(Desktop() + u"/Valdmoor.desktop"_s), DesktopEntryText(entry).toUtf8());

    const QString outside = root.filePath(u"outside.txt"_s);
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // Linked.desktop now points at outside.txt. Opening it for writing would overwrite the target,
    // so the link itself has to give way to a regular file.
    ASSERT_TRUE(QFile::link(outside, Desktop() + u"/Linked.desktop"_s));
    ASSERT_TRUE(WriteDesktopEntry(Desktop(), u"Linked"_s, entry));
    EXPECT_EQ(ReadAll(outside), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(Desktop() + u"/Linked.desktop"_s).isSymLink());
    EXPECT_EQ(ReadAll(Desktop() + u"/Linked.desktop"_s), DesktopEntryText(entry).toUtf8());
}

TEST_F(WriteDesktopEntryTest, ASubFolderIsUsedOnlyWhenItExists) {
    ASSERT_TRUE(QDir(Desktop()).mkdir(u"Games"_s));
    EXPECT_TRUE(WriteDesktopEntry(Desktop(), u"Games/Valdmoor"_s, entry));
    EXPECT_EQ(ReadAll(Desktop() + u"/Games/Valdmoor.desktop"_s), DesktopEntryText(entry).toUtf8());

    // Taken after the successful write, so the two calls below may add neither a folder nor a
    // temporary file. In the second one the first part exists, which is not enough.
    const QStringList before = Snapshot(root.path());
    EXPECT_FALSE(WriteDesktopEntry(Desktop(), u"Missing/Valdmoor"_s, entry));
    EXPECT_FALSE(WriteDesktopEntry(Desktop(), u"Games/Missing/Valdmoor"_s, entry));
    EXPECT_EQ(Snapshot(root.path()), before);
}

TEST_F(WriteDesktopEntryTest, NamesThatWouldLeaveTheFolderAreRefused) {
    // Games has to exist for "Games/../../Valdmoor" to resolve, to Valdmoor beside the Desktop
    // folder. Otherwise the missing folder alone could explain the refusal.
    ASSERT_TRUE(QDir(Desktop()).mkdir(u"Games"_s));
    const QStringList before = Snapshot(root.path());
    // Not all of these lead outside: "./Valdmoor" and "Games//Valdmoor" would stay within, yet dot
    // parts and empty parts are refused too. The last name is built with its length, 8 + 1 + 5 =
    // 14, to keep the null character, at which a C function would stop and see just "Valdmoor".
    const QString refused[] = {u"../Valdmoor"_s,
                               u"Games/../../Valdmoor"_s,
                               u".."_s,
                               u"/tmp/Valdmoor"_s,
                               u"Games//Valdmoor"_s,
                               u"Games/"_s,
                               u""_s,
                               u"./Valdmoor"_s,
                               QStringView(u"Valdmoor\0/../x", 14).toString()};
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(WriteDesktopEntry(Desktop(), name, entry));
    }
    EXPECT_EQ(Snapshot(root.path()), before);
}

TEST_F(WriteDesktopEntryTest, AFailedWriteLeavesNothingBehind) {
    // A folder in the file's place cannot be replaced by a file.
    ASSERT_TRUE(QDir(Desktop()).mkpath(u"Valdmoor.desktop/inside"_s));
    const QStringList before = Snapshot(root.path());
    // Three failures in turn: the target is a folder, the parent folder is missing, and no folder
    // is given. The missing parent must not be created either.
    EXPECT_FALSE(WriteDesktopEntry(Desktop(), u"Valdmoor"_s, entry));
    EXPECT_FALSE(WriteDesktopEntry(root.filePath(u"NoSuchFolder"_s), u"Valdmoor"_s, entry));
    EXPECT_FALSE(WriteDesktopEntry(QString(), u"Valdmoor"_s, entry));
    EXPECT_EQ(Snapshot(root.path()), before);
}

TEST(UserDesktopFolder, FollowsUserDirsAndTreatsTheHomeFolderAsNoDesktop) {
    struct Case {
        const char* what;
        QByteArray userDirs;  // content of user-dirs.dirs; empty: no such file
        QString expected;     // relative to HOME; "-" for none
    };
    const Case cases[] = {
        {"no user-dirs.dirs", "", u"Desktop"_s},
        {"a translated folder", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n", u"Escritorio"_s},
        {"a trailing slash", "XDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n", u"Bureau"_s},
        {"desktop switched off", "XDG_DESKTOP_DIR=\"$HOME/\"\n", u"-"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so no case sees the user-dirs.dirs of the one before.
        QTemporaryDir home;
        test::ScopedEnvironment environment;
        environment.Set("HOME", QFile::encodeName(home.path()));
        // Set explicitly, because an inherited value would lead the lookup to the real user's
        // configuration.
        environment.Set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u".config"_s)));
        if (!c.userDirs.isEmpty()) {
            ASSERT_TRUE(QDir(home.path()).mkdir(u".config"_s));
            // The file closes at the end of this block, which flushes it before
            // UserDesktopFolder() reads it.
            QFile file(home.filePath(u".config/user-dirs.dirs"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# written by xdg-user-dirs-update\n" + c.userDirs);
        }
        // None of the expected folders is created, so the answer is a path and no promise that the
        // folder exists. "$HOME/Bureau/" comes back without its slash, and "$HOME/" gives an empty
        // string.
        EXPECT_EQ(UserDesktopFolder(), c.expected == u"-" ? QString() : home.filePath(c.expected));
    }
}

}  // namespace
}  // namespace valdmoor
