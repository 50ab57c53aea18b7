// How files travel: large files by GET, the rest in batches through download.php, and what the
// console updater does when a transfer or a file goes wrong.

#include <QDir>

#include "TestServer.h"
#include "UpdateFixture.h"
#include "engine/display/PlayerAdvice.h"

namespace valdmoor::test {
namespace {

using FetchRequests = UpdateFixture;

constexpr std::int64_t kLargeThreshold = 9437184;  // larger: fetched alone

TEST_F(FetchRequests, LargeFileByGetWithSlashesRestoredAndSmallFilesByPost) {
    ServiceTree tree(Service());
    // Sizes are declared: the split into GET and POST follows the manifest's sizes.
    tree.Add({.path = "maps\\big world.pak",
              .content = "large content",
              .declaredSize = kLargeThreshold + 1});
    tree.Add(
        {.path = "maps\\edge.pak", .content = "at the threshold", .declaredSize = kLargeThreshold});
    tree.Add({.path = "small.txt", .content = "small"});
    tree.Write();

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(RequestsOfLastRun(), (QStringList{"GET /files.xml", "GET /maps/big%20world.pak.bz2",
                                                "POST /download.php"}));
    EXPECT_EQ(Read(ClientFile("maps/big world.pak")), "large content");
    EXPECT_EQ(Read(ClientFile("maps/edge.pak")), "at the threshold");
    EXPECT_EQ(Read(ClientFile("small.txt")), "small");
}

// A batch is sent once its declared sizes add up to more than 18,874,368 bytes.
TEST_F(FetchRequests, BatchLimitCountsDeclaredSizes) {
    struct Case {
        const char* name;
        std::int64_t secondSize;
        int batches;
    };
    const Case cases[] = {
        {"exactly at the limit: one batch", kLargeThreshold - 1, 1},
        {"one byte over: the batch ends at the crossing file", kLargeThreshold, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTree tree(Service());
        tree.Add({.path = "a.dat", .content = "a", .declaredSize = kLargeThreshold});
        tree.Add({.path = "b.dat", .content = "b", .declaredSize = c.secondSize});
        tree.Add({.path = "c.dat", .content = "c", .declaredSize = 1});
        tree.Add({.path = "d.dat", .content = "d", .declaredSize = 1000});
        tree.Write();
        QFile::remove(ClientFile("a.dat"));
        QFile::remove(ClientFile("b.dat"));
        QFile::remove(ClientFile("c.dat"));
        QFile::remove(ClientFile("d.dat"));

        const UpdateResult run = Update({"--full-check"});

        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(CountOfLastRun("POST /download.php"), c.batches);
        EXPECT_EQ(Read(ClientFile("a.dat")) + Read(ClientFile("b.dat")) +
                      Read(ClientFile("c.dat")) + Read(ClientFile("d.dat")),
                  "abcd");
    }
}

TEST_F(FetchRequests, MissingFileIsAskedForOnceMoreThenReportedWithoutBz2) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 3.0});
    tree.Add({.path = "maps\\gone.map",
              .content = "never published",
              .timestamp = 3.0,
              .publishFile = false});
    tree.Add({.path = "z.dat", .content = "z", .timestamp = 3.0});
    tree.Write();

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(CountOfLastRun("POST /download.php"), 2);
    EXPECT_TRUE(
        run.err.contains("Unable to download...: maps/gone.map\n"
                         "Path is case-sensitive - try to correct it.\n"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("gone.map.bz2")) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("a.dat")), "a");
    EXPECT_EQ(StateOf(Client()), std::nullopt);
    EXPECT_EQ(run.OutLines().back(), kFailedText);
}

TEST_F(FetchRequests, WrongDigestFailsTheUpdateAndKeepsTheOldFile) {
    ServiceTree tree(Service());
    tree.Add({.path = "maps\\a.map",
              .content = "what the manifest promises",
              .timestamp = 4.0,
              .served = Bzip2Bytes("something else arrives")});
    tree.Add({.path = "b.dat", .content = "b", .timestamp = 4.0});
    tree.Write();
    Write(ClientFile("maps/a.map"), "old map");
    WriteState(Client(), 1.0);

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("maps/a.map: Hashes mismatch!")) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("maps/a.map")), "old map");
    EXPECT_EQ(Read(ClientFile("b.dat")), "b");  // the rest of the batch still arrives
    EXPECT_EQ(StateOf(Client()), 1.0);
    EXPECT_EQ(run.OutLines().back(), kFailedText);
}

TEST_F(FetchRequests, CorruptBzip2DataFailsTheUpdate) {
    const QByteArray content = QByteArray(4000, 'x') + "tail";
    const QByteArray stream = Bzip2Bytes(content);
    QByteArray flipped = stream;
    for (qsizetype i = 20; i < flipped.size() - 12; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    // A valid stream and block header, then terminal control sequences: the message quotes the
    // data, which must not reach the terminal as control characters.
    const QByteArray escapes =
        stream.left(10) + "\x1b]0;owned\x07\x1b[2J\r\x9b" + QByteArray(64, 'q');
    struct Case {
        const char* name;
        QByteArray served;
    };
    const Case cases[] = {{"flipped bits", flipped}, {"control sequences", escapes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTree tree(Service());
        tree.Add({.path = "a.dat", .content = content, .timestamp = 4.0, .served = c.served});
        tree.Write();
        Write(ClientFile("a.dat"), "old a");
        WriteState(Client(), 1.0);

        const UpdateResult run = Update();

        EXPECT_EQ(run.exitCode, 2);
        // One message: the file, that it was damaged, what to do; none of the bytes that came.
        EXPECT_TRUE(
            run.err.startsWith("Download damaged (BZ_Error: -4): a.dat: the download was "
                               "damaged"))
            << run.err.toStdString();
        EXPECT_EQ(run.err.count(QStringLiteral("BZ_Error")), 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Unable to download")));
        EXPECT_TRUE(run.err.trimmed().endsWith(StartAgainAdvice())) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QChar(0x1b)) || run.err.contains(QChar(0x07)) ||
                     run.err.contains(u'\r') || run.err.contains(QChar(0x9b)));
        EXPECT_EQ(Read(ClientFile("a.dat")), "old a");
        EXPECT_EQ(StateOf(Client()), 1.0);
    }
}

TEST_F(FetchRequests, FileThatCannotBeWrittenFailsTheUpdate) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 2.0});
    tree.Write();
    QDir().mkpath(ClientFile("a.dat"));  // a folder where the file should go

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_EQ(StateOf(Client()), std::nullopt);
}

// The manifest itself cannot be had: no server, no files.xml, or a document that is refused.
TEST_F(FetchRequests, UnreadableManifestFailsTheUpdate) {
    struct Case {
        const char* name;
        const char* manifest;  // nullptr: no files.xml
        const char* message;
    };
    const Case cases[] = {
        {"no files.xml", nullptr, ""},
        {"not XML", "<files><normal path=", "Error in XML file!: "},
        {"a timestamp element", "<files><timestamp/></files>",
         "Error in XML file!: Invalid XML (contains <timestamp />)!"},
        {"a bad hash", "<files><normal path=\"a\" hash=\"xyz\" size=\"1\"/></files>",
         "Error: Invalid hash: xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Service() + "/files.xml");
        if (c.manifest != nullptr) Write(Service() + "/files.xml", c.manifest);

        const UpdateResult run = Update();

        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_EQ(StateOf(Client()), std::nullopt);
    }
}

TEST_F(FetchRequests, ServiceThatDoesNotAnswerFailsTheUpdateSayingWhereAndWhy) {
    const QString base = ClosedPortBase();
    const UpdateResult run = RunUpdate({"--dir", Client(), base});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith("Unable to download...: " + base + "files.xml: "))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("connect", Qt::CaseInsensitive)) << run.err.toStdString();
    EXPECT_EQ(run.OutLines(), (QStringList{kListText, kFailedText}));
}

// A connection that breaks in the middle of every reply: the update fails, the file that was
// being written does not replace the old one. A batch is not asked for again; a large file is,
// for the rest of it, after each pause of the back-off (three times), then given up.
TEST_F(FetchRequests, DroppedConnectionFailsTheUpdateOnceItsRetriesAreSpent) {
    struct Case {
        const char* name;
        std::string path;           // the request whose reply breaks
        std::int64_t declaredSize;  // decides GET or POST
        const char* message;        // before the address
        std::size_t requests;       // the manifest's and the broken ones
    };
    const Case cases[] = {
        {"batch", "/download.php", 1000, "Unable to download...: ", 2},
        {"large file", "/big.pak.bz2", kLargeThreshold + 1, "Unable to download...: big.pak\n", 5},
    };
    const QByteArray content(200000, 'z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTree tree(Service());
        tree.Add({.path = "big.pak",
                  .content = content,
                  .timestamp = 3.0,
                  .declaredSize = c.declaredSize});
        tree.Write();
        TestServer server;
        Reply manifest;
        manifest.body = Read(Service() + "/files.xml");
        server.Serve("/files.xml", manifest);
        Reply broken;
        broken.body = Read(Service() + "/big.pak.bz2");
        // An eighth each time: four requests for the rest of a large file still leave half.
        broken.chunks = {std::size_t(broken.body.size() / 8)};
        broken.dropAfter = std::size_t(broken.body.size() / 8);
        server.Serve(c.path, broken);
        Write(ClientFile("big.pak"), "old");
        WriteState(Client(), 1.0);

        const UpdateResult run = RunUpdate({"--dir", Client(), server.BaseUrl()});

        EXPECT_EQ(run.exitCode, 2);
        // Where and why: the address of the request and libcurl's reason, nothing about case.
        const QString where = QString::fromUtf8(c.message) + server.BaseUrl() +
                              QString::fromStdString(c.path).mid(1) + ": ";
        EXPECT_TRUE(run.err.startsWith(where)) << run.err.toStdString();
        EXPECT_GT(run.err.size(), where.size() + 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("case-sensitive")) << run.err.toStdString();
        EXPECT_EQ(server.Requests().size(), c.requests);
        EXPECT_EQ(Read(ClientFile("big.pak")), "old");
        EXPECT_EQ(StateOf(Client()), 1.0);
    }
}

}  // namespace
}  // namespace valdmoor::test
