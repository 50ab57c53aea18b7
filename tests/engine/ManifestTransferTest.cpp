#include "TestServer.h"
#include "TransferFixture.h"
#include "engine/Requests.h"

namespace valdmoor::test {
namespace {

using ManifestTransfer = TransferFixture;

std::size_t Header(TransferState& run, const char* line) {
    return HeaderCallback(const_cast<char*>(line), 1, std::strlen(line), &run);
}

TEST_F(ManifestTransfer, ContentLengthInAnyCaseSetsBothMaxima) {
    struct Case {
        const char* line;
        std::int64_t max;  // -1: not a length
    };
    const Case cases[] = {
        {"Content-Length: 1234\r\n", 1234}, {"content-length: 77\r\n", 77},
        {"CONTENT-LENGTH:   5\r\n", 5},     {"Content-Type: text/xml\r\n", -1},
        {"HTTP/1.1 200 OK\r\n", -1},        {"Content-Length: none\r\n", -1},
    };
    for (const Case& c : cases) {
        sink.Clear();
        EXPECT_EQ(Header(run, c.line), std::strlen(c.line));
        const SinkState state = sink.State();
        if (c.max < 0) {
            EXPECT_TRUE(sink.Log().isEmpty()) << c.line;
            continue;
        }
        EXPECT_EQ(state.fileMax, c.max) << c.line;
        EXPECT_EQ(state.totalMax, c.max) << c.line;
        EXPECT_EQ(state.filePosition, 0);
        EXPECT_EQ(state.totalPosition, 0);
    }
}

// A real transfer into ManifestWriteCallback, as the run sets it up.
CURLcode FetchManifest(TransferState& run, const QString& url) {
    const CurlHandle handle(curl_easy_init());
    SetUpRequest(handle.get(), run, RequestKind::Manifest, url.toUtf8());
    run.sampleTime = TransferState::Counter();
    return run.Perform(handle.get());
}

TEST_F(ManifestTransfer, BodyArrivesWholeWithAndWithoutContentLength) {
    TestServer server;
    const QByteArray body = QByteArray(2500000, 'x');
    Reply withLength;
    withLength.body = body;
    withLength.contentLengthName = "content-length";
    server.Serve("/with.xml", withLength);
    Reply without;
    without.body = body;
    without.contentLength = false;
    without.chunks = {1, 10, 100};
    server.Serve("/without.xml", without);

    ASSERT_EQ(FetchManifest(run, server.BaseUrl() + "with.xml"), CURLE_OK);
    EXPECT_EQ(run.manifestBuffer, body);
    SinkState state = sink.State();
    EXPECT_EQ(state.totalMax, body.size());
    EXPECT_EQ(state.totalPosition, body.size());
    EXPECT_EQ(state.downloadText, QStringLiteral("2.5 MB of 2.5 MB"));
    EXPECT_TRUE(state.speedText.endsWith(QStringLiteral("/s")));

    sink.Clear();  // without a length the bars are busy ones, and the count stands alone
    run.manifestBuffer.clear();
    ASSERT_EQ(FetchManifest(run, server.BaseUrl() + "without.xml"), CURLE_OK);
    EXPECT_EQ(run.manifestBuffer, body);
    state = sink.State();
    EXPECT_EQ(state.totalMax, kUnknownMax);
    EXPECT_EQ(state.fileMax, kUnknownMax);
    // The end of such a transfer is seen only once it has ended: its last figures wait there.
    EXPECT_GT(state.totalPosition, 0);
    EXPECT_TRUE(state.downloadText.endsWith(QStringLiteral(" MB")));
    EXPECT_FALSE(state.downloadText.contains(QStringLiteral(" of ")));
    EXPECT_EQ(display.fields.downloadText.Value(), QStringLiteral("2.5 MB"));
}

}  // namespace
}  // namespace valdmoor::test
