#pragma once
// A file that replaces its target only when complete: the bytes go to a temporary file beside
// the target, and Commit renames it over the target, so a reader (a player's client, a web
// server) sees the old file or the new one, never a part. Dropped or discarded before Commit,
// the temporary file is removed and the target stays as it was.
//
// The temporary file is in the target's folder (which must exist) under a short hidden name,
// ".valdmoor-<random>.part": a target whose name is at the system's length limit still gets
// one, and it never ends in a name that is served or listed (".bz2", a manifest path).
//
// One thread at a time. Every call that fails leaves errno in Error().

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace valdmoor {

class AtomicFile {
  public:
    enum class Durability {
        Synced,    // the data reach the disk before the rename, and the folder after it
        Unsynced,  // neither; many files can be made durable at once with SyncFileSystem
    };

    // Creates the temporary file for target. The finished file gets mode less the umask; with
    // keepReplacedMode, one that replaces a regular file gets that file's permission bits
    // instead. Null with *error = errno when no temporary file could be made.
    static std::unique_ptr<AtomicFile> Create(const std::filesystem::path& target, mode_t mode,
                                              bool keepReplacedMode, int* error);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The finished file also gets an execute bit wherever it has a read bit (a program that
    // must start, whatever the mode it replaces or the umask).
    void MakeExecutable() { executable_ = true; }

    // Writes all length bytes; false when not all of them reached the file. *written (when not
    // null) is the number that did.
    bool Write(const void* data, std::size_t length, std::size_t* written = nullptr);
    // Asks the system to start writing bytes [offset, offset + length) to disk now, without
    // waiting for it: a later sync of the file system then has less left to wait for. Only a
    // hint; failing is harmless.
    void StartWriteback(off_t offset, off_t length);
    // Gives the file its permission bits, closes it and renames it onto the target. False when a
    // step failed: the temporary file is then removed and the target left as it was, except
    // that a Synced commit whose folder cannot be synced has already replaced the target.
    bool Commit(Durability durability);
    // Removes the temporary file; the target is left as it was.
    void Discard();

    const std::filesystem::path& Target() const { return target_; }
    // The temporary file's descriptor, for a caller that maps it to fill it in place; -1 once
    // committed or discarded. It stays the object's: the caller neither closes it nor keeps it.
    int Descriptor() const { return fd_; }
    int Error() const { return error_; }

  private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd, int mode);
    bool Fail();     // keeps errno, discards, false
    bool SetMode();  // the permission bits of the finished file; false with errno set

    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty once committed or removed
    int fd_ = -1;
    int mode_ = -1;  // permission bits to give the file; -1: leave the creation mode
    bool executable_ = false;
    int error_ = 0;
};

// Replaces target (in a folder that exists) with the length bytes at data, as one Synced
// AtomicFile (0666 less the umask, or the replaced file's permission bits): a small file of the
// program's own that must survive a crash whole. 0, or the errno of the step that failed.
int ReplaceFileWhole(const std::filesystem::path& target, const void* data, std::size_t length);
// ReplaceFileWhole for a record that must never outlive a failed write: then target is removed
// too, so that no stale copy is read later. 0, or the errno of the step that failed.
int ReplaceFileOrRemove(const std::filesystem::path& target, const void* data, std::size_t length);

// Writes every file of the file system that holds folder to disk: one syncfs for many files
// committed Unsynced instead of one fsync each. 0, or the errno of the step that failed.
int SyncFileSystem(const std::filesystem::path& folder);

// Removes the temporary files an AtomicFile left in folder when its process was killed before
// Commit or Discard: regular files named as above, nothing else. The number removed. Only for
// a folder no other writer is using at the time. Every other name that starts with a dot goes
// to hidden, when given, so that one reading of a large folder serves other sweeps too.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder,
                                   const std::function<void(const char* name)>& hidden = {});

}  // namespace valdmoor
