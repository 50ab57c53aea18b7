// The update run over HTTPS: the peer and its host name are verified, and an extra CA bundle
// adds to the system's store.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RecordingSink.h"
#include "TestServer.h"
#include "engine/display/StringTable.h"
#include "engine/run/DownloaderThread.h"

namespace valdmoor::test {
namespace {

// Held by value, since the sink and the server it is taken from end with RunAgainst.
struct Outcome {
    SinkState state;
    std::vector<RecordedMessage> messages;
    std::size_t requests;
};

// Runs once against an HTTPS server that uses the certificate and key in the given folder. The
// manifest is empty, so a run that trusts the server needs just one request.
Outcome RunAgainst(const QString& certificates, const QString& caFile) {
    TestServer server(TlsIdentity{certificates + "/server.pem", certificates + "/server.key"});
    Reply manifest;
    manifest.body = "<files/>";
    server.Serve("/files.xml", manifest);
    QTemporaryDir dir;
    RecordingSink sink;
    const QStringList strings = LanguageTexts(kEnglishTexts);
    double stored = 0;
    DownloadSettings s;
    s.baseUrl = server.BaseUrl();
    s.appDir = dir.path();
    s.caFile = caFile;
    {
        TDownloaderThread run(true, stored, s, sink, strings);
        run.Start();
        run.WaitFor();
    }
    // A request is sent only after the TLS handshake, so a count of 0 shows that the run gave up
    // before it asked for anything.
    return {sink.State(), sink.Messages(), server.Requests().size()};
}

class Tls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(good.isValid() && wrongHost.isValid());
        ASSERT_TRUE(MakeTestCertificates(good.path()));
        // Each folder gets a CA of its own; this one's server certificate names a host the tests
        // do not connect to.
        ASSERT_TRUE(MakeTestCertificates(wrongHost.path(), QStringLiteral("update.example")));
    }
    QTemporaryDir good;
    QTemporaryDir wrongHost;
};

TEST_F(Tls, ExtraCaBundleLetsTheRunTrustAPrivateCa) {
    const Outcome o = RunAgainst(good.path(), good.path() + "/ca.pem");
    EXPECT_TRUE(o.messages.empty());
    EXPECT_EQ(o.state.statusId, kTextUpToDate);
    EXPECT_EQ(o.requests, 1u);
}

TEST_F(Tls, UnknownCaIsRefused) {
    const Outcome o = RunAgainst(good.path(), QString());
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(o.state.statusId, kTextCouldNotUpdate);
    EXPECT_EQ(o.requests, 0u);
}

TEST_F(Tls, CertificateForAnotherHostIsRefusedEvenFromATrustedCa) {
    // The matching CA is passed along, so the host name is the one thing left to refuse.
    const Outcome o = RunAgainst(wrongHost.path(), wrongHost.path() + "/ca.pem");
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.state.statusId, kTextCouldNotUpdate);
    EXPECT_EQ(o.requests, 0u);
}

TEST_F(Tls, UnreadableCaBundleFailsTheTransferInsteadOfTrustingLess) {
    // The server is the one the first test accepts; only the bundle's path leads nowhere.
    const Outcome o = RunAgainst(good.path(), good.path() + "/no-such-bundle.pem");
    EXPECT_EQ(o.state.statusId, kTextCouldNotUpdate);
    EXPECT_EQ(o.requests, 0u);
}

}  // namespace
}  // namespace valdmoor::test
