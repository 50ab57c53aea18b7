#pragma once
// The parallel local check. Planning starts one TCheckerThread per logical processor on one
// download list; each thread claims the next place in the hand-out order (one atomic step, no
// lock; a run of places where each entry needs only a stat), judges the entries there and writes
// its verdict into the entry's size: 0 for a current entry, non-zero for one to fetch; only a
// regular file can be current, and only one of the entry's installed size and, for an executable
// entry, with its owner's execute bit. The hand-out order is the list's own, or a permutation of
// its entries (a full check hands out the largest first, so that no long hash starts last). The
// last element of the list is the end marker: a thread whose claim reaches it ends, and so does
// every other thread, whose claims can only lie further on.
//
// Where the processor has SIMD lanes for MD5 (Md5Lanes.h), a checker hashes up to as many files
// at once as it has lanes: it claims the hashed places one at a time whenever a lane is free, so
// the hand-out order holds, and a lane takes the next file as soon as its own ends; it takes a
// k-th file only once k files per checker have been handed out, so that a few large files
// spread over all checkers. Elsewhere it hashes one file after the other with FileMD5.
//
// Threads: Execute runs on the checker's own thread and touches only the entries it claimed.
// The total bar follows the claims through the check's CheckProgress, which never waits.
// A file that exists but cannot be opened is reported with Message on the checker's own
// thread, which waits for the answer while the other checkers go on.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Md5FileLanes.h"
#include "core/Thread.h"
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

class TCheckerThread : public TThread {
  public:
    // Starts at once. display, progress, nextIndex, files and order are not owned and outlive
    // the thread; the creator waits for it (WaitFor) before it reads the verdicts. order is
    // empty (the list's order) or holds the index of every entry but the end marker. Manifest
    // paths resolve inside clientFolder.
    // The places before singles (those whose entries are hashed) are claimed one at a time,
    // the others in runs of kQuickRun.
    TCheckerThread(RunDisplay& display, CheckProgress& progress, QString clientFolder,
                   std::atomic<std::size_t>& nextIndex, std::vector<File>& files,
                   const std::vector<std::uint32_t>& order, std::size_t singles, bool quick,
                   double storedTimestamp);
    ~TCheckerThread() override;

  protected:
    void Execute() override;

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

    RunDisplay& FDisplay;
    CheckProgress& FProgress;
    QString FClientFolder;
    bool FQuick;
    double FStoredTimestamp;
    std::vector<File>* FFiles;
    const std::vector<std::uint32_t>* FOrder;
    std::atomic<std::size_t>* FNextIndex;
    std::size_t FSingles;
    std::size_t FClaimed = 0;  // places the last claim took
    // A claim the lanes made past the hashed places, for the loop after them; kNoClaim: none.
    static constexpr std::size_t kNoClaim = std::size_t(-1);
    std::size_t FHeld = kNoClaim;
    std::size_t FCheckers = 1;  // as many as Planning starts: one per logical processor
    int FFolder = -1;           // the client folder, which the stats start from
};

// MD5 of the regular file at path, read 64 KiB at a time; false when it was not computed (also
// for anything but a regular file, which is never read). A file that cannot be opened is
// reported through sink.Message (the path and the reason as text, errno as caption, no icon) on
// the calling thread. A read error ends the file early: the digest is that of the part that
// was read.
bool FileMD5(const QString& path, Digest& digest, ProgressSink& sink);

// True when path names something that is not a directory, links followed.
bool FileExists(const QString& path);

}  // namespace valdmoor
