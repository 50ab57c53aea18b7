/*
 * Each Add call appends one file, and PieceOf settles for each chunk whether it is local, already
 * listed for fetching or new to the list. The order of the calls decides which file bears the cost
 * of a shared chunk: the first one to need it. Local pieces and oldBytes are views, so the bytes
 * behind them must outlive the plan. A returned reference holds only until the next Add call,
 * which may move the files.
 */
#include "engine/chunks/ChunkPlan.h"

namespace valdmoor {

Piece ChunkPlan::PieceOf(const StoredChunk& chunk, std::int64_t& fetchBytes) {
    Piece piece;
    piece.rawLength = chunk.rawLength;
    // Without an id a chunk can be neither found locally nor shared, so it gets an entry of its
    // own.
    if (chunk.idKnown) {
        const std::span<const std::uint8_t> found = local_.Find(chunk.id);
        // An empty span would make IsLocal false and leave the piece pointing at remote chunk 0.
        if (found.size() == chunk.rawLength && !found.empty()) {
            piece.local = found;
            return piece;
        }
        // The index stored is the one push_back fills below: with 5 chunks listed, a new id maps
        // to 5, and a later piece with that id gets 5 and adds nothing to fetchBytes.
        const auto [at, added] = remoteById_.try_emplace(chunk.id, remote_.size());
        if (!added) {
            piece.remote = at->second;
            return piece;
        }
    }
    piece.remote = remote_.size();
    remote_.push_back(chunk);
    fetchBytes += chunk.storedLength;
    return piece;
}

FilePlan& ChunkPlan::AddIndexed(std::size_t entry, const QString& target,
                                const chunkstore::ChunkIndex& index) {
    FilePlan& file = files_.emplace_back();
    file.entry = entry;
    file.target = target;
    file.pieces.reserve(index.chunks.size());
    for (const chunkstore::IndexedChunk& chunk : index.chunks) {
        const StoredChunk stored{chunk.id,           index.packs[chunk.pack], chunk.offset,
                                 chunk.storedLength, chunk.rawLength,         true};
        file.pieces.push_back(PieceOf(stored, file.fetchBytes));
        // A repeated remote chunk enters neither sum.
        if (file.pieces.back().IsLocal()) file.reusedBytes += chunk.rawLength;
    }
    return file;
}

FilePlan& ChunkPlan::AddSingle(std::size_t entry, const QString& target,
                               const chunkstore::InlineChunk& chunk, std::uint32_t rawLength,
                               const std::optional<chunkstore::ChunkId>& id) {
    FilePlan& file = files_.emplace_back();
    file.entry = entry;
    file.target = target;
    const StoredChunk stored{id.value_or(chunkstore::ChunkId{}),
                             chunk.pack,
                             chunk.offset,
                             chunk.storedLength,
                             rawLength,
                             id.has_value()};
    file.pieces.push_back(PieceOf(stored, file.fetchBytes));
    if (file.pieces.back().IsLocal()) file.reusedBytes += rawLength;
    return file;
}

FilePlan& ChunkPlan::AddPatched(std::size_t entry, const QString& target,
                                const chunkstore::PatchOffer& patch,
                                std::span<const std::uint8_t> oldBytes) {
    FilePlan& file = files_.emplace_back();
    file.entry = entry;
    file.target = target;
    file.patch = patch;
    file.oldBytes = oldBytes;
    file.fetchBytes = std::int64_t(patch.size);
    file.reusedBytes = std::int64_t(oldBytes.size());
    return file;
}

}  // namespace valdmoor
