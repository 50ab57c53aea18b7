#pragma once
// Compresses files into one bzip2 stream each, using every core: each file is cut into blocks
// (kBlockInput bytes), worker threads claim the blocks of all files in order and compress them,
// each with a compressor that keeps its memory from block to block. A file of one block is
// written whole (through AtomicFile) and hashed by the worker that compressed it; the blocks of
// a larger file are joined in order into its target by the calling thread while a thread of its
// own computes the MD5 and SHA-256 of exactly the bytes packed. Workers run at most a few blocks
// each ahead of the calling thread, which reports every file in order. Targets are not synced to
// disk here (see SyncFileSystem); each finished one is handed to writeBack, when given.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/Progress.h"
#include "tools/publish/WriteBack.h"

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

// Results in the order of jobs. Throws PublishError on the first failure in that order; targets
// already replaced stay replaced, and later files of one block may have been written too (the
// caller writes into a tree of its own that it does not serve until everything is in place).
std::vector<CompressResult> CompressAll(const std::vector<CompressJob>& jobs, unsigned threads,
                                        Progress& progress, WriteBack* writeBack = nullptr);

}  // namespace valdmoor::publish
