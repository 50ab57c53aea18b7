#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace valdmoor::test {

// One accepted connection, plain or TLS.
class Connection {
  public:
    // Borrows both: Loop closes the socket and Handle frees the SSL object. A null ssl means plain
    // HTTP.
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ssize_t Receive(char* buffer, std::size_t size) {
        if (ssl_ == nullptr) return ::recv(fd_, buffer, size, 0);
        return SSL_read(ssl_, buffer, int(size));
    }
    bool SendAll(const char* data, std::size_t length) {
        while (length > 0) {
            // A send may take only part of the data, so the loop goes on with the rest.
            // MSG_NOSIGNAL turns a lost client into an error return instead of SIGPIPE.
            const ssize_t n = ssl_ == nullptr ? ::send(fd_, data, length, MSG_NOSIGNAL)
                                              : SSL_write(ssl_, data, int(length));
            if (n <= 0) return false;
            data += n;
            length -= std::size_t(n);
        }
        return true;
    }
    int Fd() const { return fd_; }
    SSL* Ssl() const { return ssl_; }

  private:
    int fd_;
    SSL* ssl_;
};

namespace {

// Reads until the header block is complete and the body has the length its header gives.
bool ReadRequest(Connection& connection, Request& request) {
    std::string data;
    char buffer[16384];
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
        if (headerEnd == std::string::npos) {
            // Searches all data received so far, so a blank line split over two reads is still
            // found.
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                request.headers = data.substr(0, headerEnd);
                const std::size_t line = request.headers.find("\r\n");
                const std::string first = request.headers.substr(0, line);
                const std::size_t space = first.find(' ');
                const std::size_t space2 = first.find(' ', space + 1);
                request.method = first.substr(0, space);
                // The path is what stands between the two spaces, with the leading slash and any
                // query string. In "POST /a HTTP/1.1" the spaces are at 4 and 7, which gives the
                // two characters from 5, "/a".
                request.path = first.substr(space + 1, space2 - space - 1);
                for (std::size_t at = 0;
                     (at = request.headers.find("\r\n", at)) != std::string::npos;) {
                    at += 2;
                    if (strncasecmp(request.headers.c_str() + at, "content-length:", 15) == 0)
                        bodyLength = std::strtoull(request.headers.c_str() + at + 15, nullptr, 10);
                }
            }
        }
        // The 4 is the blank line's "\r\n\r\n". A header block of 35 bytes with Content-Length 3
        // is complete at 42 bytes; without a Content-Length the request ends at the blank line.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) {
            request.body = QByteArray(data.data() + headerEnd + 4, qsizetype(bodyLength));
            return true;
        }
        const ssize_t n = connection.Receive(buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, std::size_t(n));
    }
}

// A "Range: bytes=N-" or "bytes=N-M" header line's bounds; none without one.
struct RangeAsked {
    std::size_t first = 0;
    std::optional<std::size_t> last;
};

std::optional<RangeAsked> RangeStart(const std::string& headers) {
    for (std::size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        if (strncasecmp(headers.c_str() + at, "range:", 6) != 0) continue;
        unsigned long long first = 0;
        unsigned long long last = 0;
        char dash = 0;
        const int read =
            std::sscanf(headers.c_str() + at + 6, " bytes=%llu%c%llu", &first, &dash, &last);
        if (read >= 2 && dash == '-') {
            RangeAsked range{std::size_t(first), std::nullopt};
            if (read == 3) range.last = std::size_t(last);
            return range;
        }
    }
    return std::nullopt;
}

// The part of reply a ranged GET asks for: 206 with the body from start (to last, or its end),
// or 416 when start is past its end.
Reply RangeOf(Reply reply, const RangeAsked& range) {
    const std::size_t start = range.first;
    const std::size_t length = std::size_t(reply.body.size());
    if (start >= length) {
        reply.status = 416;
        reply.extraHeaders +=
            "Content-Range: bytes */" + QByteArray::number(qulonglong(length)) + "\r\n";
        reply.body.clear();
        reply.dropAfter.reset();
        reply.closeAfter.reset();
        reply.stallAfter.reset();
        return reply;
    }
    const std::size_t last = std::min(range.last.value_or(length - 1), length - 1);
    reply.status = 206;
    reply.extraHeaders += "Content-Range: bytes " + QByteArray::number(qulonglong(start)) + "-" +
                          QByteArray::number(qulonglong(last)) + "/" +
                          QByteArray::number(qulonglong(length)) + "\r\n";
    reply.body = reply.body.mid(qsizetype(start), qsizetype(last - start + 1));
    return reply;
}

// A linger time of zero makes the later close() send a reset instead of an orderly end, so the
// client sees the connection break.
void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

// Makes a CA, a server key with a signing request, and the server certificate signed by that CA,
// each step needing the files of the one before. The first failure ends the chain with false. host
// must not be empty.
bool MakeTestCertificates(const QString& folder, const QString& host) {
    auto openssl = [&folder](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    const bool isIp = host.front().isDigit();
    QFile extensions(folder + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) return false;
    extensions.write("subjectAltName=" + QByteArray(isIp ? "IP:" : "DNS:") + host.toUtf8() + "\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();
    const QStringList key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return openssl(QStringList{"req", "-x509"} + key +
                   QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                               "/CN=Valdmoor Test CA"}) &&
           openssl(QStringList{"req"} + key +
                   QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                               "/CN=" + host}) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                    "server.ext"});
}

TestServer::TestServer() {
    Listen();
}

TestServer::TestServer(const TlsIdentity& tls) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(
            context, QFile::encodeName(tls.certificateFile).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(tls.keyFile).constData(),
                                    SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here. It
        // may be null, which SSL_CTX_free accepts.
        SSL_CTX_free(context);
        throw std::runtime_error("test server cannot load its certificate");
    }
    tls_ = context;
    Listen();
}

void TestServer::Listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("test server cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, as Loop needs the listening socket. Clients can connect as soon as the
    // constructor returns, since the system queues them until they are accepted.
    thread_ = std::thread([this] { Loop(); });
}

TestServer::~TestServer() {
    // Loop looks at the flag at least every 20 ms while idle. The thread must have ended before
    // the socket and the TLS context it uses are released.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

QString TestServer::BaseUrl() const {
    const QString scheme = tls_ != nullptr ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://127.0.0.1:%1/").arg(port_);
}

// Adds to the end of the path's queue. The path must equal the one in the request, leading slash
// and query string included.
void TestServer::Serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path].push_back(std::move(reply));
}

std::vector<Request> TestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint64_t TestServer::BodyBytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = bodyBytesSent_.find(path);
    return found == bodyBytesSent_.end() ? 0 : found->second;
}

Reply TestServer::ReplyFor(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(path);
    if (found == replies_.end() || found->second.empty()) {
        Reply missing;
        missing.body = "Not found";
        missing.status = 404;
        missing.contentType = "text/plain";
        return missing;
    }
    Reply reply = found->second.front();
    // The last reply stays and is repeated: after serving A and B, requests get A, B, B and so on.
    // If C is added then, the next request still gets B and the one after it C.
    if (found->second.size() > 1) found->second.pop_front();
    return reply;
}

void TestServer::Loop() {
    // A client that hangs up early makes writes fail with EPIPE; TLS writes would raise SIGPIPE,
    // which stays pending on this thread instead of ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The short timeout brings the loop back to check stopping_ even when nobody connects.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Handle(connection);
        ::close(connection);
    }
}

void TestServer::Handle(int fd) {
    SSL* ssl = nullptr;
    if (tls_ != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(ssl, fd);
        // A failed handshake ends here, so no request is recorded for it.
        if (SSL_accept(ssl) != 1) {  // the client refused the certificate, for instance
            SSL_free(ssl);
            return;
        }
    }
    Connection connection(fd, ssl);
    Answer(connection);
    if (ssl != nullptr) {
        // Tells the client that the TLS data ended on purpose, before Loop closes the socket.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

void TestServer::Answer(Connection& connection) {
    Request request;
    if (!ReadRequest(connection, request)) return;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    Reply reply = ReplyFor(request.path);
    const std::optional<RangeAsked> range = RangeStart(request.headers);
    if (range && request.method == "GET" && reply.status == 200 && !reply.ignoreRange)
        reply = RangeOf(std::move(reply), *range);
    const int one = 1;
    ::setsockopt(connection.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (reply.sendBuffer)
        ::setsockopt(connection.Fd(), SOL_SOCKET, SO_SNDBUF, &*reply.sendBuffer,
                     sizeof *reply.sendBuffer);

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       (reply.status == 200   ? " OK"
                        : reply.status == 206 ? " Partial"
                                              : " Error") +
                       "\r\nContent-Type: " + reply.contentType.toStdString() + "\r\n";
    if (reply.contentLength)
        head += reply.contentLengthName.toStdString() + ": " + std::to_string(reply.body.size()) +
                "\r\n";
    head += reply.extraHeaders.toStdString() + "Connection: close\r\n\r\n";
    if (!connection.SendAll(head.data(), head.size())) return;

    const std::size_t whole = std::size_t(reply.body.size());
    const std::size_t limit =
        std::min({reply.dropAfter.value_or(whole), reply.closeAfter.value_or(whole),
                  reply.stallAfter.value_or(whole)});
    std::size_t sent = 0;
    std::size_t chunk = 0;
    while (sent < std::size_t(reply.body.size()) && sent < limit) {
        std::size_t length =
            chunk < reply.chunks.size() ? reply.chunks[chunk] : reply.body.size() - sent;
        length = std::min({length, std::size_t(reply.body.size()) - sent, limit - sent});
        if (!connection.SendAll(reply.body.constData() + sent, length)) return;
        sent += length;
        {
            std::lock_guard lock(mutex_);
            bodyBytesSent_[request.path] += length;
        }
        if (chunk++ < reply.chunks.size()) std::this_thread::sleep_for(reply.chunkPause);
    }
    if (reply.stallAfter && *reply.stallAfter <= sent) {
        WaitForHangUp(connection.Fd());
        return;
    }
    if (reply.dropAfter) {
        Reset(connection.Fd());
        return;
    }
    if (connection.Ssl() == nullptr) ::shutdown(connection.Fd(), SHUT_WR);
}

// Reads and drops whatever the client still sends until it closes its end (or the server stops).
void TestServer::WaitForHangUp(int fd) {
    while (!stopping_) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        char buffer[4096];
        // Reads the socket directly even under TLS, as the bytes are thrown away. Zero means the
        // client closed, a negative value that the connection failed.
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

}  // namespace valdmoor::test
