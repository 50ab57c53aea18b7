// The fetch stage against a real loopback server: which requests it makes, in which order, and
// what it does when a request fails.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <random>

#include "StageFixture.h"
#include "TestData.h"
#include "TestServer.h"
#include "engine/check/Planning.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/FetchStage.h"

namespace valdmoor {
namespace {

using test::Reply;
using test::StageRun;
using test::TestServer;

// The list text of a batch request body ("files=" + percent-encoded bzip2).
QByteArray BatchList(const QByteArray& body) {
    // The six characters skipped below are exactly this prefix. An EXPECT doesn't end the
    // function, so a wrong body is still decoded and shows up as a second failure.
    EXPECT_TRUE(body.startsWith("files="));
    QByteArray packed = QByteArray::fromPercentEncoding(body.mid(6));
    // One MiB is the most list text this can unpack. A longer list would fail the decompression
    // below rather than be cut short.
    QByteArray text(1 << 20, '\0');
    // In and out value: it goes in as the room in the buffer and comes back as the number of bytes
    // written, which is what the truncate below relies on to drop the zero padding.
    unsigned length = unsigned(text.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(text.data(), &length, packed.data(),
                                         unsigned(packed.size()), 0, 0),
              BZ_OK);
    text.truncate(length);
    return text;
}

// One file as the tests describe it: the path as the manifest writes it, with backslashes, and the
// plain content. List entries, served streams and the expected file on disk all derive from this
// pair.
struct Game {
    QString path;
    QByteArray content;
};

// Gives each test a fresh server and a stage run pointed at it. Tests that loop over cases build
// their own local pair instead, so that requests, replies and messages from one case can't count
// in the next.
class FetchStage : public testing::Test {
  protected:
    FetchStage() : stage(server.BaseUrl()) {}

    // The download list as planning leaves it, with totalBytes; sizes can be given to stand
    // for larger files than the test sends.
    std::vector<File> Planned(const std::vector<Game>& games,
                              const std::vector<std::int64_t>& sizes = {}) {
        // Entries keep the order of the games, which the request order and the order of streams in
        // a reply both have to match.
        std::vector<File> list;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < games.size(); ++i) {
            File entry = test::EntryFor(games[i].path, games[i].content);
            // Sizes apply by position to the leading entries only. With three games and two sizes,
            // the third keeps the size EntryFor gave it, which is how a test mixes large and small
            // files in one list.
            if (i < sizes.size()) entry.size = sizes[i];
            // Summed after the override, so that the progress total agrees with the sizes the list
            // states, not with the few bytes really served.
            total += entry.size;
            list.push_back(entry);
        }
        // The default-made entry is the end marker. An empty list gets none, so it stays truly
        // empty.
        if (!list.empty()) list.emplace_back();
        stage.run().progress.SetTotal(total);
        return list;
    }

    // The body of a good batch reply: one complete bzip2 stream per file, back to back with
    // nothing between them. The order must be that of the names in the request, since the streams
    // themselves carry no names.
    static QByteArray Streams(const std::vector<Game>& games) {
        QByteArray all;
        for (const Game& g : games) all += test::Bzip2(g.content);
        return all;
    }

    // Goes through ClientPath, so a test can pass the manifest's backslash path and read the file
    // where the stage put it.
    QByteArray OnDisk(const QString& manifestPath) {
        return test::ReadAll(stage.run().ClientPath(manifestPath));
    }

    // Batches go out as POST and large files as GET, so this is the list of batches sent, in
    // order. It is a fresh copy at each call; ask again after the stage has run.
    std::vector<test::Request> Posts() const {
        std::vector<test::Request> posts;
        for (const auto& r : server.Requests())
            if (r.method == "POST") posts.push_back(r);
        return posts;
    }

    // Must stay declared before the stage: members are built in declaration order and the
    // constructor reads the server's URL for the stage. Destruction runs the other way, so the
    // stage is gone before its server.
    TestServer server;
    StageRun stage;
};

// The list has no end marker here, the one case in which it is wholly empty. The client folder
// must also stay empty, so neither folders nor files may be made on the way to the up-to-date
// text.
TEST_F(FetchStage, NothingToFetchSendsNothingAndSaysAllIsUpToDate) {
    std::vector<File> list;
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(stage.sink.State().statusId, kTextUpToDate);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextUpToDate]);
    EXPECT_EQ(QDir(stage.Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

TEST_F(FetchStage, SmallFilesTravelInOneBatchInListOrder) {
    // The last file has no content. Its bzip2 stream still has a header and a trailer, so it takes
    // its place in the reply like the others.
    const std::vector<Game> games{{"a\\b.dat", "first"}, {"c.txt", "second"}, {"a\\d", ""}};
    server.Serve("/download.php", test::Answer(Streams(games)));
    std::vector<File> list = Planned(games);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    // Names are joined with a star, each with .bz2 added, and keep the manifest's backslashes.
    // There is no star at the end and the end marker adds no name.
    EXPECT_EQ(BatchList(posts[0].body), QByteArray("a\\b.dat.bz2*c.txt.bz2*a\\d.bz2"));
    EXPECT_NE(posts[0].headers.find("application/x-www-form-urlencoded"), std::string::npos);
    for (const Game& g : games) EXPECT_EQ(OnDisk(g.path), g.content) << g.path.toStdString();
    EXPECT_EQ(stage.sink.State().statusId, kTextDownloadComplete);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextDownloadComplete]);
    EXPECT_EQ(stage.sink.State().taskbar, TaskbarState::Normal);
    // The bar's maximum is the total that Planned set from the listed sizes.
    EXPECT_EQ(stage.sink.State().totalMax, stage.run().progress.Total());
}

// The limit is checked after a file has been added, so a batch may go over it by its last file.
// With three files of a third each, the sum equals the limit, which is not more, and d still
// joins. With one byte more, the batch closes with c inside and d travels alone.
TEST_F(FetchStage, ABatchIsSentOnceItHoldsMoreThanTheLimit) {
    // Three sizes that reach the limit exactly, then one byte more; a fourth file follows.
    constexpr std::int64_t third = BatchSizeLimit / 3;
    const std::vector<Game> games{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
    struct Case {
        std::int64_t lastOfThree;
        std::vector<QByteArray> batches;
    };
    const Case cases[] = {
        {third, {"a.bz2*b.bz2*c.bz2*d.bz2"}},
        {third + 1, {"a.bz2*b.bz2*c.bz2", "d.bz2"}},
    };
    for (const Case& c : cases) {
        TestServer local;
        StageRun run(local.BaseUrl());
        // Each reply must hold just the streams of the batch it answers, so two batches need two
        // replies, served in the order they were queued.
        if (c.batches.size() == 1) {
            local.Serve("/download.php", test::Answer(Streams(games)));
        } else {
            local.Serve("/download.php", test::Answer(Streams({games[0], games[1], games[2]})));
            local.Serve("/download.php", test::Answer(Streams({games[3]})));
        }
        std::vector<File> list;
        for (const Game& g : games) list.push_back(test::EntryFor(g.path, g.content));
        // Only the listed sizes are inflated; the streams served stay tiny. That works because a
        // reply shorter than listed is accepted as long as each file's stream arrives whole.
        list[0].size = third;
        list[1].size = third;
        list[2].size = c.lastOfThree;
        list.emplace_back();
        // Guards the first case: if the limit did not divide by three, the three sizes would fall
        // short of it and the exact boundary would go untested.
        ASSERT_EQ(std::uint64_t(third * 2 + third), BatchSizeLimit);

        EXPECT_EQ(FetchFiles(run.run(), list), StageResult::Done);
        std::vector<QByteArray> sent;
        for (const auto& r : local.Requests()) sent.push_back(BatchList(r.body));
        EXPECT_EQ(sent, c.batches);
        EXPECT_EQ(test::ReadAll(run.Path("d")), QByteArray("D"));
    }
}

TEST_F(FetchStage, LargeFilesComeFirstOneGetEachWithTheirSlashesRestored) {
    // The paths cover what a URL has to change: backslashes become slashes, a space becomes %20,
    // and letters outside ASCII become their percent-encoded UTF-8 bytes, so ü is %C3%BC and ł is
    // %C5%82.
    const std::vector<Game> games{
        {"maps\\big map.pak", "large one"}, {"ü\\ł.pak", "large two"}, {"small.txt", "small"}};
    server.Serve("/maps/big%20map.pak.bz2", test::Answer(test::Bzip2(games[0].content)));
    server.Serve("/%C3%BC/%C5%82.pak.bz2", test::Answer(test::Bzip2(games[1].content)));
    server.Serve("/download.php", test::Answer(test::Bzip2(games[2].content)));
    // One byte over the threshold is enough to turn an entry into a GET of its own. No size is
    // given for small.txt, so it stays in the batch.
    std::vector<File> list = Planned(games, {LargeFileThreshold + 1, LargeFileThreshold + 1});

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    const auto requests = server.Requests();
    // An ASSERT, since the lines below index the requests and would read past the end if one were
    // absent.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/maps/big%20map.pak.bz2");
    EXPECT_EQ(requests[1].path, "/%C3%BC/%C5%82.pak.bz2");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(BatchList(requests[2].body), QByteArray("small.txt.bz2"));
    for (const Game& g : games) EXPECT_EQ(OnDisk(g.path), g.content);
}

// With each file taken by a GET, only the end marker is left for the batch, and that must not lead
// to a POST with an empty list. The stage still has to end on the download-complete text.
TEST_F(FetchStage, OnlyLargeFilesSendNoBatch) {
    const std::vector<Game> games{{"one.pak", "1"}, {"two.pak", "2"}};
    server.Serve("/one.pak.bz2", test::Answer(test::Bzip2("1")));
    server.Serve("/two.pak.bz2", test::Answer(test::Bzip2("2")));
    std::vector<File> list = Planned(games, {LargeFileThreshold + 1, LargeFileThreshold + 1});

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextDownloadComplete]);
}

TEST_F(FetchStage, NonAsciiPathsAreSentInUtf8InABatch) {
    const std::vector<Game> games{{"données\\été.txt", "x"}, {"日本.txt", "y"}};
    server.Serve("/download.php", test::Answer(Streams(games)));
    std::vector<File> list = Planned(games);
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    ASSERT_EQ(Posts().size(), 1u);
    // Comparing bytes, not characters, pins the encoding: the same names in another charset would
    // decode to different bytes here. Backslashes stay as they are, unlike in the GET paths.
    EXPECT_EQ(BatchList(Posts()[0].body), QString("données\\été.txt.bz2*日本.txt.bz2").toUtf8());
    EXPECT_EQ(OnDisk(games[0].path), QByteArray("x"));
}

TEST_F(FetchStage, AMissingFileIsAskedForOnceMoreFromItsOwnEntry) {
    const std::vector<Game> games{{"a.txt", "A"}, {"sub\\b.txt", "B"}, {"c.txt", "C"}};
    const QByteArray first = test::Bzip2("A");
    // The text stands where the stream of b should begin. The chunk boundary is put right after
    // the stream of a, so the text arrives at the start of a chunk of its own.
    server.Serve("/download.php",
                 test::Chunked(first + "Missing:sub\\b.txt.bz2", {std::size_t(first.size())}));
    // The second reply starts with b because the second request does. If a were asked for again,
    // its name would be paired with the stream of b.
    server.Serve("/download.php", test::Answer(Streams({games[1], games[2]})));
    std::vector<File> list = Planned(games);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(BatchList(posts[0].body), QByteArray("a.txt.bz2*sub\\b.txt.bz2*c.txt.bz2"));
    // The files after the missing one had not arrived either, so they go along in the second
    // request; a.txt is done and is left out.
    EXPECT_EQ(BatchList(posts[1].body), QByteArray("sub\\b.txt.bz2*c.txt.bz2"));
    for (const Game& g : games) EXPECT_EQ(OnDisk(g.path), g.content);
}

TEST_F(FetchStage, AFileMissingTwiceIsReportedByItsPathWithoutBz2) {
    const std::vector<Game> games{{"sub\\gone.txt", "G"}, {"b.txt", "B"}};
    // Served once but asked for twice: the server gives the same reply to the second request, so
    // the name is still missing on the retry.
    server.Serve("/download.php", test::Answer("Missing sub\\gone.txt.bz2"));
    std::vector<File> list = Planned(games);

    // The path shown is cut out of the reply. Of its 24 characters the first 8 and the last 4 go,
    // which leaves the 12 of sub\gone.txt, shown with a slash.
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    EXPECT_EQ(Posts().size(), 2u);
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The launcher closes next: its last message says to start it again.
    EXPECT_EQ(messages[0].text, QStringLiteral("sub/gone.txt\n") +
                                    stage.strings[kTextPathIsCaseSensitive] + "\n" +
                                    StartAgainAdvice());
    EXPECT_EQ(messages[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(stage.sink.State().statusId, kTextCouldNotUpdate);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextCouldNotUpdate]);
    EXPECT_FALSE(QFile::exists(stage.run().ClientPath(games[0].path)));
}

// A batch reply that brings more than the sizes listed for what it asked for is stopped at the
// chunk that passes them, saying so: streams longer than listed, or one that goes on and on,
// whose file is not left behind. A text in place of a stream is still told as the text it is,
// however long.
TEST_F(FetchStage, ABatchReplyPastTheListedSizesIsStoppedButATextIsStillRead) {
    const std::vector<Game> games{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
    QByteArray noise(400000, Qt::Uninitialized);
    // A fixed seed makes the noise the same on each run. Random bytes don't compress, so the
    // stream stays about as long as the 400,000 bytes put in and runs far past the listed sizes.
    std::mt19937 random(4);
    for (char& byte : noise) byte = char(random());
    const QByteArray endless = test::Bzip2(noise);  // far longer than c.txt's listed stream
    struct Case {
        const char* what;
        QByteArray reply;
        // With 5, the listed sum is five bytes less than the whole reply, so even a small excess
        // must be caught. With 0, the list is right and only the last stream is too long.
        std::int64_t shorter;  // bytes the first entry is listed short of its stream
    };
    const Case cases[] = {
        {"streams longer than listed", Streams(games), 5},
        {"a stream that goes on", Streams({games[0], games[1]}) + endless, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer local;
        StageRun run(local.BaseUrl());
        // Forty chunks of 4096 bytes give the endless stream many places to be stopped. The other
        // reply is smaller than one chunk.
        local.Serve("/download.php", test::Chunked(c.reply, std::vector<std::size_t>(40, 4096)));
        std::vector<File> list;
        for (const Game& g : games) list.push_back(test::EntryFor(g.path, g.content));
        list[0].size -= c.shorter;
        list.emplace_back();
        // Taken after the first entry was shortened, so it is the figure the message must quote.
        const std::int64_t listed = list[0].size + list[1].size + list[2].size;
        run.run().progress.SetTotal(listed);

        EXPECT_EQ(FetchFiles(run.run(), list), StageResult::ClosesLauncher);
        EXPECT_EQ(local.Requests().size(), 1u);
        const auto messages = run.sink.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(messages.back().text.startsWith(
            local.BaseUrl() + QStringLiteral("download.php: the server sent more than the %1 "
                                             "bytes listed for the files asked for, so the "
                                             "download was stopped")
                                  .arg(listed)))
            << messages.back().text.toStdString();
        // The excess is noticed when a chunk passes the sum, so at most that one chunk counts
        // beyond it. A higher figure would mean that reading went on.
        EXPECT_LE(run.run().progress.Received(), listed + 4096);
        // Files being written use a name with this prefix. The leading dot hides them, so without
        // the Hidden filter the check would pass even if one were left.
        EXPECT_EQ(QDir(run.Folder()).entryList({".valdmoor-*"}, QDir::Files | QDir::Hidden),
                  QStringList());
        // Only the endless case says which file was cut off: a and b arrived whole before it, so
        // c.txt is the unfinished one.
        if (c.shorter == 0) {
            EXPECT_FALSE(QFile::exists(run.run().ClientPath("c.txt")));
        }
    }
    TestServer local;
    StageRun run(local.BaseUrl());
    // The name has 204 characters, which makes the reply 216 bytes long, more than the streams of
    // two one-byte files add up to. The size check alone would stop it, so this shows that the
    // text is recognised and its name kept in full.
    const QString longName = QString(200, QLatin1Char('n')) + QStringLiteral(".txt");
    local.Serve("/download.php", test::Answer("Missing " + longName.toUtf8() + ".bz2"));
    std::vector<File> list{test::EntryFor(longName, "N"), test::EntryFor("a.txt", "A"), File()};
    run.run().progress.SetTotal(list[0].size + list[1].size);

    EXPECT_EQ(FetchFiles(run.run(), list), StageResult::ClosesLauncher);
    const auto messages = run.sink.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text,
              longName + "\n" + run.strings[kTextPathIsCaseSensitive] + "\n" + StartAgainAdvice())
        << messages.back().text.toStdString();
}

// The cut is made by position, not by looking for the name: 8 characters off the front and 4 off
// the end. For 13 characters that leaves one, for 12 none, and a shorter reply must give an empty
// name, not an error. A reply that doesn't begin with the word is not cut at all.
TEST(FetchStageMissing, TheNameIsCutFromTheNinthCharacterWithoutItsLastFour) {
    struct Case {
        QByteArray reply;
        QString shown;
    };
    const Case cases[] = {
        {"Missing x.bz2", "x"},  // 13 characters
        {"Missing x.bz", ""},    // 12 characters: nothing left
        {"Missing", ""},
        {"Not missing x.bz2", "Not missing x.bz2"},  // shown as it came
    };
    for (const Case& c : cases) {
        TestServer server;
        StageRun stage(server.BaseUrl());
        server.Serve("/download.php", test::Answer(c.reply));
        std::vector<File> list{test::EntryFor("x", "X"), File()};
        EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
        ASSERT_EQ(stage.sink.Messages().size(), 1u);
        EXPECT_EQ(stage.sink.Messages()[0].text, c.shown + QLatin1Char('\n') +
                                                     stage.strings[kTextPathIsCaseSensitive] +
                                                     "\n" + StartAgainAdvice())
            << c.reply.toStdString();
    }
}

// A failure that is no text from the service says where and why, without the hint on letter
// case (which has nothing to do with it) and without an earlier reply's text.
TEST_F(FetchStage, ADroppedConnectionIsNotRetriedAndSaysWhereAndWhy) {
    const std::vector<Game> games{{"a.txt", "A"}, {"b.txt", QByteArray(5000, 'b')}};
    const QByteArray body = Streams(games);
    // The connection breaks 20 bytes into the second stream, so the first file is complete and the
    // second has begun but can't be finished.
    server.Serve("/download.php",
                 test::DroppedAfter(body, std::size_t(test::Bzip2("A").size() + 20)));
    // Planted before the run: text left in the reply state must not turn up as the reason for this
    // failure.
    stage.run().reply.SetServerText(QStringLiteral("an earlier reply"));
    std::vector<File> list = Planned(games);

    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    // One request only. The second try is kept for a reply that names a missing file.
    EXPECT_EQ(Posts().size(), 1u);
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(server.BaseUrl() + "download.php: "))
        << messages[0].text.toStdString();
    EXPECT_FALSE(messages[0].text.contains(QStringLiteral("an earlier reply")));
    EXPECT_FALSE(messages[0].text.contains(stage.strings[kTextPathIsCaseSensitive]));
    EXPECT_EQ(OnDisk("a.txt"), QByteArray("A"));  // what arrived whole stays
    EXPECT_FALSE(QFile::exists(stage.run().ClientPath("b.txt")));
}

// download.php answers 404 with "Missing <name>" when a batch's first name is missing: asked
// for once more, then shown as the service's text; any other error status is a failed request
// with its status, never content (a stopped PHP-FPM's 502 page, download.php's own refusals).
TEST_F(FetchStage, AnErrorStatusIsAFailedBatchAndOnlyAMissingTextIsRetried) {
    struct Case {
        const char* what;
        test::Reply reply;
        // Requests expected in all: two where the missing name is asked for again, one where the
        // status ends the batch at once.
        std::size_t posts;
        QString text;
    };
    test::Reply missing = test::Answer("Missing sub\\gone.txt.bz2", 404);
    missing.contentType = "text/plain; charset=utf-8";
    test::Reply gateway = test::Answer("<html><h1>502 Bad Gateway</h1></html>", 502);
    gateway.contentType = "text/html";
    test::Reply refused = test::Answer("Too many names\n", 400);
    refused.contentType = "text/plain; charset=utf-8";
    const Case cases[] = {
        {"missing", missing, 2, "sub/gone.txt\n" + stage.strings[kTextPathIsCaseSensitive]},
        {"bad gateway", gateway, 1, "download.php: HTTP 502"},
        {"refused list", refused, 1, "download.php: HTTP 400: Too many names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer local;
        StageRun run(local.BaseUrl());
        local.Serve("/download.php", c.reply);
        // The missing file comes first, so the reply holds no stream before the text, and b must
        // not be written either.
        std::vector<File> list{test::EntryFor("sub\\gone.txt", "G"), test::EntryFor("b", "B"),
                               File()};
        EXPECT_EQ(FetchFiles(run.run(), list), StageResult::ClosesLauncher);
        EXPECT_EQ(local.Requests().size(), c.posts);
        const auto messages = run.sink.Messages();
        ASSERT_EQ(messages.size(), 1u);
        // The line break after the expected text matters: it shows that nothing follows the reason
        // on its line. The plain-text refusal is quoted after its status, while the HTML page is
        // reduced to the status alone.
        EXPECT_TRUE(messages[0].text.contains(c.text + "\n")) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.endsWith(StartAgainAdvice()));
        EXPECT_FALSE(messages[0].text.contains(QStringLiteral("<html>")));
        EXPECT_FALSE(QFile::exists(run.run().ClientPath("sub\\gone.txt")));
        EXPECT_FALSE(QFile::exists(run.run().ClientPath("b")));
    }
}

// The reply itself is complete and its status is good, so the transfer alone reports no error. The
// failure has to come from counting: two files were asked for and one stream came.
TEST_F(FetchStage, ABatchReplyThatEndsEarlyIsAFailureNotSuccess) {
    const std::vector<Game> games{{"a.txt", "A"}, {"b.txt", "B"}};
    server.Serve("/download.php", test::Answer(test::Bzip2("A")));  // b's stream never comes
    std::vector<File> list = Planned(games);
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::ClosesLauncher);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextCouldNotUpdate]);
    EXPECT_FALSE(QFile::exists(stage.run().ClientPath("b.txt")));
}

TEST_F(FetchStage, ALargeFileRequestThatFailsOrEndsEarlyStopsTheStage) {
    struct Case {
        const char* what;
        Reply reply;
        QString reason;
    };
    // Each reply fails at another point: the status, a body with no stream, a stream cut off in
    // the middle, and data that isn't bzip2 from its first bytes. A text gets no special reading
    // here, unlike in a batch.
    const Case cases[] = {
        {"an error page", test::Answer("Not here", 404), "HTTP 404"},
        {"an empty body", test::Answer(""), "the reply ended before its last file"},
        {"half a stream", test::Answer(test::Bzip2(QByteArray(3000, 'x')).left(40)),
         "the reply ended before its last file"},
        {"a text", test::Answer("Not here"), "the reply is not bzip2 data"},
    };
    for (const Case& c : cases) {
        TestServer local;
        StageRun run(local.BaseUrl());
        local.Serve("/big.pak.bz2", c.reply);
        std::vector<File> list{test::EntryFor("big.pak", QByteArray(3000, 'x')),
                               test::EntryFor("small", "s"), File()};
        // The content is only 3000 bytes; the listed size is what sends the file by GET. The small
        // entry would need a batch, so a single request proves that the stage stopped before it.
        list[0].size = LargeFileThreshold + 1;

        EXPECT_EQ(FetchFiles(run.run(), list), StageResult::ClosesLauncher) << c.what;
        EXPECT_EQ(local.Requests().size(), 1u) << c.what;  // no batch, no second try
        const auto messages = run.sink.Messages();
        ASSERT_FALSE(messages.empty()) << c.what;
        EXPECT_TRUE(messages.back().text.startsWith("big.pak\n" + local.BaseUrl() +
                                                    "big.pak.bz2: " + c.reason + "\n"))
            << messages.back().text.toStdString();
        EXPECT_TRUE(messages.back().text.endsWith(StartAgainAdvice()));
        EXPECT_EQ(messages.back().caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(run.sink.State().statusId, kTextCouldNotUpdate);
        EXPECT_EQ(run.sink.State().statusText, run.strings[kTextCouldNotUpdate]);
    }
}

TEST_F(FetchStage, AWrongDigestEndsTheStageOnCouldNotUpdate) {
    std::vector<File> list = Planned({{"a.txt", "A"}, {"b.txt", "B"}});
    // Without this the longer stream could trip the check on listed sizes first, and the digest
    // would never be compared. The digest in the entry is still that of the content A.
    list[0].size = test::Bzip2("not A").size();  // the stream served, as long as listed
    server.Serve("/download.php", test::Answer(test::Bzip2("not A") + test::Bzip2("B")));
    // The result is Failed, not ClosesLauncher as for a broken transfer: the whole reply arrived
    // and only its content was wrong. The file after it is still written.
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Failed);
    EXPECT_EQ(stage.sink.State().statusId, kTextCouldNotUpdate);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextCouldNotUpdate]);
    EXPECT_EQ(OnDisk("b.txt"), QByteArray("B"));
}

TEST_F(FetchStage, FoldersAreMadeParentsFirstAndCaseSensitively) {
    // The first path needs three nested folders before its file can be written. The x and X
    // folders differ only in case and must remain two, so this needs a file system that tells them
    // apart.
    const std::vector<Game> games{{"x\\y\\z\\deep", "1"}, {"x\\top", "2"}, {"X\\upper", "3"}};
    server.Serve("/download.php", test::Answer(Streams(games)));
    std::vector<File> list = Planned(games);
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    for (const char* folder : {"x", "x/y", "x/y/z", "X"})
        EXPECT_TRUE(QFileInfo(stage.Path(folder)).isDir()) << folder;
    for (const Game& g : games) EXPECT_EQ(OnDisk(g.path), g.content);
}

// Nothing was fetched, so the window stays and offers another try.
TEST_F(FetchStage, AFolderThatCannotBeMadeFailsTheStageBeforeAnyRequest) {
    ASSERT_TRUE(test::WriteAll(stage.Path("a"), "a file where a folder must go"));
    // Both files need the folder a, whose name is taken by a plain file. One message is expected,
    // not one for each file, and it names a rather than the deeper a\b.
    std::vector<File> list = Planned({{"a\\b\\c.txt", "1"}, {"a\\d.txt", "2"}});
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Failed);
    EXPECT_TRUE(server.Requests().empty());
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The parent, tried first, and why it could not be made.
    EXPECT_EQ(messages[0].text,
              stage.run().ClientPath("a") + ": File exists\n" + FullCheckAdvice());
    EXPECT_EQ(messages[0].caption, QStringLiteral("File exists (%1)").arg(EEXIST));
    EXPECT_EQ(stage.sink.State().statusId, kTextCouldNotUpdate);
    EXPECT_EQ(stage.sink.State().statusText, stage.strings[kTextCouldNotUpdate]);
}

TEST_F(FetchStage, AClientFolderThatCannotBeMadeIsReportedAndTheStageGoesOn) {
    ASSERT_TRUE(test::WriteAll(stage.Path("bin"), "not a folder"));
    // The folder part of this setting is bin, which the file written above blocks. The listed file
    // lies in the client folder itself, so it can still be fetched and the stage ends as Done.
    stage.Reconfigure([](DownloadSettings& s) { s.runCustom = QStringLiteral("bin\\game"); });
    server.Serve("/download.php", test::Answer(test::Bzip2("1")));
    std::vector<File> list = Planned({{"one", "1"}});
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    const auto messages = stage.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The fixed text, then the folder that could not be made and why.
    EXPECT_EQ(messages[0].text.toStdString(),
              ("Nie utworzono dla run_custom\n" + stage.run().ClientPath("bin") +
               QStringLiteral(": Not a directory (%1)").arg(ENOTDIR))
                  .toStdString());
    EXPECT_EQ(messages[0].caption, QString());
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(OnDisk("one"), QByteArray("1"));
}

TEST_F(FetchStage, TheClientFolderOfRunCustomIsCreated) {
    // What follows the last backslash names the program, so only game and game\bin are made. A
    // folder called run would take the place the program needs.
    stage.Reconfigure([](DownloadSettings& s) { s.runCustom = QStringLiteral("game\\bin\\run"); });
    server.Serve("/download.php", test::Answer(test::Bzip2("1")));
    std::vector<File> list = Planned({{"one", "1"}});
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Done);
    EXPECT_TRUE(QFileInfo(stage.Path("game/bin")).isDir());
    EXPECT_FALSE(QFileInfo::exists(stage.Path("game/bin/run")));
}

TEST_F(FetchStage, ARunAskedToStopFetchesNothing) {
    // Planning returned early, so the list is as the manifest gave it, without an end marker.
    std::vector<File> list{test::EntryFor("a", "A"), test::EntryFor("b\\c", "C")};
    // One entry would go by GET and the other by batch, so the empty request list covers both ways
    // of fetching.
    list[0].size = LargeFileThreshold + 1;
    stage.Terminate();
    EXPECT_EQ(FetchFiles(stage.run(), list), StageResult::Failed);
    EXPECT_TRUE(server.Requests().empty());
    // The path b\c would need this folder, so its absence shows that the stop is honoured before
    // folders are made, not just before requests.
    EXPECT_FALSE(QFileInfo::exists(stage.Path("b")));
}

TEST(CompressBuffer, RoundTripsAndRefusesABadBlockSize) {
    QByteArray data;
    for (int i = 0; i < 5000; ++i) data += char(i * 7919 % 251);  // hardly compressible
    const auto packed = CompressBuffer(data.constData(), std::size_t(data.size()), 9, 0, 0);
    ASSERT_TRUE(packed.has_value());
    // The buffer has exactly the size of the original, so output even one byte longer would fail
    // to unpack instead of passing unnoticed.
    QByteArray back(data.size(), '\0');
    unsigned length = unsigned(back.size());
    // A copy that can be changed, because the bzip2 call takes its input as a non-const pointer
    // and the packed result is const.
    QByteArray input = *packed;
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(back.data(), &length, input.data(), unsigned(input.size()),
                                         0, 0),
              BZ_OK);
    EXPECT_EQ(back.left(length), data);
    // bzip2 takes block sizes from 1 to 9, so 10 is the first value past the range. The refusal
    // comes back as an empty optional, which callers must test before using the result.
    EXPECT_FALSE(CompressBuffer(data.constData(), std::size_t(data.size()), 10, 0, 0).has_value());
}

}  // namespace
}  // namespace valdmoor
