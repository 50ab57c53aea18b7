#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "TempTree.h"
#include "platform/SettingsBlock.h"

namespace valdmoor {
namespace {

struct ProbeRun {
    int exitCode = -1;
    QString out;
    QString Value(const QString& key) const {
        for (const QString& line : out.split('\n'))
            if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
        return QStringLiteral("<missing>");
    }
};

// A copy of the probe in a folder of its own, as a launcher sits in its client folder.
class LauncherSettings : public ::testing::Test {
  protected:
    test::TempTree tree;
    QString folder = QString::fromStdString(tree.Path().string());
    QString probe = folder + "/launcher";

    void Brand(const SettingsStrings& strings) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(SETTINGS_PROBE), probe));
        const std::optional<QByteArray> block = EncodeSettingsBlock(strings);
        ASSERT_TRUE(block);
        Embed("SETTINGS", *block);
    }
    void Embed(const QString& name, const QByteArray& bytes) {
        QFile file(folder + "/entry");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QProcess embed;
        embed.start(QStringLiteral(EMBED_TOOL), {probe, name + "=" + folder + "/entry"});
        ASSERT_TRUE(embed.waitForFinished());
        ASSERT_EQ(embed.exitCode(), 0) << embed.readAllStandardError().toStdString();
    }
    void Write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(folder + '/' + relative).path());
        QFile file(folder + '/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ProbeRun Run(const QString& program) {
        QProcess process;
        process.start(program, {});
        process.waitForFinished();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }
};

TEST_F(LauncherSettings, ABuildWithoutABlockHasThreeEmptyStringsAndNoTimestamp) {
    const ProbeRun run = Run(QStringLiteral(SETTINGS_PROBE));
    EXPECT_EQ(run.exitCode, 0);
    for (const char* key : {"news", "base", "run", "shortcut"})
        EXPECT_EQ(run.Value(key), "") << key;
    EXPECT_EQ(run.Value("noShortcut"), "0");
    EXPECT_EQ(run.Value("spare"), "0");
}

TEST_F(LauncherSettings, TheBlockGivesTheThreeStringsAndNothingElse) {
    Brand({"https://news.example/", "http://127.0.0.1:1/", QString::fromUtf8("bin\\gra ż.exe")});
    const ProbeRun run = Run(probe);
    EXPECT_EQ(run.Value("news"), "https://news.example/");
    EXPECT_EQ(run.Value("base"), "http://127.0.0.1:1/");
    EXPECT_EQ(run.Value("run"), QString::fromUtf8("bin\\gra ż.exe"));
    EXPECT_EQ(run.Value("shortcut"), "");
    EXPECT_EQ(run.Value("noShortcut"), "0");
    EXPECT_EQ(run.Value("stamp"), "0000000000000000");
}

// data.dat lies in the client's folder: the launcher's folder plus the folder part of runCustom.
TEST_F(LauncherSettings, TheStoredTimestampComesFromDataDatBesideTheClient) {
    struct Case {
        const char* runCustom;
        const char* stateFile;
        QByteArray bytes;
        const char* stamp;
    };
    const Case cases[] = {
        {"system\\game.exe", "system/data.dat", QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
         "0807060504030201"},
        {"game.exe", "data.dat", QByteArray("\x01\x02\x03", 3), "0000000000030201"},
        {"game.exe", "data.dat", QByteArray("\x11\x22\x33\x44\x55\x66\x77\x08\x99\xaa", 10),
         "0877665544332211"},
        {"game.exe", "data.dat", QByteArray(), "0000000000000000"},
        {"a\\b\\game.exe", "a/b/data.dat", QByteArray(8, '\0'), "0000000000000000"},
        // Only the client's folder counts: a data.dat elsewhere is not read.
        {"system\\game.exe", "data.dat", QByteArray(8, '\x7f'), "0000000000000000"},
    };
    for (const Case& c : cases) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Brand({"n", "b/", QString::fromUtf8(c.runCustom)});
        Write(c.stateFile, c.bytes);
        const ProbeRun run = Run(probe);
        EXPECT_EQ(run.exitCode, 0) << c.runCustom;
        EXPECT_EQ(run.Value("stamp"), c.stamp) << c.runCustom << " " << c.stateFile;
    }
}

// A data.dat that exists but cannot be opened ends the set-up with the file's error; the block's
// values are already in place, so the window can go on without a stored timestamp.
TEST_F(LauncherSettings, AnUnreadableDataDatIsReportedAfterTheBlockIsRead) {
    Brand({"n", "http://127.0.0.1:1/", "game.exe"});
    ASSERT_TRUE(QDir(folder).mkdir("data.dat"));  // a folder cannot be opened as the file
    const ProbeRun run = Run(probe);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.startsWith("error: Cannot open file")) << run.out.toStdString();
    EXPECT_EQ(run.Value("base"), "http://127.0.0.1:1/");
    EXPECT_EQ(run.Value("stamp"), "0000000000000000");
}

// The keys entry beside the block: one or two keys are the run's keys; an entry that does not
// hold whole keys must not leave a build that takes unsigned manifests, so it leaves none of
// the settings either (no base address: the run refuses to start).
TEST_F(LauncherSettings, TheKeysEntryGivesTheRunsKeysAndADamagedOneNoSettings) {
    const QByteArray current(32, '\x11'), next(32, '\x22');
    struct Case {
        QByteArray entry;
        int exitCode;
        QString keys, base;
    };
    const Case cases[] = {
        {current, 0, QString(64, '1'), "http://127.0.0.1:1/"},
        {current + next, 0, QString(64, '1') + ',' + QString(64, '2'), "http://127.0.0.1:1/"},
        {current.left(31), 3, "", ""},
        {QByteArray(), 3, "", ""},
        {current + next + current, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.size());
        QFile::remove(probe);
        Brand({"n", "http://127.0.0.1:1/", "game.exe"});
        Embed("MANIFESTKEYS", c.entry);
        const ProbeRun run = Run(probe);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString();
        EXPECT_EQ(run.Value("keys"), c.keys);
        EXPECT_EQ(run.Value("base"), c.base);
    }
    const ProbeRun unbranded = Run(QStringLiteral(SETTINGS_PROBE));
    EXPECT_EQ(unbranded.Value("keys"), "");
}

TEST_F(LauncherSettings, TheMirrorsEntryGivesTheRunsMirrorsInOrder) {
    Brand({"n", "http://127.0.0.1:1/", "game.exe"});
    EXPECT_EQ(Run(probe).Value("mirrors"), "");
    Embed("MIRRORS", "https://cdn2.example/\nhttp://cdn1.example/game/\n");
    EXPECT_EQ(Run(probe).Value("mirrors"), "https://cdn2.example/,http://cdn1.example/game/");
}

}  // namespace
}  // namespace valdmoor
