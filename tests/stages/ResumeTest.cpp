// A large file whose transfer breaks off: what arrived is kept beside its target, and the next
// request asks for the rest with a Range header. What is counted is what the server sent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

#include "StageFixture.h"
#include "TestData.h"
#include "TestServer.h"
#include "common/Sha256.h"
#include "core/WorkerPool.h"
#include "engine/check/Planning.h"
#include "engine/decode/BlockScanner.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/FetchStage.h"
#include "engine/fetch/KeptBytes.h"
#include "engine/run/ClientFolders.h"

namespace valdmoor {
namespace {

using test::Reply;
using test::StageRun;
using test::TestServer;

const std::string kBig = "/big.pak.bz2";

// Bytes bzip2 cannot shrink, so the stream is about as long as the file.
QByteArray Noise(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    for (char& c : data) c = char(random());
    return data;
}

// A reply in pieces, hung up cleanly after closeAfter bytes (a server that was stopped), so
// that every byte sent has arrived.
Reply Paced(const QByteArray& body, std::optional<std::size_t> closeAfter = std::nullopt) {
    Reply reply = test::Answer(body);
    reply.chunks.assign(std::size_t(body.size()) / 16384 + 1, 16384);
    reply.chunkPause = std::chrono::milliseconds(1);
    reply.closeAfter = closeAfter;
    return reply;
}

std::string RangeOf(const test::Request& request) {
    const std::size_t at = request.headers.find("Range: ");
    if (at == std::string::npos) return std::string();
    return request.headers.substr(at + 7, request.headers.find("\r\n", at) - at - 7);
}

class Resume : public testing::Test {
  protected:
    Resume() : stage(server.BaseUrl()) {
        stage.Reconfigure([](DownloadSettings& s) { s.retryPausesMs = {10, 10, 10}; });
    }

    // big.pak as the only (large) file to fetch; its manifest size says it is large.
    std::vector<File> Planned(const QByteArray& content) {
        File entry = test::EntryFor("big.pak", content);
        entry.size = LargeFileThreshold + 1;
        stage.run().progress.SetTotal(entry.size);
        return {entry, File()};
    }

    QString KeptPath(const File& entry) {
        return KeptBytes::PathFor(stage.run().ClientPath(entry.path), entry);
    }

    QByteArray OnDisk() { return test::ReadAll(stage.run().ClientPath("big.pak")); }

    TestServer server;
    StageRun stage;
    const QByteArray content = Noise(600000, 7);
    const QByteArray stream = test::Bzip2(content);
};

// Broken off at 30 %, 60 % and 90 % of the stream, each attempt asks for the rest: the stream's
// length crosses the wire in all, not 2.8 times it.
TEST_F(Resume, ATransferBrokenOffThreeTimesFinishesWithAboutOneTimesItsSize) {
    const std::size_t length = std::size_t(stream.size());
    const std::size_t third = length * 3 / 10;
    server.Serve(kBig, Paced(stream, third));  // 0 .. 30 %
    server.Serve(kBig, Paced(stream, third));  // .. 60 % of the whole
    server.Serve(kBig, Paced(stream, third));  // .. 90 %
    server.Serve(kBig, Paced(stream));         // the rest
    std::vector<File> list = Planned(content);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    EXPECT_EQ(OnDisk(), content);
    EXPECT_FALSE(QFile::exists(KeptPath(list[0])));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(RangeOf(requests[0]), "");
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_TRUE(RangeOf(requests[i]).starts_with("bytes=")) << i;
    EXPECT_EQ(server.BodyBytesSent(kBig), length);
    EXPECT_TRUE(stage.sink.Messages().empty());
}

// Bytes kept by an earlier run (up to where its connection broke) are continued by the next
// run's first request; a reply that does not continue them makes the entry start over and
// still gives the right file.
TEST_F(Resume, KeptBytesAreContinuedOrStartedOverAndTheFileIsRight) {
    const std::size_t half = std::size_t(stream.size()) / 2;
    Reply ignoring = Paced(stream);
    ignoring.ignoreRange = true;
    Reply elsewhere = test::Answer(stream.mid(10));
    elsewhere.status = 206;
    elsewhere.ignoreRange = true;
    elsewhere.extraHeaders = "Content-Range: bytes 10-" + QByteArray::number(stream.size() - 1) +
                             "/" + QByteArray::number(stream.size()) + "\r\n";
    struct Case {
        const char* what;
        QByteArray kept;
        std::vector<Reply> replies;
        std::vector<std::string> ranges;    // of each request
        std::optional<std::uint64_t> sent;  // none: as much as went out before the hang-up
    };
    const std::string rest = "bytes=" + std::to_string(half) + "-";
    const Case cases[] = {
        {"continued", stream.left(qsizetype(half)), {Paced(stream)}, {rest}, stream.size() - half},
        {"a server that ignores Range",
         stream.left(qsizetype(half)),
         {ignoring},
         {rest},
         std::uint64_t(stream.size())},
        // The refused reply goes out at once: how much of it the server wrote before the
        // client hung up on its header depends on timing.
        {"a Content-Range elsewhere",
         stream.left(qsizetype(half)),
         {elsewhere, Paced(stream)},
         {rest, ""},
         std::nullopt},
        // More kept than the server has: 416, then from the first byte.
        {"past the end",
         stream + "trailing",
         {Paced(stream)},
         {"bytes=" + std::to_string(stream.size() + 8) + "-", ""},
         std::uint64_t(stream.size())},
        // Cut short by a power loss in their write: the decoder refuses their end.
        {"damaged",
         stream.left(qsizetype(half) - 100) + QByteArray(100, '\0'),
         {Paced(stream)},
         {rest, ""},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer local;
        StageRun run(local.BaseUrl());
        run.Reconfigure([](DownloadSettings& s) { s.retryPausesMs = {10}; });
        for (const Reply& reply : c.replies) local.Serve(kBig, reply);
        File entry = test::EntryFor("big.pak", content);
        entry.size = LargeFileThreshold + 1;
        std::vector<File> list{entry, File()};
        const QString kept = KeptBytes::PathFor(run.run().ClientPath("big.pak"), entry);
        ASSERT_TRUE(test::WriteAll(kept, c.kept));

        EXPECT_EQ(FetchFiles(run.run(), list), StageResult::Done);
        EXPECT_EQ(test::ReadAll(run.run().ClientPath("big.pak")), content);
        EXPECT_FALSE(QFile::exists(kept));
        const auto requests = local.Requests();
        ASSERT_EQ(requests.size(), c.ranges.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(RangeOf(requests[i]), c.ranges[i]) << i;
        if (c.sent) {
            EXPECT_EQ(local.BodyBytesSent(kBig), *c.sent);
        }
        EXPECT_TRUE(run.sink.Messages().empty());
    }
}

// Kept bytes belong to one published version: those of the file's previous version are not
// taken for the start of the new one, which is fetched whole.
TEST_F(Resume, KeptBytesOfAnotherVersionAreNeverUsed) {
    const QByteArray older = Noise(600000, 8);
    File previous = test::EntryFor("big.pak", older);
    ASSERT_TRUE(test::WriteAll(KeptPath(previous), test::Bzip2(older).left(300000)));
    server.Serve(kBig, Paced(stream));
    std::vector<File> list = Planned(content);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    EXPECT_EQ(OnDisk(), content);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(RangeOf(server.Requests()[0]), "");
}

// Broken off more often than there are retries: the stage fails as before, and what arrived
// stays for the next run, which asks only for the rest.
TEST_F(Resume, WhatArrivedBeforeTheLastRetryIsKeptForTheNextRun) {
    const std::size_t piece = std::size_t(stream.size()) / 8;
    for (int i = 0; i < 4; ++i) server.Serve(kBig, Paced(stream, piece));
    std::vector<File> list = Planned(content);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_FALSE(QFile::exists(stage.run().ClientPath("big.pak")));
    EXPECT_EQ(test::ReadAll(KeptPath(list[0])), stream.left(qsizetype(4 * piece)));
}

// A reply that brought every byte the manifest gives the entry leaves no kept bytes, even when
// its stream did not end there: a request for the rest would ask for none.
TEST_F(Resume, AllOfTheEntrysBytesLeaveNothingKept) {
    const QByteArray large = test::Bzip2(Noise(std::size_t(LargeFileThreshold), 11));
    File entry = test::EntryFor("big.pak", Noise(std::size_t(LargeFileThreshold), 11));
    entry.size = large.size() - 1000;  // the stream's end lies past what is served
    stage.run().progress.SetTotal(entry.size);
    std::vector<File> list = {entry, File()};
    server.Serve(kBig, test::Answer(large.left(entry.size)));

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    EXPECT_EQ(server.Requests().size(), 1u);  // ended on its own: not asked for again
    EXPECT_FALSE(QFile::exists(KeptPath(list[0])));
    EXPECT_FALSE(QFile::exists(stage.run().ClientPath("big.pak")));
}

// A large file's stream that goes on past the size listed for it is stopped there, counting
// the kept bytes a 206 continues: the run fails saying so, asks no more, and leaves no file,
// kept bytes or temporary file; with its SHA-256 as without.
TEST_F(Resume, AStreamPastItsListedSizeIsStoppedThereAndLeavesNothing) {
    const QByteArray noise = Noise(std::size_t(LargeFileThreshold) + 200000, 12);
    const QByteArray large = test::Bzip2(noise);
    const qsizetype kept = 300000;  // more than the stream's excess, less than the entry
    for (const bool resumed : {false, true}) {
        for (const bool strong : {false, true}) {
            SCOPED_TRACE(std::string(resumed ? "continuing kept bytes" : "from the first byte") +
                         (strong ? ", with its SHA-256" : ""));
            TestServer local;
            StageRun run(local.BaseUrl());
            File entry = test::EntryFor("big.pak", noise);
            entry.size = large.size() - 1000;
            if (strong) {
                Sha256 sha256;
                Sha256Digest digest{};
                ASSERT_TRUE(sha256.Update(noise.constData(), std::size_t(noise.size())) &&
                            sha256.Final(digest));
                entry.sha256 = digest;
            }
            run.run().progress.SetTotal(entry.size);
            std::vector<File> list = {entry, File()};
            const QString keptPath = KeptBytes::PathFor(run.run().ClientPath("big.pak"), entry);
            if (resumed) {
                ASSERT_TRUE(test::WriteAll(keptPath, large.left(kept)));
            }
            local.Serve(kBig, Paced(large));

            EXPECT_EQ(FetchFiles(run.run(), list), StageResult::ClosesLauncher);
            EXPECT_EQ(local.Requests().size(), 1u);
            if (resumed) {
                EXPECT_EQ(RangeOf(local.Requests()[0]), "bytes=" + std::to_string(kept) + "-");
            }
            const auto messages = run.sink.Messages();
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().text.toStdString(),
                      ("big.pak\n" + local.BaseUrl() +
                       QStringLiteral("big.pak.bz2: the server sent more than the %1 bytes listed "
                                      "for big.pak, so the download was stopped")
                           .arg(entry.size) +
                       "\n" + StartAgainAdvice())
                          .toStdString());
            EXPECT_LE(run.run().progress.Received(), entry.size);
            EXPECT_EQ(QDir(run.Folder()).entryList(QDir::Files | QDir::Hidden), QStringList())
                << "no big.pak, no kept bytes, no temporary file";
        }
    }
}

// A reply that ends early with a damaged block just before its end: the fault shows only once
// the reply has ended, and the damaged bytes are not kept for the next run to continue from.
TEST_F(Resume, DamagedBytesFoundAfterTheReplyEndedAreNotKept) {
    const QByteArray noise = Noise(std::size_t(LargeFileThreshold) + 200000, 13);
    QByteArray large = test::Bzip2(noise);
    std::vector<StreamMark> marks;
    BlockScanner().Scan(reinterpret_cast<const unsigned char*>(large.constData()),
                        std::size_t(large.size()), marks);
    ASSERT_GT(marks.size(), 5u);
    const std::int64_t damaged = (marks[3].bit + marks[4].bit) / 16;  // inside the fourth block
    large[qsizetype(damaged)] = char(large[qsizetype(damaged)] ^ 0x55);
    File entry = test::EntryFor("big.pak", noise);
    entry.size = large.size();
    stage.run().progress.SetTotal(entry.size);
    std::vector<File> list = {entry, File()};
    server.Serve(kBig, Paced(large, std::size_t(marks[4].bit / 8 + 100)));

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    EXPECT_FALSE(QFile::exists(KeptPath(list[0])));
    EXPECT_EQ(QDir(stage.Folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The sweep after planning keeps the bytes of a large entry still to be fetched and removes
// the rest (a file no longer published, one found current), nothing else, from what the
// reading of the folders before the check found.
TEST_F(Resume, TheSweepKeepsOnlyTheBytesOfEntriesStillToFetch) {
    const QString folder = stage.Folder();
    File wanted = test::EntryFor("big.pak", content);
    wanted.size = LargeFileThreshold + 1;
    File gone = test::EntryFor("old.pak", "old");
    File small = test::EntryFor("small.txt", "s");  // batches keep nothing
    const QString others[] = {folder + "/.valdmoor-notes.kept", folder + "/big.pak.kept",
                              folder + "/.valdmoor-1234.part.kept"};
    for (const File& entry : {wanted, gone, small})
        ASSERT_TRUE(test::WriteAll(KeptBytes::PathFor(folder + "/" + entry.path, entry), "k"));
    for (const QString& other : others) ASSERT_TRUE(test::WriteAll(other, "x"));

    DownloadSettings settings;
    settings.appDir = folder;
    WorkerPool pool(2);
    SweepKeptBytes(SweepStaleTemporaries({folder}, pool), settings, {wanted, small, File()});

    EXPECT_TRUE(QFile::exists(KeptBytes::PathFor(folder + "/big.pak", wanted)));
    EXPECT_FALSE(QFile::exists(KeptBytes::PathFor(folder + "/old.pak", gone)));
    EXPECT_FALSE(QFile::exists(KeptBytes::PathFor(folder + "/small.txt", small)));
    for (const QString& other : others) EXPECT_TRUE(QFile::exists(other)) << other.toStdString();
}

// A link by a kept-bytes name is no kept bytes of ours (they are never read through one): the
// sweep removes it, for an entry still to fetch as for any other, and leaves what it points to.
TEST_F(Resume, AKeptNameThatIsALinkIsSweptAwayAndItsTargetStays) {
    const QString folder = stage.Folder();
    File wanted = test::EntryFor("big.pak", content);
    wanted.size = LargeFileThreshold + 1;
    File gone = test::EntryFor("old.pak", "old");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious");
    ASSERT_TRUE(test::WriteAll(target, "precious"));
    const QString links[] = {KeptBytes::PathFor(folder + "/big.pak", wanted),
                             KeptBytes::PathFor(folder + "/old.pak", gone)};
    for (const QString& link : links) ASSERT_TRUE(QFile::link(target, link));

    DownloadSettings settings;
    settings.appDir = folder;
    WorkerPool pool(2);
    SweepKeptBytes(SweepStaleTemporaries({folder}, pool), settings, {wanted, File()});

    for (const QString& link : links)
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << link.toStdString();
    EXPECT_EQ(test::ReadAll(target), QByteArray("precious"));
}

}  // namespace
}  // namespace valdmoor
