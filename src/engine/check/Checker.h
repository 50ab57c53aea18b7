#pragma once
// The parallel local check. Planning starts one Checker per logical processor on one
// download list; each thread claims the next place in the hand-out order (one atomic step, no
// lock; a run of places where each entry needs only a stat), judges the entries there and writes
// its verdict into the entry's size: 0 for a current entry, non-zero for one to fetch; only a
// regular file can be current, and only one of the entry's installed size and, for an executable
// entry, with its owner's execute bit. The hand-out order is the list's own, or a permutation of
// its entries (a full check hands out the largest first, so that no long hash starts last). The
// last element of the list is the end marker: a checker whose claim reaches it ends, and so does
// every other one, whose claims can only lie further on.
//
// Where the processor has SIMD lanes for MD5 (Md5Lanes.h), a checker hashes up to as many files
// at once as it has lanes: it claims the hashed places one at a time whenever a lane is free, so
// the hand-out order holds, and a lane takes the next file as soon as its own ends; it takes a
// k-th file only once k files per checker have been handed out, so that a few large files
// spread over all checkers. Elsewhere it hashes one file after the other with FileMD5.
//
// Threads: Run on a pool thread, touching only the entries it claimed; what escapes it goes
// the pool's way (the loop ends, and ForEach throws it on the run's worker). The total bar
// follows the claims through the check's CheckProgress, which never waits. A file that exists
// but cannot be opened is reported with Message on the checker's thread, which waits for the
// answer while the other checkers go on.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Md5FileLanes.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class CheckProgress;
class ProgressSink;
class RunDisplay;

// The smallest bzip2 stream there is (the one of an empty file): what a manifest entry that
// claims a served size of 0 is fetched as, so that its verdict stays "fetch".
constexpr std::int64_t kEmptyStreamSize = 14;
// Places a checker claims at once where each is only a stat.
constexpr std::size_t kQuickRun = 32;
// The bytes each lane of a checker reads at a time: with 16 lanes, 512 KiB of buffers, which
// stay in a core's L2 cache while they are hashed.
constexpr std::size_t kLanePiece = 32 * 1024;

class Checker {
  public:
    // display, progress, nextIndex, files and order are not owned and outlive the checker. order is
    // empty (the list's order) or holds the index of every entry but the end marker. Manifest
    // paths resolve inside clientFolder.
    // The places before singles (those whose entries are hashed) are claimed one at a time,
    // the others in runs of kQuickRun. checkers: how many run at once.
    Checker(RunDisplay& display, CheckProgress& progress, QString clientFolder,
            std::atomic<std::size_t>& nextIndex, std::vector<File>& files,
            const std::vector<std::uint32_t>& order, std::size_t singles, bool quick,
            double storedTimestamp, std::size_t checkers);
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // Claims and judges entries until a claim reaches the end marker.
    void Run();

  private:
    // What the stat alone says of an entry.
    enum class Verdict { Current, Fetch, Hash };

    std::size_t Claim();
    std::size_t IndexAt(std::size_t place) const;
    void JudgeRun(std::size_t claim, std::size_t marker);
    void HashInLanes(std::size_t marker);
    bool NextToHash(std::size_t marker, Md5FileLanes::Opened& file, std::size_t busy);
    Verdict StatVerdict(const File& entry);
    bool IsCurrent(const File& entry);

    RunDisplay& display_;
    CheckProgress& progress_;
    QString clientFolder_;
    bool quick_;
    double storedTimestamp_;
    std::vector<File>* files_;
    const std::vector<std::uint32_t>* order_;
    std::atomic<std::size_t>* nextIndex_;
    std::size_t singles_;
    std::size_t claimed_ = 0;  // places the last claim took
    // A claim the lanes made past the hashed places, for the loop after them; kNoClaim: none.
    static constexpr std::size_t kNoClaim = std::size_t(-1);
    std::size_t held_ = kNoClaim;
    std::size_t checkers_ = 1;  // as many as run at once
    int folder_ = -1;           // the client folder, which the stats start from
};

// MD5 of the regular file at path, read 64 KiB at a time; false when it was not computed (also
// for anything but a regular file, which is never read). A file that cannot be opened is
// reported through sink.Message (the path and the reason as text, errno as caption, no icon) on
// the calling thread. A read that fails gives false too, unreported (its errno in *readError,
// when given): such a file is not current, and the fetch that replaces it reports it if that
// fails as well.
bool FileMD5(const QString& path, Digest& digest, ProgressSink& sink, int* readError = nullptr);

// True when path names something that is not a directory, links followed.
bool FileExists(const QString& path);

}  // namespace valdmoor
