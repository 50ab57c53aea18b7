#pragma once
// Bounded polling for what a test waits on: a condition, a file, a port nothing listens on.

#include <QString>
#include <chrono>
#include <functional>

namespace valdmoor::test {

// Asks condition every 20 ms until it holds or timeout has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until a file (or anything else) exists at path.
bool WaitForFile(const QString& path, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// A port on 127.0.0.1 that the system just handed out and that is closed again: nothing listens
// on it, so a connection to it is refused at once.
int ClosedPort();

}  // namespace valdmoor::test
