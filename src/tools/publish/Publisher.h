#pragma once
// One run of valdmoor-publish: SOURCE_DIR becomes an update service tree in OUTPUT_DIR.
//
// The new tree is prepared beside OUTPUT_DIR (StagedTree: unchanged files hard-linked from the
// live tree, new and changed .bz2 files, download.php, files.xml, the files that left SOURCE_DIR
// removed; with a signing key files.xml.sig beside files.xml), synced, and switched in as one step,
// so that a web server on OUTPUT_DIR serves the previous publish or this one and never a mix,
// whether the run succeeds, fails or is killed. By default the tree also gets the chunk store
// (ChunkStore), inside the same staged tree; its chunks are cut and compressed on a thread of
// its own while the .bz2 files are written. Runs on the calling thread and uses `threads`
// workers for compression.

#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <string>

#include "tools/publish/ChunkStore.h"

namespace valdmoor::publish {

struct PublishOptions {
    std::filesystem::path source;
    std::filesystem::path output;
    std::string self;  // relative path of the launcher's build in source, or empty
    // The private key files.xml is signed with (files.xml.sig); empty: no signature. It must
    // lie outside both trees.
    std::filesystem::path signingKey;
    QStringList critical;
    QStringList once;
    std::string downloadScript;  // the content of download.php
    unsigned threads = 1;
    bool chunkStore = true;  // write the chunk store (store/) beside the .bz2 files
    double now = 0;          // seconds since the epoch: the timestamp of new and changed files
};

struct PublishSummary {
    std::size_t files = 0;       // in the manifest, the self entry included
    std::size_t compressed = 0;  // written this run
    std::size_t removed = 0;     // left the tree
    ChunkStoreSummary store;     // all zero when the store was left out
};

// Throws PublishError (status 1 for arguments that do not fit together, 2 for failures).
PublishSummary Publish(const PublishOptions& options);

}  // namespace valdmoor::publish
