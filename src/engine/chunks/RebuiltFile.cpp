#include "engine/chunks/RebuiltFile.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "chunkstore/PrefixPatch.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "core/FaultPoint.h"
#include "core/ThreadFailure.h"

namespace valdmoor {

namespace {

// What a lane takes at a time, and how far the decoding gets before it wakes the lanes: large
// enough that waking costs nothing beside the work, small enough that the lanes stay close
// behind and the bytes are still in cache.
constexpr std::size_t kLanePiece = std::size_t(1) << 20;

// The temporary's bytes in memory, to be decoded into in place: the page cache the file needs
// anyway is the decoder's output, so nothing is copied into it and no other memory of the file's
// size is taken. Its blocks are allocated first, so that no write into the mapping can find the
// disk full (which would end the process): a disk that is full fails here instead.
class MappedTemporary {
  public:
    MappedTemporary(int fd, std::size_t size) : size_(size) {
        if (fd < 0 || posix_fallocate(fd, 0, off_t(size)) != 0) return;
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) bytes_ = static_cast<std::uint8_t*>(at);
    }
    ~MappedTemporary() { Unmap(); }
    void Unmap() {
        if (bytes_ != nullptr) munmap(bytes_, size_);
        bytes_ = nullptr;
    }
    MappedTemporary(const MappedTemporary&) = delete;
    MappedTemporary& operator=(const MappedTemporary&) = delete;

    std::span<std::uint8_t> View() const {
        return bytes_ == nullptr ? std::span<std::uint8_t>() : std::span(bytes_, size_);
    }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_;
};

}  // namespace

// How far the rebuilt bytes are final, and the threads that follow them; the lanes wait on
// changed for more. Destroyed, it waits for the lanes to end, and first stops them when the
// decoding did not end (something escaped it).
struct RebuiltFile::Lanes {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t final = 0;  // bytes of the new version the decoding has made final
    bool ended = false;     // the decoding is over: no more bytes come
    bool failed = false;    // the rest is not wanted: the decoding or a lane failed
    std::vector<std::thread> threads;

    Lanes() = default;
    Lanes(const Lanes&) = delete;
    Lanes& operator=(const Lanes&) = delete;
    ~Lanes() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = failed || !ended;  // the decoding did not end: the rest is not wanted
            ended = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.join();
    }

    // Waits until bytes past at are final (gives how far, at most a piece), or until none will
    // come (gives at).
    std::size_t Next(std::size_t at) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failed || ended || final > at; });
        if (failed) return at;
        return std::min(final, at + kLanePiece);
    }
    // The decoding made the bytes before upTo final; false when the rest is not wanted. The
    // lanes are woken once a piece's worth is waiting.
    bool Made(std::size_t upTo) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (failed) return false;
            final = upTo;
        }
        if (upTo - woken >= kLanePiece) {
            woken = upTo;
            changed.notify_all();
        }
        return true;
    }
    // No more bytes come; with decoded false, those there are not wanted either.
    void End(bool decoded) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            if (!decoded) failed = true;
        }
        changed.notify_all();
    }
    void Fail() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
        }
        changed.notify_all();
    }
    bool Failed() {
        std::lock_guard<std::mutex> lock(mutex);
        return failed;
    }
    // True when the lane took every byte up to size (it was not stopped short).
    bool Complete(std::size_t at, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        return !failed && at == size;
    }

  private:
    std::size_t woken = 0;  // final when the lanes were last woken
};

std::unique_ptr<RebuiltFile> RebuiltFile::Open(const QString& target, const File& entry,
                                               ThreadFailure& failure) {
    QDir().mkpath(QFileInfo(target).path());
    int error = 0;
    std::unique_ptr<AtomicFile> file =
        AtomicFile::Create(QFile::encodeName(target).toStdString(), 0666, true, &error);
    if (!file) return nullptr;
    if (entry.executable) file->MakeExecutable();
    return std::unique_ptr<RebuiltFile>(new RebuiltFile(
        std::move(file), std::size_t(entry.installedSize), entry.sha256.has_value(), failure));
}

RebuiltFile::RebuiltFile(std::unique_ptr<AtomicFile> file, std::size_t size, bool strongDigest,
                         ThreadFailure& failure)
    : file_(std::move(file)), size_(size), strongDigest_(strongDigest), failure_(failure) {}

RebuiltFile::~RebuiltFile() = default;

bool RebuiltFile::Rebuild(std::span<const std::uint8_t> old, std::span<const std::uint8_t> patch) {
    return Rebuild(old,
                   [patch](std::size_t have) { return have == 0 ? patch : patch.first(have); });
}

bool RebuiltFile::Rebuild(std::span<const std::uint8_t> old, const PatchSoFar& next) {
    md5_.reset();
    sha256_.reset();
    MappedTemporary rebuilt(file_->Descriptor(), size_);
    const std::span<std::uint8_t> bytes = rebuilt.View();
    if (bytes.size() != size_) return false;
    Md5 md5;
    Sha256 sha256;
    bool decoded = false;
    {
        Lanes lanes;
        // A lane: each piece of final bytes in turn to work, until all were taken or the rest is
        // not wanted (work's false fails them all); then done with whether it took them all.
        const auto follow = [&lanes, bytes, this](auto work, auto done) {
            lanes.threads.emplace_back([&lanes, bytes, this, work, done]() mutable {
                const bool returned = failure_.Guard("digest", [&] {
                    std::size_t at = 0;
                    for (std::size_t end = lanes.Next(at); end > at; end = lanes.Next(at)) {
                        FaultPoint("digest");
                        if (!work(bytes.subspan(at, end - at))) {
                            lanes.Fail();
                            break;
                        }
                        at = end;
                    }
                    done(lanes.Complete(at, bytes.size()));
                });
                if (!returned) lanes.Fail();
            });
        };
        follow(
            [&](std::span<const std::uint8_t> piece) {
                return md5.Update(piece.data(), piece.size());
            },
            [&](bool complete) {
                Digest digest{};
                if (complete && md5.Final(digest)) md5_ = digest;
            });
        if (strongDigest_) {
            follow(
                [&](std::span<const std::uint8_t> piece) {
                    return sha256.Update(piece.data(), piece.size());
                },
                [&](bool complete) {
                    Sha256Digest digest{};
                    if (complete && sha256.Final(digest)) sha256_ = digest;
                });
        }
        // Each piece of the patch is decoded as it comes; the lanes follow the decoding.
        chunkstore::PatchDecoder decoder(old, bytes);
        const auto made = [&](std::span<const std::uint8_t> stretch) {
            return lanes.Made(std::size_t(stretch.data() + stretch.size() - bytes.data()));
        };
        std::size_t have = 0;
        bool fed = true;
        while (fed) {
            const std::span<const std::uint8_t> arrived = next(have);
            if (arrived.size() <= have) break;
            fed = decoder.Feed(arrived, made);
            have = arrived.size();
        }
        decoded = fed && decoder.Finished(have);
        lanes.End(decoded);
        decoded = decoded && !lanes.Failed();
    }  // the lanes end here
    rebuilt.Unmap();
    // Started once the mapping is gone: while pages are mapped, each start of writeback must
    // write-protect them on every core that runs the lanes.
    file_->StartWriteback(0, off_t(size_));
    return decoded && md5_ && (!strongDigest_ || sha256_);
}

bool RebuiltFile::PutInPlace(const File& entry) {
    const bool verified = md5_ == entry.digest && sha256_ == entry.sha256;
    if (!verified || !file_->Commit(AtomicFile::Durability::Unsynced)) {
        file_->Discard();
        return false;
    }
    return true;
}

}  // namespace valdmoor
