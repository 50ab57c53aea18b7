/*
 * Builds a chunk store beside a served tree's files.xml and can later replace one index with an
 * altered one. Write works in two passes: the first cuts each listed file, reuses places
 * remembered from earlier calls and gathers new frames in one buffer; the second, once the
 * buffer's digest has given the pack its name, fills in the pack ids, writes the indexes and sets
 * the attributes. The map of chunk places links one Write to the next, and the map of index paths
 * links Write to RewriteIndex, which therefore needs a Write first.
 */
#include "StoreWriter.h"

#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <span>
#include <stdexcept>
#include <vector>

#include "TempTree.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/Chunker.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Md5.h"

namespace valdmoor::test {

namespace fs = std::filesystem;

namespace {

// A view, not a copy: text must outlive the span, so a temporary string may be passed only where
// the span is used up within the same expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Turns a failed hash into an exception, so that no file is ever named after an unfinished digest.
Sha256Digest Sha(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    Sha256Digest digest{};
    if (!sha.Update(bytes.data(), bytes.size()) || !sha.Final(digest))
        throw std::runtime_error("sha256");
    return digest;
}

Digest Md5Of(const std::string& bytes) {
    Md5 md5;
    Digest digest{};
    if (!md5.Update(bytes.data(), bytes.size()) || !md5.Final(digest))
        throw std::runtime_error("md5");
    return digest;
}

// Brings a path from files.xml to the form used as key in indexes_, patches_ and oldVersions:
// data\a.txt becomes data/a.txt.
std::string ManifestPath(const char* path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace

StoreWriter::StoreWriter(fs::path tree, fs::path source)
    : tree_(std::move(tree)), source_(std::move(source)) {}

// Throws std::out_of_range for a path with no index file, which includes a file that has only ever
// been a single chunk.
fs::path StoreWriter::IndexOf(const std::string& path) const {
    return indexes_.at(path);
}

fs::path StoreWriter::PatchOf(const std::string& path) const {
    return patches_.at(path);
}

// Throws on the first step that fails and saves files.xml last, so a failed call may leave new
// packs, patches or indexes on disk that the manifest does not name.
void StoreWriter::Write(const std::map<std::string, std::string>& oldVersions) {
    const fs::path manifest = tree_ / "files.xml";
    pugi::xml_document document;
    // parse_declaration keeps the XML declaration in the document, which parse_default alone
    // drops, so that saving writes it back as it was read.
    if (!document.load_file(manifest.c_str(), pugi::parse_default | pugi::parse_declaration))
        throw std::runtime_error("files.xml does not read");
    const chunkstore::Chunker chunker(chunkstore::DefaultChunkerParameters());
    chunkstore::FrameCompressor compressor(chunkstore::kDefaultChunkLevel);

    // Every new chunk of this call goes to one pack, named once its bytes are known; the
    // entries that point into it are filled in after.
    std::string pack;
    // A file between the two passes. Until the second pass, index.packs holds one entry per chunk,
    // repeats included, and chunk.pack equals the chunk's own position. node is a handle into
    // document, so setting attributes through it changes the manifest.
    struct Pending {
        pugi::xml_node node;
        chunkstore::ChunkIndex index;
        std::vector<std::size_t> inPack;  // chunks whose frame lies in this call's pack
    };
    std::vector<Pending> pending;
    for (pugi::xml_node node : document.document_element().children()) {
        if (std::strcmp(node.name(), "self") == 0 || !node.attribute("path")) continue;
        const std::string path = ManifestPath(node.attribute("path").value());
        const std::string content = ReadFile(source_ / path);
        // An empty file has no chunks to place, so its entry is left as it is and no delta is made
        // either.
        if (content.empty()) continue;
        Pending entry{node, {}, {}};
        entry.index.parameters = chunker.Parameters();
        entry.index.fileSize = content.size();
        std::size_t at = 0;
        for (const std::uint32_t length : chunker.Lengths(Bytes(content))) {
            const auto raw = Bytes(content).subspan(at, length);
            at += length;
            chunkstore::IndexedChunk chunk;
            chunk.id = *chunkstore::ChunkIdOf(raw);
            chunk.rawLength = length;
            const auto known = where_.find(chunk.id);
            // where_ gains this call's chunks only in the second pass. A chunk that occurs twice
            // within one call thus gets two frames in the pack, and the later place is the one
            // remembered.
            if (known != where_.end()) {
                // The text was made by FormatChunkAttribute in an earlier call, so it is expected
                // to parse.
                chunkstore::InlineChunk place = *chunkstore::ParseChunkAttribute(known->second);
                chunk.offset = place.offset;
                chunk.storedLength = place.storedLength;
                chunk.pack = std::uint32_t(entry.index.packs.size());
                entry.index.packs.push_back(place.pack);
            } else {
                std::vector<std::uint8_t> frame;
                if (!compressor.Compress(raw, frame)) throw std::runtime_error("zstd");
                // Taken before the frame is appended, so it is where the frame begins: frames of
                // 100 and 60 bytes get offsets 0 and 100.
                chunk.offset = pack.size();
                chunk.storedLength = std::uint32_t(frame.size());
                pack += Text(frame);
                chunk.pack = std::uint32_t(entry.index.packs.size());
                entry.index.packs.push_back({});  // this call's pack, named below
                // The chunk is pushed just below, so the present size is the position it will
                // have.
                entry.inPack.push_back(entry.index.chunks.size());
            }
            entry.index.chunks.push_back(chunk);
        }
        pending.push_back(std::move(entry));
        if (oldVersions.count(path) == 0) continue;
        std::vector<std::uint8_t> patch;
        if (!chunkstore::MakePatch(Bytes(oldVersions.at(path)), Bytes(content),
                                   chunkstore::kDefaultPatchLevel, patch))
            throw std::runtime_error("patch");
        const Digest oldMd5 = Md5Of(oldVersions.at(path));
        const fs::path file = tree_ / chunkstore::PatchName(oldMd5, Md5Of(content));
        WriteFile(file, Text(patch));
        patches_[path] = file;
        // Replaces whatever offers the entry had with this single one. The client's old file is
        // named by its MD5, the delta itself by size and SHA-256.
        const chunkstore::PatchOffer offer{oldMd5, patch.size(), Sha(patch)};
        node.remove_attribute("patches");
        node.append_attribute("patches") =
            chunkstore::FormatPatchesAttribute(std::span(&offer, 1)).c_str();
    }
    // The id depends on all the pack's bytes, so it cannot be known before the first pass ends.
    // With an empty pack no entry has anything in inPack and the id goes unused.
    const chunkstore::PackId packId = chunkstore::ShortDigest(Sha(Bytes(pack)));
    if (!pack.empty()) {
        lastPack_ = tree_ / chunkstore::PackName(packId);
        WriteFile(lastPack_, pack);
    }
    for (Pending& entry : pending) {
        for (const std::size_t c : entry.inPack) {
            chunkstore::IndexedChunk& chunk = entry.index.chunks[c];
            // Must come before the table is shortened below, while chunk.pack still points at the
            // chunk's own slot.
            entry.index.packs[chunk.pack] = packId;
            where_[chunk.id] =
                chunkstore::FormatChunkAttribute({packId, chunk.offset, chunk.storedLength});
        }
        // The pack table, each pack once.
        std::vector<chunkstore::PackId> packs;
        // Builds the table in order of first use and renumbers the chunks to match: slots A, B, A
        // become the table A, B and the pack numbers 0, 1, 0.
        for (chunkstore::IndexedChunk& chunk : entry.index.chunks) {
            const chunkstore::PackId id = entry.index.packs[chunk.pack];
            std::size_t at = 0;
            while (at < packs.size() && packs[at] != id) ++at;
            if (at == packs.size()) packs.push_back(id);
            chunk.pack = std::uint32_t(at);
        }
        entry.index.packs = std::move(packs);
        // Both go, because a file may have had one chunk in an earlier call and several now, or
        // the reverse, and only one of the two attributes is set below.
        entry.node.remove_attribute("chunks");
        entry.node.remove_attribute("chunk");
        const std::string path = ManifestPath(entry.node.attribute("path").value());
        // A single chunk needs no index file: its pack, offset and stored length fit in the
        // attribute itself.
        if (entry.index.chunks.size() == 1) {
            const chunkstore::IndexedChunk& chunk = entry.index.chunks[0];
            entry.node.append_attribute("chunk") =
                chunkstore::FormatChunkAttribute(
                    {entry.index.packs[chunk.pack], chunk.offset, chunk.storedLength})
                    .c_str();
            continue;
        }
        // Encoded only now that the pack table is final, since the file's name is the digest of
        // these bytes.
        const std::vector<std::uint8_t> encoded = chunkstore::EncodeChunkIndex(entry.index);
        const Sha256Digest name = Sha(encoded);
        const fs::path file = tree_ / chunkstore::IndexName(name);
        WriteFile(file, Text(encoded));
        indexes_[path] = file;
        entry.node.append_attribute("chunks") = chunkstore::FormatChunksAttribute(name).c_str();
    }
    if (!document.save_file(manifest.c_str(), "  ", pugi::format_default))
        throw std::runtime_error("files.xml not written");
}

// Works only for a path that has an index file; otherwise at() throws. The former index file stays
// on disk, but IndexOf gives the new one from here on.
void StoreWriter::RewriteIndex(const std::string& path,
                               const std::function<void(chunkstore::ChunkIndex&)>& change) {
    const std::string old = ReadFile(indexes_.at(path));
    // Read only for its size, which the decoder checks the index against, so the source file must
    // still be as long as when the index was written.
    const std::string content = ReadFile(source_ / path);
    chunkstore::ChunkIndex index;
    if (!chunkstore::DecodeChunkIndex(Bytes(old), content.size(), index, nullptr))
        throw std::runtime_error("index does not read");
    change(index);
    const std::vector<std::uint8_t> encoded = chunkstore::EncodeChunkIndex(index);
    // Hashed after the change, so the name and the manifest's digest agree with the altered bytes
    // and only the content of the index is false.
    const Sha256Digest name = Sha(encoded);
    indexes_[path] = tree_ / chunkstore::IndexName(name);
    WriteFile(indexes_[path], Text(encoded));
    const fs::path manifest = tree_ / "files.xml";
    pugi::xml_document document;
    if (!document.load_file(manifest.c_str(), pugi::parse_default | pugi::parse_declaration))
        throw std::runtime_error("files.xml does not read");
    for (pugi::xml_node node : document.document_element().children()) {
        if (!node.attribute("path") || ManifestPath(node.attribute("path").value()) != path)
            continue;
        node.attribute("chunks") = chunkstore::FormatChunksAttribute(name).c_str();
    }
    if (!document.save_file(manifest.c_str(), "  ", pugi::format_default))
        throw std::runtime_error("files.xml not written");
}

}  // namespace valdmoor::test
