#include "engine/CheckerThread.h"

#include <sys/stat.h>

#include <QFile>

#include "engine/CheckMethod.h"
#include "engine/CheckProgress.h"
#include "engine/ProgressSink.h"
#include "engine/RunDisplay.h"
#include "engine/WriteFailure.h"

namespace valdmoor {

TCheckerThread::TCheckerThread(RunDisplay& display, CheckProgress& progress, QString clientFolder,
                               std::atomic<std::size_t>& nextIndex, std::vector<File>& files,
                               const std::vector<std::uint32_t>& order, bool quick,
                               double storedTimestamp)
    : FDisplay(display),
      FProgress(progress),
      FClientFolder(std::move(clientFolder)),
      FQuick(quick),
      FStoredTimestamp(storedTimestamp),
      FFiles(&files),
      FOrder(&order),
      FNextIndex(&nextIndex) {
    Start();
}

TCheckerThread::~TCheckerThread() {
    WaitFor();
}

void TCheckerThread::Execute() {
    // Only the last element, the end marker, stops the check: a manifest entry of size 0 is
    // judged like any other.
    const std::size_t marker = FFiles->size() - 1;
    for (;;) {
        const std::size_t claim = FNextIndex->fetch_add(1);
        if (claim >= marker) {
            FProgress.Advance(std::int64_t(marker));
            return;
        }
        FProgress.Advance(std::int64_t(claim));
        File& entry = (*FFiles)[FOrder->empty() ? claim : (*FOrder)[claim]];
        if (IsCurrent(entry)) {
            entry.size = 0;
        } else if (entry.size == 0) {
            entry.size = kEmptyStreamSize;  // keep "fetch" apart from "current"
        }
    }
}

// Only a regular file can be current: a FIFO, a device or a socket at an entry's path is never
// opened here (it could hang the check or feed it endless bytes) and is replaced by the fetch.
bool TCheckerThread::IsCurrent(const File& entry) {
    const QString path = ClientPath(FClientFolder, entry.path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const CheckMethod method = MethodFor(entry, FQuick);
    // A once entry: the player's own copy stays, whatever it holds.
    if (method == CheckMethod::Presence) return true;
    // What the manifest says of the installed file is checked first, at the cost of the stat
    // only: a truncated file, or a program that lost its execute bit, is fetched again.
    if (entry.installedSize >= 0 && st.st_size != entry.installedSize) return false;
    if (entry.executable && (st.st_mode & S_IXUSR) == 0) return false;
    if (method == CheckMethod::Digest) {
        Digest digest{};
        return FileMD5(path, digest, FDisplay.Sink()) && digest == entry.digest;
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
