// valdmoor-update with mirrors (--mirror) when one address fails: it refuses connections,
// answers 503, stalls, sends damaged data or a file with another content, or serves an older
// signed update list. The run ends from the other addresses with every file in place, each
// fetched once; with every address down it fails and names each one.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "SigningKeys.h"
#include "TestServer.h"
#include "UpdateFixture.h"
#include "Waiting.h"

namespace valdmoor::test {
namespace {

// Large enough, as bzip2, to be fetched alone (one GET each): random bytes do not shrink.
constexpr std::size_t kLargeBytes = 9'700'000;

struct GameFile {
    QString path;
    QByteArray content;
    QByteArray served;  // its .bz2
};

// Two large files and five small ones; made once, since compressing the large ones takes a
// moment.
const std::vector<GameFile>& Game() {
    static const std::vector<GameFile> game = [] {
        std::vector<GameFile> files;
        std::mt19937_64 random(23);
        for (const char* name : {"large1.bin", "large2.bin"}) {
            QByteArray content(qsizetype(kLargeBytes), Qt::Uninitialized);
            for (char& byte : content) byte = char(random());
            files.push_back({name, content, Bzip2Bytes(content)});
        }
        for (int i = 0; i < 5; ++i) {
            const QByteArray content = QByteArray("small file ") + QByteArray::number(i) + ": " +
                                       QByteArray(200 + 50 * i, char('a' + i));
            files.push_back({QStringLiteral("s%1.txt").arg(i), content, Bzip2Bytes(content)});
        }
        return files;
    }();
    return game;
}

const GameFile& FileNamed(const QString& path) {
    for (const GameFile& file : Game())
        if (file.path == path) return file;
    throw std::logic_error("no such game file");
}

// What download.php answers for the small files, all of them in their order; replaced gives
// one of them other bytes.
QByteArray BatchReply(const std::map<QString, QByteArray>& replaced = {}) {
    QByteArray reply;
    for (const GameFile& file : Game()) {
        if (file.served.size() > 9437184) continue;
        const auto other = replaced.find(file.path);
        reply += other == replaced.end() ? file.served : other->second;
    }
    return reply;
}

int CountIn(const std::string& log, const QString& request) {
    static const QRegularExpression line(QStringLiteral(R"(\]: ((?:GET|POST) \S+))"));
    int count = 0;
    for (auto it = line.globalMatch(QString::fromStdString(log)); it.hasNext();)
        count += it.next().captured(1) == request;
    return count;
}

// Requests whose line begins with prefix ("GET /store/").
int CountStartingWith(const std::string& log, const QString& prefix) {
    static const QRegularExpression line(QStringLiteral(R"(\]: ((?:GET|POST) \S+))"));
    int count = 0;
    for (auto it = line.globalMatch(QString::fromStdString(log)); it.hasNext();)
        count += it.next().captured(1).startsWith(prefix);
    return count;
}

// The paths of the run's "fetched" events, each as often as it came.
std::map<QString, int> FetchedPaths(const QString& jsonLines) {
    static const QRegularExpression fetched(
        QStringLiteral(R"re("event":"fetched".*"path":"([^"]+)")re"));
    std::map<QString, int> paths;
    for (auto it = fetched.globalMatch(jsonLines); it.hasNext();) ++paths[it.next().captured(1)];
    return paths;
}

Reply Answer(const QByteArray& body, int status = 200) {
    Reply reply;
    reply.body = body;
    reply.status = status;
    if (status != 200) reply.contentType = "text/plain";
    return reply;
}

enum class Fault { RefusesConnections, Answers503, Stalls, SendsDamagedData, SendsAnotherFile };

// What a faulty mirror serves in place of the tree's files, or nothing when it refuses
// connections.
void Script(TestServer& server, Fault fault) {
    const std::map<std::string, QByteArray> paths{
        {"/large1.bin.bz2", FileNamed("large1.bin").served},
        {"/large2.bin.bz2", FileNamed("large2.bin").served},
        {"/download.php", BatchReply()}};
    for (const auto& [path, body] : paths) {
        Reply reply = Answer(body);
        switch (fault) {
            case Fault::RefusesConnections:
                break;
            case Fault::Answers503:
                reply = Answer("busy", 503);
                break;
            case Fault::Stalls:
                reply.stallAfter = 0;
                break;
            case Fault::SendsDamagedData:
                // A byte changed inside the stream's first block: its CRC no longer matches.
                if (path == "/large2.bin.bz2")
                    reply.body[100'000] = char(reply.body[100'000] ^ 0x55);
                break;
            case Fault::SendsAnotherFile: {
                // The same length, compressed to the same size, but not the listed content.
                QByteArray other = FileNamed("s2.txt").content;
                other[0] = 'S';
                EXPECT_EQ(Bzip2Bytes(other).size(), FileNamed("s2.txt").served.size());
                if (path == "/download.php")
                    reply.body = BatchReply({{"s2.txt", Bzip2Bytes(other)}});
                break;
            }
        }
        server.Serve(path, reply);
    }
}

class MirrorFailover : public UpdateFixture {
  protected:
    // The game as the service tree (served by Base() and by a second php -S).
    void WriteTree() {
        ServiceTree tree(Service());
        for (const GameFile& file : Game())
            tree.Add({.path = file.path, .content = file.content, .served = file.served});
        tree.Write();
    }

    QString SecondBase() {
        if (!second_) second_ = std::make_unique<PhpService>(Service().toStdString());
        return QString::fromStdString(second_->BaseUrl());
    }

    // How often the two servers of the tree were asked for request, in all.
    int GoodCount(const QString& request) const {
        return CountIn(server_ ? server_->Log() : "", request) +
               CountIn(second_ ? second_->Log() : "", request);
    }

    void ExpectTheGameInPlace() {
        for (const GameFile& file : Game()) {
            SCOPED_TRACE(file.path.toStdString());
            EXPECT_TRUE(Read(ClientFile(file.path)) == file.content);
        }
        EXPECT_TRUE(StateOf(Client()).has_value());
    }

    std::unique_ptr<PhpService> second_;
};

// The faulty mirror is second or third in the list: with every address asked once before any is
// judged by its speed, it is given the second large file or the batch of small ones.
TEST_F(MirrorFailover, AFailingMirrorIsSetAsideAndTheRunEndsFromTheOthersFetchingEachFileOnce) {
    struct Case {
        const char* name;
        Fault fault;
        std::size_t position;  // in the list of addresses, the base address being 0
    };
    const Case cases[] = {
        {"refuses connections, given a large file", Fault::RefusesConnections, 1},
        {"answers 503, given the batch", Fault::Answers503, 2},
        {"stalls, given a large file", Fault::Stalls, 1},
        {"stalls, given the batch", Fault::Stalls, 2},
        {"sends damaged data for a large file", Fault::SendsDamagedData, 1},
        {"sends another content for a small file", Fault::SendsAnotherFile, 2},
    };
    WriteTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        server_.reset();
        second_.reset();
        TestServer faulty;
        Script(faulty, c.fault);
        const QString faultyBase =
            c.fault == Fault::RefusesConnections ? ClosedPortBase() : faulty.BaseUrl();
        QStringList mirrors{SecondBase()};
        mirrors.insert(qsizetype(c.position - 1), faultyBase);

        const UpdateResult run =
            RunUpdate({"--dir", Client(), "--json", "--stall-timeout", "1", "--mirror", mirrors[0],
                       "--mirror", mirrors[1], Base()});
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
        ExpectTheGameInPlace();
        std::map<QString, int> once;
        for (const GameFile& file : Game()) once[file.path] = 1;
        EXPECT_EQ(FetchedPaths(run.out), once) << run.out.toStdString();
        // Of the good addresses, nothing twice: each large file once, the small ones in one
        // batch (the one the faulty mirror was given, or the one for what it damaged).
        EXPECT_EQ(GoodCount("GET /large1.bin.bz2"), 1);
        EXPECT_EQ(GoodCount("GET /large2.bin.bz2"), 1);
        EXPECT_EQ(GoodCount("POST /download.php"), 1);
        if (c.fault != Fault::RefusesConnections) {
            EXPECT_EQ(faulty.Requests().size(), 1u);  // set aside after its first answer
        }
    }
}

// The last address fails at once (a 503 is no transfer that broke off and is worth waiting
// for), so that the run ends without the pauses of a large file's retries.
TEST_F(MirrorFailover, WithEveryAddressDownTheRunFailsNamingEachAndWhy) {
    WriteTree();
    TestServer base;
    Script(base, Fault::Stalls);
    base.Serve("/files.xml", Answer(Read(Service() + "/files.xml")));
    const QString refused = ClosedPortBase();
    TestServer busy;
    Script(busy, Fault::Answers503);

    const UpdateResult run = RunUpdate({"--dir", Client(), "--stall-timeout", "1", "--mirror",
                                        refused, "--mirror", busy.BaseUrl(), base.BaseUrl()});
    EXPECT_EQ(run.exitCode, 2);
    const QString expected =
        "Unable to download...: No address of the update service could deliver the files:\n" +
        base.BaseUrl() + ": the update service stopped answering (28)\n" + refused +
        ": could not connect to the update service (7)\n" + busy.BaseUrl() +
        ": HTTP 503: busy\nStart the launcher again to try once more.\n";
    EXPECT_TRUE(run.err.startsWith(expected)) << run.err.toStdString();
    for (const GameFile& file : Game()) EXPECT_FALSE(QFile::exists(ClientFile(file.path)));
    EXPECT_FALSE(StateOf(Client()).has_value());
}

// The base address serves the update list but fails the reads of its chunk store: the first
// failed read sets it aside and the store is read from the mirror, so that no file falls back
// to the ordinary fetch and the faulty address sees no more than the reads already under way.
TEST_F(MirrorFailover, AChunkStoreThatFailsItsReadsIsSetAsideAndTheStoreIsReadFromTheOthers) {
    enum class StoreFault { Answers503, LacksTheStore, BreaksOff };
    struct Case {
        const char* name;
        StoreFault fault;
    };
    const Case cases[] = {
        {"answers 503", StoreFault::Answers503},
        {"lacks the store (404)", StoreFault::LacksTheStore},
        {"breaks off each reply", StoreFault::BreaksOff},
    };
    const QString game = QString::fromStdString((temp_.Path() / "game").string());
    std::mt19937_64 random(7);
    QStringList paths;
    for (const char* name : {"data/one.bin", "data/two.bin", "three.bin", "four.txt", "five.txt"}) {
        QByteArray content(qsizetype(150'000), Qt::Uninitialized);
        for (char& byte : content) byte = char(random());
        Write(game + "/" + name, content);
        paths << name;
    }
    ASSERT_EQ(RunPublish({game, Service()}), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        server_.reset();
        TestServer faulty;
        faulty.Serve("/files.xml", Answer(Read(Service() + "/files.xml")));
        QDirIterator stored(Service() + "/store", QDir::Files, QDirIterator::Subdirectories);
        while (stored.hasNext()) {
            const QString file = stored.next();
            const std::string path = "/" + QDir(Service()).relativeFilePath(file).toStdString();
            Reply reply = Answer(Read(file));
            if (c.fault == StoreFault::Answers503) reply = Answer("busy", 503);
            if (c.fault == StoreFault::BreaksOff) reply.dropAfter = 0;
            if (c.fault != StoreFault::LacksTheStore) faulty.Serve(path, reply);
        }

        const UpdateResult run =
            RunUpdate({"--dir", Client(), "--json", "--mirror", Base(), faulty.BaseUrl()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::map<QString, int> once;
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_TRUE(Read(ClientFile(path)) == Read(game + "/" + path));
            once[path] = 1;
        }
        EXPECT_TRUE(StateOf(Client()).has_value());
        EXPECT_EQ(FetchedPaths(run.out), once) << run.out.toStdString();
        const std::string log = server_->Log();
        EXPECT_GT(CountStartingWith(log, "GET /store/"), 0) << log;
        EXPECT_EQ(CountIn(log, "POST /download.php"), 0) << log;
        EXPECT_EQ(CountIn(log, "GET /files.xml"), 0) << log;
        int storeReads = 0;
        for (const Request& request : faulty.Requests())
            storeReads += QString::fromStdString(request.path).startsWith("/store/");
        EXPECT_GE(storeReads, 1);
        EXPECT_LE(storeReads, 4);  // the reads under way when the first failed
    }
}

// With a key, a mirror's update list is taken when its signature and serial hold: the base
// address that cannot be reached, or that serves a list older than one taken before, is
// passed over and set aside, and the files (the launcher's new build too) come from the mirror,
// the game's from its chunk store.
TEST_F(MirrorFailover, WithAKeyTheListComesFromTheFirstAddressWhoseSignedListHolds) {
    const KeyFiles key = MakeKeyPair(temp_.Path() / "keys", "publisher");
    const QString game = QString::fromStdString((temp_.Path() / "game").string());
    const QString stale = QString::fromStdString((temp_.Path() / "stale").string());
    const auto publish = [&](const QByteArray& version) {
        Write(game + "/a.txt", "alpha " + version);
        Write(game + "/sub/b.txt", "beta " + version);
        Write(game + "/valdmoor-launcher", "launcher build " + version);
        ASSERT_EQ(RunPublish({"--self", "valdmoor-launcher", "--sign",
                              QString::fromStdString(key.privateKey.string()), game, Service()}),
                  0);
    };
    publish("1");
    ASSERT_EQ(std::system(("cp -a '" + Service() + "' '" + stale + "'").toUtf8().constData()), 0);
    publish("2");
    const QString pub = QString::fromStdString(key.publicKey.string());
    ASSERT_EQ(Update({"--key", pub}).exitCode, 0);  // serial.dat: the second publish
    PhpService staleServer(stale.toStdString());

    struct Case {
        const char* name;
        QString base;
        QByteArray version;  // published before the run
    };
    const Case cases[] = {
        {"base address refuses connections", ClosedPortBase(), "3"},
        {"base address serves an older list", QString::fromStdString(staleServer.BaseUrl()), "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.version);
        const std::size_t before = server_->Log().size();
        const UpdateResult run =
            RunUpdate({"--dir", Client(), "--key", pub, "--launcher",
                       ClientFile("valdmoor-launcher"), "--mirror", Base(), c.base});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Read(ClientFile("a.txt")), "alpha " + c.version);
        EXPECT_EQ(Read(ClientFile("sub/b.txt")), "beta " + c.version);
        EXPECT_EQ(Read(ClientFile("valdmoor-launcher")), "launcher build " + c.version);
        const std::string log = server_->Log().substr(before);
        EXPECT_EQ(CountIn(log, "GET /files.xml"), 1);
        EXPECT_GT(CountStartingWith(log, "GET /store/"), 0) << log;
        EXPECT_EQ(CountIn(log, "POST /download.php"), 0);
        EXPECT_EQ(CountIn(log, "GET /valdmoor-launcher.bz2"), 1);
        EXPECT_EQ(CountIn(staleServer.Log(), "POST /download.php"), 0);
        EXPECT_EQ(CountStartingWith(staleServer.Log(), "GET /store/"), 0);
    }
    EXPECT_EQ(CountIn(staleServer.Log(), "GET /files.xml"), 1);
}

}  // namespace
}  // namespace valdmoor::test
