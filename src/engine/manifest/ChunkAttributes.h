#pragma once
// The chunk store's attributes of one manifest entry, as the manifest carries them: the digest of
// the file's chunk index (`chunks`), the place of a file that is one chunk (`chunk`) and the
// deltas the service holds towards it (`patches`). They stay text here; the chunk step reads them
// with the store's own codecs, and a file whose texts do not read is fetched the ordinary way.
//
// A value shared, never changed, of 8 bytes: it points at its texts in a block that a
// ChunkAttributesPool filled with those of many entries, and the block's counter keeps it while
// any value points into it. A list of a million entries so costs a few hundred allocations for
// them, not a million. A default value holds none (an entry without any of the attributes, and
// every entry of an older list). Values may be copied, read and dropped on any threads at once.

#include <cstdint>
#include <string_view>

namespace valdmoor {

class ChunkAttributesPool;
struct ChunkRecord;
struct ChunkBlock;

class ChunkAttributes {
  public:
    ChunkAttributes() = default;
    ChunkAttributes(const ChunkAttributes& other) noexcept;
    ChunkAttributes(ChunkAttributes&& other) noexcept;
    ChunkAttributes& operator=(const ChunkAttributes& other) noexcept;
    ChunkAttributes& operator=(ChunkAttributes&& other) noexcept;
    ~ChunkAttributes();

    // Whether the entry carries any of the attributes (even an empty one).
    explicit operator bool() const { return record_ != nullptr; }
    // Each text as the manifest gave it; empty when the attribute is missing.
    std::string_view Chunks() const;
    std::string_view Chunk() const;
    std::string_view Patches() const;

  private:
    friend class ChunkAttributesPool;
    explicit ChunkAttributes(const ChunkRecord* record) : record_(record) {}
    void Release() noexcept;

    const ChunkRecord* record_ = nullptr;
};

// Fills blocks with the attributes of entries read one after another, on one thread at a time;
// what it made outlives it.
class ChunkAttributesPool {
  public:
    ChunkAttributesPool() = default;
    ChunkAttributesPool(const ChunkAttributesPool&) = delete;
    ChunkAttributesPool& operator=(const ChunkAttributesPool&) = delete;
    ~ChunkAttributesPool();

    // Throws Exception for a text longer than 4 GiB.
    ChunkAttributes Add(std::string_view chunks, std::string_view chunk, std::string_view patches);

  private:
    ChunkBlock* block_ = nullptr;  // the one being filled; the pool holds one count of it
};

}  // namespace valdmoor
