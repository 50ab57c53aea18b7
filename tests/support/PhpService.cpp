#include "PhpService.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace valdmoor::test {

PhpService::PhpService(const std::filesystem::path& documentRoot)
    : log_(logDir_.Path() / "php.log") {
    // Another process may take the port between picking and binding it: php then ends, and
    // the next try takes a fresh port.
    for (int attempt = 0; attempt < 10; ++attempt) {
        port_ = PickFreePort();
        if (port_ == 0) continue;
        std::string address = "127.0.0.1:" + std::to_string(port_);
        php_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"php", "-S", address, "-t", documentRoot.string()}, log_,
            std::vector<std::string>{"PHP_CLI_SERVER_WORKERS=4"});
        if (WaitUntilListening()) return;
        php_.reset();
    }
    throw std::runtime_error("php -S did not start: " + Log());
}

std::string PhpService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string PhpService::Log() const {
    return ReadLog(log_);
}

// Ready when php says it started on our port and the port accepts.
bool PhpService::WaitUntilListening() {
    const std::string started = "(http://127.0.0.1:" + std::to_string(port_) + ") started";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!php_->Running()) return false;
        if (Log().find(started) != std::string::npos && Accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace valdmoor::test
