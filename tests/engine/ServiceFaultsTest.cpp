// A whole run against a service that misbehaves: it stalls, it crawls, it sends a manifest
// without end, or the base address is no http(s) service at all. The run never hangs, gives
// up only on a service that sends nothing, and says where and why.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "RecordingSink.h"
#include "TestData.h"
#include "TestServer.h"
#include "engine/display/StringTable.h"
#include "engine/run/DownloaderThread.h"

namespace valdmoor::test {
namespace {

const QByteArray kContent(200000, 'c');

QByteArray ManifestOf(const QByteArray& content) {
    return "<files><normal path=\"a.dat\" hash=\"" + Md5Hex(content) + "\" size=\"" +
           QByteArray::number(Bzip2(content).size()) +
           "\" timestamp=\"3ff0000000000000\"/></files>";
}

class ServiceFaults : public ::testing::Test {
  protected:
    DownloadSettings Settings(const QString& baseUrl) const {
        DownloadSettings s;
        s.baseUrl = baseUrl;
        s.appDir = dir.path();
        s.stallSeconds = 1;  // the real default is a minute
        return s;
    }
    void RunWith(const DownloadSettings& s) {
        TDownloaderThread run(true, stored, s, sink, strings);
        run.Start();
        run.WaitFor();
        outcome = run.Outcome();
    }
    QString OnlyMessage() const {
        const auto messages = sink.Messages();
        EXPECT_EQ(messages.size(), 1u);
        if (messages.empty()) return QString();
        EXPECT_EQ(messages[0].caption, QStringLiteral("Unable to download..."));
        return messages[0].text;
    }

    QTemporaryDir dir;
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    double stored = 0.0;
    RunOutcome outcome = RunOutcome::Current;
};

// A service that answers and then sends nothing more, for the manifest or for a batch: the run
// gives up after the cut-off (a few seconds more once bytes came, which libcurl's average over
// its last seconds still counts), and the file being written does not replace the old one.
TEST_F(ServiceFaults, AServiceThatStallsEndsTheRunAfterTheCutOff) {
    struct Case {
        const char* what;
        std::string path;  // the request whose reply stalls
        std::size_t after;
    };
    const QByteArray stream = Bzip2(kContent);
    const Case cases[] = {
        {"the manifest, after its headers", "/files.xml", 0},
        {"a batch, within a file", "/download.php", std::size_t(stream.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        ASSERT_TRUE(WriteAll(dir.filePath("a.dat"), "old"));
        TestServer server;
        Reply manifest;
        manifest.body = ManifestOf(kContent);
        Reply batch;
        batch.body = stream;
        (c.path == "/files.xml" ? manifest : batch).stallAfter = c.after;
        server.Serve("/files.xml", manifest);
        server.Serve("/download.php", batch);

        RunWith(Settings(server.BaseUrl()));

        EXPECT_EQ(outcome, RunOutcome::Failed);
        const QString text = OnlyMessage();
        EXPECT_TRUE(text.startsWith(server.BaseUrl() + QString::fromStdString(c.path).mid(1) +
                                    ": the update service stopped answering"))
            << text.toStdString();
        EXPECT_EQ(ReadAll(dir.filePath("a.dat")), "old");
        EXPECT_TRUE(QDir(dir.path())
                        .entryList({QStringLiteral(".valdmoor-*")}, QDir::Hidden | QDir::Files)
                        .isEmpty());
    }
}

// Slow is not dead: a service that keeps sending, however little at a time, is never cut off,
// at about 300 KB/s and at a few bytes a second alike.
TEST_F(ServiceFaults, ASlowServiceThatStillSendsIsNeverCutOff) {
    struct Case {
        const char* what;
        std::vector<std::size_t> chunks;
        std::chrono::milliseconds pause;
    };
    const QByteArray big(600000, 'b');
    const QByteArray stream = Bzip2(big);
    const Case cases[] = {
        // 1,500 bytes every 5 ms for longer than the cut-off.
        {"about 300 KB/s", std::vector<std::size_t>(std::size_t(stream.size() / 1500), 1500),
         std::chrono::milliseconds(5)},
        {"a few bytes every 400 ms", std::vector<std::size_t>(6, 4),
         std::chrono::milliseconds(400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        QFile::remove(dir.filePath("a.dat"));
        TestServer server;
        Reply manifest;
        manifest.body = ManifestOf(big);
        server.Serve("/files.xml", manifest);
        Reply batch;
        batch.body = stream;
        batch.chunks = c.chunks;
        batch.chunkPause = c.pause;
        server.Serve("/download.php", batch);

        RunWith(Settings(server.BaseUrl()));

        EXPECT_TRUE(sink.Messages().empty()) << sink.Messages()[0].text.toStdString();
        EXPECT_EQ(outcome, RunOutcome::Updated);
        EXPECT_EQ(ReadAll(dir.filePath("a.dat")), big);
    }
}

// A manifest past the limit is refused, whether its Content-Length says so at once or it just
// never ends; it is not kept in memory to the last byte.
TEST_F(ServiceFaults, AManifestPastTheLimitIsRefusedWithAClearMessage) {
    struct Case {
        const char* what;
        Reply reply;
    };
    Reply announced;
    announced.body = "<files/>";
    announced.contentLength = false;
    announced.extraHeaders = "Content-Length: 5000000000\r\n";
    announced.stallAfter = 0;
    Reply endless;
    endless.body = "<files>" + QByteArray(200000, ' ');
    endless.contentLength = false;
    endless.chunks = {1000, 1000, 1000};
    endless.stallAfter = std::size_t(endless.body.size());
    const Case cases[] = {{"by its Content-Length", announced}, {"as it arrives", endless}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        TestServer server;
        server.Serve("/files.xml", c.reply);
        DownloadSettings s = Settings(server.BaseUrl());
        s.stallSeconds = 60;  // the limit, not the cut-off, must end it
        s.manifestLimit = 100000;
        RunWith(s);
        EXPECT_EQ(outcome, RunOutcome::Failed);
        EXPECT_TRUE(OnlyMessage().startsWith(
            server.BaseUrl() +
            "files.xml: the reply is larger than the largest manifest accepted (100000 bytes)\n"))
            << OnlyMessage().toStdString();
        EXPECT_EQ(sink.State().statusText, strings[kTextCouldNotUpdate]);
    }
}

// A signature is 64 bytes: a files.xml.sig of more than a few hundred is refused as soon as
// that shows (its Content-Length, or its bytes as they come), long before the manifest's limit.
TEST_F(ServiceFaults, ASignatureOfMoreThanAFewHundredBytesIsRefusedAtOnce) {
    Reply announced;
    announced.body = QByteArray(64, 's');
    announced.contentLength = false;
    announced.extraHeaders = "Content-Length: 600000000\r\n";
    announced.stallAfter = 0;
    Reply endless;
    endless.body = QByteArray(200000, 's');
    endless.contentLength = false;
    endless.chunks = {100, 1000, 1000};
    endless.stallAfter = std::size_t(endless.body.size());
    const struct {
        const char* what;
        Reply reply;
    } cases[] = {{"by its Content-Length", announced}, {"as it arrives", endless}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        TestServer server;
        Reply manifest;
        manifest.body = ManifestOf("a");
        server.Serve("/files.xml", manifest);
        server.Serve("/files.xml.sig", c.reply);
        DownloadSettings s = Settings(server.BaseUrl());
        s.stallSeconds = 60;  // the limit, not the cut-off, must end it
        s.manifestKeys = {Ed25519PublicKey{}};
        RunWith(s);
        EXPECT_EQ(outcome, RunOutcome::Failed);
        EXPECT_EQ(OnlyMessage(), server.BaseUrl() +
                                     "files.xml.sig: the reply is larger than a signature can be "
                                     "(512 bytes at most)");
        EXPECT_FALSE(QFile::exists(dir.filePath("a.dat")));
    }
}

// Only http and https: a base address of another scheme reads nothing, not even a manifest
// that is there.
TEST_F(ServiceFaults, ABaseAddressOfAnotherSchemeIsNotFollowed) {
    QTemporaryDir service;
    ASSERT_TRUE(WriteAll(service.filePath("files.xml"), ManifestOf("local")));
    for (const QString& base :
         {QStringLiteral("file://") + service.path() + "/", QStringLiteral("ftp://127.0.0.1:9/")}) {
        SCOPED_TRACE(base.toStdString());
        sink.Clear();
        RunWith(Settings(base));
        EXPECT_EQ(outcome, RunOutcome::Failed);
        const QString text = OnlyMessage();
        EXPECT_TRUE(text.startsWith(base + "files.xml: Unsupported protocol"))
            << text.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("a.dat")));
    }
}

}  // namespace
}  // namespace valdmoor::test
