#pragma once
// What valdmoor-publish reports when it cannot go on: a text for stderr and the exit status
// (tools::kExitUsage for a command line that names something unusable, tools::kExitFailure
// otherwise).

#include <stdexcept>
#include <string>

#include "tools/common/ExitStatus.h"

namespace valdmoor::publish {

class PublishError : public std::runtime_error {
  public:
    explicit PublishError(const std::string& text, int status = tools::kExitFailure)
        : std::runtime_error(text), status_(status) {}
    int Status() const { return status_; }

  private:
    int status_;
};

}  // namespace valdmoor::publish
