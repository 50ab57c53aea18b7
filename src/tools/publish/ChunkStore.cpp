/*
 * Carries one publish through the chunk store: it finds out what earlier publishes left, stores
 * what is new, and clears out what is no longer referenced. The constructor reads the live and
 * older manifests, then the live dictionary, then the catalog, each step using the one before.
 * Store fills the chunk and patch attributes of the entries, Finish checks that the sources did
 * not change meanwhile, and Retain sweeps the folders and writes the new manifest's copy. Store
 * keeps pointers into the caller's file list that Finish follows, so that list must stay in place
 * between the two.
 */
#include "tools/publish/ChunkStore.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>

#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Hex.h"
#include "tools/publish/PatchMaker.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServedFile.h"
#include "tools/publish/StoreWriter.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;
namespace cs = chunkstore;

namespace {

constexpr std::string_view kManifestFolder = "store/manifests";
// Files smaller than this get no patches: their chunks cost a client little more.
constexpr std::uint64_t kPatchMinimum = 1u << 20;

// Accepts exactly the names CopyName produces, so a serial read from the folder leads back to the
// same file: 12.xml gives 12, while 012.xml, 0.xml, 12a.xml and a number too large for 64 bits
// give nullopt.
std::optional<std::uint64_t> SerialOf(const std::string& name) {
    if (!name.ends_with(".xml")) return std::nullopt;
    std::uint64_t serial = 0;
    const char* end = name.data() + name.size() - 4;
    const auto [at, error] = std::from_chars(name.data(), end, serial);
    if (error != std::errc() || at != end || serial == 0 || name[0] == '0') return std::nullopt;
    return serial;
}

std::string CopyName(std::uint64_t serial) {
    return std::string(kManifestFolder) + "/" + std::to_string(serial) + ".xml";
}

void WriteStoreFile(const fs::path& target, const std::string& content) {
    ServedFile file(target);
    file.Write(content.data(), content.size());
    file.Commit(AtomicFile::Durability::Unsynced);
}

// Lower case only, as the store writes its names; an empty text is refused.
bool AllHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Whether name is one the store gives its files in folder (the only files retention removes).
bool IsStoreName(std::string_view folder, const std::string& name) {
    // Takes the runs of hex digits off the front one by one, skipping a dash after a run, and
    // wants nothing left at the end.
    auto shaped = [&](std::string_view suffix, std::initializer_list<std::size_t> hexes) {
        if (!name.ends_with(suffix)) return false;
        std::string_view rest(name.data(), name.size() - suffix.size());
        for (std::size_t n : hexes) {
            if (rest.size() < n || !AllHex(rest.substr(0, n))) return false;
            rest.remove_prefix(n);
            if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
        }
        return rest.empty();
    };
    if (folder == cs::kPackFolder) return shaped(".pack", {32});
    if (folder == cs::kIndexFolder) return shaped(".idx", {64});
    if (folder == cs::kDictionaryFolder) return shaped(".dict", {64});
    // shaped treats the dash as optional, so it is required here separately. By then the name is
    // known to have at least 64 digits, so position 32 exists.
    return shaped(".zst", {32, 32}) && name[32] == '-';
}

// The bytes of the dictionary of that digest under root, when its file is there and whole.
std::optional<std::vector<std::uint8_t>> WholeDictionary(const fs::path& root,
                                                         const Sha256Digest& digest) {
    std::ifstream in(root / cs::DictionaryName(digest), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    Sha256 sha;
    Sha256Digest found{};
    // Reading through buffer iterators does not touch the stream's state, so !in still tells here
    // that the file could not be opened.
    if (!in || in.bad() || !sha.Update(bytes.data(), bytes.size()) || !sha.Final(found) ||
        found != digest)
        return std::nullopt;
    return bytes;
}

}  // namespace

ChunkStore::ChunkStore(fs::path root, const OldManifest& live, unsigned threads)
    : root_(std::move(root)), threads_(threads), live_(&live) {
    // The order matters: ReusableKept needs both the manifests and the dictionary, and Load needs
    // its result. live is kept by pointer for CarryOver, so it must outlive this object.
    ReadKept(live);
    LoadDictionary(live);
    catalog_.Load(root_, ReusableKept(), threads_);
    catalog_.UseDictionary(dictionary_.get());
}

void ChunkStore::LoadDictionary(const OldManifest& live) {
    const auto digest = cs::ParseDictionaryAttribute(live.dictionary);
    const auto bytes = digest ? WholeDictionary(root_, *digest) : std::nullopt;
    // Without a whole, valid dictionary both members stay unset. Dictionary() is then empty until
    // Store trains one, and manifests that name a dictionary are not reused.
    if (!bytes) return;
    auto dictionary = std::make_unique<cs::FrameDictionary>(*bytes, cs::kDefaultChunkLevel);
    if (!dictionary->Valid()) return;
    dictionary_ = std::move(dictionary);
    dictionaryDigest_ = *digest;
}

// The catalog reads with one dictionary at a time, so chunks made with another could not be
// decoded. If the live manifest names D2, an older one with D1 is left out and one with none
// stays.
std::vector<OldManifest> ChunkStore::ReusableKept() const {
    std::vector<OldManifest> reusable;
    const std::string mine = Dictionary();
    for (const OldManifest& manifest : kept_)
        if (manifest.dictionary.empty() || manifest.dictionary == mine)
            reusable.push_back(manifest);
    return reusable;
}

std::string ChunkStore::Dictionary() const {
    // A loaded dictionary takes precedence; a trained one is named only when none was loaded.
    if (dictionary_) return cs::FormatDictionaryAttribute(dictionaryDigest_);
    if (outcome_.trained) return cs::FormatDictionaryAttribute(outcome_.trainedDigest);
    return {};
}

void ChunkStore::ReadKept(const OldManifest& live) {
    // The live manifest comes first and counts towards the limit below. keptSerials_ runs parallel
    // to kept_.
    kept_.push_back(live);
    keptSerials_.push_back(live.serial);
    std::vector<std::uint64_t> older;
    std::error_code error;
    // With the error code, a folder that does not exist yet yields no items instead of an
    // exception.
    for (const auto& item : fs::directory_iterator(root_ / kManifestFolder, error)) {
        const auto serial = SerialOf(item.path().filename().string());
        // Copies numbered at or above the live serial are not older publishes and are passed over.
        // A live serial of 0 gives nothing to compare with, so then every copy qualifies.
        if (serial && (live.serial == 0 || *serial < live.serial)) older.push_back(*serial);
    }
    // Sorting through reverse iterators puts the newest first, so the limit drops the oldest.
    std::sort(older.rbegin(), older.rend());
    for (const std::uint64_t serial : older) {
        // One place is left for the publish now being made: were the limit 3, the live manifest
        // and one older would be kept beside it.
        if (kept_.size() >= kKeptPublishes - 1) break;
        try {
            kept_.push_back(ReadOldManifest(root_ / CopyName(serial)));
            keptSerials_.push_back(serial);
        } catch (const PublishError&) {
            // A damaged copy keeps nothing: what only it referenced goes.
        }
    }
    // The live manifest's copy, for the next publishes' retention.
    if (live.serial != 0 && !fs::exists(root_ / CopyName(live.serial), error) &&
        fs::exists(root_ / "files.xml", error)) {
        // The error is not looked at here, because copy_file then fails in turn and reports it.
        fs::create_directories(root_ / kManifestFolder, error);
        if (!fs::copy_file(root_ / "files.xml", root_ / CopyName(live.serial), error))
            throw PublishError("cannot write " + (root_ / CopyName(live.serial)).string() + ": " +
                               error.message());
    }
}

// Of the offers in the live entry, keeps those whose old version a kept publish still has at this
// path and whose patch file matches its digest. Offers or a hash that cannot be parsed give an
// empty attribute, so the file simply has no patches.
std::string ChunkStore::KeptPatches(const PublishedFile& entry, const std::string& offers) {
    const auto parsed = cs::ParsePatchesAttribute(offers);
    Digest newMd5{};
    if (!parsed || !HexToBytes(entry.hash, newMd5)) return {};
    std::set<std::string> versions;
    for (const OldManifest& manifest : kept_)
        if (const auto it = manifest.byPath.find(entry.path); it != manifest.byPath.end())
            versions.insert(it->second.hash);
    std::vector<cs::PatchOffer> kept;
    for (const cs::PatchOffer& offer : *parsed)
        if (versions.contains(ToHex(offer.oldMd5)) &&
            catalog_.PatchIsWhole(cs::PatchName(offer.oldMd5, newMd5), offer.sha256))
            kept.push_back(offer);
    return cs::FormatPatchesAttribute(kept);
}

// Gives an unchanged file the live entry's attributes, so that it need not be read and cut again.
// False means that it must be stored anew: it is not in the live manifest, its hash differs, or
// part of its version is not whole.
bool ChunkStore::CarryOver(PublishedFile& entry) {
    const auto it = live_->byPath.find(entry.path);
    if (it == live_->byPath.end() || it->second.self || it->second.hash != entry.hash) return false;
    PublishedFile before = it->second;
    // The lookup uses this publish's size and SHA-256, since VersionOf derives the id and length
    // of a single-chunk file from them.
    before.installedSize = entry.installedSize;
    before.sha256 = entry.sha256;
    if (!catalog_.VersionOf(before)) return false;
    entry.chunks = before.chunks;
    entry.chunk = before.chunk;
    // Patches do not decide the result: a lost one only shortens the list.
    entry.patches = KeptPatches(entry, before.patches);
    return true;
}

// files, sources and changed run parallel, one position per file.
void ChunkStore::Store(std::vector<PublishedFile>& files, const std::vector<fs::path>& sources,
                       const std::vector<bool>& changed, Progress& progress, WriteBack* writeBack) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        PublishedFile& entry = files[i];
        entry.chunks.clear();
        entry.chunk.clear();
        entry.patches.clear();
        // CarryOver has a side effect: when it succeeds the entry is already complete. It is tried
        // only for files not marked as changed.
        if (entry.self || entry.installedSize <= 0 || (!changed[i] && CarryOver(entry))) continue;
        jobs_.push_back({&entry, sources[i]});
    }
    summary_.stored = jobs_.size();
    // Qualified because the member of the same name would otherwise hide the free function.
    outcome_ = publish::Store(jobs_, root_, catalog_,
                              {.level = cs::kDefaultChunkLevel,
                               .threads = threads_,
                               .dictionary = dictionary_.get(),
                               .train = true},
                              progress, writeBack);
    // Must come before MakePatches, which gets the catalog, so that frames made with the trained
    // dictionary can be read back. outcome_ owns that dictionary, and the catalog only points to
    // it.
    if (outcome_.trained) catalog_.UseDictionary(outcome_.trained.get());
    summary_.newChunks = outcome_.newChunks;
    summary_.newBytes = outcome_.newStoredBytes;

    // Sized before the jobs take pointers to its strings; growing it later would leave those
    // pointers dangling.
    patchMd5_.assign(jobs_.size(), std::string());
    std::vector<PatchJob> patchJobs;
    for (std::size_t j = 0; j < jobs_.size(); ++j)
        patchJobs.push_back({jobs_[j].entry, jobs_[j].source, &outcome_.versions[j],
                             outcome_.indexBytes[j], outcome_.sha256[j], &patchMd5_[j]});
    MakePatches(patchJobs, kept_, root_, catalog_,
                {cs::kDefaultPatchLevel, kPatchMinimum, threads_}, progress, writeBack);
    for (const StoreJob& job : jobs_)
        if (!job.entry->patches.empty())
            summary_.patches +=
                std::count(job.entry->patches.begin(), job.entry->patches.end(), ' ') + 1;
}

// Compares the SHA-256 that Store noted with the one in the entry, and the MD5 noted for patches
// where there is one. A mismatch means the source was different when it was read again, and the
// attributes would describe other content than the manifest does.
void ChunkStore::Finish() {
    for (std::size_t j = 0; j < jobs_.size(); ++j)
        if (outcome_.sha256[j] != jobs_[j].entry->sha256 ||
            (!patchMd5_[j].empty() && patchMd5_[j] != jobs_[j].entry->hash))
            throw PublishError(jobs_[j].source.string() +
                               " changed while it was published: publish again");
}

void ChunkStore::Retain(const std::vector<PublishedFile>& files, const std::string& xml,
                        std::uint64_t serial) {
    // Mark and sweep: first the names that must stay, relative to root, then a pass over the
    // folders that removes the others.
    std::set<std::string> referenced;
    auto note = [&](const PublishedFile& entry) {
        const auto version = catalog_.VersionOf(entry);
        // An entry without a whole version marks nothing, not even its patches.
        if (!version) return;
        for (const ChunkPlace& place : version->places) referenced.insert(cs::PackName(place.pack));
        if (const auto digest = cs::ParseChunksAttribute(entry.chunks))
            referenced.insert(cs::IndexName(*digest));
        Digest newMd5{};
        const auto offers = cs::ParsePatchesAttribute(entry.patches);
        if (!offers || !HexToBytes(entry.hash, newMd5)) return;
        for (const cs::PatchOffer& offer : *offers) {
            const std::string name = cs::PatchName(offer.oldMd5, newMd5);
            // Only patches whose bytes match stay marked, so a damaged one goes in the sweep.
            if (catalog_.PatchIsWhole(name, offer.sha256)) referenced.insert(name);
        }
    };
    for (const PublishedFile& entry : files) note(entry);
    for (const OldManifest& manifest : kept_)
        for (const auto& [path, entry] : manifest.byPath) note(entry);
    // A damaged dictionary leaves the tree: a client would refuse it.
    auto noteDictionary = [&](const std::string& hex) {
        const auto digest = cs::ParseDictionaryAttribute(hex);
        if (digest && WholeDictionary(root_, *digest))
            referenced.insert(cs::DictionaryName(*digest));
    };
    // The dictionary in use has to be noted separately, because one trained in this publish is in
    // no kept manifest yet.
    noteDictionary(Dictionary());
    for (const OldManifest& manifest : kept_) noteDictionary(manifest.dictionary);

    for (const std::string_view folder :
         {cs::kPackFolder, cs::kIndexFolder, cs::kPatchFolder, cs::kDictionaryFolder}) {
        std::error_code error;
        // Names are collected first and removed afterwards, since removing files during a
        // directory iteration may change what it returns.
        std::vector<fs::path> unreferenced;
        for (const auto& item : fs::directory_iterator(root_ / folder, error)) {
            const std::string name = item.path().filename().string();
            // Files with foreign names are left alone, even though nothing refers to them.
            if (IsStoreName(folder, name) && !referenced.contains(std::string(folder) + "/" + name))
                unreferenced.push_back(item.path());
        }
        for (const fs::path& file : unreferenced)
            if (fs::remove(file, error)) ++summary_.removed;
    }

    WriteStoreFile(root_ / CopyName(serial), xml);
    std::error_code error;
    std::vector<fs::path> dropped;
    for (const auto& item : fs::directory_iterator(root_ / kManifestFolder, error)) {
        const auto copy = SerialOf(item.path().filename().string());
        // Besides the new serial, those read by ReadKept stay. A copy that could not be read is
        // not among them and is dropped too.
        if (copy && *copy != serial &&
            std::find(keptSerials_.begin(), keptSerials_.end(), *copy) == keptSerials_.end())
            dropped.push_back(item.path());
    }
    // Dropped manifest copies do not count in summary_.removed, and a failure to delete one is
    // ignored; the next publish can try again.
    for (const fs::path& file : dropped) fs::remove(file, error);
}

}  // namespace valdmoor::publish
