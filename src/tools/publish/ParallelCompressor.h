#pragma once
// Compresses files into one bzip2 stream each, using every core: each file is cut into blocks
// (kBlockInput bytes), worker threads compress the blocks of all files in any order, and the
// calling thread joins each file's blocks in order into its target (through AtomicFile) while
// a thread of its own computes the MD5 and SHA-256 of exactly the bytes packed. At most a few
// blocks per worker wait in memory at a time. Targets are not synced to disk here (see
// SyncFileSystem).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/Progress.h"

namespace valdmoor::publish {

struct CompressJob {
    std::string name;  // for progress and messages
    std::filesystem::path source;
    std::filesystem::path target;
};

struct CompressResult {
    std::string hash;                 // MD5 of the content packed
    std::string sha256;               // SHA-256 of the content packed
    std::int64_t compressedSize = 0;  // bytes of the target
};

// Results in the order of jobs. Throws PublishError on the first failure; targets already
// replaced stay replaced, later ones are untouched.
std::vector<CompressResult> CompressAll(const std::vector<CompressJob>& jobs, unsigned threads,
                                        Progress& progress);

}  // namespace valdmoor::publish
