/*
 * Maps local files into memory and indexes their content by chunk id, so that old bytes can be
 * looked up by chunk or by whole file. Cut maps the files, hashes their chunks on the pool and
 * then fills the index on the calling thread. Find and Whole return views into the mappings, not
 * copies, so the bytes last only until Release or the end of the table.
 */
#include "engine/chunks/LocalChunks.h"

#include <cstring>
#include <optional>

#include "core/WorkerPool.h"

namespace valdmoor {

std::size_t ChunkIdHash::operator()(const chunkstore::ChunkId& id) const {
    std::size_t value = 0;
    std::memcpy(&value, id.data(), sizeof value);  // the id is a digest: any 8 bytes will do
    return value;
}

LocalChunks::LocalChunks() = default;

LocalChunks::~LocalChunks() = default;

void LocalChunks::Map(const std::vector<QString>& paths, WorkerPool& pool) {
    std::vector<Source> mapped(paths.size());
    pool.ForEach(paths.size(), [&](std::size_t i) {
        // The pool's threads only read byPath_ and write their own slot of mapped; the members
        // change in the loop after it, so no lock is needed. A path mapped by an earlier call is
        // kept as it is.
        if (byPath_.count(paths[i]) != 0) return;
        auto file = std::make_unique<QFile>(paths[i]);
        if (!file->open(QIODevice::ReadOnly) || file->size() <= 0) return;
        uchar* bytes = file->map(0, file->size());
        if (bytes == nullptr) return;
        mapped[i].bytes = {bytes, std::size_t(file->size())};
        mapped[i].file = std::move(file);
    });
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!mapped[i].file) continue;
        byPath_[paths[i]] = sources_.size();
        sources_.push_back(std::move(mapped[i]));
    }
}

void LocalChunks::Cut(const std::vector<QString>& paths,
                      const chunkstore::ChunkerParameters& parameters, WorkerPool& pool) {
    Map(paths, pool);
    const chunkstore::Chunker chunker(parameters);
    struct Cuts {
        std::span<const std::uint8_t> bytes;
        std::vector<std::uint32_t> lengths;
        std::vector<std::optional<chunkstore::ChunkId>> ids;
    };
    std::vector<Cuts> cuts(paths.size());
    pool.ForEach(paths.size(), [&](std::size_t i) {
        Cuts& cut = cuts[i];
        cut.bytes = Whole(paths[i]);
        cut.lengths = chunker.Lengths(cut.bytes);
        cut.ids.reserve(cut.lengths.size());
        std::size_t at = 0;
        for (const std::uint32_t length : cut.lengths) {
            cut.ids.push_back(chunkstore::ChunkIdOf(cut.bytes.subspan(at, length)));
            at += length;
        }
    });
    // Filling the index in list order makes the first file holding a chunk win, whichever thread
    // finished first.
    for (const Cuts& cut : cuts) {
        std::size_t at = 0;
        for (std::size_t c = 0; c < cut.lengths.size(); ++c) {
            // A chunk without an id is left out, but the offset still moves past it.
            if (cut.ids[c]) chunks_.try_emplace(*cut.ids[c], cut.bytes.subspan(at, cut.lengths[c]));
            at += cut.lengths[c];
        }
    }
}

std::span<const std::uint8_t> LocalChunks::Find(const chunkstore::ChunkId& id) const {
    const auto found = chunks_.find(id);
    return found == chunks_.end() ? std::span<const std::uint8_t>() : found->second;
}

std::span<const std::uint8_t> LocalChunks::Whole(const QString& path) const {
    const auto found = byPath_.find(path);
    return found == byPath_.end() ? std::span<const std::uint8_t>() : sources_[found->second].bytes;
}

void LocalChunks::Release(const QString& path) {
    const auto found = byPath_.find(path);
    if (found == byPath_.end()) return;
    Source& source = sources_[found->second];
    // Only this file's Source changes, not the lookup tables, so other threads may go on searching
    // them.
    source.bytes = {};
    source.file.reset();  // unmaps and closes it
}

}  // namespace valdmoor
