#pragma once
// What valdmoor-publish reports when it cannot go on: a text for stderr and the exit status.

#include <stdexcept>
#include <string>

namespace valdmoor::publish {

enum ExitStatus { kOk = 0, kUsage = 1, kFailure = 2 };

class PublishError : public std::runtime_error {
  public:
    explicit PublishError(const std::string& text, ExitStatus status = kFailure)
        : std::runtime_error(text), status_(status) {}
    ExitStatus Status() const { return status_; }

  private:
    ExitStatus status_;
};

}  // namespace valdmoor::publish
