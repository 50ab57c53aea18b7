#include "StoreFiles.h"

#include <algorithm>
#include <pugixml.hpp>
#include <stdexcept>

#include "TempTree.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"

namespace valdmoor::test {

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ManifestPath(const char* path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

Sha256Digest Sha(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    Sha256Digest digest{};
    if (!sha.Update(bytes.data(), bytes.size()) || !sha.Final(digest))
        throw std::runtime_error("sha256");
    return digest;
}

// Calls visit on the element of path in the tree's files.xml, then saves it when save is set.
void WithEntry(const fs::path& tree, const std::string& path, bool save,
               const std::function<void(pugi::xml_node)>& visit) {
    const fs::path manifest = tree / "files.xml";
    pugi::xml_document document;
    if (!document.load_file(manifest.c_str(), pugi::parse_default | pugi::parse_declaration))
        throw std::runtime_error("files.xml does not read");
    for (pugi::xml_node node : document.document_element().children()) {
        if (!node.attribute("path") || ManifestPath(node.attribute("path").value()) != path)
            continue;
        visit(node);
        if (save && !document.save_file(manifest.c_str(), "  ", pugi::format_default))
            throw std::runtime_error("files.xml not written");
        return;
    }
    throw std::runtime_error("no entry " + path);
}

}  // namespace

std::string StoreFiles::Attribute(const std::string& path, const char* name) const {
    std::string value;
    WithEntry(tree_, path, false,
              [&](pugi::xml_node node) { value = node.attribute(name).value(); });
    return value;
}

fs::path StoreFiles::IndexOf(const std::string& path) const {
    const auto digest = chunkstore::ParseChunksAttribute(Attribute(path, "chunks"));
    if (!digest) throw std::runtime_error("no index for " + path);
    return tree_ / chunkstore::IndexName(*digest);
}

chunkstore::ChunkIndex StoreFiles::Index(const std::string& path) const {
    chunkstore::ChunkIndex index;
    const std::string size = Attribute(path, "installed-size");
    if (!chunkstore::DecodeChunkIndex(Bytes(ReadFile(IndexOf(path))), std::stoull(size), index,
                                      nullptr))
        throw std::runtime_error("index of " + path + " does not read");
    return index;
}

namespace {

// The newest of the packs the file's chunks lie in: the one its publish wrote.
std::uint32_t NewestPack(const fs::path& tree, const chunkstore::ChunkIndex& index) {
    std::uint32_t newest = 0;
    for (std::uint32_t p = 1; p < index.packs.size(); ++p)
        if (fs::last_write_time(tree / chunkstore::PackName(index.packs[p])) >
            fs::last_write_time(tree / chunkstore::PackName(index.packs[newest])))
            newest = p;
    return newest;
}

}  // namespace

fs::path StoreFiles::PackOf(const std::string& path) const {
    const chunkstore::ChunkIndex index = Index(path);
    return tree_ / chunkstore::PackName(index.packs.at(NewestPack(tree_, index)));
}

std::uint64_t StoreFiles::LastFrameOf(const std::string& path) const {
    const chunkstore::ChunkIndex index = Index(path);
    const std::uint32_t pack = NewestPack(tree_, index);
    std::uint64_t last = 0;
    for (const chunkstore::IndexedChunk& chunk : index.chunks)
        if (chunk.pack == pack) last = std::max(last, chunk.offset);
    return last;
}

bool StoreFiles::HasPatch(const std::string& path) const {
    const auto offers = chunkstore::ParsePatchesAttribute(Attribute(path, "patches"));
    return offers && !offers->empty();
}

fs::path StoreFiles::PatchOf(const std::string& path) const {
    const auto offers = chunkstore::ParsePatchesAttribute(Attribute(path, "patches"));
    if (!offers || offers->empty()) throw std::runtime_error("no delta for " + path);
    Digest md5{};
    WithEntry(tree_, path, false, [&](pugi::xml_node node) {
        const std::string hash = node.attribute("hash").value();
        for (std::size_t i = 0; i < md5.size(); ++i)
            md5[i] = std::uint8_t(std::stoul(hash.substr(2 * i, 2), nullptr, 16));
    });
    return tree_ / chunkstore::PatchName(offers->front().oldMd5, md5);
}

void StoreFiles::RewriteIndex(const std::string& path,
                              const std::function<void(chunkstore::ChunkIndex&)>& change) const {
    chunkstore::ChunkIndex index = Index(path);
    change(index);
    const std::vector<std::uint8_t> encoded = chunkstore::EncodeChunkIndex(index);
    const Sha256Digest name = Sha(encoded);
    WriteFile(tree_ / chunkstore::IndexName(name),
              std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    WithEntry(tree_, path, true, [&](pugi::xml_node node) {
        node.attribute("chunks") = chunkstore::FormatChunksAttribute(name).c_str();
    });
}

void StoreFiles::RewritePatch(const std::string& path, const std::string& old,
                              const std::string& made) const {
    std::vector<std::uint8_t> patch;
    if (!chunkstore::MakePatch(Bytes(old), Bytes(made), chunkstore::kDefaultPatchLevel, patch))
        throw std::runtime_error("no delta made for " + path);
    WriteFile(PatchOf(path),
              std::string(reinterpret_cast<const char*>(patch.data()), patch.size()));
    auto offers = chunkstore::ParsePatchesAttribute(Attribute(path, "patches"));
    offers->front().size = patch.size();
    offers->front().sha256 = Sha(patch);
    WithEntry(tree_, path, true, [&](pugi::xml_node node) {
        node.attribute("patches") = chunkstore::FormatPatchesAttribute(*offers).c_str();
    });
}

}  // namespace valdmoor::test
