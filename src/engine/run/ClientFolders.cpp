/*
 * Builds the list of folders a run touches and does the work that covers whole folders.
 * UpdateFiles computes the list once, from the full manifest before the check shortens it, and
 * passes that same list to the sweep before the check and to the sync after the fetch. The sweep's
 * findings go to SweepKeptBytes only once the check has settled what is still to be fetched.
 */
#include "engine/run/ClientFolders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>

#include "common/AtomicFile.h"
#include "core/WorkerPool.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/FetchStage.h"
#include "engine/fetch/KeptBytes.h"
#include "engine/fetch/LargeFile.h"
#include "engine/run/StateFile.h"

namespace valdmoor {

QStringList ClientFolders(const DownloadSettings& settings, const std::vector<File>& entries) {
    QStringList folders{settings.appDir};
    for (const QString& folder : FolderPrefixes(entries))
        folders << ClientPath(settings.appDir, folder);
    // path() only cuts the text at the last slash, so the folder need not exist yet:
    // "/g/bin/data.dat" gives "/g/bin".
    folders << QFileInfo(StateFilePath(settings.appDir, settings.runCustom)).path();
    if (!settings.launcherPath.isEmpty()) folders << QFileInfo(settings.launcherPath).path();
    folders.removeDuplicates();
    return folders;
}

namespace {

// Kept-bytes files found in one folder.
std::vector<QString> SweepFolder(const QString& folder) {
    std::vector<QString> kept;
    RemoveStaleTemporaries(QFile::encodeName(folder).toStdString(), [&](const char* name) {
        const QString decoded = QFile::decodeName(name);
        if (KeptBytes::IsKeptName(decoded))
            kept.push_back(QDir::cleanPath(folder + QLatin1Char('/') + decoded));
    });
    return kept;
}

}  // namespace

// A folder of a large game lists thousands of names; the folders are read side by side.
std::vector<QString> SweepStaleTemporaries(const QStringList& folders, WorkerPool& pool) {
    // One slot per folder, sized before the threads start: each call writes only its own element,
    // so no lock is needed as long as the vector does not grow meanwhile.
    std::vector<std::vector<QString>> found(std::size_t(folders.size()));
    pool.ForEach(found.size(),
                 [&](std::size_t i) { found[i] = SweepFolder(folders[qsizetype(i)]); });
    // Joined in the order of folders, whichever thread finished first.
    std::vector<QString> kept;
    for (std::vector<QString>& names : found)
        for (QString& name : names) kept.push_back(std::move(name));
    return kept;
}

// toFetch must come from a completed check: with a list cut short, bytes still wanted would be
// missing from keep and be removed.
void SweepKeptBytes(const std::vector<QString>& found, const DownloadSettings& settings,
                    const std::vector<File>& toFetch) {
    if (found.empty()) return;
    std::set<QString> keep;
    for (const File& entry : toFetch)
        if (entry.size > LargeFileThreshold)
            keep.insert(KeptBytes::PathFor(ClientPath(settings.appDir, entry.path), entry));
    RemoveKeptBytesExcept(found, keep);
}

Error SyncToDisk(const QStringList& folders) {
    std::set<dev_t> synced;
    for (const QString& folder : folders) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Folders sharing a device number share one sync: three folders on two disks cost two
        // calls.
        if (!synced.insert(st.st_dev).second) continue;
        // The first failure ends the loop, and UpdateFiles then throws before it writes data.dat.
        if (const int error = SyncFileSystem(native.toStdString()); error != 0)
            return Error::Sentence(ErrorKind::Disk,
                                   QStringLiteral("Cannot write the files in \"%1\" to disk. %2")
                                       .arg(folder, ErrorText(error)),
                                   folder, error);
    }
    return {};
}

}  // namespace valdmoor
