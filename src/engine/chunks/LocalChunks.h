#pragma once
// The chunks this machine already holds: local files cut with the store's chunker, each chunk
// found by its id. A file is mapped for as long as the table lives, so a chunk stays readable
// after the run has put a new version in the file's place (the old bytes stay with the open
// mapping). Cutting hashes every byte of the files it is given, on the run's pool.
//
// Threads: Add from one thread; Find and the returned bytes from any, once Add has returned.

#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "chunkstore/ChunkIds.h"
#include "chunkstore/Chunker.h"

namespace valdmoor {

class WorkerPool;

struct ChunkIdHash {
    std::size_t operator()(const chunkstore::ChunkId& id) const;
};

class LocalChunks {
  public:
    explicit LocalChunks(const chunkstore::ChunkerParameters& parameters);
    ~LocalChunks();

    // Cuts every file of paths (native paths) that can be read; one that cannot (missing,
    // unreadable, empty) adds nothing.
    void Add(const std::vector<QString>& paths, WorkerPool& pool);

    // The bytes of the chunk with this id, wherever one was found; empty when none was.
    std::span<const std::uint8_t> Find(const chunkstore::ChunkId& id) const;
    // The bytes of the file at path as it was when it was added; empty when it was not.
    std::span<const std::uint8_t> Whole(const QString& path) const;

    const chunkstore::ChunkerParameters& Parameters() const { return chunker_.Parameters(); }

  private:
    struct Source {
        std::unique_ptr<QFile> file;
        std::span<const std::uint8_t> bytes;
        std::vector<std::uint32_t> lengths;
        std::vector<chunkstore::ChunkId> ids;
    };

    chunkstore::Chunker chunker_;
    std::vector<Source> sources_;
    std::unordered_map<QString, std::size_t> byPath_;
    std::unordered_map<chunkstore::ChunkId, std::span<const std::uint8_t>, ChunkIdHash> chunks_;
};

}  // namespace valdmoor
