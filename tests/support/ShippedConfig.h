#pragma once
// Helpers for tests that run the shipped service configuration (service/*.conf) with their own
// ports and folders filled in, and for waiting on the servers they start.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace valdmoor::test {

void WriteText(const std::filesystem::path& file, const std::string& text);

// text with every occurrence of key replaced by value.
std::string Filled(std::string text, const std::string& key, const std::string& value);

// The shipped file with each line replaced. Throws std::runtime_error when the file cannot be
// read or a line is not there exactly once: the shipped file changed under the test, which
// must then follow it.
std::string Templated(const std::filesystem::path& file,
                      const std::vector<std::pair<std::string, std::string>>& lines);

// Starts nginx for a test with its main configuration in dir (its pid, logs and temporary
// folders there, Debian's http block less what a site sets itself, the site in dir/site.conf)
// and waits until it accepts connections on 127.0.0.1:port; nullptr when it does not (another
// process may have taken the port: the caller picks another). As root, the workers run as root
// too, so that they read the test's private folders.
std::unique_ptr<ChildProcess> StartNginx(const std::filesystem::path& dir, int port);

// Waits up to 20 s for ready() while the process runs; false when it ended or time ran out.
bool WaitFor(ChildProcess& process, const auto& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process.Running()) return false;
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace valdmoor::test
