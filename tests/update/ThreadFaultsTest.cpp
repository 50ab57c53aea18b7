// A failure on any kind of thread an update run has (the worker pool, the checks on it, a
// decoding task, the feeding of a batch entry decoded block by block, a large stream's writer,
// its digest threads) ends the run as any failure does: exit 2 with a message naming the cause,
// every file of the client folder either as it was or the new one verified, no temporary file
// left, and never std::terminate. A disk that fills is had for real where the test may mount a
// tmpfs; the other faults are thrown by the fault hook of valdmoor-update-faults.

#include <sys/mount.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdlib>
#include <random>

#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using ThreadFaults = UpdateFixture;

QByteArray Noise(std::size_t length, unsigned seed) {
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    std::mt19937 random(seed);
    for (char& c : bytes) c = char(random());  // the stream stays as large
    return bytes;
}

// Letters of four kinds at random: about a quarter of its length as a stream, so a disk can
// hold the stream but not the file.
QByteArray Letters(std::size_t length, unsigned seed) {
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    std::mt19937 random(seed);
    for (char& c : bytes) c = "ACGT"[random() % 4];
    return bytes;
}

// VALDMOOR_TEST_FAULT for the runs made while it lives.
class FaultAt {
  public:
    explicit FaultAt(const char* point) {
        if (point != nullptr) ::setenv("VALDMOOR_TEST_FAULT", point, 1);
    }
    ~FaultAt() { ::unsetenv("VALDMOOR_TEST_FAULT"); }
    FaultAt(const FaultAt&) = delete;
    FaultAt& operator=(const FaultAt&) = delete;
};

// A small tmpfs over folder for as long as it lives, when the test may mount one.
class SmallDisk {
  public:
    SmallDisk(const QString& folder, const char* size) : at_(QFile::encodeName(folder)) {
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", at_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    QByteArray at_;
    bool mounted_ = false;
};

TEST_F(ThreadFaults, AFailureOnAnyThreadEndsTheRunWithItsCause) {
    // Small entries a batch decodes on the pool, one of 1.5 MB it decodes block by block, and
    // one past the large-file threshold, decoded in parallel and digested on threads (40 MB
    // unpacked from about 11 MB; the manifest gives no installed sizes, so a disk of 30 MB
    // passes the check of the free space and fills while the writer thread writes).
    struct Served {
        QString path;
        QByteArray content;
    };
    const std::vector<Served> files = {
        {"data\\a.dat", QByteArray(3000, 'a')}, {"data\\b.dat", QByteArray(5000, 'b')},
        {"data\\c.dat", QByteArray(7000, 'c')}, {"mid.pak", Noise(1500000, 1)},
        {"big.pak", Letters(40000000, 2)},
    };
    ServiceTree tree(Service());
    for (const Served& file : files) tree.Add({.path = file.path, .content = file.content});
    tree.Write();

    struct Case {
        const char* name;
        const char* point;  // the fault hook's; none: a real fault
        const char* diskSize;
        QString cause;  // in the message
    };
    const Case cases[] = {
        {"the worker pool", "pool", nullptr,
         QStringLiteral("Internal error on the worker thread: injected fault at pool")},
        {"a check on the pool", "checker", nullptr,
         QStringLiteral("Internal error on the worker thread: injected fault at checker")},
        {"a decoding task", "decoding", nullptr,
         QStringLiteral("Internal error on the decoding thread: injected fault at decoding")},
        {"the feeding of a block-decoded entry", "feeder", nullptr,
         QStringLiteral("Internal error on the feeder thread: injected fault at feeder")},
        {"a large stream's writer", "writer", nullptr,
         QStringLiteral("Internal error on the writer thread: injected fault at writer")},
        {"a large file's digests", "digest", nullptr,
         QStringLiteral("Internal error on the digest thread: injected fault at digest")},
        {"a disk that fills under the writer", nullptr, "30m", QStringLiteral("big.pak")},
    };
    const QString faulty = QStringLiteral(VALDMOOR_UPDATE_FAULTS_BINARY);
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SmallDisk> disk;
        if (c.diskSize != nullptr) {
            disk.emplace(Client(), c.diskSize);
            if (!disk->Mounted()) {
                skipped = true;
                continue;
            }
        }
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client() + QStringLiteral("/data"));
        for (const Served& file : files)
            Write(ClientFile(QDir::fromNativeSeparators(file.path)), "old " + file.path.toUtf8());

        const FaultAt fault(c.point);
        const UpdateResult run =
            RunUpdateBuild(faulty, {"--dir", Client(), QStringLiteral("--full-check"), Base()});

        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();

        EXPECT_TRUE(run.err.contains(c.cause)) << run.err.toStdString();
        for (const Served& file : files) {
            const QByteArray now = Read(ClientFile(QDir::fromNativeSeparators(file.path)));
            EXPECT_TRUE(now == "old " + file.path.toUtf8() || now == file.content)
                << file.path.toStdString() << " is neither the old file nor the new one";
        }
        EXPECT_EQ(PartFiles(Client()), QStringList());
        EXPECT_FALSE(StateOf(Client())) << "data.dat written by a failed run";
    }
    if (skipped) GTEST_SKIP() << "the disk that fills was left out: no tmpfs can be mounted here";
}

}  // namespace
}  // namespace valdmoor::test
