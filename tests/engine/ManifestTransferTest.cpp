#include <algorithm>

#include "TestServer.h"
#include "TransferFixture.h"
#include "engine/fetch/Requests.h"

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
        // A line that gives no length must leave the sink untouched, not set a maximum of zero.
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
    run.progress.StartClock();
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

// A compressed list (the shipped site gzips files.xml) is counted as it travels: the bytes
// received against the compressed length where the reply gives one, a busy bar where it does
// not. The body itself arrives decoded, longer than either.
TEST_F(ManifestTransfer, ACompressedListCountsTheBytesThatTravel) {
    QByteArray body;
    for (int i = 0; body.size() < 3000000; ++i)
        body += QByteArray::number(qint64(i) * 2654435761LL % 1000000007LL, 16) + '\n';
    const QByteArray packed = qCompress(body, 9).mid(4);  // zlib's stream, as "deflate" sends it
    ASSERT_LT(packed.size() * 3 / 2, body.size());
    TestServer server;
    Reply with;
    with.body = packed;
    with.contentType = "text/xml";
    with.extraHeaders = "Content-Encoding: deflate\r\n";
    with.chunks = {1000, 50000, 200000};
    Reply without = with;
    without.contentLength = false;
    server.Serve("/with.xml", with);
    server.Serve("/without.xml", without);

    ASSERT_EQ(FetchManifest(run, server.BaseUrl() + "with.xml"), CURLE_OK);
    EXPECT_EQ(run.manifestBuffer, body);
    EXPECT_EQ(sink.State().totalMax, packed.size());
    std::int64_t highest = 0;
    for (const QString& line : sink.Log()) {
        const qsizetype at = line.indexOf(QStringLiteral("totalPosition="));
        if (at >= 0)
            highest =
                std::max<std::int64_t>(highest, line.mid(at + 14).section(' ', 0, 0).toLongLong());
    }
    EXPECT_GT(highest, 0);
    EXPECT_LE(highest, packed.size());  // never past its maximum
    EXPECT_TRUE(sink.State().downloadText.endsWith(
        QStringLiteral(" of %1 MB").arg(double(packed.size()) * 0.000001, 0, 'f', 1)))
        << sink.State().downloadText.toStdString();

    sink.Clear();
    run.manifestBuffer.clear();
    ASSERT_EQ(FetchManifest(run, server.BaseUrl() + "without.xml"), CURLE_OK);
    EXPECT_EQ(run.manifestBuffer, body);
    EXPECT_EQ(sink.State().totalMax, kUnknownMax);
    EXPECT_LE(sink.State().totalPosition, packed.size());
}

}  // namespace
}  // namespace valdmoor::test
