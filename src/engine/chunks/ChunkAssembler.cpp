#include "engine/chunks/ChunkAssembler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>

#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "core/Result.h"
#include "core/WorkerPool.h"
#include "engine/chunks/AssembledFile.h"
#include "engine/chunks/PatchedFiles.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

QByteArray StoreUrl(const QByteArray& baseUrl, const std::string& name) {
    return baseUrl + QByteArray::fromStdString(name);
}

// How often the worker looks at what another thread's reads brought while it waits for them.
constexpr std::chrono::milliseconds kShowEvery{50};

}  // namespace

// One decoded chunk's bytes. Not zeroed first: the frame's decoding writes every byte, and
// zeroing a batch's worth of pages costs about as much as decoding it.
struct DecodedChunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;

    std::span<const std::uint8_t> View() const { return {bytes.get(), size}; }
};

// The chunks one batch fetches (indexes into the plan's remote list) and what they decoded to;
// a chunk missing from decoded could not be had.
struct ChunkAssembler::Batch {
    std::size_t endFile = 0;  // the batch covers pieces up to (endFile, endPiece), exclusive
    std::size_t endPiece = 0;
    std::vector<std::size_t> chunks;
    std::vector<StoredChunk> wanted;  // chunks' places, in the same order
    std::vector<PackRun> runs;
    std::vector<RangeRead> reads;  // one per run
    std::unordered_map<std::size_t, DecodedChunk> decoded;
};

// Where the next batch begins: a file of the plan and a piece of it.
struct ChunkAssembler::Cursor {
    std::size_t file = 0;
    std::size_t piece = 0;
};

// Where writing has got to (the next piece of the plan's files) and the file being written,
// which may span batches.
struct ChunkAssembler::Open {
    std::size_t file = 0;
    std::size_t piece = 0;
    std::unique_ptr<EntryWriter> writer;  // discarded unless committed
    bool failed = false;
    std::int64_t fetched = 0;  // stored bytes of the file's fetched chunks written so far

    void Next() {
        ++file;
        piece = 0;
        writer.reset();
        failed = false;
        fetched = 0;
    }
};

ChunkAssembler::ChunkAssembler(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                               const chunkstore::FrameDictionary* dictionary)
    : run_(run), reader_(reader), baseUrl_(baseUrl), dictionary_(dictionary) {}

// The batch's frames as Range reads: neighbours in a pack read as one.
void ChunkAssembler::PlanReads(const ChunkPlan& plan, Batch& batch) const {
    const std::vector<StoredChunk>& remote = plan.Remote();
    batch.wanted.reserve(batch.chunks.size());
    for (const std::size_t chunk : batch.chunks) batch.wanted.push_back(remote[chunk]);
    batch.runs = PackRunsOf(batch.wanted);
    batch.reads.resize(batch.runs.size());
    for (std::size_t i = 0; i < batch.runs.size(); ++i) {
        batch.reads[i].url = StoreUrl(baseUrl_, chunkstore::PackName(batch.runs[i].pack));
        batch.reads[i].from = std::int64_t(batch.runs[i].offset);
        batch.reads[i].length = std::int64_t(batch.runs[i].length);
    }
}

// Any one thread at a time: the reads touch nothing but the batch and arrived.
void ChunkAssembler::Read(Batch& batch, std::atomic<std::int64_t>& arrived,
                          const std::function<void()>& arriving) {
    if (batch.reads.empty()) return;
    reader_.Read(batch.reads, [&](std::int64_t bytes) {
        arrived += bytes;
        if (arriving) arriving();
    });
}

// Bytes that arrived since the last call, in the bars, the byte count and the speed (shown a
// few times a second and with the last byte).
void ChunkAssembler::ShowArrived(std::atomic<std::int64_t>& arrived) {
    run_.progress.ShowFileChunk(std::size_t(arrived.exchange(0)),
                                run_.display.fields.filePosition.Value());
}

// Every frame of every read that arrived, decoded on every core and checked against its id.
void ChunkAssembler::Decode(Batch& batch) {
    struct Frame {
        std::size_t chunk;  // into batch.chunks
        const RangeRead* read;
        std::uint64_t at;  // in read->bytes
    };
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < batch.runs.size(); ++i) {
        if (batch.reads[i].error) continue;
        for (const std::size_t w : batch.runs[i].chunks)
            frames.push_back({w, &batch.reads[i], batch.wanted[w].offset - batch.runs[i].offset});
    }
    std::vector<DecodedChunk> raw(frames.size());
    std::vector<char> good(frames.size(), 0);
    WorkerPool& pool = run_.workers;
    std::atomic<std::size_t> next{0};
    pool.ForEach(pool.Width(), [&](std::size_t) {
        chunkstore::FrameDecompressor decompressor(dictionary_);
        for (std::size_t f = next++; f < frames.size(); f = next++) {
            const StoredChunk& chunk = batch.wanted[frames[f].chunk];
            const auto* data =
                reinterpret_cast<const std::uint8_t*>(frames[f].read->bytes.constData());
            raw[f].bytes.reset(new std::uint8_t[chunk.rawLength]);
            raw[f].size = chunk.rawLength;
            if (!decompressor.Decompress({data + frames[f].at, chunk.storedLength},
                                         {raw[f].bytes.get(), raw[f].size}))
                continue;
            good[f] = !chunk.idKnown || chunkstore::ChunkIdOf(raw[f].View()) == chunk.id;
        }
    });
    for (std::size_t f = 0; f < frames.size(); ++f)
        if (good[f]) batch.decoded[batch.chunks[frames[f].chunk]] = std::move(raw[f]);
    batch.reads.clear();  // the compressed bytes are not needed any more
}

// The file is put in place when its digests match, and reported with the bytes it fetched as
// its size, as its plan was.
bool ChunkAssembler::Commit(std::unique_ptr<EntryWriter> writer, const FilePlan& file,
                            const File& entry) {
    if (!PutAssembledInPlace(*writer, entry)) return false;
    ReportAssembled(run_, file, entry, writer->BytesWritten());
    return true;
}

// Writes the pieces from open's position up to the batch's end, in file order; a file ends
// with its last piece, put in place when its digests match. Before the batch's chunks are
// fetched (beforeFetch), it writes up to the first piece that needs one.
void ChunkAssembler::WritePieces(ChunkPlan& plan, const std::vector<File>& list, Batch& batch,
                                 Open& open, std::vector<bool>& done, bool beforeFetch) {
    std::vector<FilePlan>& files = plan.Files();
    while (open.file < files.size() &&
           (open.file < batch.endFile ||
            (open.file == batch.endFile && open.piece < batch.endPiece))) {
        FilePlan& file = files[open.file];
        const File& entry = list[file.entry];
        if (file.patch) {
            open.Next();
            continue;
        }
        if (open.piece == 0) {
            open.writer = OpenAssembled(file.target, entry, run_.decoding.Failure());
            open.failed = !open.writer;
            run_.display.SetStatus(kTextDownloading, ShownPath(entry.path));
            run_.display.fields.filePosition = 0;
            run_.display.fields.fileMax = std::max<std::int64_t>(file.fetchBytes, 1);
        }
        if (beforeFetch && !file.pieces[open.piece].IsLocal()) return;
        const Piece& piece = file.pieces[open.piece++];
        if (!open.failed) open.failed = !WritePiece(piece, batch, *open.writer);
        if (!piece.IsLocal()) {
            // A chunk the file holds twice is fetched once.
            open.fetched =
                std::min(open.fetched + std::int64_t(plan.Remote()[piece.remote].storedLength),
                         file.fetchBytes);
            run_.display.fields.filePosition = open.fetched;
        }
        if (open.piece < file.pieces.size()) continue;
        if (!open.failed) done[open.file] = Commit(std::move(open.writer), file, entry);
        open.Next();
    }
}

bool ChunkAssembler::WritePiece(const Piece& piece, const Batch& batch, EntryWriter& writer) {
    std::span<const std::uint8_t> bytes = piece.local;
    if (!piece.IsLocal()) {
        const auto found = batch.decoded.find(piece.remote);
        if (found == batch.decoded.end()) return false;
        bytes = found->second.View();
    }
    return !writer.Append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The next batch from cursor on: pieces in file order until the chunks it fetches reach the
// bound (each chunk once per batch).
ChunkAssembler::Batch ChunkAssembler::NextBatch(const ChunkPlan& plan, Cursor& cursor) const {
    const std::vector<FilePlan>& files = plan.Files();
    const std::vector<StoredChunk>& remote = plan.Remote();
    Batch batch;
    std::int64_t bytes = 0;
    std::vector<char> taken(remote.size(), 0);
    while (cursor.file < files.size() && bytes < kBatchBytes) {
        if (files[cursor.file].patch || cursor.piece >= files[cursor.file].pieces.size()) {
            ++cursor.file;
            cursor.piece = 0;
            continue;
        }
        const Piece& next = files[cursor.file].pieces[cursor.piece++];
        if (next.IsLocal() || taken[next.remote]) continue;
        taken[next.remote] = 1;
        batch.chunks.push_back(next.remote);
        bytes += remote[next.remote].rawLength;
    }
    batch.endFile = cursor.file;
    batch.endPiece = cursor.piece;
    PlanReads(plan, batch);
    return batch;
}

// Batch after batch; the next batch's reads run on a thread of their own while the current one
// is decoded and written, so the link and the cores work at once. The progress is the worker's:
// it shows what arrived as the worker's own reads go, and while it waits for the other thread's.
std::vector<bool> ChunkAssembler::Assemble(ChunkPlan& plan, const std::vector<File>& list) {
    std::vector<bool> done(plan.Files().size(), false);
    PatchedFiles(run_, reader_, baseUrl_).Apply(plan, list, done);

    Open open;
    Cursor cursor;
    std::atomic<std::int64_t> arrived{0};
    Batch current = NextBatch(plan, cursor);
    WritePieces(plan, list, current, open, done, true);
    Read(current, arrived, [&] { ShowArrived(arrived); });
    while (!run_.StopRequested()) {
        ShowArrived(arrived);
        const bool last = cursor.file >= plan.Files().size();
        Batch next;
        std::future<void> reading;
        if (!last) {
            next = NextBatch(plan, cursor);
            reading = std::async(std::launch::async, [&] { Read(next, arrived, {}); });
        }
        Decode(current);
        WritePieces(plan, list, current, open, done, false);
        if (!last) WritePieces(plan, list, next, open, done, true);
        ShowArrived(arrived);
        if (reading.valid()) {
            while (reading.wait_for(kShowEvery) != std::future_status::ready) ShowArrived(arrived);
            reading.get();
        }
        if (last) break;
        current = std::move(next);
    }
    ShowArrived(arrived);
    return done;
}

}  // namespace valdmoor
