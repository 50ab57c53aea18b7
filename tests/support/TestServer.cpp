#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace valdmoor::test {

namespace {

bool SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// Reads until the header block is complete and the body has the length its header gives.
bool ReadRequest(int fd, Request& request) {
    std::string data;
    char buffer[16384];
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                request.headers = data.substr(0, headerEnd);
                const std::size_t line = request.headers.find("\r\n");
                const std::string first = request.headers.substr(0, line);
                const std::size_t space = first.find(' ');
                const std::size_t space2 = first.find(' ', space + 1);
                request.method = first.substr(0, space);
                request.path = first.substr(space + 1, space2 - space - 1);
                for (std::size_t at = 0;
                     (at = request.headers.find("\r\n", at)) != std::string::npos;) {
                    at += 2;
                    if (strncasecmp(request.headers.c_str() + at, "content-length:", 15) == 0)
                        bodyLength = std::strtoull(request.headers.c_str() + at + 15, nullptr, 10);
                }
            }
        }
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) {
            request.body = QByteArray(data.data() + headerEnd + 4, qsizetype(bodyLength));
            return true;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, std::size_t(n));
    }
}

void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

TestServer::TestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("test server cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

TestServer::~TestServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

QString TestServer::BaseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

void TestServer::Serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path].push_back(std::move(reply));
}

std::vector<Request> TestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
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
    if (found->second.size() > 1) found->second.pop_front();
    return reply;
}

void TestServer::Loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Handle(connection);
        ::close(connection);
    }
}

void TestServer::Handle(int connection) {
    Request request;
    if (!ReadRequest(connection, request)) return;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const Reply reply = ReplyFor(request.path);
    const int one = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       (reply.status == 200 ? " OK" : " Error") +
                       "\r\nContent-Type: " + reply.contentType.toStdString() + "\r\n";
    if (reply.contentLength)
        head += reply.contentLengthName.toStdString() + ": " + std::to_string(reply.body.size()) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(connection, head.data(), head.size())) return;

    const std::size_t limit = reply.dropAfter.value_or(std::size_t(reply.body.size()));
    std::size_t sent = 0;
    std::size_t chunk = 0;
    while (sent < std::size_t(reply.body.size()) && sent < limit) {
        std::size_t length =
            chunk < reply.chunks.size() ? reply.chunks[chunk] : reply.body.size() - sent;
        length = std::min({length, std::size_t(reply.body.size()) - sent, limit - sent});
        if (!SendAll(connection, reply.body.constData() + sent, length)) return;
        sent += length;
        if (chunk++ < reply.chunks.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reply.dropAfter) {
        Reset(connection);
        return;
    }
    ::shutdown(connection, SHUT_WR);
}

}  // namespace valdmoor::test
