/*
 * Rebuilds from the kept manifests a picture of which chunks can be reused, and reads stored
 * versions back. Load first decodes the indexes, then hashes the packs that they and the
 * single-chunk entries name, and only then enters chunks, so a chunk from a pack that failed its
 * check is never entered. loaded_ may hold indexes that proved unusable; indexes_ and packs_ tell
 * which ones count, and VersionOf consults them before it answers. Read takes its places from such
 * a version and needs the dictionary to be set beforehand if the frames were made with one.
 */
#include "tools/publish/ChunkCatalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Hex.h"
#include "common/Sha256.h"
#include "tools/publish/ParallelWork.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;
namespace cs = chunkstore;

namespace {

// A file that cannot be opened gives nullopt, an empty one an empty vector.
std::optional<std::vector<std::uint8_t>> ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<Sha256Digest> DigestOf(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    Sha256Digest digest{};
    if (!sha.Update(bytes.data(), bytes.size()) || !sha.Final(digest)) return std::nullopt;
    return digest;
}

// The id of the chunk that is a whole single-chunk file: its SHA-256, shortened.
std::optional<cs::ChunkId> WholeFileId(const PublishedFile& entry) {
    // The length is checked first so that only a full 64-digit SHA-256 is converted.
    Sha256Digest digest{};
    if (entry.sha256.size() != 64 || !HexToBytes(entry.sha256, digest)) return std::nullopt;
    return cs::ShortDigest(digest);
}

// A pack is named after the shortened SHA-256 of its own bytes, so hashing the file is enough to
// check it. A missing or unreadable pack counts as not whole.
bool PackIsWhole(const fs::path& root, const cs::PackId& pack) {
    Sha256Digest digest{};
    int error = 0;
    return Sha256OfFile(root / cs::PackName(pack), digest, &error) &&
           cs::ShortDigest(digest) == pack;
}

}  // namespace

std::optional<cs::ChunkIndex> ChunkCatalog::LoadIndex(const Sha256Digest& digest,
                                                      std::uint64_t fileSize) const {
    const auto bytes = ReadWhole(root_ / cs::IndexName(digest));
    // A failed hash gives nullopt, which equals no digest, so it is refused like a wrong one.
    if (!bytes || DigestOf(*bytes) != digest) return std::nullopt;
    cs::ChunkIndex index;
    if (!cs::DecodeChunkIndex(*bytes, fileSize, index, nullptr)) return std::nullopt;
    return index;
}

void ChunkCatalog::Load(const fs::path& root, std::span<const OldManifest> kept, unsigned threads) {
    root_ = root;
    std::set<cs::PackId> named;
    std::vector<const PublishedFile*> inline_;
    for (const OldManifest& manifest : kept)
        for (const auto& [path, entry] : manifest.byPath) {
            if (entry.installedSize <= 0) continue;
            if (const auto digest = cs::ParseChunksAttribute(entry.chunks)) {
                // Several manifests often name the same index; it is read and decoded once.
                if (loaded_.contains(*digest)) continue;
                if (auto index = LoadIndex(*digest, std::uint64_t(entry.installedSize))) {
                    named.insert(index->packs.begin(), index->packs.end());
                    loaded_.emplace(*digest, std::move(*index));
                }
            } else if (const auto chunk = cs::ParseChunkAttribute(entry.chunk)) {
                named.insert(chunk->pack);
                inline_.push_back(&entry);
            }
        }
    const std::vector<cs::PackId> candidates(named.begin(), named.end());
    // char rather than bool: vector<bool> packs its flags into shared words, and threads writing
    // neighbouring flags would race.
    std::vector<char> whole(candidates.size(), 0);
    ParallelFor(candidates.size(), threads,
                [&](std::size_t i) { whole[i] = PackIsWhole(root, candidates[i]); });
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (whole[i]) packs_.insert(candidates[i]);

    for (const auto& [digest, index] : loaded_) {
        // One missing pack rules out the whole index, because a version needs all its chunks. The
        // index stays in loaded_ but not in indexes_, so VersionOf refuses it.
        const bool usable = std::all_of(index.packs.begin(), index.packs.end(),
                                        [&](const cs::PackId& p) { return packs_.contains(p); });
        if (!usable) continue;
        indexes_.insert(digest);
        for (const cs::IndexedChunk& c : index.chunks)
            Add(c.id, {index.packs[c.pack], c.offset, c.storedLength, c.rawLength});
    }
    // Must follow the filling of packs_, which VersionOf checks. Such a version has exactly one
    // chunk, hence front().
    for (const PublishedFile* entry : inline_)
        if (const auto version = VersionOf(*entry))
            Add(version->ids.front(), version->places.front());
}

// Makes the index known to VersionOf and replaces an unusable one of the same digest. Its chunks
// and packs are not entered here; that takes Add and AddPack.
void ChunkCatalog::AddIndex(const Sha256Digest& digest, cs::ChunkIndex index) {
    indexes_.insert(digest);
    loaded_.insert_or_assign(digest, std::move(index));
}

bool ChunkCatalog::PatchIsWhole(const std::string& name, const Sha256Digest& digest) {
    // Entered as false first and hashed only when new. Either answer is then kept under the name,
    // so a file that failed is not read again.
    const auto [it, fresh] = patches_.emplace(name, false);
    if (fresh) {
        Sha256Digest found{};
        int error = 0;
        it->second = Sha256OfFile(root_ / name, found, &error) && found == digest;
    }
    return it->second;
}

const ChunkPlace* ChunkCatalog::Find(const cs::ChunkId& id) const {
    // The pointer stays valid across later Add calls, since inserting into a std::map does not
    // move its entries.
    const auto it = chunks_.find(id);
    return it == chunks_.end() ? nullptr : &it->second;
}

void ChunkCatalog::Add(const cs::ChunkId& id, const ChunkPlace& place) {
    // emplace keeps the place already known when the id is a duplicate.
    chunks_.emplace(id, place);
}

std::optional<StoredVersion> ChunkCatalog::VersionOf(const PublishedFile& entry) const {
    if (entry.installedSize <= 0) return std::nullopt;
    StoredVersion version;
    if (const auto digest = cs::ParseChunksAttribute(entry.chunks)) {
        const auto it = loaded_.find(*digest);
        if (it == loaded_.end() || !indexes_.contains(*digest)) return std::nullopt;
        for (const cs::IndexedChunk& c : it->second.chunks) {
            version.ids.push_back(c.id);
            version.places.push_back(
                {it->second.packs[c.pack], c.offset, c.storedLength, c.rawLength});
        }
        return version;
    }
    const auto chunk = cs::ParseChunkAttribute(entry.chunk);
    // The chunk attribute tells only where the chunk lies; its id comes from the entry's SHA-256,
    // because the chunk is the whole file.
    const auto id = WholeFileId(entry);
    if (!chunk || !id || !packs_.contains(chunk->pack) ||
        entry.installedSize > std::int64_t(cs::kLargestChunkMaximum))
        return std::nullopt;
    version.ids.push_back(*id);
    // The size bound checked above comes before this narrowing to 32 bits.
    version.places.push_back({chunk->pack, chunk->offset, chunk->storedLength,
                              static_cast<std::uint32_t>(entry.installedSize)});
    return version;
}

std::optional<std::vector<std::uint8_t>> ChunkCatalog::Read(const StoredVersion& version) const {
    std::uint64_t size = 0;
    for (const ChunkPlace& place : version.places) size += place.rawLength;
    std::vector<std::uint8_t> content(size);
    std::map<cs::PackId, int> open;
    cs::FrameDecompressor decompressor(dictionary_);
    std::vector<std::uint8_t> frame;
    bool ok = true;
    std::uint64_t at = 0;
    for (const ChunkPlace& place : version.places) {
        // Each pack is opened once however many chunks it supplies. A failed open stays as -1 and
        // ends the loop below.
        auto [it, fresh] = open.emplace(place.pack, -1);
        if (fresh)
            it->second = ::open((root_ / cs::PackName(place.pack)).c_str(), O_RDONLY | O_CLOEXEC);
        frame.resize(place.storedLength);
        // A short read counts as failure, as does a frame that does not decode into its slice of
        // content.
        ok = it->second >= 0 &&
             ::pread(it->second, frame.data(), frame.size(), off_t(place.offset)) ==
                 ssize_t(frame.size()) &&
             decompressor.Decompress(frame, std::span(content).subspan(at, place.rawLength));
        if (!ok) break;
        at += place.rawLength;
    }
    // The loop above leaves by break and not by return, so the descriptors are closed here after a
    // failure too.
    for (const auto& [pack, fd] : open)
        if (fd >= 0) ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

}  // namespace valdmoor::publish
