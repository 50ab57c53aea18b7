/*
 * Next goes round the open files, and Take moves each file's position on by one share per pass,
 * until the batch is full or the files run out. The constructor counts how often each remote chunk
 * is used and Take counts down, so what is left after a cut is what later batches need.
 * DecideKeeping reads those counts once the batch is complete and marks what stays decoded, which
 * SourceOf then reports to later batches.
 */
#include "engine/chunks/ChunkBatches.h"

#include <algorithm>
#include <limits>

#include "engine/chunks/ChunkPlan.h"

namespace valdmoor {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool HasPieces(const FilePlan& file) {
    return !file.patch && !file.pieces.empty();
}

}  // namespace

ChunkBatches::ChunkBatches(const ChunkPlan& plan, BatchLimits limits)
    : plan_(plan),
      limits_(limits),
      fileCount_(plan.Files().size()),
      usesLeft_(plan.Remote().size(), 0),
      kept_(plan.Remote().size(), 0) {
    // With zero, Next would divide by zero and OpenFiles would never open a file.
    limits_.openFiles = std::max<std::size_t>(limits_.openFiles, 1);
    for (const FilePlan& file : plan.Files()) {
        if (!HasPieces(file)) continue;
        for (const Piece& piece : file.pieces)
            if (!piece.IsLocal()) ++usesLeft_[piece.remote];
    }
}

void ChunkBatches::OpenFiles() {
    while (open_.size() < limits_.openFiles && nextFile_ < fileCount_) {
        const std::size_t file = nextFile_++;
        if (HasPieces(plan_.Files()[file])) open_.push_back(Slot{file, 0});
    }
}

ChunkBatch ChunkBatches::Next() {
    ChunkBatch batch;
    std::int64_t bytes = 0;
    std::vector<std::size_t> sourceOf(plan_.Remote().size(), kNone);
    // The defaults give 64 MiB / 4 = 16 MiB per file and pass. Three bytes over four files would
    // give 0, with which Take moves nothing and Next never ends, hence the minimum of 1.
    const std::int64_t share =
        std::max<std::int64_t>(limits_.batchBytes / std::int64_t(limits_.openFiles), 1);
    // Counted up before the first Take, so the 0 in a new slot never matches a running batch.
    ++batches_;
    OpenFiles();
    while (!open_.empty() && bytes < limits_.batchBytes) {
        for (std::size_t i = 0; i < open_.size() && bytes < limits_.batchBytes;) {
            Slot& slot = open_[i];
            Take(slot, share, batch, bytes, sourceOf);
            if (slot.piece < plan_.Files()[slot.file].pieces.size()) {
                ++i;
            } else {
                // The next slot moves into place i, so i stays.
                open_.erase(open_.begin() + std::ptrdiff_t(i));
            }
        }
        OpenFiles();
    }
    DecideKeeping(batch);
    return batch;
}

void ChunkBatches::Take(Slot& slot, std::int64_t share, ChunkBatch& batch, std::int64_t& bytes,
                        std::vector<std::size_t>& sourceOf) {
    const FilePlan& file = plan_.Files()[slot.file];
    // A file has one span per batch, whatever the passes over the open files.
    if (slot.batch != batches_) {
        slot.batch = batches_;
        slot.span = batch.spans.size();
        batch.spans.push_back(BatchSpan{slot.file, slot.piece, slot.piece, {}});
    }
    BatchSpan& span = batch.spans[slot.span];
    std::int64_t taken = 0;
    // Both limits are tested before a piece is taken, so the last one may overshoot: 15 MiB taken
    // of 16 plus a 2 MiB piece gives 17.
    while (slot.piece < file.pieces.size() && taken < share && bytes + taken < limits_.batchBytes) {
        const Piece& piece = file.pieces[slot.piece++];
        if (piece.IsLocal()) continue;
        --usesLeft_[piece.remote];
        span.sources.push_back(SourceOf(piece.remote, batch, sourceOf));
        taken += piece.rawLength;
    }
    span.to = slot.piece;
    bytes += taken;
}

std::size_t ChunkBatches::SourceOf(std::size_t remote, ChunkBatch& batch,
                                   std::vector<std::size_t>& sourceOf) {
    if (sourceOf[remote] != kNone) return sourceOf[remote];
    BatchSource source;
    source.remote = remote;
    source.kept = kept_[remote] != 0;
    sourceOf[remote] = batch.sources.size();
    batch.sources.push_back(source);
    return sourceOf[remote];
}

void ChunkBatches::DecideKeeping(ChunkBatch& batch) {
    for (BatchSource& source : batch.sources) {
        const std::int64_t raw = plan_.Remote()[source.remote].rawLength;
        // Holds only after all the batch's pieces are counted down; a repeat within this batch
        // alone does not keep a chunk.
        const bool needed = usesLeft_[source.remote] > 0;
        if (source.kept) {
            if (needed) continue;
            batch.release.push_back(source.remote);
            kept_[source.remote] = 0;
            keptBytes_ -= raw;
        } else if (needed && keptBytes_ + raw <= limits_.keptBytes) {
            source.keep = true;
            kept_[source.remote] = 1;
            keptBytes_ += raw;
        }
    }
}

}  // namespace valdmoor
