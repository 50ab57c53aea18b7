/*
 * Turns the older manifests into patches for the files that changed. PairsOf lists the
 * combinations of a job and a distinct older version, InOrder runs MakeOne on them on a few
 * threads, and the calling thread collects the offers and reports progress. The patches attributes
 * are written at the end, because the offers of one file can come from several pairs. Patch files
 * already committed stay in the store when a later pair throws, but then no entry names them.
 */
#include "tools/publish/PatchMaker.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "tools/publish/MappedFile.h"
#include "tools/publish/ParallelWork.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServedFile.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;
namespace cs = chunkstore;

namespace {

// Patches made at once: each holds an old version and zstd's tables in memory.
constexpr unsigned kPatchesAtOnce = 4;

// One patch to try. job is an index into the jobs span, so that span must outlive the pairs.
struct Pair {
    std::size_t job = 0;
    Digest oldMd5{};
    StoredVersion old;
};

// What a client holding old fetches as chunks to make now: the frames of the chunks it lacks
// (each once) and the index.
std::uint64_t ChunkCost(const StoredVersion& now, const StoredVersion& old,
                        std::uint64_t indexBytes) {
    // Sets make a repeated chunk count once: if now is A B B C, old holds A, B is stored in 300
    // bytes, C in 200 and the index takes 100, the cost is 600.
    const std::set<cs::ChunkId> held(old.ids.begin(), old.ids.end());
    std::set<cs::ChunkId> fetched;
    std::uint64_t bytes = indexBytes;
    for (std::size_t c = 0; c < now.ids.size(); ++c)
        if (!held.contains(now.ids[c]) && fetched.insert(now.ids[c]).second)
            bytes += now.places[c].storedLength;
    return bytes;
}

// The pairs come out grouped by job and, within a job, in the order of kept. InOrder consumes them
// in that order, so the offers of a file follow it too.
std::vector<Pair> PairsOf(std::span<const PatchJob> jobs, std::span<const OldManifest> kept,
                          const ChunkCatalog& catalog, const PatchSettings& settings) {
    std::vector<Pair> pairs;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const PublishedFile& entry = *jobs[j].entry;
        // An installedSize of -1 (not written) is below even a minimum of 0, so such an entry gets
        // no patches.
        if (entry.installedSize < std::int64_t(settings.minimumSize)) continue;
        std::set<std::string> seen;
        for (const OldManifest& manifest : kept) {
            const auto it = manifest.byPath.find(entry.path);
            if (it == manifest.byPath.end() || it->second.sha256 == jobs[j].sha256 ||
                !seen.insert(it->second.hash).second)
                continue;
            Pair pair;
            auto version = catalog.VersionOf(it->second);
            if (!version || !HexToBytes(it->second.hash, pair.oldMd5)) continue;
            pair.job = j;
            pair.old = std::move(*version);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

// offer and md5 are set together; a default Made means the pair yields no patch.
struct Made {
    std::optional<cs::PatchOffer> offer;  // none where chunks cost less
    std::string md5;                      // of the new version, hex
};

Made MakeOne(const Pair& pair, const PatchJob& job, const fs::path& root,
             const ChunkCatalog& catalog, const PatchSettings& settings, WriteBack* writeBack) {
    const std::optional<std::vector<std::uint8_t>> old = catalog.Read(pair.old);
    if (!old) return {};
    const MappedFile now(job.source);
    Digest newMd5{};
    bool hashed = false;
    std::vector<std::uint8_t> patch;
    {
        // The name needs the new version's MD5: taken on a thread of its own meanwhile.
        std::jthread md5([&] {
            Md5 hash;
            hashed = hash.Update(now.Bytes().data(), now.Bytes().size()) && hash.Final(newMd5);
        });
        if (!cs::MakePatch(*old, now.Bytes(), settings.level, patch))
            throw PublishError("zstd cannot make a patch for " + job.entry->path);
    }
    if (!hashed) throw PublishError("MD5 is not available");
    // A tie goes to the chunks: at a cost of 6000 bytes a patch of 6000 is dropped and one of 5999
    // kept. Deciding before the target is opened means a dropped patch leaves no file.
    if (patch.size() >= ChunkCost(*job.now, pair.old, job.indexBytes)) return {};
    cs::PatchOffer offer{.oldMd5 = pair.oldMd5, .size = patch.size()};
    Sha256 sha;
    if (!sha.Update(patch.data(), patch.size()) || !sha.Final(offer.sha256))
        throw PublishError("cannot name the patch for " + job.entry->path);

    const fs::path target = root / cs::PatchName(pair.oldMd5, newMd5);
    ServedFile file(target);
    file.Write(patch.data(), patch.size());
    file.Commit(AtomicFile::Durability::Unsynced);
    // Runs on InOrder's producer threads, so several of them may call Add at once.
    if (writeBack) writeBack->Add(target);
    return {offer, ToHex(newMd5)};
}

}  // namespace

void MakePatches(std::span<const PatchJob> jobs, std::span<const OldManifest> kept,
                 const fs::path& root, ChunkCatalog& catalog, const PatchSettings& settings,
                 Progress& progress, WriteBack* writeBack) {
    const std::vector<Pair> pairs = PairsOf(jobs, kept, catalog, settings);
    if (pairs.empty()) return;
    std::uint64_t bytes = 0;
    // A file counts once per older version: 10 MB with three older versions adds 30 MB to the
    // total. Advance adds the same amount per pair, patch or not, so the counter ends at the
    // total.
    for (const Pair& pair : pairs) bytes += std::uint64_t(jobs[pair.job].entry->installedSize);
    progress.Start(pairs.size(), bytes, "making patches", "patched");
    std::map<std::size_t, std::vector<cs::PatchOffer>> offers;
    const unsigned width = std::min(settings.threads, kPatchesAtOnce);
    // width is also the limit on running ahead: at 4, the fifth pair is not started until the
    // first has been consumed. consume runs on the calling thread alone, so offers and the job's
    // md5 need no lock.
    InOrder<Made>(
        pairs.size(), width, width,
        [&](std::size_t i) {
            return MakeOne(pairs[i], jobs[pairs[i].job], root, catalog, settings, writeBack);
        },
        [&](std::size_t i, Made& made) {
            const PatchJob& job = jobs[pairs[i].job];
            const PublishedFile& entry = *job.entry;
            const std::optional<cs::PatchOffer>& offer = made.offer;
            if (offer) {
                offers[pairs[i].job].push_back(*offer);
                *job.md5 = made.md5;
            }
            progress.Advance(std::uint64_t(entry.installedSize));
            progress.FileDone(entry.path + " from " + ToHex(pairs[i].oldMd5),
                              std::uint64_t(entry.installedSize),
                              offer ? std::int64_t(offer->size) : -1);
        });
    progress.Finish();
    for (const auto& [job, list] : offers)
        jobs[job].entry->patches = cs::FormatPatchesAttribute(list);
}

}  // namespace valdmoor::publish
