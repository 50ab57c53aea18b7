#pragma once
// One file rebuilt from a publisher-made delta: the delta is decoded against the old version
// straight into the file's temporary, mapped (its blocks allocated first, so that a full disk
// fails before the first byte, not as a fault in the middle), and behind the decoding two lanes,
// each on a thread of its own, hash the same bytes as they become final: the MD5 and the SHA-256
// (of an entry that lists one). Nothing is copied and no memory of the file's size is taken
// beside the page cache the file needs anyway, so a file takes about as long as its MD5.
//
// The rebuilt file replaces the target only when both digests match the entry's; otherwise, and
// when the temporary cannot be allocated or mapped, its temporary is removed and the target stays
// as it was (the ordinary fetch then brings the file).
//
// Threads: Open, Rebuild and PutInPlace on one thread (a pool's); the lanes on threads the
// object owns, ended before Rebuild returns. What escapes a lane is handed to failure (the run's
// decoding threads'): the file is then not put in place, and the fetch that takes it over raises
// that failure.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/AtomicFile.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class ThreadFailure;

class RebuiltFile {
  public:
    // The rebuild of entry at target (a native path): its temporary is made, the folder first.
    // Null when it cannot be (the ordinary fetch meets the fault and tells it).
    static std::unique_ptr<RebuiltFile> Open(const QString& target, const File& entry,
                                             ThreadFailure& failure);
    ~RebuiltFile();
    RebuiltFile(const RebuiltFile&) = delete;
    RebuiltFile& operator=(const RebuiltFile&) = delete;

    // Decodes patch against old on the calling thread while the lanes hash. True when the whole
    // new version was decoded and hashed.
    bool Rebuild(std::span<const std::uint8_t> old, std::span<const std::uint8_t> patch);
    // The same for a patch that arrives meanwhile: next(have) waits until more than have of its
    // bytes came and gives them from the start, or gives have of them when no more come.
    using PatchSoFar = std::function<std::span<const std::uint8_t>(std::size_t have)>;
    bool Rebuild(std::span<const std::uint8_t> old, const PatchSoFar& next);
    // Renames the temporary over the target when the digests match entry's; false otherwise,
    // the temporary removed.
    bool PutInPlace(const File& entry);

    std::int64_t Size() const { return std::int64_t(size_); }

  private:
    struct Lanes;

    RebuiltFile(std::unique_ptr<AtomicFile> file, std::size_t size, bool strongDigest,
                ThreadFailure& failure);

    std::unique_ptr<AtomicFile> file_;
    std::size_t size_;
    bool strongDigest_;
    ThreadFailure& failure_;
    // What the lanes gave, once Rebuild has returned: none when they did not take every byte.
    std::optional<Digest> md5_;
    std::optional<Sha256Digest> sha256_;
};

}  // namespace valdmoor
