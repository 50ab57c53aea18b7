#include "engine/chunks/PatchedFiles.h"

#include <memory>
#include <span>

#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreNames.h"
#include "common/Sha256.h"
#include "core/WorkerPool.h"
#include "engine/chunks/AssembledFile.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

bool SameSha256(std::span<const std::uint8_t> bytes, const Sha256Digest& expected) {
    Sha256 sha;
    Sha256Digest digest{};
    return sha.Update(bytes.data(), bytes.size()) && sha.Final(digest) && digest == expected;
}

}  // namespace

PatchedFiles::PatchedFiles(TransferState& run, RangeReader& reader, const QByteArray& baseUrl)
    : run_(run), reader_(reader), baseUrl_(baseUrl) {}

// The delta checked against its digest, applied to the old bytes, the result written and
// verified.
std::int64_t PatchedFiles::Patch(const FilePlan& file, const File& entry, const RangeRead& read,
                                 ThreadFailure& failure) {
    const std::span<const std::uint8_t> patch(
        reinterpret_cast<const std::uint8_t*>(read.bytes.constData()),
        std::size_t(read.bytes.size()));
    if (read.error || !SameSha256(patch, file.patch->sha256)) return -1;
    // Not zeroed first: the delta writes every byte, and zeroing a large file's worth of pages
    // costs as much as decoding it.
    const std::size_t size = std::size_t(entry.installedSize);
    const std::unique_ptr<std::uint8_t[]> rebuilt(new std::uint8_t[size]);
    std::unique_ptr<EntryWriter> writer = OpenAssembled(file.target, entry, failure);
    if (!writer) return -1;
    // Each stretch is hashed and written as soon as it is decoded, while it is still in cache,
    // and the hashing runs beside the decoding.
    const auto written = [&writer](std::span<const std::uint8_t> stretch) {
        return !writer->Append(reinterpret_cast<const char*>(stretch.data()), stretch.size());
    };
    if (!chunkstore::ApplyPatch(file.oldBytes, patch, {rebuilt.get(), size}, written)) {
        writer->Discard();
        return -1;
    }
    if (!PutAssembledInPlace(*writer, entry)) return -1;
    return writer->BytesWritten();
}

// Every delta read at once, then applied on the pool, as many files at a time as kPatchBytes of
// new versions allow in memory.
void PatchedFiles::Apply(const ChunkPlan& plan, const std::vector<File>& list,
                         std::vector<bool>& done) {
    std::vector<std::size_t> patched;
    std::vector<RangeRead> reads;
    for (std::size_t f = 0; f < plan.Files().size(); ++f) {
        const FilePlan& file = plan.Files()[f];
        if (!file.patch) continue;
        RangeRead read;
        read.url = baseUrl_ + QByteArray::fromStdString(chunkstore::PatchName(
                                  file.patch->oldMd5, list[file.entry].digest));
        read.bound = std::int64_t(file.patch->size);
        reads.push_back(std::move(read));
        patched.push_back(f);
    }
    if (reads.empty()) return;
    reader_.Read(reads, [this](std::int64_t bytes) {
        run_.progress.ShowFileChunk(std::size_t(bytes), run_.display.fields.filePosition.Value());
    });
    for (std::size_t first = 0; first < patched.size() && !run_.StopRequested();) {
        std::size_t end = first;
        std::int64_t bytes = 0;
        while (end < patched.size() && (end == first || bytes < kPatchBytes))
            bytes += list[plan.Files()[patched[end++]].entry].installedSize;
        std::vector<std::int64_t> written(end - first, -1);
        run_.workers.ForEach(end - first, [&](std::size_t i) {
            const FilePlan& file = plan.Files()[patched[first + i]];
            written[i] = Patch(file, list[file.entry], reads[first + i], run_.decoding.Failure());
        });
        for (std::size_t i = 0; i < written.size(); ++i) {
            const FilePlan& file = plan.Files()[patched[first + i]];
            done[patched[first + i]] = written[i] >= 0;
            if (written[i] >= 0) ReportAssembled(run_, file, list[file.entry], written[i]);
        }
        first = end;
    }
    run_.display.ApplyFields();
}

}  // namespace valdmoor
