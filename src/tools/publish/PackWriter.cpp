/*
 * Buffers frames into a pack under a temporary name; once the next frame would pass the size
 * limit, the pack is closed and a thread hashes and renames it. Append can only return a pack's
 * number, since its id depends on the complete content. Finish joins the threads and returns the
 * ids in the same order, so that number indexes them.
 */
#include "tools/publish/PackWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chunkstore/StoreNames.h"
#include "tools/publish/PublishError.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;
namespace cs = chunkstore;

namespace {

// Frames are gathered into writes of this size.
constexpr std::size_t kWriteSize = 1u << 20;

void WriteAll(int fd, const std::uint8_t* data, std::size_t length, const fs::path& file) {
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = ::write(fd, data + done, length - done);
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk.
        if (written <= 0)
            throw PublishError("cannot write " + file.string() + ": " +
                               std::strerror(written < 0 ? errno : ENOSPC));
        done += std::size_t(written);
    }
}

// The pack's name from its bytes, and the pack under it; the error text when either fails.
std::string Name(const fs::path& root, const fs::path& temporary, cs::PackId& id) {
    Sha256Digest digest{};
    int error = 0;
    if (!Sha256OfFile(temporary, digest, &error))
        return "cannot read " + temporary.string() + ": " +
               (error != 0 ? std::strerror(error) : "SHA-256 is not available");
    id = cs::ShortDigest(digest);
    const fs::path target = root / cs::PackName(id);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return "cannot write " + target.string() + ": " + std::strerror(errno);
    return {};
}

}  // namespace

PackWriter::PackWriter(fs::path root, WriteBack* writeBack)
    : root_(std::move(root)), writeBack_(writeBack) {}

// A pack still open is deleted; closed ones keep the names their threads give them.
PackWriter::~PackWriter() {
    closed_.clear();  // waits for the naming threads
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void PackWriter::Open() {
    const fs::path folder = root_ / cs::kPackFolder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw PublishError("cannot create folder " + folder.string() + ": " + error.message());
    // A name no pack can have; the tree is not served until the pack has its own.
    temporary_ = folder / (".valdmoor-pack-" + std::to_string(closed_.size()) + ".new");
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw PublishError("cannot write " + temporary_.string() + ": " + std::strerror(errno));
    size_ = 0;
}

PackWriter::Place PackWriter::Append(std::span<const std::uint8_t> frame) {
    // With 67,000,000 bytes held, a frame of 200,000 would pass the limit of 67,108,864 and starts
    // a new pack. A frame above the limit still goes whole into an empty pack.
    if (fd_ >= 0 && size_ + frame.size() > kPackLimit && size_ > 0) Close();
    if (fd_ < 0) Open();
    // size_ includes bytes still buffered, so the offset is right before they are written.
    const Place place{closed_.size(), size_};
    buffer_.insert(buffer_.end(), frame.begin(), frame.end());
    if (buffer_.size() >= kWriteSize) Flush();
    size_ += frame.size();
    return place;
}

void PackWriter::Flush() {
    WriteAll(fd_, buffer_.data(), buffer_.size(), temporary_);
    buffer_.clear();
}

void PackWriter::Close() {
    Flush();
    const int fd = fd_;
    // Cleared first, so that the destructor does not close the descriptor again if close fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw PublishError("cannot write " + temporary_.string() + ": " + std::strerror(error));
    }
    auto closed = std::make_unique<Closed>();
    closed->temporary = temporary_;
    // Stays valid while closed_ grows, because only the unique_ptrs move.
    Closed* pack = closed.get();
    // Name returns its error as text, as an exception leaving the thread would end the program.
    closed->naming =
        std::jthread([this, pack] { pack->error = Name(root_, pack->temporary, pack->id); });
    closed_.push_back(std::move(closed));
}

std::vector<cs::PackId> PackWriter::Finish() {
    if (fd_ >= 0) Close();
    std::vector<cs::PackId> packs;
    for (const std::unique_ptr<Closed>& pack : closed_) {
        // The error and id may be read only after the join. A second Finish would fail here.
        pack->naming.join();
        if (!pack->error.empty()) throw PublishError(pack->error);
        if (writeBack_) writeBack_->Add(root_ / cs::PackName(pack->id));
        packs.push_back(pack->id);
    }
    return packs;
}

}  // namespace valdmoor::publish
