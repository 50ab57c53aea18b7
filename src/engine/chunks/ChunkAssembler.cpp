#include "engine/chunks/ChunkAssembler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "core/Result.h"
#include "core/WorkerPool.h"
#include "engine/chunks/AssembledFile.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

QByteArray StoreUrl(const QByteArray& baseUrl, const std::string& name) {
    return baseUrl + QByteArray::fromStdString(name);
}

// A stretch of fetched pieces goes to the file and its digests this much at a time: a large
// file's digest threads hash each part while the next is written, and it is still in cache.
constexpr std::size_t kAppendBytes = std::size_t(1) << 20;

// How often the worker looks at what another thread's reads brought while it waits for them.
constexpr std::chrono::milliseconds kShowEvery{50};

}  // namespace

// A batch, its reads and, once decoded, the raw bytes of its spans' fetched pieces, each span's
// back to back in file order.
struct ChunkAssembler::Loaded {
    ChunkBatch batch;
    std::vector<std::size_t> fetched;  // into batch.sources: the chunks read from the store
    std::vector<StoredChunk> wanted;   // their places, in the same order
    std::vector<PackRun> runs;
    std::vector<RangeRead> reads;      // one per run
    std::vector<char> good;            // per source: its bytes are there and match its id
    std::vector<std::uint8_t*> bytes;  // per span: where its fetched pieces lie in the arena
};

ChunkAssembler::ChunkAssembler(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                               BatchLimits limits, const chunkstore::FrameDictionary* dictionary)
    : run_(run), reader_(reader), baseUrl_(baseUrl), limits_(limits), dictionary_(dictionary) {}

ChunkAssembler::~ChunkAssembler() = default;

// The batch's fetched chunks as Range reads: neighbours in a pack read as one.
ChunkAssembler::Loaded ChunkAssembler::Load(const ChunkPlan& plan, ChunkBatch batch) {
    Loaded loaded;
    loaded.batch = std::move(batch);
    const std::vector<StoredChunk>& remote = plan.Remote();
    for (std::size_t s = 0; s < loaded.batch.sources.size(); ++s) {
        if (loaded.batch.sources[s].kept) continue;
        loaded.fetched.push_back(s);
        loaded.wanted.push_back(remote[loaded.batch.sources[s].remote]);
    }
    loaded.runs = PackRunsOf(loaded.wanted);
    loaded.reads.resize(loaded.runs.size());
    HandSpares(loaded);
    for (std::size_t i = 0; i < loaded.runs.size(); ++i) {
        loaded.reads[i].url = StoreUrl(baseUrl_, chunkstore::PackName(loaded.runs[i].pack));
        loaded.reads[i].from = std::int64_t(loaded.runs[i].offset);
        loaded.reads[i].length = std::int64_t(loaded.runs[i].length);
    }
    return loaded;
}

// The buffers earlier batches' reads left, the largest to the longest runs, so that few of
// them grow (onto fresh pages) to hold their run.
void ChunkAssembler::HandSpares(Loaded& loaded) {
    std::vector<std::size_t> order(loaded.runs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return loaded.runs[a].length > loaded.runs[b].length;
    });
    std::sort(spare_.begin(), spare_.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.capacity() < b.capacity(); });
    for (std::size_t i = 0; i < order.size() && !spare_.empty(); ++i) {
        loaded.reads[order[i]].bytes = std::move(spare_.back());
        spare_.pop_back();
    }
}

// Any one thread at a time: the reads touch nothing but the batch and arrived.
void ChunkAssembler::Read(Loaded& loaded, std::atomic<std::int64_t>& arrived,
                          const std::function<void()>& arriving) {
    if (loaded.reads.empty()) return;
    reader_.Read(loaded.reads, [&](std::int64_t bytes) {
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

// Where each source of the batch goes: its places in the spans' bytes, which lie in the arena,
// one batch's at a time, reused from batch to batch (fresh pages for every batch cost as much
// system time as writing the files) and not zeroed first: every byte is some chunk's.
std::vector<std::vector<std::uint8_t*>> ChunkAssembler::Places(const ChunkPlan& plan,
                                                               Loaded& loaded) {
    const std::vector<StoredChunk>& remote = plan.Remote();
    const ChunkBatch& batch = loaded.batch;
    std::size_t size = 0;
    for (const BatchSpan& span : batch.spans)
        for (const std::size_t s : span.sources) size += remote[batch.sources[s].remote].rawLength;
    if (size > arenaSize_) {
        // Batches pass their bound by a piece at most, by a few KiB each time: room for that
        // is made once rather than for every batch larger than the last.
        arenaSize_ = size + size / 16;
        arena_.reset(new std::uint8_t[arenaSize_]);
    }
    std::vector<std::vector<std::uint8_t*>> places(batch.sources.size());
    std::uint8_t* at = arena_.get();
    for (const BatchSpan& span : batch.spans) {
        loaded.bytes.push_back(at);
        for (const std::size_t s : span.sources) {
            places[s].push_back(at);
            at += remote[batch.sources[s].remote].rawLength;
        }
    }
    return places;
}

// Per source, its frame in the bytes a read brought; empty for a kept one or a failed read.
std::vector<std::span<const std::uint8_t>> ChunkAssembler::Frames(const Loaded& loaded) {
    std::vector<std::span<const std::uint8_t>> frames(loaded.batch.sources.size());
    for (std::size_t r = 0; r < loaded.runs.size(); ++r) {
        if (loaded.reads[r].error) continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(loaded.reads[r].bytes.constData());
        for (const std::size_t w : loaded.runs[r].chunks)
            frames[loaded.fetched[w]] = {data + (loaded.wanted[w].offset - loaded.runs[r].offset),
                                         loaded.wanted[w].storedLength};
    }
    return frames;
}

// Per source, where it is kept: the room for one the batch keeps, made here, or where an
// earlier batch kept it. The map changes only here, on the worker; the decoding tasks touch
// the entries it already holds.
std::vector<ChunkAssembler::KeptChunk*> ChunkAssembler::KeptPlaces(const ChunkPlan& plan,
                                                                   const ChunkBatch& batch) {
    std::vector<KeptChunk*> kept(batch.sources.size(), nullptr);
    for (std::size_t s = 0; s < batch.sources.size(); ++s) {
        const BatchSource& source = batch.sources[s];
        if (source.keep) {
            KeptChunk& keep = kept_[source.remote];
            keep.bytes.reset(new std::uint8_t[plan.Remote()[source.remote].rawLength]);
            kept[s] = &keep;
        } else if (source.kept) {
            const auto found = kept_.find(source.remote);
            if (found != kept_.end()) kept[s] = &found->second;
        }
    }
    return kept;
}

// Every chunk of the batch: a fetched one decoded from its frame straight into the first place
// a span takes it and checked against its id, a kept one copied from where an earlier batch
// kept it; then copied into its other places, and kept for a later batch where the batch says
// so.
void ChunkAssembler::Decode(const ChunkPlan& plan, Loaded& loaded) {
    const std::vector<StoredChunk>& remote = plan.Remote();
    const ChunkBatch& batch = loaded.batch;
    const std::vector<std::vector<std::uint8_t*>> places = Places(plan, loaded);
    const std::vector<std::span<const std::uint8_t>> frames = Frames(loaded);
    const std::vector<KeptChunk*> kept = KeptPlaces(plan, batch);
    loaded.good.assign(batch.sources.size(), 0);
    std::atomic<std::size_t> next{0};
    // Half the pool decodes: a batch decodes in a fraction of the time its reads take, and the
    // other cores keep the next batch's reads (and, on loopback, the server) and the digest
    // threads of the files still being hashed going. All of it made the reads wait for a core.
    const std::size_t decoders = std::max<std::size_t>(run_.workers.Width() / 2, 1);
    run_.workers.ForEach(decoders, [&](std::size_t) {
        chunkstore::FrameDecompressor decompressor(dictionary_);
        for (std::size_t s = next++; s < batch.sources.size(); s = next++) {
            const BatchSource& source = batch.sources[s];
            const StoredChunk& chunk = remote[source.remote];
            const std::span<std::uint8_t> first(places[s].front(), chunk.rawLength);
            bool good = false;
            if (source.kept) {
                good = kept[s] != nullptr && kept[s]->good;
                if (good) std::memcpy(first.data(), kept[s]->bytes.get(), first.size());
            } else {
                good = !frames[s].empty() && decompressor.Decompress(frames[s], first) &&
                       (!chunk.idKnown || chunkstore::ChunkIdOf(first) == chunk.id);
            }
            if (!good) continue;
            for (std::size_t p = 1; p < places[s].size(); ++p)
                std::memcpy(places[s][p], first.data(), first.size());
            if (source.keep) {
                std::memcpy(kept[s]->bytes.get(), first.data(), first.size());
                kept[s]->good = true;
            }
            loaded.good[s] = 1;
        }
    });
    for (const std::size_t chunk : batch.release) kept_.erase(chunk);
    // The compressed bytes are not needed any more; their buffers serve a later batch's reads.
    for (RangeRead& read : loaded.reads) spare_.push_back(std::move(read.bytes));
    loaded.reads.clear();
}

// The file a batch writes last is the one the bars show; each file it begins is named once.
void ChunkAssembler::ShowWriting(const ChunkPlan& plan, const std::vector<File>& list,
                                 const Loaded& loaded) {
    for (const BatchSpan& span : loaded.batch.spans) {
        const FilePlan& file = plan.Files()[span.file];
        if (span.from == 0)
            run_.display.SetStatus(kTextDownloading, ShownPath(list[file.entry].path));
    }
    const BatchSpan& last = loaded.batch.spans.back();
    run_.display.fields.fileMax = std::max<std::int64_t>(plan.Files()[last.file].fetchBytes, 1);
    run_.display.fields.filePosition = writes_[last.file].fetched;
}

void ChunkAssembler::WriteSpans(ChunkPlan& plan, const std::vector<File>& list, Loaded& loaded,
                                std::vector<bool>& done, bool leadingOnly) {
    const std::vector<BatchSpan>& spans = loaded.batch.spans;
    if (spans.empty()) return;
    run_.workers.ForEach(
        spans.size(), [&](std::size_t span) { WriteSpan(plan, list, loaded, span, leadingOnly); });
    if (leadingOnly) return;
    ShowWriting(plan, list, loaded);
    for (const BatchSpan& span : spans) {
        FileWrite& write = writes_[span.file];
        if (!write.placed || write.reported) continue;
        write.reported = true;
        done[span.file] = true;
        const FilePlan& file = plan.Files()[span.file];
        ReportAssembled(run_, file, list[file.entry], write.written);
    }
}

// On a task of the pool: the span's pieces from where its file's writing got to, fetched pieces
// that follow each other written as one stretch; the file put in place after its last piece.
void ChunkAssembler::WriteSpan(const ChunkPlan& plan, const std::vector<File>& list,
                               const Loaded& loaded, std::size_t index, bool leadingOnly) {
    const BatchSpan& span = loaded.batch.spans[index];
    const FilePlan& file = plan.Files()[span.file];
    const File& entry = list[file.entry];
    FileWrite& write = writes_[span.file];
    if (!write.started) {
        write.started = true;
        write.writer = OpenAssembled(file.target, entry, run_.decoding.Failure());
        write.failed = !write.writer;
    }
    const auto append = [&write](const std::uint8_t* data, std::size_t size) {
        for (std::size_t at = 0; at < size && !write.failed; at += kAppendBytes) {
            const std::size_t length = std::min(kAppendBytes, size - at);
            write.failed =
                bool(write.writer->Append(reinterpret_cast<const char*>(data + at), length));
        }
    };
    const std::uint8_t* fetched = index < loaded.bytes.size() ? loaded.bytes[index] : nullptr;
    std::size_t source = 0;  // into span.sources: the next fetched piece's
    while (write.piece < span.to) {
        const Piece& piece = file.pieces[write.piece];
        if (piece.IsLocal()) {
            // Local pieces that follow each other in an old file lie back to back in its
            // mapping: they go as one stretch.
            const std::uint8_t* from = piece.local.data();
            const std::uint8_t* to = from + piece.local.size();
            while (++write.piece < span.to && file.pieces[write.piece].IsLocal() &&
                   file.pieces[write.piece].local.data() == to)
                to += file.pieces[write.piece].local.size();
            append(from, std::size_t(to - from));
            continue;
        }
        if (leadingOnly) return;
        const std::uint8_t* stretch = fetched;
        while (write.piece < span.to && !file.pieces[write.piece].IsLocal()) {
            const Piece& next = file.pieces[write.piece++];
            if (!loaded.good[span.sources[source++]]) write.failed = true;
            fetched += next.rawLength;
            // A chunk the file holds twice is fetched once.
            write.fetched =
                std::min(write.fetched + std::int64_t(plan.Remote()[next.remote].storedLength),
                         file.fetchBytes);
        }
        append(stretch, std::size_t(fetched - stretch));
    }
    if (write.failed) write.writer.reset();  // the temporary file goes with it
    if (write.piece < file.pieces.size() || write.ended) return;
    write.ended = true;
    if (!write.writer) return;
    write.placed = PutAssembledInPlace(*write.writer, entry);
    write.written = write.writer->BytesWritten();
    write.writer.reset();
}

// Batch after batch; the next batch's reads run on a thread of their own while the current one
// is decoded and written, so the link and the cores work at once. The progress is the worker's:
// it shows what arrived as the worker's own reads go, and while it waits for the other thread's.
std::vector<bool> ChunkAssembler::Assemble(ChunkPlan& plan, const std::vector<File>& list) {
    std::vector<bool> done(plan.Files().size(), false);

    writes_ = std::vector<FileWrite>(plan.Files().size());
    kept_.clear();
    ChunkBatches batches(plan, limits_);
    std::atomic<std::int64_t> arrived{0};
    Loaded current = Load(plan, batches.Next());
    WriteSpans(plan, list, current, done, true);
    Read(current, arrived, [&] { ShowArrived(arrived); });
    while (!run_.StopRequested() && !current.batch.Empty()) {
        ShowArrived(arrived);
        Loaded next = Load(plan, batches.Next());
        std::future<void> reading;
        if (!next.reads.empty())
            reading = std::async(std::launch::async, [&] { Read(next, arrived, {}); });
        Decode(plan, current);
        WriteSpans(plan, list, current, done, false);
        WriteSpans(plan, list, next, done, true);
        ShowArrived(arrived);
        if (reading.valid()) {
            while (reading.wait_for(kShowEvery) != std::future_status::ready) ShowArrived(arrived);
            reading.get();
        }
        current = std::move(next);
    }
    ShowArrived(arrived);
    writes_.clear();  // files not put in place lose their temporary files
    kept_.clear();
    spare_.clear();
    return done;
}

}  // namespace valdmoor
