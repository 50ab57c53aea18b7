#include "engine/check/Checker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <utility>

#include "core/FaultPoint.h"
#include "engine/check/CheckMethod.h"
#include "engine/check/CheckProgress.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/ProgressSink.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/WriteFailure.h"

namespace valdmoor {

Checker::Checker(RunDisplay& display, CheckProgress& progress, QString clientFolder,
                 std::atomic<std::size_t>& nextIndex, std::vector<File>& files,
                 const std::vector<std::uint32_t>& order, std::size_t singles, bool quick,
                 double storedTimestamp, std::size_t checkers)
    : display_(display),
      progress_(progress),
      clientFolder_(std::move(clientFolder)),
      quick_(quick),
      storedTimestamp_(storedTimestamp),
      files_(&files),
      order_(&order),
      nextIndex_(&nextIndex),
      singles_(singles) {
    // No folder to open (it does not exist yet): every stat fails, and every entry is fetched.
    const QByteArray folder =
        clientFolder_.isEmpty() ? QByteArray(".") : QFile::encodeName(clientFolder_);
    folder_ = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    checkers_ = std::max<std::size_t>(1, checkers);
}

Checker::~Checker() {
    if (folder_ >= 0) ::close(folder_);
}

namespace {

void SetVerdict(File& entry, bool current) {
    if (current) {
        entry.size = 0;
    } else if (entry.size == 0) {
        entry.size = kEmptyStreamSize;  // keep "fetch" apart from "current"
    }
}

// A file that exists but cannot be opened: the path and the reason, the reason in words with
// errno after them as the caption.
void ReportOpenError(const QString& path, int error, ProgressSink& sink) {
    sink.Message(path + QStringLiteral(": ") + ErrorText(error), ErrorCaption(error),
                 MessageIcon::None);
}

}  // namespace

void Checker::Run() {
    FaultPoint("checker");
    // Only the last element, the end marker, stops the check: a manifest entry of size 0 is
    // judged like any other.
    const std::size_t marker = files_->size() - 1;
    if (singles_ > 0 && FastestMd5LanePath() != Md5LanePath::Portable) HashInLanes(marker);
    for (;;) {
        const std::size_t claim = held_ != kNoClaim ? std::exchange(held_, kNoClaim) : Claim();
        if (claim >= marker) {
            progress_.Advance(std::int64_t(marker));
            return;
        }
        progress_.Advance(std::int64_t(claim));
        JudgeRun(claim, marker);
    }
}

std::size_t Checker::IndexAt(std::size_t place) const {
    return order_->empty() ? place : (*order_)[place];
}

void Checker::JudgeRun(std::size_t claim, std::size_t marker) {
    const std::size_t end = std::min(claim + claimed_, marker);
    for (std::size_t at = claim; at < end; ++at) {
        File& entry = (*files_)[IndexAt(at)];
        SetVerdict(entry, IsCurrent(entry));
    }
}

// The hashed places, several files at once: the lanes ask for a file whenever one is free, and
// end when a claim leaves the hashed places (that claim is held for Execute) and every lane
// has finished its file.
void Checker::HashInLanes(std::size_t marker) {
    Md5FileLanes lanes(FastestMd5LanePath(), kLanePiece);
    lanes.Run([this, marker](Md5FileLanes::Opened& file,
                             std::size_t busy) { return NextToHash(marker, file, busy); },
              [this](std::uint64_t index, const Digest& digest, int readError) {
                  File& entry = (*files_)[std::size_t(index)];
                  SetVerdict(entry, readError == 0 && digest == entry.digest);
              });
}

// Claims hashed places one at a time and judges those the stat decides, until one whose file
// is to be hashed opens (true) or the claim leaves the hashed places (false, and no claim after
// it). A checker whose lanes hold busy files takes another only once every checker could hold
// as many: the largest files, handed out first, go one to a core rather than filling the lanes
// of the first checker, and a lane on its own is no faster than one stream.
bool Checker::NextToHash(std::size_t marker, Md5FileLanes::Opened& file, std::size_t busy) {
    for (;;) {
        if (held_ != kNoClaim) return false;
        if (busy > 0 && nextIndex_->load() < busy * checkers_) return false;
        const std::size_t claim = Claim();
        if (claim >= singles_ || claim >= marker) {
            held_ = claim;
            return false;
        }
        progress_.Advance(std::int64_t(claim));
        const std::size_t index = IndexAt(claim);
        File& entry = (*files_)[index];
        const Verdict verdict = StatVerdict(entry);
        if (verdict != Verdict::Hash) {
            SetVerdict(entry, verdict == Verdict::Current);
            continue;
        }
        const QString path = ClientPath(clientFolder_, entry.path);
        FileMd5Result opened;
        file.fd = OpenForDigest(QFile::encodeName(path).toStdString(), opened);
        if (file.fd >= 0) {
            file.tag = index;
            return true;
        }
        if (opened.openError != 0) ReportOpenError(path, opened.openError, display_.Sink());
        SetVerdict(entry, false);
    }
}

// Places before singles_ are hashed and claimed one at a time, so that the threads share the
// long work; the rest, a stat each, in runs, so that they meet on the shared index and the bar
// once per run rather than once per entry.
std::size_t Checker::Claim() {
    std::size_t next = nextIndex_->load();
    for (;;) {
        const std::size_t step = next < singles_ ? 1 : kQuickRun;
        if (nextIndex_->compare_exchange_weak(next, next + step)) {
            claimed_ = step;
            return next;
        }
    }
}

// Only a regular file can be current: a FIFO, a device or a socket at an entry's path is never
// opened here (it could hang the check or feed it endless bytes) and is replaced by the fetch.
// The stat takes the path from the client folder (the manifest's "\\" become "/"), so the
// folder's own path is not walked again for every entry.
Checker::Verdict Checker::StatVerdict(const File& entry) {
    QByteArray relative = QFile::encodeName(entry.path);
    relative.replace('\\', '/');
    struct stat st {};
    if (::fstatat(folder_, relative.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return Verdict::Fetch;
    const CheckMethod method = MethodFor(entry, quick_);
    // A once entry: the player's own copy stays, whatever it holds.
    if (method == CheckMethod::Presence) return Verdict::Current;
    // What the manifest says of the installed file is checked first, at the cost of the stat
    // only: a truncated file, or a program that lost its execute bit, is fetched again.
    if (entry.installedSize >= 0 && st.st_size != entry.installedSize) return Verdict::Fetch;
    if (entry.executable && (st.st_mode & S_IXUSR) == 0) return Verdict::Fetch;
    if (method == CheckMethod::Digest) return Verdict::Hash;
    // A NaN on either side is not "not greater": such an entry is fetched.
    return entry.Timestamp() <= storedTimestamp_ ? Verdict::Current : Verdict::Fetch;
}

bool Checker::IsCurrent(const File& entry) {
    const Verdict verdict = StatVerdict(entry);
    if (verdict != Verdict::Hash) return verdict == Verdict::Current;
    Digest digest{};
    return FileMD5(ClientPath(clientFolder_, entry.path), digest, display_.Sink()) &&
           digest == entry.digest;
}

bool FileExists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileMD5(const QString& path, Digest& digest, ProgressSink& sink, int* readError) {
    const FileMd5Result result = Md5OfFile(QFile::encodeName(path).toStdString(), digest);
    if (result.openError != 0) ReportOpenError(path, result.openError, sink);
    if (readError != nullptr) *readError = result.readError;
    return result.computed;
}

}  // namespace valdmoor
