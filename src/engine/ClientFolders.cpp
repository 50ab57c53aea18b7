/*
 * Lists the folders an update run may write into and does the per-folder work on that list:
 * clearing stale temporaries, dropping partial downloads no longer wanted, flushing to disk. The
 * caller sweeps only while it holds the folder lock, and flushes before data.dat records the new
 * timestamp.
 */
#include "engine/ClientFolders.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <set>

#include "common/AtomicFile.h"
#include "engine/Exception.h"
#include "engine/FetchStage.h"
#include "engine/KeptBytes.h"
#include "engine/Planning.h"
#include "engine/StateFile.h"
#include "engine/WriteFailure.h"

namespace valdmoor {

QStringList ClientFolders(const DownloadSettings& settings, const std::vector<File>& entries) {
    QStringList folders{settings.appDir};
    for (const QString& folder : FolderPrefixes(entries))
        folders << ClientPath(settings.appDir, folder);
    // The state file's folder follows runCustom, so the manifest's paths need not include it.
    folders << QFileInfo(StateFilePath(settings.appDir, settings.runCustom)).path();
    if (!settings.launcherPath.isEmpty()) folders << QFileInfo(settings.launcherPath).path();
    folders.removeDuplicates();
    return folders;
}

void SweepStaleTemporaries(const QStringList& folders) {
    for (const QString& folder : folders)
        valdmoor::RemoveStaleTemporaries(QFile::encodeName(folder).toStdString());
}

// toFetch must be the complete list, since bytes kept for a large entry missing from it are
// removed.
void SweepKeptBytes(const QStringList& folders, const DownloadSettings& settings,
                    const std::vector<File>& toFetch) {
    std::set<QString> keep;
    for (const File& entry : toFetch)
        if (entry.size > LargeFileThreshold)
            keep.insert(KeptBytes::PathFor(ClientPath(settings.appDir, entry.path), entry));
    RemoveKeptBytesExcept(folders, keep);
}

void SyncToDisk(const QStringList& folders) {
    std::set<dev_t> synced;
    for (const QString& folder : folders) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat st {};
        // A folder that does not exist is skipped, not an error.
        if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // One flush covers a whole file system: three folders on one device cause a single call.
        if (!synced.insert(st.st_dev).second) continue;
        if (const int error = SyncFileSystem(native.toStdString()); error != 0)
            throw Exception(QStringLiteral("Cannot write the files in \"%1\" to disk. %2")
                                .arg(folder, ErrorText(error)));
    }
}

}  // namespace valdmoor
