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

PackWriter::PackWriter(fs::path root, WriteBack* writeBack)
    : root_(std::move(root)), writeBack_(writeBack) {}

PackWriter::~PackWriter() {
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
    temporary_ = folder / (".valdmoor-pack-" + std::to_string(packs_.size()) + ".new");
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw PublishError("cannot write " + temporary_.string() + ": " + std::strerror(errno));
    size_ = 0;
    sha_ = Sha256();
}

PackWriter::Place PackWriter::Append(std::span<const std::uint8_t> frame) {
    if (fd_ >= 0 && size_ + frame.size() > kPackLimit && size_ > 0) Close();
    if (fd_ < 0) Open();
    const Place place{packs_.size(), size_};
    for (std::size_t done = 0; done < frame.size();) {
        const ssize_t written = ::write(fd_, frame.data() + done, frame.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw PublishError("cannot write " + temporary_.string() + ": " +
                               std::strerror(written < 0 ? errno : ENOSPC));
        done += std::size_t(written);
    }
    if (!sha_.Update(frame.data(), frame.size())) throw PublishError("SHA-256 failed");
    size_ += frame.size();
    return place;
}

void PackWriter::Close() {
    Sha256Digest digest{};
    if (!sha_.Final(digest)) throw PublishError("SHA-256 failed");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw PublishError("cannot write " + temporary_.string() + ": " + std::strerror(error));
    }
    const cs::PackId id = cs::ShortDigest(digest);
    const fs::path target = root_ / cs::PackName(id);
    if (std::rename(temporary_.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw PublishError("cannot write " + target.string() + ": " + std::strerror(error));
    }
    if (writeBack_) writeBack_->Add(target);
    packs_.push_back(id);
}

std::vector<cs::PackId> PackWriter::Finish() {
    if (fd_ >= 0) Close();
    return packs_;
}

}  // namespace valdmoor::publish
