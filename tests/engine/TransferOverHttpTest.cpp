// FileWriteCallback behind a real libcurl handle and a real loopback server.
#include "TestServer.h"
#include "TransferFixture.h"
#include "engine/fetch/Requests.h"

namespace valdmoor::test {
namespace {

using TransferOverHttp = TransferFixture;

const QByteArray kA = QByteArray("first ") + QByteArray(70000, 'a');  // more than one window
const QByteArray kB = "second";
const QByteArray kC = "third";

// A file request as the fetch stage sets it up, on a handle of its own.
CURLcode Get(TransferState& run, const QString& url) {
    const CurlHandle handle(curl_easy_init());
    // Begin must have set the list and chosen the decoder before this, since the write callback
    // works on run.
    SetUpRequest(handle.get(), run, RequestKind::File, url.toUtf8());
    return run.Perform(handle.get());
}

TEST_F(TransferOverHttp, StreamsBackToBackInSmallChunksWriteEveryFile) {
    TestServer server;
    Reply reply;
    // The streams follow each other with nothing between them: only the end of one bzip2 stream
    // shows where the next file starts.
    reply.body = Bzip2(kA) + Bzip2(kB) + Bzip2(kC);
    // The first four chunks are one byte each, so even the four-byte bzip2 header comes in pieces.
    reply.chunks = {1, 1, 1, 1, 2, 7, 50, 3};
    reply.contentLength = false;
    server.Serve("/download.php", reply);
    Begin({EntryFor("a", kA), EntryFor("b", kB), EntryFor("c", kC)});
    ASSERT_EQ(Get(run, server.BaseUrl() + "download.php"), CURLE_OK);
    EXPECT_EQ(Content("a"), kA);
    EXPECT_EQ(Content("b"), kB);
    EXPECT_EQ(Content("c"), kC);
    // Index 3 is the end marker that Begin appends after the entries 0 to 2.
    EXPECT_EQ(run.entries.Cursor(), 3u);
    // Progress counts the compressed bytes received, not the decoded ones.
    EXPECT_EQ(run.progress.Received(), reply.body.size());
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(TransferOverHttp, DroppedConnectionLeavesThePreviousFileAndNoTemporary) {
    ASSERT_TRUE(WriteAll(Path("a"), "old a"));
    TestServer server;
    Reply reply;
    reply.body = Bzip2(kA) + Bzip2(kB);
    // The stream of a breaks off halfway, so a is never complete and b never begins.
    reply.dropAfter = std::size_t(Bzip2(kA).size() / 2);
    server.Serve("/a.bz2", reply);
    Begin({EntryFor("a", kA), EntryFor("b", kB)});
    EXPECT_NE(Get(run, server.BaseUrl() + "a.bz2"), CURLE_OK);
    EXPECT_EQ(Content("a"), "old a");
    run.entries.DropWriter();  // what the fetch stage does after a failed transfer
    // Checked only after DropWriter, as the writer may hold its temporary file until then.
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_FALSE(QFile::exists(Path("b")));
}

TEST_F(TransferOverHttp, TextReplyFailsTheTransferAndIsKept) {
    TestServer server;
    Reply reply;
    reply.body = "Missing b.bz2";
    reply.contentType = "text/plain";
    server.Serve("/download.php", reply);
    Begin({EntryFor("b", kB)});
    // libcurl returns this code when the write callback takes fewer bytes than it was given, so
    // the callback itself ended the transfer.
    EXPECT_EQ(Get(run, server.BaseUrl() + "download.php"), CURLE_WRITE_ERROR);
    EXPECT_TRUE(run.reply.TextCame());
    EXPECT_EQ(run.reply.ServerText(), QStringLiteral("Missing b.bz2"));
    EXPECT_FALSE(QFile::exists(Path("b")));
}

}  // namespace
}  // namespace valdmoor::test
