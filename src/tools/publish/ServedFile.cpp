/*
 * Wraps AtomicFile so that its failure results become PublishError exceptions naming the target.
 * The constructor makes the folders and opens the temporary file, Write adds to it and may be
 * called repeatedly, and Commit ends the sequence.
 */
#include "tools/publish/ServedFile.h"

#include <cstring>
#include <string>
#include <system_error>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

ServedFile::ServedFile(std::filesystem::path target) : target_(std::move(target)) {
    std::error_code error;
    std::filesystem::create_directories(target_.parent_path(), error);
    if (error)
        throw PublishError("cannot create folder " + target_.parent_path().string() + ": " +
                           error.message());
    // When Create fails there is no object whose Error() could be asked, so the errno value comes
    // back through created.
    int created = 0;
    file_ = AtomicFile::Create(target_, 0644, false, &created);
    if (!file_)
        throw PublishError("cannot create " + target_.string() + ": " + std::strerror(created));
}

void ServedFile::Write(const void* data, std::size_t length) {
    if (!file_->Write(data, length)) Fail(file_->Error());
}

void ServedFile::Commit(AtomicFile::Durability durability) {
    if (!file_->Commit(durability)) Fail(file_->Error());
}

void ServedFile::Fail(int error) const {
    throw PublishError("cannot write " + target_.string() + ": " + std::strerror(error));
}

void SyncServiceTree(const std::filesystem::path& folder) {
    // Zero means success; any other value is an errno.
    if (const int error = SyncFileSystem(folder))
        throw PublishError("cannot write " + folder.string() + ": " + std::strerror(error));
}

}  // namespace valdmoor::publish
