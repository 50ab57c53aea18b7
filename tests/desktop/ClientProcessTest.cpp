// Starting the game client: stand-in clients and a stand-in wine record how they were started.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "ScopedEnvironment.h"
#include "StandIn.h"
#include "desktop/ClientProcess.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;

// Gives each test a temporary tree with a folder to start from, one for clients and one for
// programs found through PATH, and makes the first the current folder.
class StartClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const QString& folder : {u"launcher-folder"_s, u"client"_s, u"bin"_s})
            ASSERT_TRUE(QDir(root.path()).mkdir(folder));
        environment.Set("PATH", QFile::encodeName(Bin()) + ":/usr/bin:/bin");
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(LauncherFolder()));
    }
    // The current folder belongs to the whole process and lies inside the temporary tree, so it is
    // restored before the tree is removed.
    void TearDown() override { QDir::setCurrent(previousFolder); }

    QString LauncherFolder() const { return Canonical(root.filePath(u"launcher-folder"_s)); }
    QString Client(const QString& name) const { return root.filePath(u"client/"_s + name); }
    QString Bin() const { return root.filePath(u"bin"_s); }
    QString Record() const { return root.filePath(u"started"_s); }
    // Resolves symbolic links, so that a temporary folder reached through a link still compares
    // equal to the folder a process reports. The path must exist, otherwise canonical() throws.
    static QString Canonical(const QString& path) {
        return QString::fromStdString(std::filesystem::canonical(path.toStdString()).string());
    }

    QTemporaryDir root;
    test::ScopedEnvironment environment;
    QString previousFolder;
};

TEST_F(StartClientTest, StartsTheClientWithoutArgumentsInTheLauncherFolder) {
    // Shell text in the name stays part of the name.
    ASSERT_TRUE(QDir(root.path()).mkpath(u"client/my game; touch pwned $(id)"_s));
    const QString client = Client(u"my game; touch pwned $(id)/game"_s);
    test::WriteRecordingScript(client, Record());
    EXPECT_TRUE(StartClient(client));
    // The client runs as a separate process, so its record may appear only after StartClient() has
    // returned.
    const std::optional<test::StartRecord> started = test::WaitForRecord(Record());
    ASSERT_TRUE(started);
    // The list begins with the program itself, so a single element means that no arguments were
    // passed.
    EXPECT_EQ(started->arguments, QStringList{client});
    EXPECT_EQ(started->folder, LauncherFolder());
    // A shell would have split the name at the semicolon and run touch in the current folder,
    // which is where this looks.
    EXPECT_FALSE(QFile::exists(LauncherFolder() + u"/pwned"_s));
}

// A client the launcher installed came without file modes: it is made executable (as far as its
// read bits go) and started.
TEST_F(StartClientTest, AClientWithoutExecuteBitsIsMadeExecutableAndStarted) {
    const QString client = Client(u"game"_s);
    test::WriteRecordingScript(client, Record());
    // Mode 0644, set after the script is written. All three read bits are present, so all three
    // execute bits must appear, giving 0755.
    ASSERT_TRUE(QFile::setPermissions(
        client, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_TRUE(StartClient(client));
    ASSERT_TRUE(test::WaitForRecord(Record()));
    EXPECT_EQ(QFile::permissions(client) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
              QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

TEST_F(StartClientTest, AWindowsBuildRunsThroughWineWhenWineIsThere) {
    test::WriteRecordingScript(Bin() + u"/wine"_s, Record());
    // The ending must be recognised in any letter case.
    for (const QString& name : {u"game.exe"_s, u"Game.EXE"_s}) {
        SCOPED_TRACE(name.toStdString());
        // Removes the first round's record, which would otherwise be taken for the second's.
        QFile::remove(Record());
        const QString client = Client(name);
        // An empty file is enough, because it is only handed to wine as an argument and never run
        // itself.
        QFile(client).open(QIODevice::WriteOnly);
        EXPECT_TRUE(StartClient(client));
        const std::optional<test::StartRecord> started = test::WaitForRecord(Record());
        ASSERT_TRUE(started);
        EXPECT_EQ(started->arguments, QStringList({Bin() + u"/wine"_s, client}));
        EXPECT_EQ(started->folder, LauncherFolder());
    }
}

TEST_F(StartClientTest, AWindowsBuildStartsDirectlyWithoutWine) {
    const QString client = Client(u"game.exe"_s);
    test::WriteRecordingScript(client, Record());
    EXPECT_TRUE(StartClient(client));
    const std::optional<test::StartRecord> started = test::WaitForRecord(Record());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, QStringList{client});
}

TEST_F(StartClientTest, ARelativePathCountsFromTheCurrentFolderNeverFromPath) {
    // A decoy of the same name in a PATH folder, with a record of its own, so a lookup through
    // PATH would be noticed.
    test::WriteRecordingScript(Bin() + u"/game"_s, root.filePath(u"wrong"_s));
    test::WriteRecordingScript(LauncherFolder() + u"/game"_s, Record());
    EXPECT_TRUE(StartClient(u"game"_s));
    const std::optional<test::StartRecord> started = test::WaitForRecord(Record());
    ASSERT_TRUE(started);
    // The bare name must have been turned into a full path before the start.
    EXPECT_EQ(started->arguments, QStringList{LauncherFolder() + u"/game"_s});
    EXPECT_FALSE(QFile::exists(root.filePath(u"wrong"_s)));
}

// Covers a file that does not exist, a folder and a null path; each must return false.
TEST_F(StartClientTest, WhatCannotStartIsReportedAndNothingRuns) {
    EXPECT_FALSE(StartClient(Client(u"missing"_s)));
    EXPECT_FALSE(StartClient(root.filePath(u"client/"_s)));  // an empty client path: the folder
    EXPECT_FALSE(StartClient(QString()));
}

}  // namespace
}  // namespace valdmoor
