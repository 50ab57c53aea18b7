// valdmoor-update against the faults a player's machine meets: a service that stalls, things
// that are no regular files at a manifest path, a run killed half-way, two runs at once, a file
// cut short or stripped of its execute bit. How the process ends and what is left in the
// client folder and data.dat.

#include <bzlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "ScriptOutput.h"
#include "TestServer.h"
#include "UpdateFixture.h"
#include "Waiting.h"

extern char** environ;

namespace valdmoor::test {
namespace {

using ClientFaults = UpdateFixture;

bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// valdmoor-update started in the background, its output thrown away; killed (SIGKILL) and
// reaped when dropped while still running.
class BackgroundUpdate {
  public:
    explicit BackgroundUpdate(const QStringList& args) {
        std::vector<std::string> texts{UpdateBinary().toStdString()};
        for (const QString& a : args) texts.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundUpdate() {
        if (pid_ > 0) Kill();
    }
    BackgroundUpdate(const BackgroundUpdate&) = delete;
    BackgroundUpdate& operator=(const BackgroundUpdate&) = delete;

    bool Started() const { return pid_ > 0; }
    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    int Wait() {  // the exit status, -1 after a signal
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

std::size_t CountOf(const TestServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const Request& r : server.Requests()) n += r.path == path;
    return n;
}

QByteArray OneFileManifest(const QString& path, const QByteArray& content, double timestamp) {
    return "<files><normal path=\"" + path.toUtf8() + "\" hash=\"" + Md5Hex(content) +
           "\" size=\"" + QByteArray::number(Bzip2Bytes(content).size()) + "\" timestamp=\"" +
           TimestampHex(timestamp) + "\"/></files>";
}

// The run gives up on a service that answers and then sends nothing: exit 2 after about the
// cut-off, never a hang.
TEST_F(ClientFaults, AServiceThatStallsAfterTheHeadersEndsTheRunWithExit2) {
    TestServer server;
    Reply stalled;
    stalled.body = "<files/>";
    stalled.stallAfter = 0;
    server.Serve("/files.xml", stalled);

    const auto start = std::chrono::steady_clock::now();
    const UpdateResult run =
        RunUpdate({"--dir", Client(), "--stall-timeout", "2", server.BaseUrl()});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("Unable to download...: " + server.BaseUrl() +
                                   "files.xml: the update service stopped answering"))
        << run.err.toStdString();
    EXPECT_EQ(run.OutLines(), (QStringList{kListText, kFailedText}));
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(60));  // generous: a hang never ends
}

// A small stream that unpacks to far more than the manifest's installed-size for its file (here
// 64 MiB of zeros for 10 bytes): the run stops writing at that size and ends with exit 2, naming
// the file, and leaves nothing of it behind.
TEST_F(ClientFaults, AStreamThatUnpacksPastItsInstalledSizeIsStoppedThere) {
    const QByteArray bomb = Bzip2Bytes(QByteArray(64 << 20, '\0'));
    TestServer server;
    Reply manifest;
    manifest.body = "<files><normal path=\"bomb.dat\" hash=\"" + Md5Hex("0123456789") +
                    "\" size=\"" + QByteArray::number(bomb.size()) +
                    "\" installed-size=\"10\" timestamp=\"" + TimestampHex(1.0) + "\"/></files>";
    server.Serve("/files.xml", manifest);
    Reply reply;
    reply.body = bomb;
    server.Serve("/download.php", reply);

    const UpdateResult run = RunUpdate({"--dir", Client(), server.BaseUrl()});

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        "download.php: bomb.dat unpacks to more than its listed size of 10 bytes, so the download "
        "was stopped"))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(ClientFile("bomb.dat")));
    EXPECT_EQ(PartFiles(Client()), QStringList());
    EXPECT_FALSE(StateOf(Client()).has_value());
}

// A client folder on a disk too small for the game, then made read-only: each run is refused
// before any file is asked for, from the chunk store as from the .bz2 files, saying what is
// needed and where; exit 2 (root mounts a small tmpfs over the client folder; others skip).
TEST_F(ClientFaults, AGameLargerThanTheFreeSpaceOrAReadOnlyFolderIsRefusedBeforeAnyFetch) {
    const QByteArray mountPoint = QFile::encodeName(Client());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    std::mt19937 random(7);
    QByteArray large(3000000, '\0');
    for (char& c : large) c = char(random());
    const QString source = QString::fromStdString(temp_.Path().string()) + "/source";
    Write(source + "/data/large.pak", large);
    Write(source + "/small.txt", "small");
    ASSERT_EQ(RunPublish({source, Service()}), 0);  // with the chunk store, as by default
    QFile::remove(Service() + "/download.php");
    ASSERT_TRUE(QFile::copy(DownloadPhp(), Service() + "/download.php"));

    const UpdateResult full = Update();
    EXPECT_EQ(full.exitCode, 2) << full.err.toStdString();
    EXPECT_TRUE(full.err.startsWith("Not enough free space: The update needs "))
        << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(Client())) << full.err.toStdString();
    EXPECT_EQ(RequestsOfLastRun().filter(QStringLiteral(".bz2")), QStringList());
    EXPECT_EQ(RequestsOfLastRun().filter(QStringLiteral("download.php")), QStringList());
    EXPECT_EQ(RequestsOfLastRun().filter(QStringLiteral("store/")), QStringList());
    EXPECT_FALSE(QFile::exists(ClientFile("data")));

    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m"),
              0);
    const UpdateResult readOnly = Update();
    EXPECT_EQ(readOnly.exitCode, 2) << readOnly.err.toStdString();
    EXPECT_TRUE(readOnly.err.startsWith("Read-only file system (30): "))
        << readOnly.err.toStdString();
    EXPECT_EQ(RequestsOfLastRun().filter(QStringLiteral(".bz2")), QStringList());
    EXPECT_EQ(RequestsOfLastRun().filter(QStringLiteral("store/")), QStringList());
}

// A FIFO (which would block the check's open for ever) and a link to a device (which would
// feed it without end) at manifest paths: both are replaced by the published files.
TEST_F(ClientFaults, WhatIsNoRegularFileAtAManifestPathIsReplaced) {
    ServiceTree tree(Service());
    tree.Add({.path = "pipe.dat", .content = "was a FIFO", .critical = true});
    tree.Add({.path = "zero.dat", .content = "was a link to /dev/zero"});
    tree.Write();
    ASSERT_EQ(::mkfifo(QFile::encodeName(ClientFile("pipe.dat")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", ClientFile("zero.dat")));

    const UpdateResult run = Update({"--full-check"});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(IsRegularFile(ClientFile("pipe.dat")));
    EXPECT_TRUE(IsRegularFile(ClientFile("zero.dat")));
    EXPECT_EQ(Read(ClientFile("pipe.dat")), "was a FIFO");
    EXPECT_EQ(Read(ClientFile("zero.dat")), "was a link to /dev/zero");
}

// A run killed (SIGKILL) while it writes a file leaves its temporary file; the next run, which
// succeeds, removes it, in a folder of the entries as in the client folder itself.
TEST_F(ClientFaults, APartFileOfAKilledRunIsGoneAfterTheNextGoodRun) {
    const QByteArray content(400000, 'k');
    TestServer stalling;
    Reply manifest;
    manifest.body = OneFileManifest("data\\a.dat", content, 1.0);
    stalling.Serve("/files.xml", manifest);
    Reply batch;
    batch.body = Bzip2Bytes(content);
    batch.stallAfter = std::size_t(batch.body.size() / 2);
    stalling.Serve("/download.php", batch);
    {
        BackgroundUpdate killed({"--dir", Client(), stalling.BaseUrl()});
        ASSERT_TRUE(killed.Started());
        ASSERT_TRUE(WaitUntil([&] { return !PartFiles(Client()).isEmpty(); }));
        killed.Kill();
    }
    ASSERT_FALSE(PartFiles(Client()).isEmpty());  // what the kill left

    ServiceTree tree(Service());
    tree.Add({.path = "data\\a.dat", .content = content});
    tree.Write();
    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(PartFiles(Client()), QStringList());
    EXPECT_EQ(Read(ClientFile("data/a.dat")), content);
    EXPECT_EQ(StateOf(Client()), 1.0);
}

// Kept bytes of a large file anywhere in folder.
QStringList KeptFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".valdmoor-*.kept")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// A large file (its stream past the large-file threshold) whose runs are killed with SIGKILL at
// 30 %, 60 % and 90 % of it: each next run asks only for the rest, so the last one puts the
// whole file in place with about one times its stream sent in all (starting over each time
// would send 2.8 times it), and leaves neither kept bytes nor temporary files.
TEST_F(ClientFaults, ALargeFileKilledAt30And60And90PercentFinishesWithAboutOneTimesItsSize) {
    QByteArray content(9600000, Qt::Uninitialized);
    std::mt19937 random(12);
    for (char& c : content) c = char(random());  // noise: the stream stays as large
    const QByteArray stream = Bzip2Bytes(content);
    ASSERT_GT(stream.size(), 9437184);
    const std::uint64_t length = std::uint64_t(stream.size());
    TestServer server;
    Reply manifest;
    manifest.body = OneFileManifest("big.pak", content, 1.0);
    server.Serve("/files.xml", manifest);
    Reply paced;
    paced.body = stream;
    paced.chunks.assign(std::size_t(stream.size()) / 65536 + 1, 65536);
    paced.chunkPause = std::chrono::milliseconds(5);
    paced.sendBuffer = 65536;
    server.Serve("/big.pak.bz2", paced);

    for (const double share : {0.3, 0.6, 0.9}) {
        BackgroundUpdate killed({"--dir", Client(), server.BaseUrl()});
        ASSERT_TRUE(killed.Started());
        const auto arrived = [&] {
            const QStringList kept = KeptFiles(Client());
            return kept.size() == 1 && QFile(kept[0]).size() >= qint64(share * double(length));
        };
        ASSERT_TRUE(WaitUntil(arrived, std::chrono::seconds(120))) << share;
        killed.Kill();
    }
    const UpdateResult run = RunUpdate({"--dir", Client(), server.BaseUrl()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Read(ClientFile("big.pak")), content);
    const std::uint64_t sent = server.BodyBytesSent("/big.pak.bz2");
    EXPECT_GE(sent, length);
    EXPECT_LT(sent, length + length / 4) << "sent " << double(sent) / double(length) << " times";
    EXPECT_EQ(KeptFiles(Client()), QStringList());
    EXPECT_EQ(PartFiles(Client()), QStringList());
    EXPECT_EQ(StateOf(Client()), 1.0);
}

// The names a batch request lists ("files=" and the percent-encoded bzip2 of "a*b*c").
QList<QByteArray> BatchNames(const QByteArray& body) {
    QByteArray packed = QByteArray::fromPercentEncoding(body.mid(6));
    QByteArray text(1 << 16, '\0');
    unsigned length = unsigned(text.size());
    if (!body.startsWith("files=") ||
        BZ2_bzBuffToBuffDecompress(text.data(), &length, packed.data(), unsigned(packed.size()), 0,
                                   0) != BZ_OK)
        return {};
    text.truncate(length);
    return text.split('*');
}

// A batch whose reply breaks off is not continued byte-wise: the files that arrived whole stay,
// and the next run asks only for the others, which then arrive whole.
TEST_F(ClientFaults, ABatchThatBrokeOffIsAskedForAgainWithoutTheFilesThatArrived) {
    QByteArray noise(200000, Qt::Uninitialized);
    std::mt19937 random(3);
    for (char& c : noise) c = char(random());
    const std::vector<std::pair<QString, QByteArray>> files{
        {"a.dat", QByteArray(1000, 'a')}, {"b.dat", noise}, {"c.dat", "c"}};
    ServiceTree tree(Service());
    for (const auto& [path, content] : files)
        tree.Add({.path = path, .content = content, .timestamp = 2.0});
    tree.Write();
    TestServer server;
    Reply manifest;
    manifest.body = Read(Service() + "/files.xml");
    server.Serve("/files.xml", manifest);
    const QByteArray a = Bzip2Bytes(files[0].second), b = Bzip2Bytes(files[1].second),
                     c = Bzip2Bytes(files[2].second);
    Reply broken;
    broken.body = a + b + c;
    broken.chunks = {std::size_t(a.size() + b.size() / 2)};
    broken.dropAfter = std::size_t(a.size() + b.size() / 2);
    server.Serve("/download.php", broken);
    Reply rest;
    rest.body = b + c;
    server.Serve("/download.php", rest);

    const UpdateResult first = RunUpdate({"--dir", Client(), server.BaseUrl()});
    EXPECT_EQ(first.exitCode, 2);
    EXPECT_EQ(Read(ClientFile("a.dat")), files[0].second);
    EXPECT_FALSE(QFile::exists(ClientFile("b.dat")));
    const UpdateResult second = RunUpdate({"--dir", Client(), server.BaseUrl()});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();

    for (const auto& [path, content] : files) EXPECT_EQ(Read(ClientFile(path)), content);
    std::vector<QList<QByteArray>> batches;
    for (const Request& r : server.Requests())
        if (r.method == "POST") batches.push_back(BatchNames(r.body));
    const std::vector<QList<QByteArray>> expected{{"a.dat.bz2", "b.dat.bz2", "c.dat.bz2"},
                                                  {"b.dat.bz2", "c.dat.bz2"}};
    EXPECT_EQ(batches, expected);
    EXPECT_EQ(KeptFiles(Client()), QStringList());  // batches keep no bytes
}

// Two runs on one client folder: the second waits for the first, saying so, before any request,
// then finds every file current; each file is fetched once and the first is not disturbed. What
// lies in the folder under the name of older builds' lock file (a symbolic link) changes none of
// it, and no run leaves a file of its own.
TEST_F(ClientFaults, TwoRunsAtOnceFetchEachFileOnce) {
    struct Case {
        const char* name;
        const char* lockLink;  // target of a link named .valdmoor.lock; null: none
    };
    const Case cases[] = {
        {"a plain folder", nullptr},
        {"a .valdmoor.lock that is a link to nowhere", "nowhere"},
        {"a .valdmoor.lock that is a link to /dev/null", "/dev/null"},
    };
    const QByteArray content(300000, 't');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        if (c.lockLink != nullptr) {
            ASSERT_TRUE(QFile::link(QString::fromUtf8(c.lockLink), ClientFile(".valdmoor.lock")));
        }
        TestServer slow;
        Reply manifest;
        manifest.body = OneFileManifest("t.dat", content, 2.0);
        slow.Serve("/files.xml", manifest);
        Reply batch;
        batch.body = Bzip2Bytes(content);
        batch.chunks = std::vector<std::size_t>(20, std::size_t(batch.body.size() / 20 + 1));
        batch.chunkPause = std::chrono::milliseconds(100);
        slow.Serve("/download.php", batch);

        BackgroundUpdate first({"--dir", Client(), slow.BaseUrl()});
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitUntil([&] { return CountOf(slow, "/download.php") == 1; }));
        const UpdateResult second = RunUpdate({"--dir", Client(), slow.BaseUrl()});

        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(second.OutLines().value(0),
                  "Waiting for another update of \"" + Client() + "\" to end...");
        EXPECT_TRUE(second.OutLines().contains(kCurrentText)) << second.out.toStdString();
        EXPECT_EQ(CountOf(slow, "/files.xml"), 2u);
        EXPECT_EQ(CountOf(slow, "/download.php"), 1u);
        EXPECT_EQ(Read(ClientFile("t.dat")), content);
        EXPECT_EQ(StateOf(Client()), 2.0);

        // Once the first has ended, the lock is free again: a quick check, nothing fetched.
        const UpdateResult third = RunUpdate({"--dir", Client(), slow.BaseUrl()});
        EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
        EXPECT_EQ(CountOf(slow, "/download.php"), 1u);
        QStringList expected{"data.dat", "digests.dat", "t.dat"};
        if (c.lockLink != nullptr) expected.prepend(".valdmoor.lock");
        EXPECT_EQ(QDir(Client()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                           QDir::NoDotAndDotDot),
                  expected);
    }
}

// A run that is refused or fails before it wrote anything leaves the client folder exactly as
// it was: no file of the run's own, not even the folder's time changed.
TEST_F(ClientFaults, ARefusedOrFailedRunLeavesTheClientFolderAsItWas) {
    ServiceTree tree(Service());
    tree.Add({.path = "..\\outside.dat", .content = "refused"});  // "Invalid path"
    tree.Write();
    struct Case {
        const char* name;
        QString base;
    };
    const Case cases[] = {
        {"an unreachable service", ClosedPortBase()},
        {"a refused manifest", Base()},
    };
    Write(ClientFile("game.dat"), "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<QString, QString> before = FolderState(Client());

        const UpdateResult run = RunUpdate({"--dir", Client(), c.base});

        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_EQ(FolderState(Client()), before);
    }
}

// A client whose files are all current but which has no data.dat (lost, or copied from
// elsewhere) records the manifest's newest timestamp, so the next start trusts the files
// instead of hashing them all again. A NaN in data.dat is below no timestamp: the quick check
// fetches every file, and that run stores the newest timestamp too.
TEST_F(ClientFaults, DataDatIsWrittenByTheRunThatVerifiedOrFetchedEveryFile) {
    struct Case {
        const char* name;
        std::optional<double> stored;  // none: no data.dat
        int batches;                   // of the first run
    };
    const Case cases[] = {
        {"no data.dat, nothing to fetch", std::nullopt, 0},
        {"a NaN in data.dat", std::numeric_limits<double>::quiet_NaN(), 1},
    };
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "A", .timestamp = 3.0});
    tree.Add({.path = "sub\\b.dat", .content = "B", .timestamp = 7.0});
    tree.Write();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(ClientFile("a.dat"), "A");
        Write(ClientFile("sub/b.dat"), "B");
        QFile::remove(ClientFile("data.dat"));
        if (c.stored) WriteState(Client(), *c.stored);

        const UpdateResult run = Update();

        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(CountOfLastRun("POST /download.php"), c.batches);
        EXPECT_EQ(StateOf(Client()), 7.0);
        EXPECT_TRUE(
            QDir(Client()).entryList({".valdmoor-*"}, QDir::Files | QDir::Hidden).isEmpty());
        const UpdateResult next = Update();
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_EQ(RequestsOfLastRun(), QStringList{"GET /files.xml"});
    }
}

// A game of many small files, or of long names, installs through download.php, which refuses
// a batch of more than 100,000 names or a list of more than 4 MiB: the client keeps its
// batches well below both.
class ManyFiles : public UpdateFixture {
  protected:
    void Install(int files, const QString& folder, int nameLength);
};

void ManyFiles::Install(int files, const QString& folder, int nameLength) {
    ServiceTree tree(Service());
    auto nameOf = [&](int i) {
        return folder + QString::number(i).rightJustified(nameLength, u'n');
    };
    for (int i = 0; i < files; ++i) tree.Add({.path = nameOf(i), .content = QByteArray::number(i)});
    tree.Write();

    const UpdateResult run = Update();

    EXPECT_EQ(run.exitCode, 0) << run.err.left(500).toStdString();
    EXPECT_GT(CountOfLastRun("POST /download.php"), 1);
    for (const int i : {0, files / 2, files - 1})
        EXPECT_EQ(Read(ClientFile(QString(nameOf(i)).replace(u'\\', u'/'))), QByteArray::number(i));
    EXPECT_EQ(StateOf(Client()), 1.0);
}

TEST_F(ManyFiles, AGameOf120000SmallFilesInstalls) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "minutes under a sanitizer; the batch limits are run by the long names";
#endif
    Install(120000, QStringLiteral("data\\"), 8);
}

// 1,500 paths of about 3,000 bytes: a list of over 4 MiB for fewer names than any cap.
TEST_F(ManyFiles, AGameOfLongNamesInstalls) {
    QString folder;
    for (int depth = 0; depth < 11; ++depth) folder += QString(250, QChar(u'a' + depth)) + u'\\';
    Install(1500, folder, 250);
}

// What valdmoor-publish records of a file besides its content (its execute bit, its size once
// installed) arrives with it and is checked by the quick check: a program arrives executable,
// a program that lost its execute bit and a file cut short are fetched again.
class PublishedClient : public UpdateFixture {
  protected:
    void Publish(const std::map<QString, std::pair<QByteArray, mode_t>>& files) {
        const QString source = QString::fromStdString(temp_.Path().string()) + "/source";
        for (const auto& [name, file] : files) {
            Write(source + u'/' + name, file.first);
            ASSERT_TRUE(QFile::setPermissions(
                source + u'/' + name,
                file.second & 0100
                    ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther
                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        }
        // The ordinary fetch is what this test watches: no chunk store.
        ASSERT_EQ(RunPublish({"--no-chunk-store", source, Service()}), 0);
        QFile::remove(Service() + "/download.php");
        ASSERT_TRUE(QFile::copy(DownloadPhp(), Service() + "/download.php"));
    }
};

TEST_F(PublishedClient, AnExecutableArrivesExecutableAndATruncatedFileIsFetchedAgain) {
    const QByteArray program = "#!/bin/sh\necho game\n";
    const QByteArray data(5000, 'd');
    Publish({{"bin/game.bin", {program, 0755}}, {"data.pak", {data, 0644}}});
    const QByteArray manifest = Read(Service() + "/files.xml");
    EXPECT_TRUE(manifest.contains("path=\"bin\\game.bin\"")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("executable=\"1\"")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("installed-size=\"5000\"")) << manifest.toStdString();

    const UpdateResult fresh = Update();
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    // 755 and 644 under the usual umask of 022: an execute bit wherever there is a read bit.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const mode_t plain = 0666 & ~mask;
    EXPECT_EQ(ModeOf(ClientFile("bin/game.bin")), plain | (plain & 0444) >> 2);
    EXPECT_EQ(ModeOf(ClientFile("data.pak")), plain);
    ASSERT_TRUE(StateOf(Client()).has_value());

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut short", [&] { Write(ClientFile("data.pak"), data.left(1000)); }},
        {"execute bit lost",
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(ClientFile("bin/game.bin")), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const UpdateResult quick = Update();
        EXPECT_EQ(quick.exitCode, 0) << quick.err.toStdString();
        EXPECT_EQ(CountOfLastRun("POST /download.php"), 1);
        EXPECT_EQ(Read(ClientFile("data.pak")), data);
        EXPECT_EQ(Read(ClientFile("bin/game.bin")), program);
        EXPECT_NE(ModeOf(ClientFile("bin/game.bin")) & 0100, 0u);
    }
    const UpdateResult current = Update();
    EXPECT_EQ(current.exitCode, 0) << current.err.toStdString();
    EXPECT_EQ(CountOfLastRun("POST /download.php"), 0);
}

}  // namespace
}  // namespace valdmoor::test
