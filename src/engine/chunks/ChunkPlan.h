#pragma once
// Where each byte of the files to fetch comes from: per file, its chunks in file order, each
// either already on this machine (LocalChunks) or in the store; a chunk needed by several files
// is fetched once. The plan also says, per file, how many bytes it reuses and how many it fetches
// (stored, compressed bytes), or that it comes from a publisher-made delta instead.
//
// Threads: the run's worker.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "chunkstore/ChunkIndex.h"
#include "chunkstore/StoreAttributes.h"
#include "engine/chunks/LocalChunks.h"
#include "engine/chunks/PackRuns.h"

namespace valdmoor {

// One stretch of an assembled file: local bytes, or the chunk remote[index] of the plan.
struct Piece {
    std::span<const std::uint8_t> local;
    std::size_t remote = 0;
    std::uint32_t rawLength = 0;

    bool IsLocal() const { return !local.empty(); }
};

struct FilePlan {
    std::size_t entry = 0;  // in the list the plan was made for
    QString target;         // native path
    std::vector<Piece> pieces;
    std::int64_t reusedBytes = 0;  // raw bytes taken from local files
    std::int64_t fetchBytes = 0;   // stored bytes this file adds to what is fetched
    // A delta from the local file's bytes (oldBytes), taken instead of chunks.
    std::optional<chunkstore::PatchOffer> patch;
    std::span<const std::uint8_t> oldBytes;
};

class ChunkPlan {
  public:
    explicit ChunkPlan(const LocalChunks& local) : local_(local) {}

    // A file of many chunks, as its index lists them.
    FilePlan& AddIndexed(std::size_t entry, const QString& target,
                         const chunkstore::ChunkIndex& index);
    // A file that is one chunk; its id is known only when the manifest gives its SHA-256.
    FilePlan& AddSingle(std::size_t entry, const QString& target,
                        const chunkstore::InlineChunk& chunk, std::uint32_t rawLength,
                        const std::optional<chunkstore::ChunkId>& id);
    // A file made from the local bytes oldBytes and a delta.
    FilePlan& AddPatched(std::size_t entry, const QString& target,
                         const chunkstore::PatchOffer& patch,
                         std::span<const std::uint8_t> oldBytes);

    std::vector<FilePlan>& Files() { return files_; }
    const std::vector<FilePlan>& Files() const { return files_; }
    const std::vector<StoredChunk>& Remote() const { return remote_; }

  private:
    Piece PieceOf(const StoredChunk& chunk, std::int64_t& fetchBytes);

    const LocalChunks& local_;
    std::vector<FilePlan> files_;
    std::vector<StoredChunk> remote_;
    std::unordered_map<chunkstore::ChunkId, std::size_t, ChunkIdHash> remoteById_;
};

}  // namespace valdmoor
