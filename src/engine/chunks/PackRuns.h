#pragma once
// The chunks to fetch, turned into few HTTP Range reads: frames of one pack that lie back to back
// (or with a small gap between them) are read as one run, and a run is cut where it grows past
// a size, so that several connections share a large file's bytes. Pure functions.

#include <cstdint>
#include <vector>

#include "chunkstore/ChunkIds.h"

namespace valdmoor {

// One chunk's frame in the store, as an index or a file's inline attribute locates it.
struct StoredChunk {
    chunkstore::ChunkId id{};
    chunkstore::PackId pack{};
    std::uint64_t offset = 0;
    std::uint32_t storedLength = 0;
    std::uint32_t rawLength = 0;
    bool idKnown = true;  // false for a single-chunk file the manifest gives no strong digest
};

// A read of [offset, offset + length) of one pack, holding chunks (indexes into the list given
// to PackRunsOf) that lie inside it.
struct PackRun {
    chunkstore::PackId pack{};
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::size_t> chunks;
};

// A gap up to this many bytes between two frames is read rather than asked for apart. Gaps are
// mostly frames of older versions between this one's; past a few KiB those bytes cost more than
// one more request, which goes out beside the others.
constexpr std::uint64_t kRunGapBytes = 8 << 10;
// A run stops growing past this many bytes.
constexpr std::uint64_t kRunBytes = 8 << 20;

// The runs that read every chunk of chunks (each once; a frame that lies inside another run's
// bytes is read with it), ordered by pack and offset.
std::vector<PackRun> PackRunsOf(const std::vector<StoredChunk>& chunks,
                                std::uint64_t gapBytes = kRunGapBytes,
                                std::uint64_t runBytes = kRunBytes);

}  // namespace valdmoor
