#pragma once
// Writes new packs into a tree's store/packs: frames appended back to back (gathered into large
// writes), a new pack begun once one reaches the size limit, each pack named by its content (the
// first 16 bytes of its SHA-256) once it is closed: a thread per closed pack hashes it and
// renames it, while the next one is written. Packs are only ever added: the writer never opens
// an existing one. Failures are PublishErrors naming the pack, at the latest from Finish.
// Calling thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "chunkstore/ChunkIds.h"
#include "tools/publish/WriteBack.h"

namespace valdmoor::publish {

// Packs close once they hold this many bytes: small enough that retention frees space as old
// publishes go, large enough that a tree holds few files.
inline constexpr std::uint64_t kPackLimit = 64u << 20;

class PackWriter {
  public:
    struct Place {
        std::size_t pack = 0;  // the how-manieth pack of this writer
        std::uint64_t offset = 0;
    };

    PackWriter(std::filesystem::path root, WriteBack* writeBack);
    ~PackWriter();
    PackWriter(const PackWriter&) = delete;
    PackWriter& operator=(const PackWriter&) = delete;

    Place Append(std::span<const std::uint8_t> frame);
    // Closes the last pack; the ids of all packs written, in order.
    std::vector<chunkstore::PackId> Finish();

  private:
    struct Closed {
        std::filesystem::path temporary;
        chunkstore::PackId id{};
        std::string error;  // empty: named and in place
        std::jthread naming;
    };

    void Open();
    void Flush();
    void Close();

    std::filesystem::path root_;
    WriteBack* writeBack_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::unique_ptr<Closed>> closed_;
};

}  // namespace valdmoor::publish
