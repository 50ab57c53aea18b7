#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port, answers one
// connection at a time from its own thread with scripted replies, and records every request.
//
//   TestServer server;                                   // listening once constructed
//   server.Serve("/files.xml", {.body = manifest});      // every GET or POST of that path
//   server.Serve("/download.php", {.body = a + b, .chunks = {3, 1, 100}});
//   ... transfer to server.BaseUrl() + "files.xml" ...
//   server.Requests()[0].method == "GET"
//
// Replies queued for one path are used in order; the last one keeps answering. A path without
// a reply gets 404 with a short text. Each reply closes its connection. Thread-safe. A GET
// that asks for a range gets it (Reply::ignoreRange says otherwise). A reply
// that stalls holds its connection (and the server, which answers one at a time) until the
// client hangs up.
//
// With a TlsIdentity the server speaks HTTPS (BaseUrl() then starts with "https://");
// MakeTestCertificates writes a CA and a server certificate signed by it.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace valdmoor::test {

struct Reply {
    QByteArray body;
    int status = 200;
    // Content-Length header: sent unless false; its name as written (to test other letter cases).
    bool contentLength = true;
    QByteArray contentLengthName = "Content-Length";
    QByteArray contentType = "application/octet-stream";
    // More header lines, each ending in "\r\n" (e.g. a Content-Length of a body never sent).
    QByteArray extraHeaders;
    // The body goes out in writes of these sizes, flushed with a pause of chunkPause between
    // them (the rest in one more write); empty: one write.
    std::vector<std::size_t> chunks;
    std::chrono::milliseconds chunkPause{5};
    // Drop the connection (a reset, so the client sees an error) after this many body bytes.
    std::optional<std::size_t> dropAfter;
    // Close the connection cleanly (as a server that is stopped) after this many body bytes,
    // short of what Content-Length says: every byte sent reaches the client.
    std::optional<std::size_t> closeAfter;
    // Send nothing more after this many body bytes (0: right after the headers), and keep the
    // connection open until the client hangs up.
    std::optional<std::size_t> stallAfter;
    // A GET with "Range: bytes=N-" (or "bytes=N-M") of a reply with status 200 gets 206 with
    // the body from N on (to M) and its Content-Range (416 when N is past the end); dropAfter,
    // closeAfter, stallAfter and chunks then count in that part. With ignoreRange the whole reply
    // comes as scripted, as from a server that does not serve ranges.
    bool ignoreRange = false;
    // The connection's send buffer (SO_SNDBUF), so that what counts as sent has nearly reached
    // the client; the system's default when not set.
    std::optional<int> sendBuffer;
};

class Connection;

struct TlsIdentity {
    QString certificateFile;  // PEM
    QString keyFile;          // PEM
};

// Writes into folder: ca.pem (a CA made for the test), server.pem and server.key (a certificate
// signed by it for host, "127.0.0.1" as an IP address or a DNS name otherwise). False when the
// openssl tool fails.
bool MakeTestCertificates(const QString& folder, const QString& host = QStringLiteral("127.0.0.1"));

struct Request {
    std::string method;
    std::string path;  // as sent, still percent-encoded
    std::string headers;
    QByteArray body;
};

class TestServer {
  public:
    TestServer();
    explicit TestServer(const TlsIdentity& tls);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    QString BaseUrl() const;  // "http://127.0.0.1:<port>/"

    // Queues reply for path (e.g. "/files.xml").
    void Serve(const std::string& path, Reply reply);
    std::vector<Request> Requests() const;
    // Body bytes sent so far for path, over every reply (what a client was made to download).
    std::uint64_t BodyBytesSent(const std::string& path) const;

  private:
    void Listen();
    void Loop();
    void Handle(int connection);
    void Answer(Connection& connection);
    void WaitForHangUp(int fd);
    Reply ReplyFor(const std::string& path);

    int listener_ = -1;
    void* tls_ = nullptr;  // SSL_CTX when serving HTTPS
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::map<std::string, std::uint64_t> bodyBytesSent_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> replies_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace valdmoor::test
