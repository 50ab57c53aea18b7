/*
 * Stores files as deduplicated, compressed chunks in packs and records in each manifest entry how
 * to find them. Storing::Run takes the files group by group: map, cut, name the chunks, then
 * compress those neither the catalog nor this run has yet. A dictionary may be trained on a thread
 * of its own meanwhile, and the first frame waits for it. Places become final only when the packs
 * are finished, so the catalog is filled after the last group, and the attributes and index files
 * come after that.
 */
#include "tools/publish/StoreWriter.h"

#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/Chunker.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Hex.h"
#include "tools/publish/MappedFile.h"
#include "tools/publish/PackWriter.h"
#include "tools/publish/ParallelWork.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServedFile.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;
namespace cs = chunkstore;

namespace {

// A group ends after this many bytes or files (mapped at once; the system limits mappings).
constexpr std::uint64_t kGroupBytes = 1ull << 30;
constexpr std::size_t kGroupFiles = 4096;
// Chunks compressed as one piece of work, and pieces compressed ahead of the one being written.
constexpr std::size_t kBatch = 32;
constexpr std::size_t kBatchesAhead = 64;
// Files to store of fewer bytes than this train no dictionary: the 4-5 % it saves would not win
// back its own mebibyte in a fresh install.
constexpr std::uint64_t kDictionaryMinimumSample = 32u << 20;

// Frame k starts at the sum of the sizes before it, so both vectors must grow together.
struct Frames {
    std::vector<std::uint8_t> bytes;  // back to back
    std::vector<std::uint32_t> sizes;
};

// lengths and ids run in parallel, one element per chunk in file order. content has to stay mapped
// while any NewChunk made from it is in use.
struct CutFile {
    std::optional<MappedFile> content;
    std::vector<std::uint32_t> lengths;
    std::vector<cs::ChunkId> ids;
};

// A new chunk still to be stored: where its bytes are, and where its frame went.
struct NewChunk {
    cs::ChunkId id{};
    // A view into the CutFile's mapping, not a copy.
    std::span<const std::uint8_t> raw;
};

// place.pack is a position in the list PackWriter::Finish returns, since the PackId is taken from
// there. Until the chunk is compressed the fields are only placeholders.
struct Pending {
    PackWriter::Place place;
    std::uint32_t storedLength = 0;
    std::uint32_t rawLength = 0;
};

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    Sha256Digest digest{};
    if (!hash.Update(bytes.data(), bytes.size()) || !hash.Final(digest))
        throw PublishError("SHA-256 is not available");
    return ToHex(digest);
}

// Maps the file and cuts it, while another thread takes the SHA-256 of what was cut (which the
// caller compares with the manifest's, taken from an earlier read of the file).
void Cut(const StoreJob& job, const cs::Chunker& chunker, CutFile& cut, std::string& sha256) {
    // The hash and the cut work on the same mapping. The inner block ends by joining the hashing
    // thread, so sha256 and failure are complete before they are looked at, also when cutting
    // throws.
    cut.content.emplace(job.source);
    const std::span<const std::uint8_t> bytes = cut.content->Bytes();
    std::exception_ptr failure;
    {
        std::jthread check([&] {
            try {
                sha256 = Sha256Hex(bytes);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        cut.lengths = chunker.Lengths(bytes);
    }
    if (failure) std::rethrow_exception(failure);
    // installedSize was noted earlier, so a different size now means that the entry no longer
    // describes this content.
    if (std::int64_t(bytes.size()) != job.entry->installedSize)
        throw PublishError(job.source.string() + " changed while it was published: publish again");
    // Sized here so that NameChunks can fill separate elements from several threads without a
    // lock.
    cut.ids.resize(cut.lengths.size());
}

// The ids of every chunk of the group, in parallel: runs of chunks, each run within one file.
void NameChunks(std::vector<CutFile>& cuts, unsigned threads) {
    constexpr std::size_t kRun = 64;
    struct Run {
        CutFile* cut;
        std::size_t first, end;
        std::size_t offset;
    };
    // A chunk's offset is the sum of the lengths before it, so each run's start is worked out here
    // in sequence, and the workers need not wait for each other. A file of 150 chunks gives the
    // runs 0-64, 64-128 and 128-150.
    std::vector<Run> runs;
    for (CutFile& cut : cuts) {
        std::size_t offset = 0;
        for (std::size_t c = 0; c < cut.lengths.size(); c += kRun) {
            runs.push_back({&cut, c, std::min(c + kRun, cut.lengths.size()), offset});
            for (std::size_t k = c; k < runs.back().end; ++k) offset += cut.lengths[k];
        }
    }
    ParallelFor(runs.size(), threads, [&](std::size_t r) {
        const Run& run = runs[r];
        const std::span<const std::uint8_t> bytes = run.cut->content->Bytes();
        std::size_t at = run.offset;
        for (std::size_t c = run.first; c < run.end; ++c) {
            const auto id = cs::ChunkIdOf(bytes.subspan(at, run.cut->lengths[c]));
            if (!id) throw PublishError("SHA-256 is not available");
            run.cut->ids[c] = *id;
            at += run.cut->lengths[c];
        }
    });
}

// The end of the group that starts at first.
std::size_t GroupEnd(std::span<const StoreJob> jobs, std::size_t first) {
    std::uint64_t bytes = 0;
    std::size_t end = first;
    // The byte limit is tested before a file is added, so a group may pass it by its last file: of
    // three files of 700 MiB the first two form one group. The first file is taken whatever its
    // size, which keeps Run's loop moving forward.
    while (end < jobs.size() && end - first < kGroupFiles && (end == first || bytes < kGroupBytes))
        bytes += std::uint64_t(std::max<std::int64_t>(jobs[end++].entry->installedSize, 0));
    return end;
}

// State of one Store call, good for a single Run, whose end moves the results out. The references
// it holds must outlive it.
class Storing {
  public:
    Storing(const fs::path& root, ChunkCatalog& catalog, const StoreSettings& settings,
            Progress& progress, WriteBack* writeBack)
        : root_(root),
          catalog_(catalog),
          settings_(settings),
          progress_(progress),
          writeBack_(writeBack),
          packs_(root, writeBack),
          chunker_(cs::DefaultChunkerParameters()),
          dictionary_(settings.dictionary),
          train_(settings.train && settings.dictionary == nullptr) {}

    StoreOutcome Run(std::span<const StoreJob> jobs) {
        // Sized before any worker starts: the groups write to the slots of their own jobs, and the
        // vectors must not move under them.
        ids_.resize(jobs.size());
        sha256_.resize(jobs.size());
        // The first group is cut and named while the dictionary is trained; its frames wait for
        // it (AwaitDictionary).
        if (train_)
            trainer_ = std::jthread([this, jobs] {
                // An exception leaving the thread's function would end the process, so it is kept
                // here and AwaitDictionary throws it on the calling thread.
                try {
                    Train(jobs);
                } catch (...) {
                    trainFailure_ = std::current_exception();
                }
            });
        for (std::size_t first = 0; first < jobs.size();) {
            const std::size_t end = GroupEnd(jobs, first);
            StoreGroup(jobs.subspan(first, end - first), first);
            first = end;
        }
        // Joins the trainer when jobs is empty and no group has waited for it; after a group this
        // returns at once.
        AwaitDictionary();  // no group had new chunks
        // Finish gives the pack ids that Index needs, through the catalog, for its attributes and
        // index files.
        PlaceNewChunks(packs_.Finish());
        return Index(jobs);
    }

  private:
    void StoreGroup(std::span<const StoreJob> group, std::size_t first) {
        std::vector<CutFile> cuts(group.size());
        ParallelFor(group.size(), settings_.threads,
                    [&](std::size_t i) { Cut(group[i], chunker_, cuts[i], sha256_[first + i]); });
        NameChunks(cuts, settings_.threads);
        std::vector<NewChunk> fresh;
        for (std::size_t i = 0; i < group.size(); ++i) {
            std::size_t at = 0;
            const std::span<const std::uint8_t> bytes = cuts[i].content->Bytes();
            for (std::size_t c = 0; c < cuts[i].ids.size(); ++c) {
                const cs::ChunkId& id = cuts[i].ids[c];
                const std::uint32_t length = cuts[i].lengths[c];
                // emplace fails for an id met earlier in this run, in this group or a former one.
                // With ids A, B, A and B in the catalog, A is stored once and B not at all.
                if (!catalog_.Find(id) && pending_.emplace(id, Pending{}).second)
                    fresh.push_back({id, bytes.subspan(at, length)});
                at += length;
            }
            // Moved only after the loop, which refers to the ids; the mapping in cuts[i] stays, as
            // fresh points into it.
            ids_[first + i] = std::move(cuts[i].ids);
        }
        // dictionary_ belongs to the training thread until this join; reading it earlier would be
        // a race and could give frames without the dictionary.
        AwaitDictionary();
        // Has to be done before cuts goes out of scope and unmaps the bytes behind fresh.
        Compress(fresh);
        for (const StoreJob& job : group) {
            // Not negative here: Cut has compared installedSize with the mapped size.
            progress_.Advance(std::uint64_t(job.entry->installedSize));
            progress_.FileDone(job.entry->path, std::uint64_t(job.entry->installedSize), -1);
        }
    }

    // Before the first frame: a dictionary from slices of every file to store (in store order),
    // written under its digest.
    void Train(std::span<const StoreJob> jobs) {
        std::vector<std::uint64_t> sizes;
        std::uint64_t total = 0;
        for (const StoreJob& job : jobs) {
            sizes.push_back(std::uint64_t(std::max<std::int64_t>(job.entry->installedSize, 0)));
            total += sizes.back();
        }
        // dictionary_ stays null then, and the frames are made without one.
        if (total < kDictionaryMinimumSample) return;
        std::vector<std::vector<std::uint8_t>> pieces;
        std::optional<MappedFile> file;
        // An index no job has, so the first slice always maps its file. Later slices of the same
        // file reuse the mapping.
        std::size_t mapped = jobs.size();
        for (const cs::SampleSlice& slice :
             cs::DictionarySlices(sizes, cs::kDictionarySampleBytes)) {
            if (slice.file != mapped) file.emplace(jobs[mapped = slice.file].source);
            const std::span<const std::uint8_t> bytes = file->Bytes();
            if (slice.offset >= bytes.size()) continue;  // changed meanwhile: Cut says so
            // Clipped to the file's present end: a slice at offset 100 of length 50 gives 20 bytes
            // when the file now has 120.
            const auto piece = bytes.subspan(
                slice.offset, std::min<std::size_t>(slice.length, bytes.size() - slice.offset));
            // Copied, because the mapping goes when a slice of another file comes up.
            pieces.emplace_back(piece.begin(), piece.end());
        }
        file.reset();
        const std::vector<std::span<const std::uint8_t>> sample(pieces.begin(), pieces.end());
        const std::vector<std::uint8_t> trained =
            cs::TrainDictionary(sample, cs::kDictionaryBytes, settings_.level);
        auto dictionary = std::make_unique<cs::FrameDictionary>(trained, settings_.level);
        // A dictionary that cannot be used is no failure: nothing is written and the chunks are
        // compressed without one.
        if (!dictionary->Valid()) return;
        Sha256 sha;
        if (!sha.Update(trained.data(), trained.size()) || !sha.Final(trainedDigest_))
            throw PublishError("SHA-256 is not available");
        const fs::path target = root_ / cs::DictionaryName(trainedDigest_);
        ServedFile out(target);
        out.Write(trained.data(), trained.size());
        out.Commit(AtomicFile::Durability::Unsynced);
        if (writeBack_) writeBack_->Add(target);
        trained_ = std::move(dictionary);
        // The object stays where it is when Index moves trained_ into the outcome, so this pointer
        // holds as long as the outcome's owner keeps it.
        dictionary_ = trained_.get();
    }

    void AwaitDictionary() {
        if (trainer_.joinable()) trainer_.join();
        // Cleared while rethrowing, so that one failure is reported once.
        if (trainFailure_) std::rethrow_exception(std::exchange(trainFailure_, nullptr));
    }

    void Compress(const std::vector<NewChunk>& fresh) {
        std::vector<cs::FrameCompressor*> unused;
        std::mutex mutex;
        // Owns the compressors, while unused only points to them; the pointers stay good when this
        // vector grows, since each compressor has its own allocation. A new one is made only when
        // none is on the shelf.
        std::vector<std::unique_ptr<cs::FrameCompressor>> compressors;
        // Each worker takes a compressor (and its memory) from the shelf for one batch.
        auto take = [&] {
            const std::lock_guard lock(mutex);
            if (unused.empty()) {
                compressors.push_back(
                    std::make_unique<cs::FrameCompressor>(settings_.level, dictionary_));
                return compressors.back().get();
            }
            cs::FrameCompressor* c = unused.back();
            unused.pop_back();
            return c;
        };
        auto give = [&](cs::FrameCompressor* c) {
            const std::lock_guard lock(mutex);
            unused.push_back(c);
        };
        // Frames go in batches of kBatch chunks: a hand-over per chunk would cost more than
        // compressing a small one.
        const std::size_t batches = (fresh.size() + kBatch - 1) / kBatch;
        // The first function compresses a batch, the second appends its frames to the packs. 70
        // new chunks make (70 + 31) / 32 = 3 batches, of 32, 32 and 6.
        InOrder<Frames>(
            batches, settings_.threads, kBatchesAhead,
            [&](std::size_t b) {
                Frames frames;
                std::vector<std::uint8_t> frame;
                cs::FrameCompressor* compressor = take();
                bool done = true;
                for (std::size_t i = b * kBatch;
                     done && i < std::min(fresh.size(), (b + 1) * kBatch); ++i) {
                    done = compressor->Compress(fresh[i].raw, frame);
                    frames.bytes.insert(frames.bytes.end(), frame.begin(), frame.end());
                    frames.sizes.push_back(static_cast<std::uint32_t>(frame.size()));
                }
                // Given back before the throw, so a failed batch keeps no compressor from the
                // others.
                give(compressor);
                if (!done) throw PublishError("zstd cannot compress a chunk");
                return frames;
            },
            [&](std::size_t b, Frames& frames) {
                // This step changes pending_, packs_ and the counters without a lock, so it relies
                // on InOrder running it for one batch at a time.
                std::size_t at = 0;
                for (std::size_t k = 0; k < frames.sizes.size(); ++k) {
                    // Undoes the batching: frame 5 of batch 2 belongs to chunk 2 * 32 + 5 = 69.
                    const NewChunk& chunk = fresh[b * kBatch + k];
                    const std::uint32_t size = frames.sizes[k];
                    // The entry exists since StoreGroup put the id into both pending_ and fresh.
                    Pending& pending = pending_.at(chunk.id);
                    pending.place = packs_.Append(std::span(frames.bytes).subspan(at, size));
                    pending.storedLength = size;
                    pending.rawLength = static_cast<std::uint32_t>(chunk.raw.size());
                    ++newChunks_;
                    newStoredBytes_ += size;
                    at += size;
                }
            });
    }

    // Turns each pack number into its PackId. Nothing is added to the catalog before this, so a
    // failure while cutting or compressing adds no entries for chunks in unfinished packs.
    void PlaceNewChunks(const std::vector<cs::PackId>& packs) {
        for (const cs::PackId& pack : packs) catalog_.AddPack(pack);
        for (const auto& [id, p] : pending_)
            catalog_.Add(id, {packs.at(p.place.pack), p.place.offset, p.storedLength, p.rawLength});
    }

    StoreOutcome Index(std::span<const StoreJob> jobs) {
        StoreOutcome outcome;
        outcome.versions.resize(jobs.size());
        outcome.indexBytes.resize(jobs.size());
        std::vector<Sha256Digest> digests(jobs.size());
        std::vector<cs::ChunkIndex> indexes(jobs.size());
        // Each worker writes only to the slots and the entry of job j, and the catalog is only
        // searched here; adding the indexes waits for the loop below.
        ParallelFor(jobs.size(), settings_.threads, [&](std::size_t j) {
            StoredVersion& version = outcome.versions[j];
            version.ids = ids_[j];
            // Each id was found in the catalog by StoreGroup or added by PlaceNewChunks, so Find
            // is expected to succeed.
            for (const cs::ChunkId& id : version.ids) version.places.push_back(*catalog_.Find(id));
            // One chunk is described in the manifest entry itself, several need an index file. A
            // version without chunks gets neither, and its indexBytes stays 0.
            if (version.ids.size() == 1) {
                const ChunkPlace& p = version.places.front();
                jobs[j].entry->chunk = cs::FormatChunkAttribute({p.pack, p.offset, p.storedLength});
            } else if (version.ids.size() > 1) {
                outcome.indexBytes[j] = WriteIndex(*jobs[j].entry, version, digests[j], indexes[j]);
                jobs[j].entry->chunks = cs::FormatChunksAttribute(digests[j]);
            }
        });
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (outcome.versions[j].ids.size() > 1)
                catalog_.AddIndex(digests[j], std::move(indexes[j]));
        outcome.sha256 = std::move(sha256_);
        outcome.newChunks = newChunks_;
        outcome.newStoredBytes = newStoredBytes_;
        outcome.trained = std::move(trained_);
        outcome.trainedDigest = trainedDigest_;
        return outcome;
    }

    std::uint64_t WriteIndex(const PublishedFile& entry, const StoredVersion& version,
                             Sha256Digest& digest, cs::ChunkIndex& index) const {
        index.parameters = chunker_.Parameters();
        index.fileSize = std::uint64_t(entry.installedSize);
        std::map<cs::PackId, std::uint32_t> number;
        for (std::size_t c = 0; c < version.ids.size(); ++c) {
            const ChunkPlace& p = version.places[c];
            // Packs are numbered in order of first use, so the index names each once: chunks in
            // packs P, Q, P get the numbers 0, 1, 0, and index.packs holds P, Q.
            const auto [it, fresh] = number.emplace(p.pack, std::uint32_t(index.packs.size()));
            if (fresh) index.packs.push_back(p.pack);
            index.chunks.push_back(
                {version.ids[c], p.rawLength, it->second, p.offset, p.storedLength});
        }
        const std::vector<std::uint8_t> frame = cs::EncodeChunkIndex(index);
        Sha256 sha;
        if (frame.empty() || !sha.Update(frame.data(), frame.size()) || !sha.Final(digest))
            throw PublishError("cannot make the chunk index of " + entry.path);
        // Written even where the name exists: a damaged file of that name gets its bytes back.
        const fs::path target = root_ / cs::IndexName(digest);
        ServedFile file(target);
        file.Write(frame.data(), frame.size());
        file.Commit(AtomicFile::Durability::Unsynced);
        if (writeBack_) writeBack_->Add(target);
        return frame.size();
    }

    const fs::path& root_;
    ChunkCatalog& catalog_;
    const StoreSettings& settings_;
    Progress& progress_;
    WriteBack* writeBack_;
    PackWriter packs_;
    const cs::Chunker chunker_;
    const cs::FrameDictionary* dictionary_;
    // Set only when training is asked for and the settings bring no dictionary; a given one is
    // used as it is.
    bool train_;
    std::unique_ptr<cs::FrameDictionary> trained_;
    Sha256Digest trainedDigest_{};
    std::exception_ptr trainFailure_;
    std::jthread trainer_;  // last: ends before the members it writes
    std::map<cs::ChunkId, Pending> pending_;
    std::vector<std::vector<cs::ChunkId>> ids_;
    std::vector<std::string> sha256_;
    std::size_t newChunks_ = 0;
    std::uint64_t newStoredBytes_ = 0;
};

}  // namespace

StoreOutcome Store(std::span<const StoreJob> jobs, const fs::path& root, ChunkCatalog& catalog,
                   const StoreSettings& settings, Progress& progress, WriteBack* writeBack) {
    std::uint64_t bytes = 0;
    // The total is the size of the files, not of the new chunks: StoreGroup advances by whole
    // files, even when their chunks were stored already.
    for (const StoreJob& job : jobs) bytes += std::uint64_t(job.entry->installedSize);
    progress.Start(jobs.size(), bytes, "storing chunks", "stored");
    Storing storing(root, catalog, settings, progress, writeBack);
    StoreOutcome outcome = storing.Run(jobs);
    progress.Finish();
    return outcome;
}

}  // namespace valdmoor::publish
