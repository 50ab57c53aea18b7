#pragma once
// files.xml as valdmoor-publish reads and writes it: a document element "files", an optional
// first child <self path hash size/>, then one <critical/> or <normal/> element per file with
// path ("\" separators), hash (MD5 of the content), size (bytes of the .bz2 as served),
// timestamp (hex bit pattern of a double), sha256 (SHA-256 of the content), once="1" where set,
// executable="1" for a file with an execute bit, installed-size (bytes of the file as
// installed), and chunks, chunk and patches where the chunk store holds the file, in the order the
// launcher keeps its entries (by path, letter case ignored). The document element carries the
// publish serial (grows with every publish) and the publish time, which a signed manifest needs.
// Readers ignore attributes they do not know, so older launchers read the new ones as nothing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace valdmoor::publish {

struct PublishedFile {
    std::string path;    // UTF-8, "/" separators
    std::string hash;    // 32 lower-case hex digits
    std::string sha256;  // 64 lower-case hex digits; empty in manifests written before it
    std::int64_t size = 0;
    std::uint64_t timestamp = 0;  // bit pattern
    bool critical = false;
    bool once = false;
    bool self = false;  // the launcher's build, which carries no timestamp
    bool executable = false;
    std::int64_t installedSize = -1;  // -1: not written
    // Where the chunk store holds the content (chunkstore/StoreAttributes.h), as written; empty
    // when it does not.
    std::string chunks;
    std::string chunk;
    std::string patches;
};

struct PublishedManifest {
    std::optional<std::uint64_t> serial;
    std::string published;   // UTC, as "2024-05-01T12:00:00Z"
    std::string dictionary;  // the chunk store's dictionary digest, as written; empty: none
    std::optional<PublishedFile> self;
    std::vector<PublishedFile> files;
};

// The manifest of an earlier run in OUTPUT_DIR and the newest timestamp it holds.
struct OldManifest {
    std::map<std::string, PublishedFile> byPath;  // entries and the self entry
    std::optional<double> newest;                 // NaN timestamps are ignored
    std::uint64_t serial = 0;                     // 0: none
    std::string dictionary;                       // as the root element names it
};

// Reads file; a missing file gives an empty OldManifest. Throws PublishError when the file
// exists but cannot be read as a manifest (its timestamps must not be lost).
OldManifest ReadOldManifest(const std::filesystem::path& file);

std::string ManifestXml(const PublishedManifest& manifest);

}  // namespace valdmoor::publish
