#pragma once
// MD5 of many open files at once, one file per lane of an Md5Lanes: each lane reads its file a
// piece at a time into a buffer of its own (all of them small enough to stay in the core's
// cache together), the lanes compress together as far as every one of them has data, and a lane
// whose file ends takes the next file at once. A read that fails ends that file there, and the
// error is handed on with it: its digest is then that of what was read, which is no file's.
//
// Threads: Run calls next and done on the caller's thread, one at a time. The object belongs to
// one thread; it owns the descriptors next hands it and closes each when its file ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Md5.h"
#include "common/Md5Lanes.h"

namespace valdmoor {

class Md5FileLanes {
  public:
    // A file to hash: an open descriptor (now the object's) and the caller's name for it.
    struct Opened {
        int fd = -1;
        std::uint64_t tag = 0;
    };
    // Gives the next file for a free lane while busy lanes hold one, or false when it has none
    // to give now; it is asked again whenever a lane is free, and Run ends once it gives none
    // with no lane busy.
    using NextFile = std::function<bool(Opened& file, std::size_t busy)>;
    // A file ended: its digest, and the errno of the read that ended it early (0: read whole;
    // otherwise the digest is not the file's).
    using FileDone = std::function<void(std::uint64_t tag, const Digest& digest, int readError)>;

    static constexpr std::size_t kDefaultPiece = 32 * 1024;

    // piece: the bytes each lane reads at a time, a non-zero multiple of 64.
    explicit Md5FileLanes(Md5LanePath path, std::size_t piece = kDefaultPiece);
    ~Md5FileLanes();
    Md5FileLanes(const Md5FileLanes&) = delete;
    Md5FileLanes& operator=(const Md5FileLanes&) = delete;

    // Hashes files from next until every lane has ended and next gives no more.
    void Run(const NextFile& next, const FileDone& done);

  private:
    struct Lane {
        int fd = -1;
        std::uint64_t tag = 0;
        std::size_t begin = 0;  // the buffer's bytes not yet compressed: [begin, end)
        std::size_t end = 0;
        std::uint64_t hashed = 0;
        bool atEnd = false;
        int readError = 0;
    };

    unsigned char* Buffer(std::size_t lane) { return buffers_.get() + lane * piece_; }
    bool Settle(std::size_t lane, const NextFile& next, const FileDone& done);
    void Fill(std::size_t lane);
    void End(std::size_t lane, const FileDone& done);
    void CompressCommonBlocks();

    Md5Lanes md5Lanes_;
    std::size_t piece_;
    std::unique_ptr<unsigned char[]> buffers_;
    std::vector<Lane> lanes_;
    std::size_t busy_ = 0;  // lanes that hold a file
};

}  // namespace valdmoor
