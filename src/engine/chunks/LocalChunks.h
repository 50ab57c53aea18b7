#pragma once
// The bytes this machine already holds: local files mapped for as long as the table lives (so a
// file's old bytes stay readable after the run has put a new version in its place), and those
// cut with the store's chunker, each chunk found by its id. Cutting hashes every byte of the
// files it is given, on the run's pool.
//
// Threads: Map and Cut from one thread; Find, Whole, Release and the returned bytes from any,
// once those have returned.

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
    LocalChunks();
    ~LocalChunks();

    // Maps every file of paths (native paths) that can be read; one that cannot (missing,
    // unreadable, empty) is left out.
    void Map(const std::vector<QString>& paths, WorkerPool& pool);
    // Maps and cuts every file of paths with parameters (which must be valid), so that Find
    // knows their chunks.
    void Cut(const std::vector<QString>& paths, const chunkstore::ChunkerParameters& parameters,
             WorkerPool& pool);

    // The bytes of the chunk with this id, wherever one was found; empty when none was.
    std::span<const std::uint8_t> Find(const chunkstore::ChunkId& id) const;
    // The bytes of the file at path as it was when it was mapped; empty when it was not.
    std::span<const std::uint8_t> Whole(const QString& path) const;
    // Unmaps the file at path, which nobody reads any more (from any thread, each path from one
    // at a time, once Map and Cut have returned): its bytes and chunks found in it are gone.
    void Release(const QString& path);

  private:
    struct Source {
        std::unique_ptr<QFile> file;
        std::span<const std::uint8_t> bytes;
    };

    std::vector<Source> sources_;
    std::unordered_map<QString, std::size_t> byPath_;
    std::unordered_map<chunkstore::ChunkId, std::span<const std::uint8_t>, ChunkIdHash> chunks_;
};

}  // namespace valdmoor
