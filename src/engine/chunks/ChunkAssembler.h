#pragma once
// Puts the files of a chunk plan in place: those that come from deltas first (PatchedFiles);
// then the chunks to fetch are read from the packs in
// batches of bounded size (coalesced Range reads, a few at once), decoded and checked against
// their ids on every core, and each file is written in order into its temporary from local and
// fetched chunks, verified by its digests and renamed over the old one. The next batch is read
// while the current one is decoded and written. A file whose chunk
// could not be had (a read failed, a frame is damaged, bytes do not match the id) or whose
// digests differ is left as it was, for the ordinary fetch to bring.
//
// Threads: the run's worker; decoding on the run's pool.

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/RangeReader.h"
#include "engine/manifest/File.h"

namespace valdmoor {

namespace chunkstore {
class FrameDictionary;
}
class EntryWriter;
class TransferState;

class ChunkAssembler {
  public:
    // Raw bytes of fetched chunks held at once: a batch's chunks are decoded into memory before
    // the files that use them are written.
    static constexpr std::int64_t kBatchBytes = std::int64_t(64) << 20;

    // dictionary: the store's, when the manifest names one (it outlives the assembler).
    ChunkAssembler(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                   const chunkstore::FrameDictionary* dictionary = nullptr);

    // Assembles every file of plan (list is what the plan's entries index). Gives, per file of
    // the plan, whether it was put in place.
    std::vector<bool> Assemble(ChunkPlan& plan, const std::vector<File>& list);

  private:
    struct Batch;
    struct Cursor;
    struct Open;

    Batch NextBatch(const ChunkPlan& plan, Cursor& cursor) const;
    void PlanReads(const ChunkPlan& plan, Batch& batch) const;
    // arriving, when set, is called on the reading thread after each count of bytes.
    void Read(Batch& batch, std::atomic<std::int64_t>& arrived,
              const std::function<void()>& arriving);
    void ShowArrived(std::atomic<std::int64_t>& arrived);
    void Decode(Batch& batch);
    void WritePieces(ChunkPlan& plan, const std::vector<File>& list, Batch& batch, Open& open,
                     std::vector<bool>& done, bool beforeFetch);
    bool WritePiece(const Piece& piece, const Batch& batch, EntryWriter& writer);
    bool Commit(std::unique_ptr<EntryWriter> writer, const FilePlan& file, const File& entry);

    TransferState& run_;
    RangeReader& reader_;
    QByteArray baseUrl_;
    const chunkstore::FrameDictionary* dictionary_;
};

}  // namespace valdmoor
