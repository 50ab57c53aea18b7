/*
 * Fetches deltas and rebuilds files from them while their bytes are still arriving. Start queues
 * one read per planned file with a delta, starts the rebuilding thread and then runs the reads on
 * the calling thread, which feed each file's ArrivingBytes. Rebuild works through the files in
 * batches, one thread per file, and leaves each result in written_. Finish must come after Start:
 * it waits for the rebuilding and passes the results on.
 */
#include "engine/chunks/PatchedFiles.h"

#include <memory>
#include <span>
#include <thread>

#include "chunkstore/StoreNames.h"
#include "common/Sha256.h"
#include "core/ThreadFailure.h"
#include "engine/chunks/AssembledFile.h"
#include "engine/chunks/RebuiltFile.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

bool SameSha256(std::span<const std::uint8_t> bytes, const Sha256Digest& expected) {
    Sha256 sha;
    Sha256Digest digest{};
    return sha.Update(bytes.data(), bytes.size()) && sha.Final(digest) && digest == expected;
}

// Threads joined when the object goes, also when making one of them failed.
struct Threads {
    std::vector<std::thread> all;
    ~Threads() {
        for (std::thread& thread : all) thread.join();
    }
};

// Whatever ends the reads, the rebuilding learns that nothing more comes.
struct ReadsEnd {
    std::vector<std::unique_ptr<ArrivingBytes>>& arriving;
    ~ReadsEnd() {
        for (const auto& bytes : arriving) bytes->End();
    }
};

}  // namespace

PatchedFiles::PatchedFiles(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                           const ChunkPlan& plan, const std::vector<File>& list, LocalChunks& local)
    : run_(run), reader_(reader), baseUrl_(baseUrl), plan_(plan), list_(list), local_(local) {}

PatchedFiles::~PatchedFiles() {
    // Destroying a thread that is still joinable would end the program, so this covers a run that
    // never reached Finish.
    if (rebuilding_.joinable()) rebuilding_.join();
}

// The delta checked against its digest, applied to the old bytes into the file's temporary, and
// the result verified.
std::int64_t PatchedFiles::Patch(const FilePlan& file, const File& entry, const RangeRead& read,
                                 ThreadFailure& failure) {
    const std::span<const std::uint8_t> patch(
        reinterpret_cast<const std::uint8_t*>(read.bytes.constData()),
        std::size_t(read.bytes.size()));
    // Works from the complete bytes of the read, so a delta with a wrong digest is turned away
    // before a temporary is opened.
    if (read.error || !SameSha256(patch, file.patch->sha256)) return -1;
    std::unique_ptr<RebuiltFile> rebuilt = RebuiltFile::Open(file.target, entry, failure);
    if (!rebuilt || !rebuilt->Rebuild(file.oldBytes, patch)) return -1;
    if (!rebuilt->PutInPlace(entry)) return -1;
    return rebuilt->Size();
}

void PatchedFiles::Start() {
    for (std::size_t f = 0; f < plan_.Files().size(); ++f) {
        const FilePlan& file = plan_.Files()[f];
        if (!file.patch) continue;
        RangeRead read;
        read.url = baseUrl_ + QByteArray::fromStdString(chunkstore::PatchName(
                                  file.patch->oldMd5, list_[file.entry].digest));
        read.bound = std::int64_t(file.patch->size);
        // arriving_, reads_ and patched_ grow together: index i means the same file in all three,
        // and patched_[i] is its place in the plan.
        arriving_.push_back(std::make_unique<ArrivingBytes>(std::size_t(read.bound)));
        // The raw pointer stays good while arriving_ grows, since only the unique_ptr moves and
        // not the object it owns.
        read.arriving = [bytes = arriving_.back().get()](const RangeRead& arrived) {
            bytes->Arrived(arrived.bytes, arrived.requests);
        };
        reads_.push_back(std::move(read));
        patched_.push_back(f);
    }
    if (reads_.empty()) return;
    // Sized before the thread starts, so each file's thread writes an element of its own without a
    // lock. -1 means not put in place, which is also what files never reached after a stop keep.
    written_.assign(patched_.size(), -1);
    const ReadsEnd end{arriving_};
    // Started before the reads, so that rebuilding runs beside them; from here on the three lists
    // must not grow, as the thread indexes them.
    rebuilding_ =
        std::thread([this] { run_.decoding.Failure().Guard("decoding", [this] { Rebuild(); }); });
    reader_.Read(reads_, [this](std::int64_t bytes) {
        run_.progress.ShowFileChunk(std::size_t(bytes), run_.display.fields.filePosition.Value());
    });
}

std::int64_t PatchedFiles::PatchArriving(std::size_t i, ThreadFailure& failure) {
    const FilePlan& file = plan_.Files()[patched_[i]];
    const File& entry = list_[file.entry];
    ArrivingBytes& arriving = *arriving_[i];
    std::unique_ptr<RebuiltFile> rebuilt = RebuiltFile::Open(file.target, entry, failure);
    const bool made = rebuilt && rebuilt->Rebuild(file.oldBytes, [&arriving](std::size_t have) {
        return arriving.Next(have);
    });
    const std::span<const std::uint8_t> whole = arriving.Whole();
    if (reads_[i].error) return -1;
    // The piecewise way cannot be finished, but the read itself had no error, so the file is made
    // again from its complete bytes.
    if (arriving.Broken()) {
        rebuilt.reset();  // its temporary goes
        return Patch(file, entry, reads_[i], failure);
    }
    // The delta's digest can only be checked once all of it is there, after the rebuilding has
    // used it; nothing is put in place before that check. A null rebuilt leaves made false, so it
    // is never dereferenced here.
    if (!made || !SameSha256(whole, file.patch->sha256) || !rebuilt->PutInPlace(entry)) return -1;
    return rebuilt->Size();
}

// As many files at a time as kPatchBytes of new versions allow, each on a thread of its own; an
// old version is let go as soon as its file is done.
void PatchedFiles::Rebuild() {
    ThreadFailure& failure = run_.decoding.Failure();
    for (std::size_t first = 0; first < patched_.size() && !run_.StopRequested();) {
        std::size_t end = first;
        std::int64_t bytes = 0;
        // The sum is tested before a file is added, so the last one may pass the limit: with a
        // limit of 100 and sizes 60, 50 and 30, the first batch takes 60 and 50, and 30 waits. A
        // batch holds at least one file, so the loop moves on.
        while (end < patched_.size() && (end == first || bytes < kPatchBytes))
            bytes += list_[plan_.Files()[patched_[end++]].entry].installedSize;
        // Its destructor joins the batch at the end of each round, before the next one starts.
        Threads threads;
        for (std::size_t i = first; i < end; ++i) {
            threads.all.emplace_back([this, i, &failure] {
                failure.Guard("decoding", [&] {
                    const FilePlan& file = plan_.Files()[patched_[i]];
                    written_[i] = PatchArriving(i, failure);
                    local_.Release(file.target);
                });
            });
        }
        first = end;
    }
}

void PatchedFiles::Finish(std::vector<bool>& done) {
    // After the join nobody else writes written_. The results go into done only here, on one
    // thread, because elements of a vector<bool> share bytes and could not be set from several.
    if (rebuilding_.joinable()) rebuilding_.join();
    for (std::size_t i = 0; i < written_.size(); ++i) {
        const FilePlan& file = plan_.Files()[patched_[i]];
        // done is indexed by place in the plan, so it must be as long as the plan's files. A size
        // of 0 counts as done; only -1 does not.
        done[patched_[i]] = written_[i] >= 0;
        if (written_[i] >= 0) ReportAssembled(run_, file, list_[file.entry], written_[i]);
    }
    run_.display.ApplyFields();
}

}  // namespace valdmoor
