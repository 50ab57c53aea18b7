#pragma once
// What the chunk store in a service tree holds for the publishes it keeps: every chunk's place
// (pack, offset, stored and raw length), the packs and indexes whose bytes still match their
// names, and each stored file version's chunk list. Loading hashes every pack the kept
// publishes name (in parallel) and reads their indexes; a pack or index whose bytes differ from
// its name, or that is missing, is left out, so nothing new refers to it and its chunks are
// stored again. Calling thread only, after Load.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "chunkstore/ChunkIds.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/ZstdFrame.h"
#include "tools/publish/PublishedManifest.h"

namespace valdmoor::publish {

struct ChunkPlace {
    chunkstore::PackId pack{};
    std::uint64_t offset = 0;
    std::uint32_t storedLength = 0;
    std::uint32_t rawLength = 0;
};

// One version of a file as the store holds it: its chunks in file order.
struct StoredVersion {
    std::vector<chunkstore::ChunkId> ids;
    std::vector<ChunkPlace> places;
};

class ChunkCatalog {
  public:
    // Reads what the kept manifests reference from the store under root (the tree's folder).
    void Load(const std::filesystem::path& root, std::span<const OldManifest> kept,
              unsigned threads);

    const ChunkPlace* Find(const chunkstore::ChunkId& id) const;
    void Add(const chunkstore::ChunkId& id, const ChunkPlace& place);
    void AddPack(const chunkstore::PackId& pack) { packs_.insert(pack); }
    // The dictionary Read decodes frames with (it outlives the catalog's reads).
    void UseDictionary(const chunkstore::FrameDictionary* dictionary) { dictionary_ = dictionary; }
    void AddIndex(const Sha256Digest& digest, chunkstore::ChunkIndex index);
    // Whether the patch file under root has the digest the offer names (checked once).
    bool PatchIsWhole(const std::string& name, const Sha256Digest& digest);

    // The version an entry's chunks or chunk attribute describes, when every pack and index it
    // needs is whole; nullopt otherwise (and for an entry without either).
    std::optional<StoredVersion> VersionOf(const PublishedFile& entry) const;

    // The content of a stored version, read back from its packs under root; nullopt when a
    // frame does not decode to its chunk.
    std::optional<std::vector<std::uint8_t>> Read(const StoredVersion& version) const;

  private:
    std::optional<chunkstore::ChunkIndex> LoadIndex(const Sha256Digest& digest,
                                                    std::uint64_t fileSize) const;

    std::filesystem::path root_;
    std::map<chunkstore::ChunkId, ChunkPlace> chunks_;
    std::set<chunkstore::PackId> packs_;  // whole
    std::set<Sha256Digest> indexes_;      // whole
    std::map<Sha256Digest, chunkstore::ChunkIndex> loaded_;
    std::map<std::string, bool> patches_;
    const chunkstore::FrameDictionary* dictionary_ = nullptr;
};

}  // namespace valdmoor::publish
