#pragma once
// Puts the files of a chunk plan in place but those that come from deltas (PatchedFiles rebuilds
// them beside this): the chunks to fetch are read from the packs in batches of bounded size
// (ChunkBatches: pieces of up to four files at once; coalesced Range reads, a few at once),
// decoded and checked against their ids on every core straight into the places the batch's
// files take them from, fetched pieces that follow each other in a file lying back to back. Each
// file of the batch is then written on a task of its own, in order, from local and fetched pieces
// in few large writes, its digests fed as it goes (a large file's on threads of its own, so that
// the archives of a batch hash on several cores at once); a file that ends is verified by its
// digests and renamed over the old one. The next batch is read while the current one is decoded and
// written, and its files' local pieces up to their first fetched one are written before its
// chunks arrive. A file whose chunk could not be had (a read failed, a frame is damaged, bytes
// do not match the id) or whose digests differ is left as it was, for the ordinary fetch to
// bring.
//
// Threads: the run's worker; decoding and writing on the run's pool (each file by one task at a
// time, batch after batch); the display only from the worker.

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/chunks/ChunkBatches.h"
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
    // limits: how a batch is cut (ChunkBatches.h); a batch's chunks are decoded into memory
    // before the files that use them are written.
    // dictionary: the store's, when the manifest names one (it outlives the assembler).
    ChunkAssembler(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                   BatchLimits limits = {},
                   const chunkstore::FrameDictionary* dictionary = nullptr);
    ~ChunkAssembler();

    // Assembles every file of plan (list is what the plan's entries index). Gives, per file of
    // the plan, whether it was put in place.
    std::vector<bool> Assemble(ChunkPlan& plan, const std::vector<File>& list);

  private:
    struct Loaded;
    // One file of the plan while it is written: by one task at a time, batch after batch.
    struct FileWrite {
        std::unique_ptr<EntryWriter> writer;  // discarded unless put in place
        std::size_t piece = 0;                // the next one to write
        bool started = false;
        bool failed = false;
        bool ended = false;     // every piece was written, or the file failed for good
        bool placed = false;    // verified and renamed over the old one
        bool reported = false;  // placed, and told to the display
        std::int64_t written = 0;
        std::int64_t fetched = 0;  // stored bytes of its fetched chunks written so far
    };
    // A decoded chunk a later batch takes again. Not zeroed first: decoding writes every byte.
    struct KeptChunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        bool good = false;
    };

    Loaded Load(const ChunkPlan& plan, ChunkBatch batch);
    void HandSpares(Loaded& loaded);
    // arriving, when set, is called on the reading thread after each count of bytes.
    void Read(Loaded& loaded, std::atomic<std::int64_t>& arrived,
              const std::function<void()>& arriving);
    void ShowArrived(std::atomic<std::int64_t>& arrived);
    void Decode(const ChunkPlan& plan, Loaded& loaded);
    std::vector<std::vector<std::uint8_t*>> Places(const ChunkPlan& plan, Loaded& loaded);
    static std::vector<std::span<const std::uint8_t>> Frames(const Loaded& loaded);
    std::vector<KeptChunk*> KeptPlaces(const ChunkPlan& plan, const ChunkBatch& batch);
    // Writes the batch's spans, each file on a task; leadingOnly: only the local pieces before a
    // span's first fetched one. Files that end are put in place and marked in done.
    void WriteSpans(ChunkPlan& plan, const std::vector<File>& list, Loaded& loaded,
                    std::vector<bool>& done, bool leadingOnly);
    void WriteSpan(const ChunkPlan& plan, const std::vector<File>& list, const Loaded& loaded,
                   std::size_t span, bool leadingOnly);
    void ShowWriting(const ChunkPlan& plan, const std::vector<File>& list, const Loaded& loaded);

    TransferState& run_;
    RangeReader& reader_;
    QByteArray baseUrl_;
    BatchLimits limits_;
    const chunkstore::FrameDictionary* dictionary_;
    std::vector<FileWrite> writes_;                    // per file of the plan being assembled
    std::unordered_map<std::size_t, KeptChunk> kept_;  // by remote chunk, for later batches
    // Where the batch being written has its fetched pieces' bytes (Decode).
    std::unique_ptr<std::uint8_t[]> arena_;
    std::size_t arenaSize_ = 0;
    std::vector<QByteArray> spare_;  // buffers of decoded batches' reads, for the next reads
};

}  // namespace valdmoor
