#include "engine/manifest/ChunkAttributes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/Exception.h"

namespace valdmoor {

namespace {

// A block holds the records of about a hundred and fifty entries of the publisher's lists.
constexpr std::size_t kBlockBytes = std::size_t(8) << 10;

}  // namespace

// A block's head: the values that point into it and the pool filling it count it. Its records
// follow, each at a multiple of four bytes.
struct ChunkBlock {
    std::atomic<std::uint32_t> count{1};
    std::uint32_t capacity = 0;  // bytes after the head
    std::uint32_t used = 0;

    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

// One entry's texts, one after another after the sizes; from is its distance from its block.
struct ChunkRecord {
    std::uint32_t from = 0;
    std::uint32_t chunksSize = 0;
    std::uint32_t chunkSize = 0;
    std::uint32_t patchesSize = 0;

    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

ChunkBlock* BlockOf(const ChunkRecord* record) {
    const char* at = reinterpret_cast<const char*>(record) - record->from;
    return reinterpret_cast<ChunkBlock*>(const_cast<char*>(at));
}

void Drop(ChunkBlock* block) noexcept {
    if (block == nullptr || block->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    block->~ChunkBlock();
    ::operator delete(block);
}

ChunkBlock* NewBlock(std::size_t capacity) {
    ChunkBlock* block = new (::operator new(sizeof(ChunkBlock) + capacity)) ChunkBlock;
    block->capacity = std::uint32_t(capacity);
    return block;
}

}  // namespace

ChunkAttributes::ChunkAttributes(const ChunkAttributes& other) noexcept : record_(other.record_) {
    if (record_ != nullptr) BlockOf(record_)->count.fetch_add(1, std::memory_order_relaxed);
}

ChunkAttributes::ChunkAttributes(ChunkAttributes&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)) {}

ChunkAttributes& ChunkAttributes::operator=(const ChunkAttributes& other) noexcept {
    ChunkAttributes copy(other);
    std::swap(record_, copy.record_);
    return *this;
}

ChunkAttributes& ChunkAttributes::operator=(ChunkAttributes&& other) noexcept {
    if (this != &other) {
        Release();
        record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
}

ChunkAttributes::~ChunkAttributes() {
    Release();
}

void ChunkAttributes::Release() noexcept {
    const ChunkRecord* record = std::exchange(record_, nullptr);
    if (record != nullptr) Drop(BlockOf(record));
}

std::string_view ChunkAttributes::Chunks() const {
    if (record_ == nullptr) return {};
    return {record_->Text(), record_->chunksSize};
}

std::string_view ChunkAttributes::Chunk() const {
    if (record_ == nullptr) return {};
    return {record_->Text() + record_->chunksSize, record_->chunkSize};
}

std::string_view ChunkAttributes::Patches() const {
    if (record_ == nullptr) return {};
    return {record_->Text() + record_->chunksSize + record_->chunkSize, record_->patchesSize};
}

ChunkAttributesPool::~ChunkAttributesPool() {
    Drop(block_);
}

ChunkAttributes ChunkAttributesPool::Add(std::string_view chunks, std::string_view chunk,
                                         std::string_view patches) {
    // A block's offsets are 32 bits: so is a record's size, with room for the head.
    constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max() / 4;
    if (chunks.size() > kLongest || chunk.size() > kLongest || patches.size() > kLongest)
        throw Exception(QStringLiteral("Invalid chunk store attribute: longer than 1 GiB"));
    const std::size_t texts = chunks.size() + chunk.size() + patches.size();
    const std::size_t bytes = (sizeof(ChunkRecord) + texts + 3) / 4 * 4;
    if (block_ == nullptr || block_->capacity - block_->used < bytes) {
        ChunkBlock* fresh = NewBlock(std::max(kBlockBytes, bytes));
        Drop(std::exchange(block_, fresh));
    }
    char* at = block_->Bytes() + block_->used;
    auto* record = new (at) ChunkRecord;
    record->from = std::uint32_t(at - reinterpret_cast<char*>(block_));
    record->chunksSize = std::uint32_t(chunks.size());
    record->chunkSize = std::uint32_t(chunk.size());
    record->patchesSize = std::uint32_t(patches.size());
    char* text = at + sizeof(ChunkRecord);
    for (const std::string_view part : {chunks, chunk, patches}) {
        if (!part.empty()) std::memcpy(text, part.data(), part.size());
        text += part.size();
    }
    block_->used += std::uint32_t(bytes);
    block_->count.fetch_add(1, std::memory_order_relaxed);
    return ChunkAttributes(record);
}

}  // namespace valdmoor
