#pragma once
// One file's chunk index: the chunker parameters it was cut with, its size, the packs it reads
// and, per chunk in file order, the chunk's id, raw length and where its zstd frame lies. Stored
// as one zstd frame over (little-endian):
//
//     "VMCI" u8 version(2) u8 0 u8 0 u8 0
//     u32 minimum  u32 average  u32 max
//     u64 file size
//     u32 pack count,  pack count x 16-byte pack id
//     u32 chunk count, then each field for every chunk in turn:
//         count x 16-byte chunk id, count x u32 raw length, count x u32 pack number,
//         count x u64 offset gap, count x u32 stored length
//
// A chunk's offset gap is its offset in the pack less the end of the frame before it, when the
// chunk before it in the file lies in the same pack, and its offset otherwise (modulo 2^64), so
// that the frames a publish wrote back to back cost nothing. Version 1 (stores published before
// version 2) lists per chunk: id, raw length, pack number, offset, stored length; it is read as
// well, and written on request only.
//
// An index comes from outside (a server, a cache): DecodeChunkIndex checks every count and
// bound before it trusts one, and decodes no more than the file's size allows. Pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chunkstore/ChunkIds.h"
#include "chunkstore/Chunker.h"

namespace valdmoor::chunkstore {

struct IndexedChunk {
    ChunkId id{};
    std::uint32_t rawLength = 0;
    std::uint32_t pack = 0;  // into ChunkIndex::packs
    std::uint64_t offset = 0;
    std::uint32_t storedLength = 0;

    bool operator==(const IndexedChunk&) const = default;
};

struct ChunkIndex {
    ChunkerParameters parameters;
    std::uint64_t fileSize = 0;
    std::vector<PackId> packs;
    std::vector<IndexedChunk> chunks;

    bool operator==(const ChunkIndex&) const = default;
};

inline constexpr std::uint8_t kChunkIndexVersion = 2;

// The index as the zstd frame the store keeps (its SHA-256 is its name), in version 1 or 2.
// Empty only when libzstd fails.
std::vector<std::uint8_t> EncodeChunkIndex(const ChunkIndex& index,
                                           std::uint8_t version = kChunkIndexVersion);

// Reads an index of a file of fileSize bytes (as files.xml lists it). False, with *error saying
// what is wrong and index untouched, for anything but one whole zstd frame holding a well-formed
// index of exactly that file: another version, bad chunker parameters, counts that run past the
// end or leave bytes over, a pack number outside the table, an empty chunk or one over the
// maximum, stored lengths of 0 or past zstd's bound, or raw lengths that do not add up to
// fileSize.
bool DecodeChunkIndex(std::span<const std::uint8_t> frame, std::uint64_t fileSize,
                      ChunkIndex& index, std::string* error);

}  // namespace valdmoor::chunkstore
