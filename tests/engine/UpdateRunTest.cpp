// TDownloaderThread::Execute end to end against the loopback server.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>

#include "RecordingSink.h"
#include "TestData.h"
#include "TestServer.h"
#include "Waiting.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/StringTable.h"
#include "engine/run/ClientFolderLock.h"
#include "engine/run/DownloaderThread.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor::test {
namespace {

// Gives each test a fresh client folder, sink and server. A test that loops over cases keeps the
// folder and the sink throughout, so it has to clear the sink and undo the files of the case
// before; where the replies differ, it also starts a server of its own for each case.
class UpdateRun : public ::testing::Test {
  protected:
    DownloadSettings Settings(const QString& baseUrl) {
        DownloadSettings s;
        s.baseUrl = baseUrl;
        s.appDir = dir.path();
        return s;
    }
    void RunWith(const DownloadSettings& s) { RunWith(s, sink); }
    // Returns only when the worker has ended, so a test can read the sink and the folder without
    // racing it. With no QCoreApplication the sink is called on the worker itself; with one, its
    // UI calls are carried out on this thread while WaitFor waits.
    void RunWith(const DownloadSettings& s, ProgressSink& to) {
        TDownloaderThread run(true, stored, s, to, strings);
        run.Start();
        run.WaitFor();
    }
    void ServeManifest(const QByteArray& xml) {
        Reply reply;
        reply.body = xml;
        reply.contentType = "text/xml";
        server.Serve("/files.xml", reply);
    }
    // A run that leaves the client current ends on full bars and every button enabled; any
    // other on empty bars, with only the full check offered.
    void ExpectEndSteps(const SinkState& state, bool current = true) {
        // The bars end on a scale of 1, so 1 of 1 is a full bar and 0 of 1 an empty one.
        EXPECT_EQ(state.filePosition, current ? 1 : 0);
        EXPECT_EQ(state.fileMax, 1);
        EXPECT_EQ(state.totalPosition, current ? 1 : 0);
        EXPECT_EQ(state.totalMax, 1);
        EXPECT_EQ(state.buttonsEnabled, std::optional<bool>(true));
        // The buttons as a whole are enabled after either ending; PLAY is held back by this
        // separate flag when the client is not current.
        EXPECT_EQ(state.playDisabled, !current);
        EXPECT_FALSE(state.downloadVisible);
        EXPECT_FALSE(state.speedVisible);
        EXPECT_TRUE(state.downloadText.isEmpty());
        EXPECT_TRUE(state.speedText.isEmpty());
        EXPECT_EQ(state.taskbar, TaskbarState::NoProgress);
        EXPECT_EQ(state.buttonsEnabled, true);
    }

    QTemporaryDir dir;
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    // The run reads its starting timestamp here and raises it when it succeeds with a newer one. 0
    // means that none is stored, which rules out the quick check.
    double stored = 0.0;
    TestServer server;
};

TEST_F(UpdateRun, ManifestThatCannotBeFetchedEndsOnCouldNotUpdate) {
    // Nothing listens on this port, so the run already fails on its first request, the one for the
    // manifest.
    const quint16 port = ClosedPort();
    RunWith(Settings(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const SinkState state = sink.State();
    EXPECT_EQ(state.statusId, kTextCouldNotUpdate);
    EXPECT_EQ(state.statusText, strings[kTextCouldNotUpdate]);
    ExpectEndSteps(state, false);
    ASSERT_EQ(sink.Messages().size(), 1u);
    // Where and why, in plain words, and what to do: no libcurl jargon ("after 0 ms").
    const QString text = sink.Messages()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("http://127.0.0.1:%1/files.xml: ").arg(port)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("connect"), Qt::CaseInsensitive))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(" ms"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Check your internet connection")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("press Full check to try again.")))
        << text.toStdString();
    EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(sink.Messages()[0].icon, MessageIcon::Error);
    // A failed run must not leave a timestamp, or the next one would take unchecked files for
    // current.
    EXPECT_FALSE(QFile::exists(dir.filePath("data.dat")));
}

TEST_F(UpdateRun, StartsByDisablingTheButtonsAndAskingForTheManifest) {
    ServeManifest("<files/>");
    RunWith(Settings(server.BaseUrl()));
    const QStringList log = sink.Log();
    // Guards the indexes below: a shorter log ends the test here instead of reading past its end.
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log[0], QStringLiteral("Labels 3 1"));
    EXPECT_EQ(log[1], QStringLiteral("Buttons 0"));
    // A status without a value is logged under its plain id. One that carries a value, such as the
    // folder in the waiting status, has its id negated.
    EXPECT_EQ(log[2], QStringLiteral("StatusId 8"));
    // The bars start empty, whatever the run before left on them.
    EXPECT_EQ(log[3], QStringLiteral("Fields filePosition=0 totalPosition=0 statusText=Downloading "
                                     "updates list"));
    const std::vector<Request> requests = server.Requests();
    // An empty manifest gives nothing to fetch, so no request for a batch follows.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/files.xml");
    // The service's logs can tell launcher builds apart, and the manifest may come compressed.
    const std::string agent = std::string("User-Agent: valdmoor-launcher/") + kProjectVersion;
    // The line end is part of the search, so the header must stop right after the version.
    EXPECT_NE(requests[0].headers.find(agent + "\r\n"), std::string::npos) << requests[0].headers;
    EXPECT_NE(requests[0].headers.find("Accept-Encoding: "), std::string::npos)
        << requests[0].headers;
}

TEST_F(UpdateRun, EmptyManifestEndsUpToDateWithoutTouchingTheStateFile) {
    ServeManifest("<files/>");
    // An empty manifest names no timestamp, so there is nothing newer than 3.0: the value stays
    // and no state file appears, although the run succeeds.
    stored = 3.0;
    RunWith(Settings(server.BaseUrl()));
    const SinkState state = sink.State();
    EXPECT_EQ(state.statusId, kTextUpToDate);
    EXPECT_EQ(state.statusText, strings[kTextUpToDate]);
    ExpectEndSteps(state);
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_TRUE(sink.Errors().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("data.dat")));
    EXPECT_EQ(stored, 3.0);
}

TEST_F(UpdateRun, ManifestThatDoesNotParseShowsTheParserAndRunsTheEndSteps) {
    // The inner element is never closed, so the reply arrives whole and fails only in the parser.
    ServeManifest("<files><normal></files>");
    RunWith(Settings(server.BaseUrl()));
    const SinkState state = sink.State();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("Error in XML file!"));
    // The id stays that of the last status shown while its text is cleared, so the two do not
    // match after this ending.
    EXPECT_EQ(state.statusId, kTextDownloadingList);
    EXPECT_TRUE(state.statusText.isEmpty());
    ExpectEndSteps(state, false);
}

// An error status is a failed request, never a manifest: no "Error in XML file!", no page.
TEST_F(UpdateRun, ErrorStatusFailsTheRequestAndIsNeverParsed) {
    struct Case {
        const char* what;
        Reply reply;
        QString reason;
    };
    Reply missing;  // what the test server answers for a path it does not serve
    missing.body = "Not found";
    missing.status = 404;
    missing.contentType = "text/plain";
    Reply gateway;
    gateway.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    gateway.status = 502;
    gateway.contentType = "text/html";
    Reply manifestLike;  // even a manifest that parses is not one with an error status
    manifestLike.body = "<files/>";
    manifestLike.status = 500;
    // Only a plain text is quoted after the status, as in "HTTP 404: Not found". A page of markup
    // or a document is reduced to its number, such as "HTTP 502".
    const Case cases[] = {
        {"a plain text", missing, "HTTP 404: Not found"},
        {"a page of markup", gateway, "HTTP 502"},
        {"a document that would parse", manifestLike, "HTTP 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages add up in the sink, and the check below expects exactly one for each case.
        sink.Clear();
        TestServer own;
        own.Serve("/files.xml", c.reply);
        RunWith(Settings(own.BaseUrl()));
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("Unable to download..."));
        // The line break right after the reason makes sure that nothing of the reply's body
        // follows it on that line.
        EXPECT_TRUE(
            sink.Messages()[0].text.startsWith(own.BaseUrl() + "files.xml: " + c.reason + "\n"))
            << sink.Messages()[0].text.toStdString();
        EXPECT_EQ(sink.State().statusText, strings[kTextCouldNotUpdate]);
        ExpectEndSteps(sink.State(), false);
    }
}

TEST_F(UpdateRun, BadManifestDataShowsTheErrorAndOffersOnlyAnotherTry) {
    struct Case {
        QByteArray entry;
        QString error;
    };
    // The texts show what is done before each check. Backslashes become slashes before the path is
    // judged, so "..\a" is reported as "../a". A timestamp is read as hex with 0x put in front, so
    // "x" is reported as "0xx".
    const Case cases[] = {
        {"<n path=\"a\" hash=\"xyz\"/>", QStringLiteral("Invalid hash: xyz")},
        {"<n path=\"..\\a\" hash=\"00112233445566778899aabbccddeeff\"/>",
         QStringLiteral("Invalid path: ../a")},
        {"<n path=\"a\" hash=\"00112233445566778899aabbccddeeff\" timestamp=\"x\"/>",
         QStringLiteral("'0xx' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        sink.Clear();
        TestServer own;
        Reply reply;
        reply.body = "<files>" + c.entry + "</files>";
        own.Serve("/files.xml", reply);
        RunWith(Settings(own.BaseUrl()));
        // Bad data is reported through the sink's errors, not as a message like a failed request
        // or a parser error.
        EXPECT_EQ(sink.Errors(), QStringList{c.error});
        const SinkState state = sink.State();
        // No end steps, but Full check for another try; PLAY stays disabled.
        EXPECT_EQ(state.buttonsEnabled, true);
        EXPECT_TRUE(state.playDisabled);
        // The end steps set the taskbar to NoProgress, so a taskbar without a value shows that
        // they did not run.
        EXPECT_FALSE(state.taskbar.has_value());
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
}

TEST_F(UpdateRun, SinkRunsOnTheUiThreadWhileMessagesStayOnTheWorker) {
    // Notes any call on the wrong thread and passes it on, so that the log and the state are still
    // recorded.
    class ThreadSink : public RecordingSink {
      public:
        void ApplyFields(Fields& fields) override {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) offUi = true;
            RecordingSink::ApplyFields(fields);
        }
        void Message(const QString& text, const QString& caption, MessageIcon icon) override {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onUi = true;
            RecordingSink::Message(text, caption, icon);
        }
        // Atomic because the worker may set a flag that the test's thread reads.
        std::atomic<bool> offUi{false};
        std::atomic<bool> onUi{false};
    };
    int argc = 1;
    char name[] = "engine_tests";
    char* argv[] = {name, nullptr};
    // Must exist before the run starts: it makes this thread the UI thread, without which the
    // calls would run directly on the worker.
    QCoreApplication app(argc, argv);
    ThreadSink threadSink;
    // A manifest that does not parse is the short way to both kinds of call: field updates and one
    // message.
    ServeManifest("<files><normal></files>");
    RunWith(Settings(server.BaseUrl()), threadSink);
    // The flags would also stay false if the sink were never called, so the checks on the message
    // and the buttons below are needed to show that it was.
    EXPECT_FALSE(threadSink.offUi);
    EXPECT_FALSE(threadSink.onUi);
    ASSERT_EQ(threadSink.Messages().size(), 1u);
    EXPECT_EQ(threadSink.State().buttonsEnabled, true);
}

// Builds one manifest entry. The hash is that of the plain content, but the size is that of its
// bzip2 stream, which is what the service sends. A given hash replaces the right one, for a file
// that must fail its check.
QByteArray ManifestEntry(const QByteArray& path, const QByteArray& content, double timestamp,
                         const QByteArray& hash = QByteArray()) {
    // The manifest carries the timestamp as the hex digits of the double's bits: 2.0 becomes
    // 4000000000000000.
    const QByteArray bits = QByteArray::number(qulonglong(DoubleToBits(timestamp)), 16);
    return "<normal path=\"" + path + "\" hash=\"" + (hash.isEmpty() ? Md5Hex(content) : hash) +
           "\" size=\"" + QByteArray::number(Bzip2(content).size()) + "\" timestamp=\"" + bits +
           "\"/>";
}

TEST_F(UpdateRun, StateFileAdvancesOnlyWhenTheNewestTimestampGrew) {
    struct Case {
        double stored;
        double newest;
        bool written;
    };
    // With 2.0 as the newest, a stored 1.0 is replaced, an equal 2.0 is not written again, and a
    // stored 5.0 is never set back.
    for (const Case c : {Case{1.0, 2.0, true}, Case{2.0, 2.0, false}, Case{5.0, 2.0, false}}) {
        sink.Clear();
        // Without a.txt every case has something to fetch, so the cases differ only in their
        // timestamps.
        QFile::remove(dir.filePath("a.txt"));
        // A state file left by the first case would look like one written by the second.
        QFile::remove(dir.filePath("client/data.dat"));
        TestServer own;
        Reply manifest;
        manifest.body = "<files>" + ManifestEntry("a.txt", "content", c.newest) + "</files>";
        own.Serve("/files.xml", manifest);
        Reply batch;
        batch.body = Bzip2("content");
        own.Serve("/download.php", batch);
        DownloadSettings s = Settings(own.BaseUrl());
        // Puts the state file into the folder client, which the test does not make: the run has
        // to, since WriteStateFile fails where the folder is missing.
        s.runCustom = QStringLiteral("client\\game.exe");
        stored = c.stored;
        RunWith(s);
        EXPECT_EQ(ReadAll(dir.filePath("a.txt")), "content") << c.stored;  // missing: fetched
        // The run counts as a finished download even in the cases that leave the state file alone.
        EXPECT_EQ(sink.State().statusText, strings[kTextDownloadComplete]);
        ExpectEndSteps(sink.State());
        EXPECT_EQ(QFile::exists(dir.filePath("client/data.dat")), c.written) << c.stored;
        if (c.written) {
            // 2.0 has the bits 4000000000000000, so in little-endian order only the last byte is
            // not zero. The length keeps the leading zero bytes.
            EXPECT_EQ(ReadAll(dir.filePath("client/data.dat")),
                      QByteArray("\0\0\0\0\0\0\0\x40", 8));
        }
        EXPECT_EQ(stored, std::max(c.stored, c.newest));
    }
}

TEST_F(UpdateRun, QuickCheckOnlyWithAStoredTimestampAndWithoutFullCheck) {
    struct Case {
        double stored;
        bool fullCheck;
        bool fetched;
    };
    // The entry's timestamp is 2.0. With 3.0 stored it is not newer, so the quick check leaves the
    // file unhashed. A full check hashes it in spite of the 3.0, and a stored 0 allows no quick
    // check at all.
    for (const Case c : {Case{3.0, false, false}, Case{3.0, true, true}, Case{0.0, false, true}}) {
        sink.Clear();
        // The file is there but differs, so only hashing it can show that it must be fetched.
        ASSERT_TRUE(WriteAll(dir.filePath("a.txt"), "changed locally"));
        TestServer own;
        Reply manifest;
        manifest.body = "<files>" + ManifestEntry("a.txt", "content", 2.0) + "</files>";
        own.Serve("/files.xml", manifest);
        Reply batch;
        batch.body = Bzip2("content");
        own.Serve("/download.php", batch);
        DownloadSettings s = Settings(own.BaseUrl());
        s.fullCheck = c.fullCheck;
        stored = c.stored;
        RunWith(s);
        EXPECT_EQ(ReadAll(dir.filePath("a.txt")), c.fetched ? "content" : "changed locally")
            << c.stored << " " << c.fullCheck;
        // The quick check reports the client as up to date although a.txt was changed: it trusts
        // the timestamps and does not look at contents.
        EXPECT_EQ(sink.State().statusText,
                  c.fetched ? strings[kTextDownloadComplete] : strings[kTextUpToDate]);
    }
}

TEST_F(UpdateRun, FileWithTheWrongDigestEndsOnCouldNotUpdateAndKeepsTheStateFile) {
    ASSERT_TRUE(WriteAll(dir.filePath("a.txt"), "old"));
    // The digest listed for a.txt is that of "other", while the service sends "content": the
    // stream decodes without error and fails only the hash check.
    ServeManifest("<files>" + ManifestEntry("a.txt", "content", 2.0, Md5Hex("other")) +
                  ManifestEntry("b.txt", "bee", 2.0) + "</files>");
    Reply batch;
    // Both files come in one reply, in the order of the manifest, so b.txt follows directly after
    // the one that fails.
    batch.body = Bzip2("content") + Bzip2("bee");
    server.Serve("/download.php", batch);
    stored = 1.0;
    RunWith(Settings(server.BaseUrl()));
    EXPECT_EQ(ReadAll(dir.filePath("a.txt")), "old");
    // A wrong digest costs only its own file; the rest of the batch is still written.
    EXPECT_EQ(ReadAll(dir.filePath("b.txt")), "bee");
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, QStringLiteral("Hashes mismatch!"));
    const SinkState state = sink.State();
    EXPECT_EQ(state.statusId, kTextCouldNotUpdate);
    EXPECT_EQ(state.statusText, strings[kTextCouldNotUpdate]);
    ExpectEndSteps(state, false);
    EXPECT_FALSE(QFile::exists(dir.filePath("data.dat")));
    // The timestamp stays below the entries' 2.0, so they still count as newer in the next run,
    // which can then fetch a.txt again.
    EXPECT_EQ(stored, 1.0);
}

TEST_F(UpdateRun, FailedTransferClosesTheLauncher) {
    ASSERT_TRUE(WriteAll(dir.filePath("a.txt"), "old"));
    const QByteArray content(100000, 'c');
    ServeManifest("<files>" + ManifestEntry("a.txt", content, 2.0) + "</files>");
    Reply batch;
    batch.body = Bzip2(content);
    // The connection drops after 20 bytes, inside the only file's stream.
    batch.dropAfter = 20;
    server.Serve("/download.php", batch);
    RunWith(Settings(server.BaseUrl()));
    const SinkState state = sink.State();
    // The sink only records the request to close and its code 2, so the run returns here and can
    // be examined. A manifest that cannot be fetched does not close the launcher; a batch that
    // breaks off does.
    EXPECT_EQ(state.closedWith, 2);
    EXPECT_EQ(state.buttonsEnabled, false);  // the process would have ended: no end steps
    EXPECT_EQ(ReadAll(dir.filePath("a.txt")), "old");
    // The temporary files begin with a dot, so they are listed only with QDir::Hidden.
    EXPECT_TRUE(QDir(dir.path())
                    .entryList({QStringLiteral(".valdmoor-*")}, QDir::Hidden | QDir::Files)
                    .isEmpty());
}

TEST_F(UpdateRun, RunAfterAFailedOneStartsAfresh) {
    ASSERT_TRUE(WriteAll(dir.filePath("a.txt"), "old"));
    const QByteArray manifest = "<files>" + ManifestEntry("a.txt", "content", 2.0) + "</files>";
    {
        // This server ends with the block, so the second run can only be answered by the fixture's
        // own.
        TestServer failing;
        Reply m;
        m.body = manifest;
        failing.Serve("/files.xml", m);
        Reply missing;
        missing.body = "Missing a.txt.bz2";
        failing.Serve("/download.php", missing);  // the first request and its retry
        RunWith(Settings(failing.BaseUrl()));
        EXPECT_EQ(sink.State().closedWith, 2);
        ASSERT_FALSE(sink.Messages().empty());
        // Only the last message is compared, as others may come before it. It names the file, then
        // the likely cause, then what to do.
        EXPECT_EQ(sink.Messages().back().text, QStringLiteral("a.txt\n") +
                                                   strings[kTextPathIsCaseSensitive] + "\n" +
                                                   StartAgainAdvice());
    }
    // The sink and the stored timestamp are shared by both runs; the sink is cleared so that the
    // checks below see the second run alone.
    sink.Clear();
    ServeManifest(manifest);
    Reply batch;
    batch.body = Bzip2("content");
    server.Serve("/download.php", batch);
    RunWith(Settings(server.BaseUrl()));
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(ReadAll(dir.filePath("a.txt")), "content");
    EXPECT_EQ(sink.State().statusText, strings[kTextDownloadComplete]);
    EXPECT_EQ(stored, 2.0);
}

// While another run holds the folder, a run waits before any request, its status named by id
// with the folder in it, so that a language switch meanwhile shows the same status translated.
TEST_F(UpdateRun, ARunWaitsForTheFolderUnderAStatusIdOfItsOwn) {
    ServeManifest("<files/>");
    // Held by pointer so that the lock can be released in the middle of the test.
    auto other = std::make_unique<ClientFolderLock>(dir.path());
    // TryAcquire returns an error that tests true on failure, so this means that the folder is now
    // held.
    ASSERT_FALSE(other->TryAcquire());
    // Started by hand, since RunWith would wait for a run that cannot end while the lock is held.
    TDownloaderThread run(true, stored, Settings(server.BaseUrl()), sink, strings);
    run.Start();
    // The id is negated because this status carries a value, the folder.
    ASSERT_TRUE(WaitUntil([&] { return sink.State().statusId == -kTextWaitingForFolder; }))
        << sink.Log().join('\n').toStdString();
    EXPECT_EQ(sink.State().statusText,
              WithValue(strings[kTextWaitingForFolder], QDir::toNativeSeparators(dir.path())));
    EXPECT_TRUE(server.Requests().empty());

    // Has to come before WaitFor: the run goes on only once the folder is free, and the test would
    // otherwise wait for ever.
    other.reset();
    run.WaitFor();
    EXPECT_EQ(sink.State().statusId, kTextUpToDate);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A client folder that is not there yet is made for a real run, and taken away again when the
// run fails before it wrote anything; a dry run never makes it.
TEST_F(UpdateRun, AFailedOrDryRunLeavesNoFolderItMade) {
    // The path leads out of the client folder, so the manifest arrives and parses but its data is
    // refused.
    ServeManifest(
        "<files><normal path=\"..\\out\" hash=\"00112233445566778899aabbccddeeff\"/></files>");
    const QString base = server.BaseUrl();
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
    struct Case {
        const char* name;
        QString base;
        bool dryRun;
    };
    const Case cases[] = {
        {"an unreachable service", closed, false},
        {"a refused manifest", base, false},
        {"a dry run", closed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadSettings settings = Settings(c.base);
        // Two levels are missing, so a run that makes the folder has to take both away again.
        settings.appDir = dir.filePath(QStringLiteral("new/deeper"));
        settings.dryRun = c.dryRun;
        RunWith(settings);
        // An unreachable service is told as a message and a refused manifest as an error, so
        // either one counts as the failure.
        EXPECT_TRUE(!sink.Messages().empty() || !sink.Errors().isEmpty());  // it failed
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
    }
}

// A folder that cannot be locked is never written without the lock: the run says which folder
// and why, and asks for nothing.
TEST_F(UpdateRun, AFolderThatCannotBeLockedEndsTheRunBeforeAnyRequest) {
    ServeManifest("<files/>");
    const QString file = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(WriteAll(file, "not a folder"));
    // The client folder is once a plain file itself and once a path below that file; the system
    // gives the same reason for both.
    for (const QString& folder : {file, file + QStringLiteral("/below")}) {
        SCOPED_TRACE(folder.toStdString());
        sink.Clear();
        DownloadSettings settings = Settings(server.BaseUrl());
        settings.appDir = folder;
        RunWith(settings);
        EXPECT_EQ(sink.State().statusId, kTextCouldNotUpdate);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_TRUE(
            sink.Messages()[0].text.contains(QStringLiteral("\"%1\" cannot be locked").arg(folder)))
            << sink.Messages()[0].text.toStdString();
        EXPECT_TRUE(sink.Messages()[0].text.contains(QStringLiteral("Not a directory")));
        // The server is shared by both cases, so the list also shows that the first one asked for
        // nothing.
        EXPECT_TRUE(server.Requests().empty());
        ExpectEndSteps(sink.State(), false);
    }
}

// The constructor itself ends the process, before Start, so the statement runs in a child process
// whose exit code is checked. The suite has a name of its own because googletest does not let TEST
// and TEST_F share one.
TEST(UpdateRunAddress, BaseAddressWithoutTrailingSlashEndsTheProcessWithCode1) {
    // In this style the child starts the test program anew instead of going on from a fork, which
    // matters in a program that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // File names are appended to the address as it stands, so the one ending in "/update" would
    // ask for "/updatefiles.xml".
    for (const char* address : {"", "http://127.0.0.1:1/update"}) {
        EXPECT_EXIT(
            {
                RecordingSink sink;
                const QStringList strings;
                double stored = 0;
                DownloadSettings s;
                s.baseUrl = QString::fromLatin1(address);
                TDownloaderThread run(true, stored, s, sink, strings);
            },
            ::testing::ExitedWithCode(1), "")
            << address;
    }
}

}  // namespace
}  // namespace valdmoor::test
