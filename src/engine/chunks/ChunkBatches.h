#pragma once
// Cuts the pieces of a chunk plan's files into batches for the assembler. A batch takes pieces
// in file order from up to `openFiles` files at once, an equal share of the batch from each, so
// that several files are written and hashed side by side (four archives on four cores) while
// memory stays bounded; a file that ends gives its place to the next one. A batch ends once the
// raw bytes of its pieces that are not local reach `batchBytes` (a chunk a file holds many
// times counts each time: every one of them takes its place in memory), or at most one piece
// past it. Local pieces cost no memory and do not count.
//
// A chunk the plan needs again in a later batch is kept decoded by the batch that fetched it,
// while the kept chunks stay under `keptBytes`, and the later batch takes it from there instead
// of fetching it again; the batch that uses it last releases it.
//
// Pure logic over the plan. Threads: the caller's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace valdmoor {

class ChunkPlan;

struct BatchLimits {
    std::int64_t batchBytes = std::int64_t(64) << 20;
    std::size_t openFiles = 4;
    std::int64_t keptBytes = std::int64_t(32) << 20;
};

// Where a batch gets one chunk (remote, into the plan's remote list): fetched from the store,
// or kept from an earlier batch. keep: the batch keeps it for a later one.
struct BatchSource {
    std::size_t remote = 0;
    bool kept = false;
    bool keep = false;
};

// Pieces [from, to) of the plan's file; sources holds, per piece of them that is not local, in
// order, its index into the batch's sources.
struct BatchSpan {
    std::size_t file = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    std::vector<std::size_t> sources;
};

struct ChunkBatch {
    std::vector<BatchSpan> spans;  // at most one per file, in the order files were opened
    std::vector<BatchSource> sources;
    std::vector<std::size_t> release;  // kept chunks no later batch needs: gone after this one

    bool Empty() const { return spans.empty(); }
};

class ChunkBatches {
  public:
    ChunkBatches(const ChunkPlan& plan, BatchLimits limits);

    // The next batch; an empty one once every piece was given.
    ChunkBatch Next();
    bool Done() const { return open_.empty() && nextFile_ >= fileCount_; }

  private:
    struct Slot {
        std::size_t file = 0;
        std::size_t piece = 0;
        std::uint64_t batch = 0;  // the batch its span belongs to
        std::size_t span = 0;     // in that batch
    };

    void OpenFiles();
    // Takes pieces of slot's file into batch until its share is used or the file ends.
    void Take(Slot& slot, std::int64_t share, ChunkBatch& batch, std::int64_t& bytes,
              std::vector<std::size_t>& sourceOf);
    std::size_t SourceOf(std::size_t remote, ChunkBatch& batch, std::vector<std::size_t>& sourceOf);
    void DecideKeeping(ChunkBatch& batch);

    const ChunkPlan& plan_;
    BatchLimits limits_;
    std::size_t fileCount_ = 0;
    std::size_t nextFile_ = 0;
    std::deque<Slot> open_;
    std::uint64_t batches_ = 0;            // cut so far
    std::vector<std::uint32_t> usesLeft_;  // per remote chunk: pieces not yet given to a batch
    std::vector<char> kept_;               // per remote chunk: kept decoded by an earlier batch
    std::int64_t keptBytes_ = 0;
};

}  // namespace valdmoor
