// A whole update run through the console updater: which files end up on disk, what data.dat
// records, what is printed and how the process ends.

#include <QDir>

#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using UpdateRun = UpdateFixture;

TEST_F(UpdateRun, FreshClientReceivesEveryFileAndRecordsTheNewestTimestamp) {
    ServiceTree tree(Service());
    tree.Add({.path = "bin\\client.bin",
              .content = "client build 1",
              .critical = true,
              .timestamp = 3.0});
    tree.Add({.path = "data\\maps\\one.map", .content = QByteArray(5000, 'm'), .timestamp = 5.0});
    tree.Add({.path = "data\\maps\\two.map", .content = "two", .timestamp = 4.0});
    tree.Add({.path = "readme.txt", .content = "hello", .once = true, .timestamp = 2.0});
    tree.Write();

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("bin/client.bin")), "client build 1");
    EXPECT_EQ(Read(ClientFile("data/maps/one.map")), QByteArray(5000, 'm'));
    EXPECT_EQ(Read(ClientFile("data/maps/two.map")), "two");
    EXPECT_EQ(Read(ClientFile("readme.txt")), "hello");
    EXPECT_EQ(StateOf(Client()), 5.0);
    const QStringList lines = run.OutLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), kListText);
    EXPECT_TRUE(lines.contains(kCheckingText));
    // Every file that arrived has its line, critical entries first.
    EXPECT_EQ(lines.filter(QStringLiteral("Downloading ")),
              (QStringList{kListText, "Downloading bin/client.bin", "Downloading data/maps/one.map",
                           "Downloading data/maps/two.map", "Downloading readme.txt"}));
    EXPECT_EQ(lines.back(), kCompleteText);
    // stderr is not a terminal here: no progress bar, and a clean run has no message.
    EXPECT_EQ(run.err, QString());
}

TEST_F(UpdateRun, CurrentClientSendsNoBatchAndKeepsDataDat) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 7.0});
    tree.Add({.path = "sub\\b.dat", .content = "b", .timestamp = 6.0});
    tree.Write();
    ASSERT_EQ(Update().exitCode, 0);

    const UpdateResult again = Update();

    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(RequestsOfLastRun(), QStringList{"GET /files.xml"});
    EXPECT_EQ(again.OutLines().back(), kCurrentText);
    EXPECT_EQ(StateOf(Client()), 7.0);
}

// A file changed on disk behind the launcher's back, with a timestamp that is not newer than the
// stored one: a quick check trusts it, a full check hashes it and repairs it.
TEST_F(UpdateRun, QuickCheckTrustsAnOldTimestampAndFullCheckRepairs) {
    ServiceTree tree(Service());
    tree.Add({.path = "maps\\world.map", .content = "the real map", .timestamp = 2.0});
    tree.Add({.path = "other.dat", .content = "other", .timestamp = 2.0});
    tree.Write();
    Write(ClientFile("maps/world.map"), "corrupted!!!");
    Write(ClientFile("other.dat"), "other");
    WriteState(Client(), 2.0);

    const UpdateResult quick = Update();
    EXPECT_EQ(quick.exitCode, 0) << quick.err.toStdString();
    EXPECT_EQ(Read(ClientFile("maps/world.map")), "corrupted!!!");
    EXPECT_EQ(quick.OutLines().back(), kCurrentText);
    EXPECT_EQ(CountOfLastRun("POST /download.php"), 0);

    const UpdateResult full = Update({"--full-check"});
    EXPECT_EQ(full.exitCode, 0) << full.err.toStdString();
    EXPECT_EQ(Read(ClientFile("maps/world.map")), "the real map");
    EXPECT_EQ(full.OutLines().back(), kCompleteText);
    EXPECT_EQ(CountOfLastRun("POST /download.php"), 1);
}

TEST_F(UpdateRun, QuickCheckFetchesWhatIsNewerThanTheStoredTimestamp) {
    ServiceTree tree(Service());
    tree.Add({.path = "old.dat", .content = "old", .timestamp = 2.0});
    tree.Add({.path = "new.dat", .content = "new content", .timestamp = 3.0});
    tree.Write();
    Write(ClientFile("old.dat"), "local old");
    Write(ClientFile("new.dat"), "local new");
    WriteState(Client(), 2.0);

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("old.dat")), "local old");
    EXPECT_EQ(Read(ClientFile("new.dat")), "new content");
    EXPECT_EQ(StateOf(Client()), 3.0);
}

// Critical entries are hashed even in a quick check; once entries are only fetched while they
// are missing, even in a full check.
TEST_F(UpdateRun, CriticalEntriesAreHashedAndOnceEntriesOnlyFilledIn) {
    ServiceTree tree(Service());
    tree.Add(
        {.path = "bin\\client.bin", .content = "good client", .critical = true, .timestamp = 1.0});
    tree.Add({.path = "settings.ini", .content = "defaults", .once = true, .timestamp = 1.0});
    tree.Add({.path = "keys.ini", .content = "default keys", .once = true, .timestamp = 1.0});
    tree.Write();
    Write(ClientFile("bin/client.bin"), "tampered client");
    Write(ClientFile("settings.ini"), "the player's own settings");
    WriteState(Client(), 5.0);

    const UpdateResult quick = Update();
    EXPECT_EQ(quick.exitCode, 0) << quick.err.toStdString();
    EXPECT_EQ(Read(ClientFile("bin/client.bin")), "good client");
    EXPECT_EQ(Read(ClientFile("settings.ini")), "the player's own settings");
    EXPECT_EQ(Read(ClientFile("keys.ini")), "default keys");

    const UpdateResult full = Update({"--full-check"});
    EXPECT_EQ(full.exitCode, 0) << full.err.toStdString();
    EXPECT_EQ(Read(ClientFile("settings.ini")), "the player's own settings");
    EXPECT_EQ(full.OutLines().back(), kCurrentText);
}

TEST_F(UpdateRun, DataDatLivesInTheFolderOfRunCustom) {
    ServiceTree tree(Service());
    tree.Add({.path = "game\\client.bin", .content = "client", .timestamp = 9.0});
    tree.Write();

    const UpdateResult run = Update({"--run-custom", "game/client.bin"});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(StateOf(Client() + "/game"), 9.0);
    EXPECT_EQ(StateOf(Client()), std::nullopt);

    // The next run reads it from there: a quick check with nothing to fetch.
    Write(ClientFile("game/client.bin"), "changed locally");
    const UpdateResult again = Update({"--run-custom", "game/client.bin"});
    EXPECT_EQ(again.OutLines().back(), kCurrentText);
}

// The exit status follows how the run ended, not the last status line: here every file arrived
// ("Download complete"), but data.dat could not be written, so the next quick check would not
// know the files are current.
TEST_F(UpdateRun, AllFilesFetchedButDataDatNotWrittenFailsTheUpdate) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 4.0});
    tree.Write();
    Write(ClientFile("game"), "a file where data.dat's folder must go");

    const UpdateResult run = Update({"--run-custom", "game/client.bin"});

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("a.dat")), "a");
    EXPECT_EQ(run.OutLines().back(), kCompleteText);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Error: Cannot create file")))
        << run.err.toStdString();
}

TEST_F(UpdateRun, ArabicTextsWithLangAr) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 1.0});
    tree.Write();

    const UpdateResult first = Update({"--lang", "ar"});
    const UpdateResult second = Update({"--lang=ar"});

    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_FALSE(first.OutLines().isEmpty());
    EXPECT_EQ(first.OutLines().front(), QStringLiteral("تحميل قائمة التحديثات"));
    EXPECT_TRUE(first.OutLines().contains(QStringLiteral("فحص الملفات")));
    EXPECT_EQ(first.OutLines().back(), QStringLiteral("يمكنك أن تبدأ اللعبة"));
    EXPECT_EQ(second.OutLines().back(), QStringLiteral("جميع الملفات محدثة"));
}

// valdmoor-publish and valdmoor-update together, as an operator uses them.
TEST_F(UpdateRun, RepublishedChangeReachesTheClientByQuickCheckAlone) {
    const QString source = QString::fromStdString(temp_.Path().string()) + "/game";
    Write(source + "/bin/client.bin", QByteArray(20000, 'c'));
    Write(source + "/data/a.txt", "first a");
    Write(source + "/data/deep/b.txt", "first b");
    Write(source + "/c.txt", "first c");
    // Without the chunk store: the requests below are the ordinary fetch's.
    ASSERT_EQ(RunPublish({"--no-chunk-store", "--critical", "bin/*", source, Service()}), 0);
    ASSERT_EQ(Update().exitCode, 0);

    Write(source + "/data/a.txt", "second a, longer");
    ASSERT_EQ(RunPublish({"--no-chunk-store", "--critical", "bin/*", source, Service()}), 0);
    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("data/a.txt")), "second a, longer");
    EXPECT_EQ(Read(ClientFile("data/deep/b.txt")), "first b");
    EXPECT_EQ(RequestsOfLastRun(), (QStringList{"GET /files.xml", "POST /download.php"}));
    EXPECT_EQ(run.OutLines().back(), kCompleteText);
}

}  // namespace
}  // namespace valdmoor::test
