#include "engine/chunks/LocalChunks.h"

#include <cstring>

#include "core/WorkerPool.h"

namespace valdmoor {

std::size_t ChunkIdHash::operator()(const chunkstore::ChunkId& id) const {
    std::size_t value = 0;
    std::memcpy(&value, id.data(), sizeof value);  // the id is a digest: any 8 bytes will do
    return value;
}

LocalChunks::LocalChunks(const chunkstore::ChunkerParameters& parameters) : chunker_(parameters) {}

LocalChunks::~LocalChunks() = default;

void LocalChunks::Add(const std::vector<QString>& paths, WorkerPool& pool) {
    std::vector<Source> cut(paths.size());
    pool.ForEach(paths.size(), [&](std::size_t i) {
        Source& source = cut[i];
        auto file = std::make_unique<QFile>(paths[i]);
        if (!file->open(QIODevice::ReadOnly) || file->size() <= 0) return;
        uchar* mapped = file->map(0, file->size());
        if (mapped == nullptr) return;
        source.bytes = {mapped, std::size_t(file->size())};
        source.file = std::move(file);
        source.lengths = chunker_.Lengths(source.bytes);
        source.ids.reserve(source.lengths.size());
        std::size_t at = 0;
        for (const std::uint32_t length : source.lengths) {
            const auto id = chunkstore::ChunkIdOf(source.bytes.subspan(at, length));
            source.ids.push_back(id.value_or(chunkstore::ChunkId{}));
            at += length;
        }
    });
    for (std::size_t i = 0; i < cut.size(); ++i) {
        Source& source = cut[i];
        if (!source.file) continue;
        std::size_t at = 0;
        for (std::size_t c = 0; c < source.lengths.size(); ++c) {
            chunks_.try_emplace(source.ids[c], source.bytes.subspan(at, source.lengths[c]));
            at += source.lengths[c];
        }
        byPath_[paths[i]] = sources_.size();
        sources_.push_back(std::move(source));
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

}  // namespace valdmoor
