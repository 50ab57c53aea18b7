#pragma once
// The user's cache of unpacked runtimes ($XDG_CACHE_HOME/valdmoor, ~/.cache/valdmoor without it):
//
//   runtime-ID/       one runtime, whole: it appears only by the rename of a finished unpack
//   runtime-ID.lock   held shared by every launcher that runs from runtime-ID, for its lifetime
//   users/HASH        a link to a portable file that was started (HASH: of its path)
//   lock              held exclusively while a runtime is unpacked or old ones are removed
//   .tmp-ID-PID       an unpack in progress (one left by a killed start is removed later)
//
// A runtime is used when its folder holds every entry of the index, each of its kind and size;
// anything else is unpacked again beside it and switched in. Runtimes that no recorded portable
// file carries any more are removed unless a launcher still holds their lock. One object per
// start, on the start program's only thread.

#include <string>

#include "portable/RuntimeArchive.h"

namespace valdmoor::portable {

struct RuntimeSource {
    int fd = -1;              // the portable file, open for reading
    off_t sectionOffset = 0;  // its runtime section
    off_t sectionSize = 0;
    RuntimeHeader header;
};

class RuntimeCache {
  public:
    explicit RuntimeCache(std::string folder) : folder_(std::move(folder)) {}

    // The folder of source's runtime, whole and verified, unpacked first when needed; its lock
    // is held shared by a descriptor that stays open across exec. Empty, with Error(), when it
    // cannot be had.
    std::string Ready(const RuntimeSource& source);
    // Records that the portable file at path uses a runtime, then removes runtimes that no
    // recorded file carries (skipped while another start holds the cache's lock).
    void RecordAndSweep(const std::string& portableFile, const std::string& keepId);

    const std::string& Error() const { return error_; }

  private:
    std::string folder_;
    std::string error_;

    std::string RuntimeFolder(const std::string& hexId) const;
    bool HoldShared(const std::string& hexId);
    bool Unpack(const RuntimeSource& source, const std::string& target);
    bool Fail(const std::string& what);
};

// The cache folder for this user: $XDG_CACHE_HOME/valdmoor when it is an absolute path, else
// $HOME/.cache/valdmoor; empty when neither is known.
std::string CacheFolder();
// Whether folder holds every entry of entries with its kind and size.
bool RuntimeIsWhole(const std::string& folder, const std::vector<RuntimeEntry>& entries);

}  // namespace valdmoor::portable
