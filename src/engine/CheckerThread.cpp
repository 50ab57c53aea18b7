#include "engine/CheckerThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>

#include "engine/CheckMethod.h"
#include "engine/CheckProgress.h"
#include "engine/ProgressSink.h"
#include "engine/RunDisplay.h"
#include "engine/WriteFailure.h"

namespace valdmoor {

TCheckerThread::TCheckerThread(RunDisplay& display, CheckProgress& progress, QString clientFolder,
                               std::atomic<std::size_t>& nextIndex, std::vector<File>& files,
                               const std::vector<std::uint32_t>& order, std::size_t singles,
                               bool quick, double storedTimestamp)
    : FDisplay(display),
      FProgress(progress),
      FClientFolder(std::move(clientFolder)),
      FQuick(quick),
      FStoredTimestamp(storedTimestamp),
      FFiles(&files),
      FOrder(&order),
      FNextIndex(&nextIndex),
      FSingles(singles) {
    // No folder to open (it does not exist yet): every stat fails, and every entry is fetched.
    const QByteArray folder =
        FClientFolder.isEmpty() ? QByteArray(".") : QFile::encodeName(FClientFolder);
    FFolder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    Start();
}

TCheckerThread::~TCheckerThread() {
    WaitFor();
    if (FFolder >= 0) ::close(FFolder);
}

void TCheckerThread::Execute() {
    // Only the last element, the end marker, stops the check: a manifest entry of size 0 is
    // judged like any other.
    const std::size_t marker = FFiles->size() - 1;
    for (;;) {
        const std::size_t claim = Claim();
        if (claim >= marker) {
            FProgress.Advance(std::int64_t(marker));
            return;
        }
        FProgress.Advance(std::int64_t(claim));
        const std::size_t end = std::min(claim + FClaimed, marker);
        for (std::size_t at = claim; at < end; ++at) {
            File& entry = (*FFiles)[FOrder->empty() ? at : (*FOrder)[at]];
            if (IsCurrent(entry)) {
                entry.size = 0;
            } else if (entry.size == 0) {
                entry.size = kEmptyStreamSize;  // keep "fetch" apart from "current"
            }
        }
    }
}

// Places before FSingles are hashed and claimed one at a time, so that the threads share the
// long work; the rest, a stat each, in runs, so that they meet on the shared index and the bar
// once per run rather than once per entry.
std::size_t TCheckerThread::Claim() {
    std::size_t next = FNextIndex->load();
    for (;;) {
        const std::size_t step = next < FSingles ? 1 : kQuickRun;
        if (FNextIndex->compare_exchange_weak(next, next + step)) {
            FClaimed = step;
            return next;
        }
    }
}

// Only a regular file can be current: a FIFO, a device or a socket at an entry's path is never
// opened here (it could hang the check or feed it endless bytes) and is replaced by the fetch.
// The stat takes the path from the client folder (the manifest's "\\" become "/"), so the
// folder's own path is not walked again for every entry.
bool TCheckerThread::IsCurrent(const File& entry) {
    QByteArray relative = QFile::encodeName(entry.path);
    relative.replace('\\', '/');
    struct stat st {};
    if (::fstatat(FFolder, relative.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    const CheckMethod method = MethodFor(entry, FQuick);
    // A once entry: the player's own copy stays, whatever it holds.
    if (method == CheckMethod::Presence) return true;
    // What the manifest says of the installed file is checked first, at the cost of the stat
    // only: a truncated file, or a program that lost its execute bit, is fetched again.
    if (entry.installedSize >= 0 && st.st_size != entry.installedSize) return false;
    if (entry.executable && (st.st_mode & S_IXUSR) == 0) return false;
    if (method == CheckMethod::Digest) {
        Digest digest{};
        return FileMD5(ClientPath(FClientFolder, entry.path), digest, FDisplay.Sink()) &&
               digest == entry.digest;
    }
    // A NaN on either side is not "not greater": such an entry is fetched.
    return entry.Timestamp() <= FStoredTimestamp;
}

bool FileExists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileMD5(const QString& path, Digest& digest, ProgressSink& sink) {
    // A read error counts as the end of the file: the digest is that of what was read.
    const FileMd5Result result = Md5OfFile(QFile::encodeName(path).toStdString(), digest);
    if (result.openError != 0)
        sink.Message(path + QStringLiteral(": ") + ErrorText(result.openError),
                     QString::number(result.openError), MessageIcon::None);
    return result.computed;
}

}  // namespace valdmoor
