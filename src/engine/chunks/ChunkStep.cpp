#include "engine/chunks/ChunkStep.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <string>

#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/AtomicFile.h"
#include "common/Md5.h"
#include "engine/chunks/ChunkAssembler.h"
#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/KnownDigests.h"
#include "engine/chunks/LocalChunks.h"
#include "engine/chunks/PatchedFiles.h"
#include "engine/chunks/RangeReader.h"
#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"
#include "engine/run/StateFile.h"

namespace valdmoor {

namespace {

std::string_view View(const QByteArray& text) {
    return {text.constData(), std::size_t(text.size())};
}

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// What one entry's attributes say, once read.
struct StoreEntry {
    std::size_t entry = 0;
    QString target;
    std::optional<Sha256Digest> index;
    std::optional<chunkstore::InlineChunk> single;
    std::vector<chunkstore::PatchOffer> patches;
    std::optional<chunkstore::PatchOffer> patch;  // the one the local file matches
    chunkstore::ChunkIndex chunks;                // once fetched
};

// The entries of list the store may bring: they carry a readable place in it and a size, and
// are written to their own path (not beside a running launcher).
std::vector<StoreEntry> StoreEntries(const TransferState& run, const std::vector<File>& list) {
    std::vector<StoreEntry> entries;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const File& file = list[i];
        if (!file.chunkData || file.installedSize <= 0) continue;
        StoreEntry entry;
        entry.entry = i;
        entry.target = run.ClientPath(file.path);
        if (run.TargetFor(file, i == 0) != entry.target) continue;
        const ChunkAttributes& attributes = file.chunkData;
        if (!attributes.Chunks().empty())
            entry.index = chunkstore::ParseChunksAttribute(attributes.Chunks());
        else if (!attributes.Chunk().empty())
            entry.single = chunkstore::ParseChunkAttribute(attributes.Chunk());
        if (!entry.index && !entry.single) continue;
        if (entry.single && file.installedSize > chunkstore::kLargestChunkMaximum) continue;
        if (auto offers = chunkstore::ParsePatchesAttribute(attributes.Patches()))
            entry.patches = std::move(*offers);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An index holds 40 bytes per chunk and 16 per pack, and compresses poorly: a file cut into
// the smallest chunks the format allows bounds it.
std::int64_t IndexBound(std::int64_t fileSize) {
    return 4096 + 56 * (fileSize / chunkstore::kSmallestChunkMinimum + 1);
}

// Fetches the indexes of entries that have one; an entry whose index does not arrive, match its
// digest or read as the index of its file is dropped.
void FetchIndexes(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                  const std::vector<File>& list, std::vector<StoreEntry>& entries) {
    std::vector<RangeRead> reads;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].index || entries[i].patch) continue;
        RangeRead read;
        read.url = baseUrl + QByteArray::fromStdString(chunkstore::IndexName(*entries[i].index));
        read.bound = IndexBound(list[entries[i].entry].installedSize);
        reads.push_back(std::move(read));
        of.push_back(i);
    }
    if (reads.empty()) return;
    reader.Read(reads);
    std::vector<char> keep(entries.size(), 1);
    run.workers.ForEach(reads.size(), [&](std::size_t r) {
        StoreEntry& entry = entries[of[r]];
        Sha256 sha;
        Sha256Digest digest{};
        keep[of[r]] = !reads[r].error &&
                      sha.Update(reads[r].bytes.constData(), std::size_t(reads[r].bytes.size())) &&
                      sha.Final(digest) && digest == *entry.index &&
                      chunkstore::DecodeChunkIndex(Bytes(reads[r].bytes),
                                                   std::uint64_t(list[entry.entry].installedSize),
                                                   entry.chunks, nullptr);
    });
    std::vector<StoreEntry> kept;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keep[i]) kept.push_back(std::move(entries[i]));
    entries = std::move(kept);
}

bool HasDigest(const QByteArray& bytes, const Sha256Digest& digest) {
    Sha256 sha;
    Sha256Digest found{};
    return sha.Update(bytes.constData(), std::size_t(bytes.size())) && sha.Final(found) &&
           found == digest;
}

// The copy of the dictionary a run kept at path, when it is the one of that digest.
QByteArray KeptDictionary(const QString& path, const Sha256Digest& digest) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) ||
        file.size() > std::int64_t(chunkstore::kDictionaryLimit))
        return {};
    const QByteArray bytes = file.readAll();
    return HasDigest(bytes, digest) ? bytes : QByteArray();
}

// The dictionary the manifest names, from the kept copy at kept or else fetched (fetched set),
// and checked against its digest; nullptr when it names none. False when it names one that
// cannot be had: the store is then of no use.
bool FetchDictionary(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                     const QString& kept, std::unique_ptr<chunkstore::FrameDictionary>& dictionary,
                     bool& fetched) {
    if (run.storeDictionary.isEmpty()) return true;
    const auto digest = chunkstore::ParseDictionaryAttribute(View(run.storeDictionary));
    if (!digest) return false;
    if (const QByteArray bytes = KeptDictionary(kept, *digest); !bytes.isEmpty()) {
        dictionary = std::make_unique<chunkstore::FrameDictionary>(Bytes(bytes));
        return dictionary->Valid();
    }
    std::vector<RangeRead> reads(1);
    reads[0].url = baseUrl + QByteArray::fromStdString(chunkstore::DictionaryName(*digest));
    reads[0].bound = chunkstore::kDictionaryLimit;
    reader.Read(reads);
    const QByteArray& bytes = reads[0].bytes;
    if (reads[0].error || !HasDigest(bytes, *digest)) return false;
    dictionary = std::make_unique<chunkstore::FrameDictionary>(Bytes(bytes));
    fetched = dictionary->Valid();
    return fetched;
}

std::optional<Digest> Md5Of(std::span<const std::uint8_t> bytes) {
    Md5 md5;
    Digest digest{};
    if (!md5.Update(bytes.data(), bytes.size()) || !md5.Final(digest)) return std::nullopt;
    return digest;
}

// Maps the local files that the service offers deltas from and takes the delta whose old
// version a local file is, by its MD5 (several files hashed at once). The publisher offers a
// delta only where it is smaller than the chunks such a client lacks, so a matching one is
// taken without the file's index. A file known holds the digest of is not hashed.
void MatchPatches(TransferState& run, LocalChunks& local, const KnownDigests* known,
                  const std::vector<File>& list, std::vector<StoreEntry>& entries) {
    std::vector<QString> paths;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].patches.empty() || !QFileInfo(entries[i].target).isFile()) continue;
        paths.push_back(entries[i].target);
        of.push_back(i);
    }
    if (paths.empty()) return;
    local.Map(paths, run.workers);
    run.workers.ForEach(paths.size(), [&](std::size_t p) {
        StoreEntry& entry = entries[of[p]];
        std::optional<Digest> md5;
        if (known) md5 = known->Current(list[entry.entry].path, entry.target);
        if (!md5) md5 = Md5Of(local.Whole(entry.target));
        if (!md5) return;
        for (const chunkstore::PatchOffer& offer : entry.patches)
            if (offer.oldMd5 == *md5) entry.patch = offer;
    });
}

const FilePlan& PlanFile(ChunkPlan& plan, const LocalChunks& local, const StoreEntry& entry,
                         const File& file) {
    if (entry.patch)
        return plan.AddPatched(entry.entry, entry.target, *entry.patch, local.Whole(entry.target));
    if (entry.index) return plan.AddIndexed(entry.entry, entry.target, entry.chunks);
    return plan.AddSingle(
        entry.entry, entry.target, *entry.single, std::uint32_t(file.installedSize),
        file.sha256 ? std::optional(chunkstore::ShortDigest(*file.sha256)) : std::nullopt);
}

// The store lies beside files.xml at each of the run's addresses: its names are read under the
// first one still serving (the reader picks it), so no base goes before them.
const QByteArray kAtEachAddress;

// The progress of a stage that fetches toFetch bytes, before its first byte: the labels the
// manifest's fetch hid shown again, empty bars and no speed yet.
void ShowStart(TransferState& run, std::int64_t toFetch) {
    run.progress.BeginStage();
    run.progress.SetTotal(toFetch);
    run.display.SetLabelsVisible(Label::Both, true);
    Fields& fields = run.display.fields;
    fields.filePosition = 0;
    fields.totalPosition = 0;
    fields.totalMax = toFetch;
    fields.downloadText = ByteCountText(0, toFetch);
    fields.speedText = QString();
    run.display.ApplyFields();
}

}  // namespace

ChunkStep::ChunkStep(TransferState& run) : run_(run) {}

ChunkStep::~ChunkStep() = default;

void ChunkStep::Plan(const std::vector<File>& list) {
    std::vector<StoreEntry> entries = StoreEntries(run_, list);
    if (entries.empty() || run_.StopRequested()) return;
    local_ = std::make_unique<LocalChunks>();
    RangeReader reader(
        run_.settings, [this] { return run_.StopRequested(); }, run_.settings.retryPausesMs,
        &run_.mirrors);
    if (!FetchDictionary(run_, reader, kAtEachAddress, keptDictionary_, dictionary_,
                         fetchedDictionary_)) {
        local_.reset();
        return;
    }
    MatchPatches(run_, *local_, known_, list, entries);
    FetchIndexes(run_, reader, kAtEachAddress, list, entries);
    if (entries.empty() || run_.StopRequested()) return;

    // The files being replaced, cut with the parameters their new versions were cut with.
    chunkstore::ChunkerParameters parameters = chunkstore::DefaultChunkerParameters();
    std::vector<QString> old;
    for (const StoreEntry& entry : entries) {
        if (entry.patch) continue;
        if (entry.index) parameters = entry.chunks.parameters;
        if (QFileInfo(entry.target).isFile()) old.push_back(entry.target);
    }
    local_->Cut(old, parameters, run_.workers);

    plan_ = std::make_unique<ChunkPlan>(*local_);
    std::vector<ChunkReuse> reuse;
    for (const StoreEntry& entry : entries) {
        const File& file = list[entry.entry];
        const FilePlan& planned = PlanFile(*plan_, *local_, entry, file);
        reuse.push_back({ShownPath(file.path), planned.reusedBytes, planned.fetchBytes,
                         planned.patch.has_value()});
    }
    run_.display.ReportChunkReuse(reuse);
}

std::vector<File> ChunkStep::AfterReuse(std::vector<File> planned) const {
    if (!plan_) return planned;
    for (const FilePlan& file : plan_->Files())
        if (file.entry < planned.size()) planned[file.entry].size = file.fetchBytes;
    return planned;
}

void ChunkStep::Fetch(std::vector<File>& list) {
    if (!plan_ || run_.StopRequested()) return;
    RangeReader reader(
        run_.settings, [this] { return run_.StopRequested(); }, run_.settings.retryPausesMs,
        &run_.mirrors);
    // The bars, the byte count, the speed and the time left count the bytes this step fetches
    // after reuse; the ordinary fetch then counts its own.
    std::int64_t toFetch = 0;
    for (const FilePlan& file : plan_->Files()) toFetch += file.fetchBytes;
    ShowStart(run_, toFetch);
    // The deltas' files are rebuilt while the chunks of the others are read and written.
    PatchedFiles patched(run_, reader, kAtEachAddress, *plan_, list, *local_);
    patched.Start();
    ChunkAssembler assembler(run_, reader, kAtEachAddress, {}, dictionary_.get());
    std::vector<bool> done = assembler.Assemble(*plan_, list);
    patched.Finish(done);
    std::vector<char> remove(list.size(), 0);
    for (std::size_t f = 0; f < done.size(); ++f)
        if (done[f]) remove[plan_->Files()[f].entry] = 1;
    std::vector<File> rest;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (remove[i]) continue;
        bytes += list[i].size;
        rest.push_back(std::move(list[i]));
    }
    list = std::move(rest);
    run_.progress.SetTotal(bytes);
    plan_.reset();
    local_.reset();
}

bool ChunkStep::KeepDictionary() const {
    if (!fetchedDictionary_ || !dictionary_ || keptDictionary_.isEmpty()) return true;
    const std::span<const std::uint8_t> bytes = dictionary_->Bytes();
    return ReplaceFileOrRemove(QFile::encodeName(keptDictionary_).toStdString(), bytes.data(),
                               bytes.size()) == 0;
}

QString ChunkStep::DictionaryBeside(const QString& stateFilePath) {
    return BesideStateFile(stateFilePath, QStringLiteral("store.dict"));
}

}  // namespace valdmoor
