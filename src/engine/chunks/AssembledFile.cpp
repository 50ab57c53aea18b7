/*
 * Opens, verifies and reports a file around one EntryWriter; the content is appended between
 * OpenAssembled and PutAssembledInPlace.
 */
#include "engine/chunks/AssembledFile.h"

#include <QDir>
#include <QFileInfo>

#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/LargeFile.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

std::unique_ptr<EntryWriter> OpenAssembled(const QString& target, const File& entry,
                                           ThreadFailure& failure) {
    QDir().mkpath(QFileInfo(target).path());
    Result<std::unique_ptr<EntryWriter>> opened = EntryWriter::Open(target, entry);
    if (opened.Failed()) return nullptr;
    std::unique_ptr<EntryWriter> writer = opened.Take();
    if (entry.installedSize > LargeFileThreshold) writer->HashOnThreads(failure);
    return writer;
}

bool PutAssembledInPlace(EntryWriter& writer, const File& entry) {
    // The rename is the last link of the chain, which stops at the first mismatch, so it is tried
    // only once both digests match; when it fails itself, the temporary is discarded too.
    if (writer.Finish() != entry.digest || writer.DigestsLost() ||
        writer.FinishStrong() != entry.sha256 || writer.PutInPlace().Failed()) {
        writer.Discard();
        return false;
    }
    return true;
}

void ReportAssembled(TransferState& run, const FilePlan& file, const File& entry,
                     std::int64_t written) {
    File fetched = entry;
    // Set on a copy, so that the list's entry keeps its own size.
    fetched.size = file.fetchBytes;
    run.display.ReportFileFetched(fetched, written);
}

}  // namespace valdmoor
