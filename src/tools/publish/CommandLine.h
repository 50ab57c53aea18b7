#pragma once
// The command line of valdmoor-publish:
//   valdmoor-publish [--self NAME] [--critical GLOB]... [--once GLOB]... [--sign KEY]
//                    [--no-chunk-store] SOURCE_DIR OUTPUT_DIR

#include <string>
#include <vector>

#include "tools/publish/Publisher.h"

namespace valdmoor::publish {

struct CommandLine {
    bool help = false;
    bool version = false;
    PublishOptions options;  // source, output, self, critical, once, signingKey, chunkStore
};

// Throws PublishError with tools::kExitUsage for a command line that does not read, naming
// the argument.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

extern const char kHelpText[];

}  // namespace valdmoor::publish
