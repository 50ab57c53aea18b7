// The parallel local check: verdicts, the shared index and the progress it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "StageFixture.h"
#include "TestData.h"
#include "engine/check/Checker.h"
#include "engine/check/Planning.h"
#include "engine/display/PlayerAdvice.h"

namespace valdmoor {
namespace {

using test::StageRun;

// NaN compares false with everything, itself included, which makes it the edge case for both the
// entry stamps and the stored one.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const QByteArray kContent = "the file as the manifest describes it\n";

// What lies at an entry's path before the check runs. Same and Different are relative to kContent,
// the content that ManifestEntry describes.
enum class OnDisk {
    Missing,
    Same,
    Different,
    Folder,
    Unopenable,
    LinkToSame,
    Fifo,
    Socket,
    LinkToDevice
};

// Puts a regular file at path that open() refuses for reading, even for root: a link to a
// kernel setting that can only be written.
void MakeUnopenable(const QString& path) {
    const char* writeOnly = "/proc/sys/vm/drop_caches";
    ASSERT_TRUE(QFile::link(QString::fromLatin1(writeOnly), path));
    // Proves the precondition on the machine at hand: where the setting can be read after all, the
    // helper fails here with a clear message instead of letting a later expectation fail for no
    // visible reason.
    const int fd = ::open(writeOnly, O_RDONLY);
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << writeOnly << " opens here";
}

void MakeSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one byte of the zeroed sun_path is left after the copy to
    // end the name.
    ASSERT_LT(native.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    // It is bind that creates the socket's file. Closing the descriptor afterwards does not remove
    // it, so the path stays a socket that nobody listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Sets up one path of the stage's folder. A failed ASSERT in here or in the helpers leaves only
// that function, so the test itself runs on with the failure recorded.
void Put(StageRun& stage, const QString& name, OnDisk what) {
    const QString path = stage.Path(name);
    switch (what) {
        case OnDisk::Missing:
            break;
        case OnDisk::Same:
            ASSERT_TRUE(test::WriteAll(path, kContent));
            break;
        case OnDisk::Different:
            ASSERT_TRUE(test::WriteAll(path, "something else"));
            break;
        case OnDisk::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case OnDisk::Unopenable:
            MakeUnopenable(path);
            break;
        case OnDisk::LinkToSame:
            // The target lies beside the link under a name that is not in the manifest, so the
            // check reaches it through the link alone.
            ASSERT_TRUE(test::WriteAll(path + ".target", kContent));
            ASSERT_TRUE(QFile::link(path + ".target", path));
            break;
        case OnDisk::Fifo:  // no writer: an open that waits for one never returns
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case OnDisk::Socket:
            MakeSocket(path);
            break;
        case OnDisk::LinkToDevice:  // endless bytes for whoever reads it
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
    }
}

// Describes kContent whatever is on disk, so a test makes a file current or outdated through Put
// and steers the rest with the flags and the stamp. The stamp is stored as the bits of a double,
// which lets NaN through too.
File ManifestEntry(const QString& name, bool once, bool critical, double stamp) {
    File entry = test::EntryFor(name, kContent);
    entry.once = once;
    entry.critical = critical;
    entry.timestamp = DoubleToBits(stamp);
    return entry;
}

QStringList Paths(const std::vector<File>& list) {
    QStringList paths;
    for (const File& f : list) paths << f.path;
    return paths;
}

// Runs the check and lets the queued progress calls reach the sink.
void Check(StageRun& stage, std::vector<File>& list, bool quick, double stored) {
    // The check works on the list in place. A run that finishes leaves the entries to fetch,
    // followed by an end marker with an empty path if there are any.
    CheckLocalFiles(stage.run(), list, quick, stored);
    QCoreApplication::processEvents();
}

// The table fixes the order of the rules. Something missing or not a regular file is fetched in
// both modes; an existing file marked once is left alone; a critical one is judged by content in
// both modes; the others are judged by stamp in a quick check and by content in a full one.
TEST(CheckLocalFiles, JudgesEachEntryByItsFlagsTheCheckAndTheFile) {
    // A quick check trusts an entry whose stamp is not above this value: 1.0 and 5.0 are trusted
    // even with different content, while 9.0 is fetched even with the same content. NaN is not
    // less than or equal to 5.0, so it is fetched as well.
    constexpr double kStored = 5.0;
    struct Case {
        const char* name;
        OnDisk disk;
        bool once;
        bool critical;
        double stamp;
        bool fetchInQuick;
        bool fetchInFull;
    };
    const Case cases[] = {
        {"missing", OnDisk::Missing, false, false, 1.0, true, true},
        {"missing once", OnDisk::Missing, true, false, 1.0, true, true},
        {"missing critical", OnDisk::Missing, false, true, 1.0, true, true},
        {"a folder of that name", OnDisk::Folder, false, false, 1.0, true, true},
        {"once with other content", OnDisk::Different, true, false, 9.0, false, false},
        {"once critical, other content", OnDisk::Different, true, true, 9.0, false, false},
        {"critical same, newer stamp", OnDisk::Same, false, true, 9.0, false, false},
        {"critical different, older stamp", OnDisk::Different, false, true, 1.0, true, true},
        {"different, equal stamp", OnDisk::Different, false, false, kStored, false, true},
        {"different, older stamp", OnDisk::Different, false, false, 1.0, false, true},
        {"same, greater stamp", OnDisk::Same, false, false, 9.0, true, false},
        {"same, NaN stamp", OnDisk::Same, false, false, kNaN, true, false},
        {"link to the same content", OnDisk::LinkToSame, false, false, 9.0, true, false},
        // Only a regular file is looked into; anything else is replaced by the fetch.
        {"a FIFO", OnDisk::Fifo, false, false, 1.0, true, true},
        {"a FIFO, critical", OnDisk::Fifo, false, true, 1.0, true, true},
        {"a FIFO, once", OnDisk::Fifo, true, false, 1.0, true, true},
        {"a socket", OnDisk::Socket, false, false, 1.0, true, true},
        {"a link to a device", OnDisk::LinkToDevice, false, true, 1.0, true, true},
    };
    for (const bool quick : {true, false}) {
        // Each mode gets a new folder and a new list, because the check rewrites the list it is
        // given.
        StageRun stage;
        std::vector<File> list;
        QStringList expected;
        for (const Case& c : cases) {
            Put(stage, QString::fromUtf8(c.name), c.disk);
            list.push_back(ManifestEntry(QString::fromUtf8(c.name), c.once, c.critical, c.stamp));
            if (quick ? c.fetchInQuick : c.fetchInFull) expected << QString::fromUtf8(c.name);
        }
        // Read before the check changes the list. The entries all describe kContent, so this one
        // size stands for each of them in the expected total.
        const std::int64_t size = list.front().size;
        Check(stage, list, quick, kStored);

        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().path, QString());  // the end marker
        // The marker goes before the comparison, since it is no file to fetch and would show up as
        // an extra empty path.
        list.pop_back();
        QStringList fetched = Paths(list);
        // Both lists are sorted because the check hands critical entries out first, so what
        // remains is not in the table's order.
        fetched.sort();
        expected.sort();
        EXPECT_EQ(fetched, expected) << (quick ? "quick check" : "full check");
        // The total covers only what is left to fetch, not the whole manifest.
        EXPECT_EQ(stage.run().progress.Total(), size * expected.size());
        // None of these cases is an error for the player: a missing file, a folder, a FIFO or a
        // device is fetched without a message.
        EXPECT_TRUE(stage.sink.Messages().empty());
    }
}

TEST(CheckLocalFiles, AStoredNaNTrustsNoTimestampInAQuickCheck) {
    StageRun stage;
    Put(stage, QStringLiteral("a"), OnDisk::Same);
    std::vector<File> list{ManifestEntry(QStringLiteral("a"), false, false, 1.0)};
    Check(stage, list, true, kNaN);
    // The entry and the end marker. With a stored 5.0 the stamp of 1.0 would have been trusted and
    // the list left empty; against NaN no comparison holds, so the file is fetched although its
    // content is right.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().path, QStringLiteral("a"));
}

TEST(CheckLocalFiles, AQuickCheckDoesNotOpenFilesItTrustsByTimestamp) {
    // An unopenable file would be reported if it were hashed.
    StageRun stage;
    Put(stage, QStringLiteral("old"), OnDisk::Unopenable);
    Put(stage, QStringLiteral("new"), OnDisk::Unopenable);
    std::vector<File> list{ManifestEntry(QStringLiteral("old"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("new"), false, false, 9.0)};
    // Against 5.0 the stamp 1.0 is trusted and 9.0 is not, and both verdicts come from the stamps
    // alone. The newer file is fetched without being hashed first.
    Check(stage, list, true, 5.0);
    EXPECT_EQ(Paths(list), (QStringList{"new", ""}));
    EXPECT_TRUE(stage.sink.Messages().empty());
}

TEST(CheckLocalFiles, AFileThatCannotBeOpenedIsReportedAndFetched) {
    StageRun stage;
    Put(stage, QStringLiteral("held"), OnDisk::Unopenable);
    // Critical, so that even a quick check has to open it; by its stamp of 1.0 alone it would be
    // trusted and the failure would not appear.
    std::vector<File> list{ManifestEntry(QStringLiteral("held"), false, true, 1.0)};
    Check(stage, list, true, 5.0);
    // The report does not take the entry off the list: the file is fetched as well.
    EXPECT_EQ(Paths(list), (QStringList{"held", ""}));
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, stage.Path(QStringLiteral("held")) + ": Permission denied");
    EXPECT_EQ(messages[0].caption, ErrorCaption(EACCES));
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
}

// A file whose reads fail is fetched, quietly, even where what was read before the failure (here
// nothing) matches the entry's digest: the fetch replaces it, and reports it only if it cannot.
TEST(CheckLocalFiles, AFileThatFailsToReadIsFetchedWhateverWasReadBeforeTheFailure) {
    for (const bool quick : {true, false}) {
        StageRun stage;
        const QString name = QStringLiteral("unreadable");
        // The link leads to something that counts as a regular file and can be opened, so it
        // passes the checks made before reading. Nothing is mapped at address 0, so the first read
        // fails.
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), stage.Path(name)));
        File entry = test::EntryFor(name, QByteArray());  // the digest of what a failed read gave
        entry.critical = true;                            // hashed in a quick check too
        std::vector<File> list{entry};
        Check(stage, list, quick, 5.0);
        EXPECT_EQ(Paths(list), (QStringList{name, ""})) << (quick ? "quick" : "full");
        EXPECT_TRUE(stage.sink.Messages().empty());
    }
}

TEST(CheckLocalFiles, ZeroSizeEntriesAreJudgedAndDoNotEndTheCheck) {
    StageRun stage;
    Put(stage, QStringLiteral("b-present"), OnDisk::Same);
    Put(stage, QStringLiteral("d-after"), OnDisk::Different);
    std::vector<File> list{ManifestEntry(QStringLiteral("a-missing"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("b-present"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("c-missing-too"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("d-after"), false, false, 1.0)};
    // Only the first three lose their size. The fourth keeps its own, so its place in the result
    // shows that the check went on past the zero-size entries.
    for (std::size_t i = 0; i < 3; ++i) list[i].size = 0;
    const std::int64_t afterSize = list[3].size;
    Check(stage, list, false, 5.0);

    // The missing ones stay to be fetched with the size of the smallest stream; the present
    // one is current; the entry after them was still checked.
    ASSERT_EQ(Paths(list), (QStringList{"a-missing", "c-missing-too", "d-after", ""}));
    EXPECT_EQ(list[0].size, kEmptyStreamSize);
    EXPECT_EQ(list[1].size, kEmptyStreamSize);
    EXPECT_EQ(list[2].size, afterSize);
    // Two missing entries at the smallest stream size plus the changed file at its own size; the
    // present one adds nothing.
    EXPECT_EQ(stage.run().progress.Total(), 2 * kEmptyStreamSize + afterSize);
}

// The positions the bar was given, in order.
std::vector<std::int64_t> CheckPositions(const test::RecordingSink& sink) {
    std::vector<std::int64_t> positions;
    // The sink logs its calls as lines of text, so the number is what follows the name:
    // "CheckPosition 5" gives 5. The prefix length includes the space.
    for (const QString& line : sink.Log().filter(QStringLiteral("CheckPosition ")))
        positions.push_back(line.mid(qsizetype(std::strlen("CheckPosition "))).toLongLong());
    return positions;
}

TEST(CheckLocalFiles, AnEmptyManifestShowsIndexZero) {
    StageRun stage;
    std::vector<File> list;
    Check(stage, list, false, 0.0);
    // With nothing to fetch there is no end marker, so an empty list stays empty.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(stage.run().progress.Total(), 0);
    EXPECT_EQ(CheckPositions(stage.sink), (std::vector<std::int64_t>{0}));
}

TEST(CheckLocalFiles, ShowsTheCheckAgainstTheEntryCountAndEndsOnTheMarkerIndex) {
    StageRun stage;
    std::vector<File> list;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        Put(stage, name, OnDisk::Same);
        list.push_back(ManifestEntry(name, false, false, 1.0));
    }
    Check(stage, list, false, 5.0);
    EXPECT_TRUE(list.empty());  // all current: no end marker either

    const QStringList log = stage.sink.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("StatusId 1")));
    // The maximum is the number of entries, 5, not a number of bytes, and the status text is set
    // together with it.
    EXPECT_TRUE(log.contains(QStringLiteral("Fields totalPosition=0 totalMax=5 statusText=") +
                             stage.strings[kTextCheckingFiles]));
    // The last position shown is the end marker's index, the entry count.
    const std::vector<std::int64_t> positions = CheckPositions(stage.sink);
    ASSERT_FALSE(positions.empty());
    // The files have the indexes 0 to 4, so 5 is reached only once all of them have been handled.
    EXPECT_EQ(positions.back(), 5);
    // The last status text is empty: the check clears its own text when it ends.
    EXPECT_EQ(stage.sink.StatusTexts().last(), QString());
}

TEST(CheckLocalFiles, PositionsOnlyMoveForwardAndArriveAsOnePendingUpdate) {
    // Many entries checked at once by every thread: the bar never goes back, and it gets far
    // fewer calls than there are entries (the UI thread takes the latest position each time).
    constexpr int kEntries = 2000;
    StageRun stage;
    std::vector<File> list;
    // No file is created, so there is nothing to hash and the threads go through the entries as
    // fast as they can, which is the hardest case for the order of the positions.
    for (int i = 0; i < kEntries; ++i)
        list.push_back(ManifestEntry(QStringLiteral("missing%1").arg(i), false, false, 1.0));
    Check(stage, list, true, 5.0);
    // All 2000 entries are missing and stay, and the end marker makes 2001.
    EXPECT_EQ(list.size(), std::size_t(kEntries) + 1);

    const std::vector<std::int64_t> positions = CheckPositions(stage.sink);
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // is_sorted accepts equal neighbours, so this second check is needed to show that the
    // positions strictly increase.
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end())
        << "a position was shown twice";
    EXPECT_EQ(positions.back(), kEntries);
    // The bound is wide, 1000 calls for 2000 entries, because the exact number depends on how the
    // threads are scheduled.
    EXPECT_LT(positions.size(), std::size_t(kEntries / 2));
}

TEST(CheckLocalFiles, HandsOutCriticalEntriesFirst) {
    StageRun stage;
    std::vector<File> list{ManifestEntry(QStringLiteral("n1"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("c1"), false, true, 1.0),
                           ManifestEntry(QStringLiteral("n2"), false, false, 1.0),
                           ManifestEntry(QStringLiteral("c2"), false, true, 1.0)};
    Check(stage, list, false, 5.0);  // all missing: all stay, in the handed-out order
    // This is the order that swapping each critical entry forward gives: n1 c1 n2 c2 becomes c1 n1
    // n2 c2, then c1 c2 n2 n1. The critical ones keep their order, the others need not.
    EXPECT_EQ(Paths(list), (QStringList{"c1", "c2", "n2", "n1", ""}));
}

TEST(CheckLocalFiles, DoesNothingOnceTheRunWasAskedToStop) {
    StageRun stage;
    std::vector<File> list{ManifestEntry(QStringLiteral("a"), false, false, 1.0)};
    // The stop is asked for before the check begins, so the list must come back as it was, without
    // an end marker, and the sink must see no call at all.
    stage.Terminate();
    Check(stage, list, false, 5.0);
    EXPECT_EQ(Paths(list), (QStringList{"a"}));
    EXPECT_TRUE(stage.sink.Log().isEmpty());
}

// size bytes that differ from file to file.
QByteArray Content(qsizetype size, int seed) {
    QByteArray content(size, '\0');
    // The same seed gives the same bytes on each run, so a failure can be repeated. The arithmetic
    // is unsigned and wraps, which is well defined, and the added 1 gives seed 0 a start value
    // other than zero.
    std::uint32_t x = std::uint32_t(seed) * 2654435761u + 1;
    for (char& byte : content) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        byte = char(x >> 24);
    }
    return content;
}

TEST(CheckLocalFiles, HashesManyFilesOfMixedSizesAtOnceAndFetchesExactlyTheChangedOnes) {
    // Every size many times over, so that each checker's lanes end and take new files at
    // different times: around the 64-byte block and around the piece a lane reads at a time.
    constexpr qsizetype kPiece = qsizetype(kLanePiece);
    // 55 bytes are the most that fit one MD5 block together with the padding byte and the 8-byte
    // length; from 56 on the padding needs another block. The sizes from kPiece - 1 to kPiece + 64
    // do the same for the edge between two reads.
    const qsizetype sizes[] = {
        0,       1,      55,         56,     63,         64,          65,         127,
        128,     4096,   kPiece - 1, kPiece, kPiece + 1, kPiece + 64, 2 * kPiece, 3 * kPiece + 63,
        100'003, 1 << 20};
    // 18 sizes taken 12 times make 216 files, and file i has size number i % 18.
    constexpr int kFiles = 12 * int(std::size(sizes));
    enum class Change { FirstByte, ByteAfterThePiece, LastByte, Unopenable, Missing };
    struct Odd {
        int file;
        Change change;
    };
    // The numbers are chosen for the sizes they select: 13 is kPiece + 64 bytes long, 35 % 18 is
    // 17, the 1 MiB entry, and 50 % 18 is 14, the one of two pieces. Changing the size table moves
    // the changes to files of other sizes.
    const Odd odd[] = {
        {1, Change::LastByte},            // one byte long
        {13, Change::ByteAfterThePiece},  // the first byte of the second piece
        {35, Change::LastByte},           // 1 MiB
        {50, Change::FirstByte},          // two pieces
        {61, Change::Unopenable},        {73, Change::Missing},
        {kFiles - 1, Change::LastByte},  // the last one handed out
    };
    for (const bool quick : {false, true}) {
        StageRun stage;
        std::vector<File> list;
        QStringList expected;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            QByteArray content = Content(sizes[i % std::size(sizes)], i);
            // In a quick check only the critical entries are hashed, whatever their stamps say.
            list.push_back(ManifestEntry(name, false, quick, 1.0));
            // Taken from the content before it is altered below, so a changed file differs from
            // its entry while an unchanged one matches.
            list.back().digest = test::Md5(content);
            // Not the length of the content, so the verdicts must rest on the digest. It is above
            // zero even for the empty files, which keeps them ordinary entries.
            list.back().size = 100 + i;
            const auto it = std::find_if(std::begin(odd), std::end(odd),
                                         [i](const Odd& o) { return o.file == i; });
            if (it == std::end(odd)) {
                ASSERT_TRUE(test::WriteAll(stage.Path(name), content));
                continue;
            }
            expected << name;
            switch (it->change) {
                case Change::FirstByte:
                    // Flipping one bit is enough: the byte is certain to change, so the file
                    // cannot match its digest by chance.
                    content[0] = char(content[0] ^ 1);
                    break;
                case Change::ByteAfterThePiece:
                    // Needs a file longer than one piece. File 13 has 64 bytes in its second
                    // piece, and this is the first of them, so it is caught only if the hash
                    // carries on correctly after the first read.
                    content[kPiece] = char(content[kPiece] ^ 0x80);
                    break;
                case Change::LastByte:
                    content[content.size() - 1] = char(content[content.size() - 1] ^ 1);
                    break;
                case Change::Unopenable:
                    MakeUnopenable(stage.Path(name));
                    // Continues with the next file of the outer loop, not just past the switch, so
                    // the write below does not touch the path. The missing file relies on the
                    // same.
                    continue;
                case Change::Missing:
                    continue;
            }
            ASSERT_TRUE(test::WriteAll(stage.Path(name), content));
        }
        Check(stage, list, quick, 5.0);

        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().path, QString());
        list.pop_back();
        QStringList fetched = Paths(list);
        // Sorted because the order in which the check leaves the entries is not what this test is
        // about.
        fetched.sort();
        expected.sort();
        EXPECT_EQ(fetched.join(' '), expected.join(' ')) << (quick ? "quick check" : "full check");
        const auto messages = stage.sink.Messages();
        // Only the file that could not be opened is reported; the missing f73 and the changed
        // files are fetched without a message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, stage.Path(QStringLiteral("f61")) + ": Permission denied");
        EXPECT_EQ(messages[0].caption, ErrorCaption(EACCES));
        EXPECT_EQ(messages[0].icon, MessageIcon::None);
    }
}

TEST(FileMD5, DigestsTheWholeFileAcrossReadBlocks) {
    QTemporaryDir folder;
    test::RecordingSink sink;
    QByteArray content;
    // The letters repeat every 26 bytes, which does not divide 64 KiB, so each block starts at
    // another letter and blocks read twice or in the wrong order change the digest. The last 3392
    // bytes form a partial block.
    for (int i = 0; i < 200000; ++i) content += char('a' + i % 26);  // > three 64 KiB blocks
    const QString path = folder.filePath(QStringLiteral("big"));
    ASSERT_TRUE(test::WriteAll(path, content));
    Digest digest{};
    ASSERT_TRUE(FileMD5(path, digest, sink));
    EXPECT_EQ(digest, test::Md5(content));
}

TEST(FileMD5, AReadErrorGivesNoDigestAndNoMessage) {
    // A regular file whose first read fails (this process's memory at address 0): nothing read is
    // not the digest of an empty file.
    test::RecordingSink sink;
    Digest digest{};
    // The false result is all that tells a failed read from an empty file, so a caller must not
    // use the digest after it.
    EXPECT_FALSE(FileMD5(QStringLiteral("/proc/self/mem"), digest, sink));
    EXPECT_TRUE(sink.Messages().empty());
}

TEST(FileMD5, WhatIsNoRegularFileIsNeitherReadNorReported) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each of these would go wrong if it were simply read: a folder has no bytes, a FIFO without a
    // writer blocks the open, and the device never ends. A mistake here may show as a hanging test
    // instead of a failed one.
    for (const QString& path : {folder.path(), fifo, QStringLiteral("/dev/zero")}) {
        test::RecordingSink sink;
        Digest digest{};
        EXPECT_FALSE(FileMD5(path, digest, sink)) << path.toStdString();
        EXPECT_TRUE(sink.Messages().empty()) << path.toStdString();
    }
}

TEST(FileMD5, AMissingFileIsReportedWithItsErrno) {
    QTemporaryDir folder;
    test::RecordingSink sink;
    Digest digest{};
    const QString path = folder.filePath(QStringLiteral("gone"));
    // Unlike the cases above, a failed lookup does produce a message, made of the path and the
    // system's text for the error.
    EXPECT_FALSE(FileMD5(path, digest, sink));
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, path + ": No such file or directory");
    EXPECT_EQ(sink.Messages()[0].caption, ErrorCaption(ENOENT));
}

}  // namespace
}  // namespace valdmoor
