/*
 * Verifies a served chunk store by doing a client's work and comparing the result at each step.
 * StoreProblems loads the manifest and the dictionary it may name, then hands each entry to one
 * Checker. That turns the entry's attributes into a list of frame locations, decodes the frames in
 * order into one buffer and compares the MD5 before it looks at the patches. Packs stay cached in
 * the Checker, so entries that share a pack share its verdict. An entry reports its first problem
 * only, while a bad manifest or dictionary ends the run at once.
 */
#include "StoreCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "TempTree.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
namespace cs = chunkstore;

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Sha256Hex(const std::string& text) {
    Sha256 sha;
    Sha256Digest digest{};
    sha.Update(text.data(), text.size());
    sha.Final(digest);
    return ToHex(digest);
}

std::string Md5HexOf(const std::vector<std::uint8_t>& bytes) {
    Md5 md5;
    Digest digest{};
    md5.Update(bytes.data(), bytes.size());
    md5.Final(digest);
    return ToHex(digest);
}

// One compressed frame: its pack, its place there, and its length before and after decoding. Both
// kinds of store attribute are reduced to this form.
struct Location {
    cs::PackId pack;
    std::uint64_t offset;
    std::uint32_t stored, raw;
};

class Checker {
  public:
    // dictionary: the store's, as the manifest names it (the checker fails without it).
    Checker(const fs::path& www, const cs::FrameDictionary* dictionary)
        : www_(www), decoder_(dictionary) {}

    // Gives the first problem found, or an empty string. The order matters: the index is verified
    // before it is decoded, and patches are looked at only once the content itself has proved
    // right.
    std::string Problem(const pugi::xml_node& entry) {
        const std::string path = entry.attribute("path").value();
        const std::uint64_t size = entry.attribute("installed-size").as_ullong(0);
        std::vector<Location> chunks;
        if (const auto digest = cs::ParseChunksAttribute(entry.attribute("chunks").value())) {
            std::string index;
            try {
                index = ReadFile(www_ / cs::IndexName(*digest));
            } catch (const std::exception&) {
                return path + ": no index";
            }
            if (Sha256Hex(index) != ToHex(*digest)) return path + ": index differs from its digest";
            cs::ChunkIndex decoded;
            std::string error;
            if (!cs::DecodeChunkIndex(Bytes(index), size, decoded, &error))
                return path + ": index refused: " + error;
            // The index refers to packs by position in its own pack table; the lookup replaces
            // that position with the pack's id.
            for (const cs::IndexedChunk& c : decoded.chunks)
                chunks.push_back({decoded.packs[c.pack], c.offset, c.storedLength, c.rawLength});
        } else if (const auto chunk = cs::ParseChunkAttribute(entry.attribute("chunk").value())) {
            // A single frame holds the whole file here, so its decoded length is taken from the
            // entry's installed size.
            chunks.push_back({chunk->pack, chunk->offset, chunk->storedLength,
                              static_cast<std::uint32_t>(size)});
        } else {
            return "";
        }
        std::vector<std::uint8_t> content;
        for (const Location& at : chunks) {
            const std::string* pack = Pack(at.pack);
            if (!pack) return path + ": pack missing or not matching its name";
            if (at.offset + at.stored > pack->size()) return path + ": frame past the pack's end";
            const std::size_t start = content.size();
            // The buffer grows before the span is taken, because a resize may move it. With chunks
            // of 100 and 50 raw bytes, the second is decoded into bytes 100 to 149.
            content.resize(start + at.raw);
            if (!decoder_.Decompress(Bytes(*pack).subspan(at.offset, at.stored),
                                     std::span(content).subspan(start, at.raw)))
                return path + ": frame does not decode";
        }
        // Compared as text, so the attribute must be written the way ToHex writes a digest.
        if (Md5HexOf(content) != entry.attribute("hash").value())
            return path + ": reassembled content differs from the hash";
        return PatchProblem(entry);
    }

  private:
    std::string PatchProblem(const pugi::xml_node& entry) {
        const auto offers = cs::ParsePatchesAttribute(entry.attribute("patches").value());
        if (!offers) return std::string(entry.attribute("path").value()) + ": patches unreadable";
        Digest newMd5{};
        HexToBytes(entry.attribute("hash").value(), newMd5);
        for (const cs::PatchOffer& offer : *offers) {
            std::string patch;
            try {
                // A patch is named by the pair of old and new MD5, so one entry can offer several,
                // one for each earlier content.
                patch = ReadFile(www_ / cs::PatchName(offer.oldMd5, newMd5));
            } catch (const std::exception&) {
                return std::string(entry.attribute("path").value()) + ": patch missing";
            }
            Sha256Digest digest{};
            HexToBytes(Sha256Hex(patch), digest);
            if (patch.size() != offer.size || digest != offer.sha256)
                return std::string(entry.attribute("path").value()) + ": patch differs";
        }
        return "";
    }

    const std::string* Pack(const cs::PackId& id) {
        // The empty value goes in first and stays when the read throws or the digest differs, so a
        // bad pack is not read again. Map nodes do not move, so a returned pointer stays valid
        // while other packs are added.
        auto [it, fresh] = packs_.emplace(id, std::nullopt);
        if (fresh) {
            std::string bytes;
            try {
                bytes = ReadFile(www_ / cs::PackName(id));
            } catch (const std::exception&) {
                return nullptr;
            }
            Sha256Digest digest{};
            HexToBytes(Sha256Hex(bytes), digest);
            if (cs::ShortDigest(digest) == id) it->second = std::move(bytes);
        }
        return it->second ? &*it->second : nullptr;
    }

    fs::path www_;
    std::map<cs::PackId, std::optional<std::string>> packs_;  // nullopt: bad
    cs::FrameDecompressor decoder_;
};

}  // namespace

std::vector<std::string> StoreProblems(const fs::path& www, const fs::path& manifest) {
    pugi::xml_document document;
    if (!document.load_file(manifest.c_str())) return {manifest.string() + " unreadable"};
    std::vector<std::string> problems;
    std::unique_ptr<cs::FrameDictionary> dictionary;
    // pugixml gives an empty string for an absent attribute, so a manifest that names no
    // dictionary skips this block and the checker gets a null pointer.
    if (const char* named = document.document_element().attribute("dictionary").value(); *named) {
        const auto digest = cs::ParseDictionaryAttribute(named);
        std::string bytes;
        try {
            bytes = digest ? ReadFile(www / cs::DictionaryName(*digest)) : std::string();
        } catch (const std::exception&) {
        }
        if (!digest || Sha256Hex(bytes) != named) return {"dictionary missing or differs"};
        dictionary = std::make_unique<cs::FrameDictionary>(Bytes(bytes));
        if (!dictionary->Valid()) return {"dictionary unreadable"};
    }
    Checker checker(www, dictionary.get());
    for (pugi::xml_node entry : document.document_element().children())
        if (std::string problem = checker.Problem(entry); !problem.empty())
            problems.push_back(problem);
    return problems;
}

std::size_t StoredEntries(const fs::path& manifest) {
    pugi::xml_document document;
    if (!document.load_file(manifest.c_str())) return 0;
    std::size_t count = 0;
    // An attribute converts to true by being present, so an entry with both attributes still
    // counts once.
    for (pugi::xml_node entry : document.document_element().children())
        count += entry.attribute("chunks") || entry.attribute("chunk");
    return count;
}

}  // namespace valdmoor::test
