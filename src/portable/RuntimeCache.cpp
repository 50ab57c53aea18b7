/*
 * Unpacks a portable file's runtime into the user's cache and removes runtimes that are no longer
 * used. Ready takes a shared lock on the runtime, returns its folder if it is whole, and otherwise
 * unpacks under the exclusive lock of the cache folder. Unpack streams the zstd frame through an
 * EntryWriter into a temporary folder and renames that into place. RecordAndSweep notes which
 * portable file uses the cache and deletes runtimes that no recorded file carries and no launcher
 * holds. Failures leave their text in error_.
 */
#include "portable/RuntimeCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "portable/ElfSection.h"

namespace valdmoor::portable {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// A folder that is already there counts as made, so two starts may do this at the same time.
bool MakeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    // Zero keeps the walk going, so one entry that cannot be removed does not stop the rest.
    return 0;
}

// FTW_DEPTH visits a folder after its contents, when it is empty and can be removed; FTW_PHYS
// keeps the walk from following links out of the tree. A missing path is no error.
void RemoveTree(const std::string& path) {
    ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// A name for path that fits in a file name: 64-bit FNV-1a in hexadecimal.
std::string PathHash(const std::string& path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    std::string bytes;
    // Lowest byte first, eight bytes, so the name has 16 digits.
    for (int i = 0; i < 8; ++i) bytes.push_back(char(hash >> (8 * i)));
    return HexId(bytes);
}

// The id of the runtime the portable file at path carries; empty when it carries none.
std::string RuntimeIdOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string id;
    if (const std::optional<SectionSpan> span = FindElfSection(fd, kRuntimeSection)) {
        // Magic and id, 24 bytes, are enough to tell the runtime; the index is not read. The id is
        // returned in hexadecimal, as it stands in the folder names.
        char head[8 + kRuntimeIdSize];
        if (span->size >= off_t(sizeof head) &&
            ::pread(fd, head, sizeof head, span->offset) == ssize_t(sizeof head) &&
            std::memcmp(head, kRuntimeMagic, 8) == 0)
            id = HexId(std::string_view(head + 8, kRuntimeIdSize));
    }
    ::close(fd);
    return id;
}

// Writes the decompressed bytes of the runtime's data into its entries, in index order.
class EntryWriter {
  public:
    // Keeps references only: root and entries have to outlive the writer.
    EntryWriter(const std::string& root, const std::vector<RuntimeEntry>& entries)
        : root_(root), entries_(entries) {}
    ~EntryWriter() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Takes the next bytes of the data; false on a write fault or bytes past the last entry.
    bool Take(const char* bytes, std::size_t size) {
        // Example: a folder, a file of 3 bytes and a link with a 2-byte target, given 5 bytes at
        // once. The first round makes the folder, opens the file and writes 3 bytes; the second
        // closes the file and collects 2 bytes for the link; the third makes the link and returns.
        while (true) {
            // Comes before the test for size 0, so that folders and empty files are made although
            // no bytes belong to them.
            if (!OpenPending()) return false;
            if (size == 0) return true;
            if (next_ == entries_.size() && remaining_ == 0) return false;
            const std::size_t n = std::min<std::uint64_t>(size, remaining_);
            if (!Consume(bytes, n)) return false;
            bytes += n;
            size -= n;
        }
    }
    // True once every entry was written whole.
    bool Finished() { return OpenPending() && next_ == entries_.size() && remaining_ == 0; }
    const std::string& Error() const { return error_; }

  private:
    const std::string& root_;
    const std::vector<RuntimeEntry>& entries_;
    std::size_t next_ = 0;  // the entry after the current one
    // Bytes the current entry still needs; 0 when it is whole or none has begun.
    std::uint64_t remaining_ = 0;
    int fd_ = -1;
    // The target collected so far. It may arrive in several pieces, and symlink() needs it whole.
    std::string link_;
    std::string error_;

    // Finishes the current entry when it is whole and makes the next ones up to one that
    // takes bytes.
    bool OpenPending() {
        while (remaining_ == 0) {
            if (!Close()) return false;
            if (next_ == entries_.size()) return true;
            const RuntimeEntry& entry = entries_[next_++];
            const std::string path = root_ + "/" + entry.path;
            if (entry.kind == EntryKind::Folder) {
                // The owner's bits are added so that entries can be created inside, even in a
                // folder packed read-only.
                if (::mkdir(path.c_str(), mode_t(entry.mode | 0700)) != 0) return Failed(path);
            } else if (entry.kind == EntryKind::File) {
                // O_EXCL makes a name that already exists a failure, so nothing present is
                // overwritten or followed as a link.
                fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             mode_t(entry.mode | 0600));
                if (fd_ < 0) return Failed(path);
            }
            remaining_ = entry.kind == EntryKind::Folder ? 0 : entry.size;
            if (entry.kind == EntryKind::Link) link_.clear();
            // An empty target cannot be made into a link, and Close reads an empty link_ as no
            // link waiting.
            if (entry.kind == EntryKind::Link && entry.size == 0) return Failed(path);
        }
        return true;
    }
    bool Consume(const char* bytes, std::size_t n) {
        // OpenPending has already moved next_ past the current entry. Take calls this only while
        // that entry still needs bytes, so next_ is at least 1.
        const RuntimeEntry& entry = entries_[next_ - 1];
        remaining_ -= n;
        if (entry.kind == EntryKind::Link) {
            link_.append(bytes, n);
            return true;
        }
        // write() may take fewer bytes than it was given, so the rest is offered again.
        while (n > 0) {
            const ssize_t written = ::write(fd_, bytes, n);
            if (written <= 0) return Failed(root_ + "/" + entry.path);
            bytes += written;
            n -= std::size_t(written);
        }
        return true;
    }
    // Closes the entry just written whole (a link is made once its target is known).
    bool Close() {
        if (next_ == 0) return true;
        const RuntimeEntry& entry = entries_[next_ - 1];
        const std::string path = root_ + "/" + entry.path;
        if (fd_ >= 0) {
            const int result = ::close(fd_);
            // Reset before the result is looked at, so that the destructor does not close the
            // descriptor a second time. close() itself can report a write that failed late.
            fd_ = -1;
            if (result != 0) return Failed(path);
        }
        if (entry.kind == EntryKind::Link && !link_.empty()) {
            if (::symlink(link_.c_str(), path.c_str()) != 0) return Failed(path);
            // Cleared so that another call for the same entry, as happens after the last one, does
            // not make the link again.
            link_.clear();
        }
        return true;
    }
    bool Failed(const std::string& path) {
        // Reads errno, so it has to be called right after the call that failed.
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
};

}  // namespace

std::string CacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as if it were not set. Without an absolute path in
    // either variable the result is empty, which Ready reports as an error.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/valdmoor";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/valdmoor";
    return {};
}

// Compares kind and size with the index and does not read file contents, so it is quick enough for
// each start.
bool RuntimeIsWhole(const std::string& folder, const std::vector<RuntimeEntry>& entries) {
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    bool whole = true;
    for (const RuntimeEntry& entry : entries) {
        struct stat info {};
        // Looks at a link itself: its st_size is the length of the target, which is what
        // entry.size holds for a link.
        if (::fstatat(root, entry.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = false;
            break;
        }
        const bool kindMatches = entry.kind == EntryKind::Folder ? S_ISDIR(info.st_mode)
                                 : entry.kind == EntryKind::File ? S_ISREG(info.st_mode)
                                                                 : S_ISLNK(info.st_mode);
        // A folder's size depends on the file system, so it is not compared.
        if (!kindMatches ||
            (entry.kind != EntryKind::Folder && std::uint64_t(info.st_size) != entry.size)) {
            whole = false;
            break;
        }
    }
    ::close(root);
    return whole;
}

std::string RuntimeCache::RuntimeFolder(const std::string& hexId) const {
    return folder_ + "/runtime-" + hexId;
}

// Takes runtime-ID.lock shared on a descriptor that exec keeps open, so that no sweep removes
// the runtime while this launcher runs. A lock file a sweep removed meanwhile is opened again.
bool RuntimeCache::HoldShared(const std::string& hexId) {
    const std::string path = RuntimeFolder(hexId) + ".lock";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Opened without O_CLOEXEC, unlike the other descriptors here: the lock has to live on in
        // the launcher after exec.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0600);
        if (fd < 0) return Fail(path);
        if (::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return Fail(path);
        }
        struct stat held {
        }, named{};
        // A sweep may have unlinked the file between open and flock. The lock would then be on a
        // file no one else can find by name, so device and inode of the descriptor and of the path
        // have to agree.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            return true;  // the descriptor stays open, for the launcher's lifetime
        ::close(fd);
    }
    // Gives Fail a text to report; after the last round errno may hold anything.
    errno = EAGAIN;
    return Fail(path);
}

std::string RuntimeCache::Ready(const RuntimeSource& source) {
    const std::string hexId = HexId(source.header.id);
    const std::string target = RuntimeFolder(hexId);
    if (folder_.empty()) {
        error_ = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
        return {};
    }
    const std::size_t slash = folder_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // The parent ($HOME/.cache) may be missing on a fresh account.
        const std::string parent = folder_.substr(0, slash);
        if (!MakeFolder(parent) || !MakeFolder(folder_)) return Fail(folder_), std::string();
    }
    // Taken before the check, so that a sweep cannot remove the runtime between finding it whole
    // and using it.
    if (!HoldShared(hexId)) return {};
    if (RuntimeIsWhole(target, source.header.entries)) return target;

    const std::string lockPath = folder_ + "/lock";
    const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    // Waits while another start unpacks or sweeps. This cannot lock up although the shared lock is
    // already held: a sweep only tries the runtime locks and never waits for them.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return Fail(lockPath), std::string();
    // Another start may have unpacked it while this one waited.
    bool ready = RuntimeIsWhole(target, source.header.entries);
    if (!ready && Unpack(source, target)) ready = true;
    ::close(lock);
    return ready ? target : std::string();
}

// Builds the runtime under a temporary name and gives it its real one only when it is complete, so
// an interrupted unpack never looks like a runtime. Ready calls it with the cache lock held.
bool RuntimeCache::Unpack(const RuntimeSource& source, const std::string& target) {
    // Lies in the cache folder itself, so that the final rename() stays within one file system.
    const std::string temporary =
        folder_ + "/.tmp-" + HexId(source.header.id) + "-" + std::to_string(::getpid());
    // An earlier process with the same id may have left a folder of this name.
    RemoveTree(temporary);
    if (::mkdir(temporary.c_str(), 0700) != 0) return Fail(temporary);

    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    // By default zstd refuses streams with a window above 2^27 bytes; high compression levels may
    // use larger ones, so the limit is raised to 2^31.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 31);
    std::vector<char> input(kReadChunk), output(ZSTD_DStreamOutSize());
    EntryWriter writer(temporary, source.header.entries);
    // Offsets here count from the start of the file: a section at 4096 with a header of 56 bytes
    // has its frame at 4152.
    off_t at = source.sectionOffset + off_t(source.header.dataOffset);
    const off_t end = source.sectionOffset + source.sectionSize;
    // Starts at 1 so that a section without any frame bytes is not taken for a finished frame.
    std::size_t last = 1;  // ZSTD_decompressStream's hint: 0 once the frame ended whole
    bool ok = true;
    while (ok && at < end) {
        const ssize_t got =
            ::pread(source.fd, input.data(), std::min<off_t>(off_t(input.size()), end - at), at);
        if (got <= 0) {
            ok = Fail("the launcher file");
            break;
        }
        at += got;
        ZSTD_inBuffer in{input.data(), std::size_t(got), 0};
        // A small input can unpack to much more than one output buffer, so the decoder is called
        // until this chunk is used up.
        while (ok && in.pos < in.size) {
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            last = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(last)) {
                error_ = std::string("the launcher file is damaged (") + ZSTD_getErrorName(last) +
                         "): get it again";
                ok = false;
            } else if (!writer.Take(output.data(), out.pos)) {
                // An empty writer error means that no file operation failed: the frame holds more
                // bytes than the index lists.
                error_ = writer.Error().empty() ? "the launcher file is damaged: get it again"
                                                : writer.Error();
                ok = false;
            }
        }
    }
    // The frame has to have ended, the entries have to have received their bytes, and the result
    // on disk has to match the index before it gets the runtime's name.
    if (ok &&
        (last != 0 || !writer.Finished() || !RuntimeIsWhole(temporary, source.header.entries))) {
        error_ =
            writer.Error().empty() ? "the launcher file is damaged: get it again" : writer.Error();
        ok = false;
    }
    if (ok) {
        // A damaged copy goes aside first; rename() cannot replace a folder that is not empty.
        const std::string aside = temporary + ".old";
        // Fails harmlessly when there is no old copy. The name starts with ".tmp-", so a later
        // sweep removes what is left of it if this start is interrupted.
        if (::rename(target.c_str(), aside.c_str()) == 0) RemoveTree(aside);
        if (::rename(temporary.c_str(), target.c_str()) != 0) ok = Fail(target);
    }
    if (!ok) RemoveTree(temporary);
    return ok;
}

// keepId is the id in hexadecimal, as in the folder names. The record is a symbolic link whose
// target is the portable file's path, so it can be written and read in one call.
void RuntimeCache::RecordAndSweep(const std::string& portableFile, const std::string& keepId) {
    const std::string users = folder_ + "/users";
    MakeFolder(users);
    const std::string record = users + "/" + PathHash(portableFile);
    char linked[4096];
    const ssize_t n = ::readlink(record.c_str(), linked, sizeof linked);
    // readlink() adds no terminator, so n gives the length. The record is rewritten only when it
    // is missing or names another file.
    if (n < 0 || std::string(linked, std::size_t(n)) != portableFile) {
        const std::string temporary = record + ".tmp-" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        // Made under another name and renamed over the record, so other starts see the old record
        // or the new one, but never none.
        if (::symlink(portableFile.c_str(), temporary.c_str()) == 0)
            ::rename(temporary.c_str(), record.c_str());
    }

    const std::string lockPath = folder_ + "/lock";
    const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    // Sweeping can wait for a later start, so this one does not hold up the launcher while another
    // process has the lock.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return;
    }
    std::set<std::string> used{keepId};
    if (DIR* dir = ::opendir(users.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = users + "/" + entry->d_name;
            const ssize_t length = ::readlink(path.c_str(), linked, sizeof linked);
            const std::string id =
                length > 0 ? RuntimeIdOf(std::string(linked, std::size_t(length))) : "";
            // The file was removed, or no longer carries a runtime, so its record goes too. A file
            // replaced by a newer one at the same path counts with its new id, which leaves the
            // old runtime free to be swept.
            if (id.empty())
                ::unlink(path.c_str());
            else
                used.insert(id);
        }
        ::closedir(dir);
    }
    // The names are gathered first because the loop below renames and deletes entries of this same
    // folder.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    const std::string prefix = "runtime-";
    for (const std::string& name : names) {
        if (name.rfind(".tmp-", 0) == 0) {
            RemoveTree(folder_ + "/" + name);  // unpacks happen under the lock this start holds
            continue;
        }
        // Hexadecimal ids have no dot, so this passes over "runtime-ID.lock" and leaves the
        // folders.
        if (name.rfind(prefix, 0) != 0 || name.find('.') != std::string::npos) continue;
        if (used.count(name.substr(prefix.size())) != 0) continue;
        const std::string runtime = folder_ + "/" + name;
        const std::string runtimeLock = runtime + ".lock";
        const int fd = ::open(runtimeLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // Fails while a launcher holds the shared lock from HoldShared; its runtime then stays,
        // even if no record names it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Moved aside first, so a removal that is cut short does not leave half a runtime
            // under its real name. The lock file is unlinked while still locked; a start waiting
            // for it notices in HoldShared and opens a new one.
            const std::string aside = folder_ + "/.tmp-" + name + "-" + std::to_string(::getpid());
            if (::rename(runtime.c_str(), aside.c_str()) == 0) RemoveTree(aside);
            ::unlink(runtimeLock.c_str());
        }
        ::close(fd);
    }
    ::close(lock);
}

// Returns false so that callers can fail in one statement. It reads errno, so no other call may
// come between the failure and this one.
bool RuntimeCache::Fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace valdmoor::portable
