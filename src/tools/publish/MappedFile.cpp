/*
 * Maps a whole regular file privately and read-only, then closes the descriptor, which the mapping
 * does not need. The object owns the address and length until a move hands them on or the
 * destructor unmaps them.
 */
#include "tools/publish/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

MappedFile::MappedFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PublishError("cannot read " + file.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        throw PublishError("cannot read " + file.string() + ": " + std::strerror(error));
    }
    size_ = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of 0, so an empty file stays unmapped and Bytes() is an empty span.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        // Saved at once because close may overwrite errno.
        const int error = errno;
        if (mapped == MAP_FAILED) {
            ::close(fd);
            throw PublishError("cannot read " + file.string() + ": " + std::strerror(error));
        }
        data_ = static_cast<const std::uint8_t*>(mapped);
        ::madvise(mapped, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    // Keeps the source's destructor from unmapping pages that now belong to this object.
    other.data_ = nullptr;
    other.size_ = 0;
}

}  // namespace valdmoor::publish
