#pragma once
// The MD5 and (when asked for) the SHA-256 of a long run of bytes, each computed on a thread of
// its own, so that the two run beside each other and beside whoever produces the bytes. Add
// copies the bytes into pieces of kPiece bytes that both threads read; it returns at once
// unless kMaxPieces pieces are still waiting for the slower of the two, which bounds the memory
// at about 9 MB whatever the length. A piece both threads are done with is filled again, so
// that the copies do not land on fresh pages (a page fault per 4 KiB costs about as much as
// the copy).
//
// Threads: Add and Finish from one thread at a time (the caller's); the digests on the two
// threads the object owns. What escapes a lane's thread is handed to failure, which the owner
// looks at before it trusts the digests: both lanes stop, Add drops the bytes and Finish gives
// digests of no meaning. Destroyed before Finish, it stops them without waiting for the rest.
// The destructor ends both threads before any member goes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/Md5.h"
#include "common/Sha256.h"
#include "core/ThreadFailure.h"

namespace valdmoor {

class DigestThreads {
  public:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kMaxPieces = 8;

    // failure must outlive the object.
    DigestThreads(bool strongDigest, ThreadFailure& failure);
    ~DigestThreads();
    DigestThreads(const DigestThreads&) = delete;
    DigestThreads& operator=(const DigestThreads&) = delete;

    void Add(const char* data, std::size_t length);

    struct Digests {
        Digest md5{};
        std::optional<Sha256Digest> sha256;  // nullopt without strongDigest
    };
    // Waits for both threads to digest everything added; the object takes no more bytes after.
    Digests Finish();

  private:
    struct Lane {
        // Spelled out rather than a member initializer: std::optional<Lane> below asks whether
        // a Lane can be made before this class is complete.
        Lane() : done(0) {}
        std::size_t done;  // pieces this lane has digested
        std::thread thread;
    };

    void Push();  // hands filling_ to the lanes
    // A lane's thread: each piece in turn to update, until closed and every piece is done.
    template <class Update>
    void Digest(Lane& lane, Update update);
    template <class Work>
    void Guarded(Work work);
    std::size_t Slowest() const;  // under mutex_

    ThreadFailure& failure_;
    std::vector<char> filling_;  // the caller's piece, not yet handed over
    Md5 md5_;
    std::optional<Sha256> sha256_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // From piece number first_ on, not yet done by every lane; a lane reads its piece without
    // the lock (a deque keeps its elements in place as pieces are added at the back).
    std::deque<std::vector<char>> pieces_;
    std::vector<std::vector<char>> done_;  // pieces every lane is done with, to fill again
    std::size_t first_ = 0;
    std::size_t added_ = 0;  // pieces handed over
    bool closed_ = false;    // no more pieces will come
    bool stopping_ = false;  // the rest is not wanted
    Lane md5Lane_;
    std::optional<Lane> sha256Lane_;
};

}  // namespace valdmoor
