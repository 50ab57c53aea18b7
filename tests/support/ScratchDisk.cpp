/*
 * Mounts a tmpfs over folder_ and detaches it in the destructor body, which runs before folder_
 * removes its directory.
 */
#include "ScratchDisk.h"

#include <sys/mount.h>

#include <QFile>
#include <cerrno>
#include <string>

namespace valdmoor::test {

ScratchDisk::ScratchDisk(Access access, const char* size) {
    const unsigned long flags = access == Access::ReadOnly ? MS_RDONLY : 0;
    const std::string options = std::string("size=") + size;
    mounted_ = folder_.isValid() && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(),
                                            "tmpfs", flags, options.c_str()) == 0;
    if (!mounted_) error_ = errno;
}

ScratchDisk::~ScratchDisk() {
    // MNT_DETACH lets the unmount succeed even while files there are still open.
    if (mounted_) ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

}  // namespace valdmoor::test
