#include "common/Md5FileLanes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace valdmoor {

Md5FileLanes::Md5FileLanes(Md5LanePath path, std::size_t piece)
    : md5Lanes_(path),
      piece_(std::max<std::size_t>(Md5Lanes::kBlock, piece / Md5Lanes::kBlock * Md5Lanes::kBlock)),
      buffers_(new unsigned char[md5Lanes_.Count() * piece_]),
      lanes_(md5Lanes_.Count()) {}

Md5FileLanes::~Md5FileLanes() {
    // Only when next or done threw: Run leaves no lane open otherwise.
    for (const Lane& lane : lanes_) {
        if (lane.fd >= 0) ::close(lane.fd);
    }
}

void Md5FileLanes::Run(const NextFile& next, const FileDone& done) {
    for (;;) {
        bool any = false;
        for (std::size_t lane = 0; lane < lanes_.size(); ++lane)
            any = Settle(lane, next, done) || any;
        if (!any) return;
        CompressCommonBlocks();
    }
}

// Brings lane to at least one whole block to compress, ending its file and taking the next
// one as often as needed; false when it is left without a file for now.
bool Md5FileLanes::Settle(std::size_t lane, const NextFile& next, const FileDone& done) {
    Lane& l = lanes_[lane];
    for (;;) {
        if (l.fd < 0) {
            Opened file;
            if (!next(file, busy_)) return false;
            l = Lane{};
            l.fd = file.fd;
            l.tag = file.tag;
            ++busy_;
            md5Lanes_.Start(lane);
        }
        if (l.end - l.begin >= Md5Lanes::kBlock) return true;
        Fill(lane);
        if (l.end - l.begin >= Md5Lanes::kBlock) return true;
        if (l.atEnd) End(lane, done);
    }
}

// Tops up lane's buffer from its file: the bytes left over (less than a block) move to the
// front, and reads follow until the buffer is full or the file has ended. A regular file gives
// whole pieces until its end, so the reads stay at multiples of the piece in the file.
void Md5FileLanes::Fill(std::size_t lane) {
    Lane& l = lanes_[lane];
    unsigned char* buffer = Buffer(lane);
    if (l.begin > 0) {
        std::memmove(buffer, buffer + l.begin, l.end - l.begin);
        l.end -= l.begin;
        l.begin = 0;
    }
    while (!l.atEnd && l.end < piece_) {
        const ssize_t got = ::read(l.fd, buffer + l.end, piece_ - l.end);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) l.readError = errno;
        if (got <= 0) {
            l.atEnd = true;
        } else {
            l.end += std::size_t(got);
        }
    }
}

// Lane's file has ended with less than a block left: the digest, and the lane is free.
void Md5FileLanes::End(std::size_t lane, const FileDone& done) {
    Lane& l = lanes_[lane];
    const std::size_t rest = l.end - l.begin;
    const Digest digest = md5Lanes_.Finish(lane, Buffer(lane) + l.begin, l.hashed + rest);
    ::close(l.fd);
    l.fd = -1;
    --busy_;
    done(l.tag, digest, l.readError);
}

// Every lane with a file holds at least one block: all of them compress as many blocks as the
// one with the fewest holds.
void Md5FileLanes::CompressCommonBlocks() {
    std::size_t blocks = piece_ / Md5Lanes::kBlock;
    for (const Lane& l : lanes_) {
        if (l.fd >= 0) blocks = std::min(blocks, (l.end - l.begin) / Md5Lanes::kBlock);
    }
    const unsigned char* data[Md5Lanes::kMaxLanes] = {};
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
        if (lanes_[lane].fd >= 0) data[lane] = Buffer(lane) + lanes_[lane].begin;
    }
    md5Lanes_.Compress(data, blocks);
    const std::size_t bytes = blocks * Md5Lanes::kBlock;
    for (Lane& l : lanes_) {
        if (l.fd < 0) continue;
        l.begin += bytes;
        l.hashed += bytes;
    }
}

}  // namespace valdmoor
