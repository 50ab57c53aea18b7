/*
 * Carries decoded bytes into a stage's files one entry at a time, and turns each failure into an
 * Error plus what the player is told. Begin sets the cursor to the first entry, OpenFirst or
 * Reopen gives it a writer, Write feeds that writer, FinishCurrent judges and places the file, and
 * OpenNext moves on. The writer and the cursor are the shared state: FinishCurrent needs the
 * cursor still on the entry that ended, so it must run before OpenNext. Failures that end the
 * transfer go to the Reply, while those FinishCurrent finds are shown at once and recorded in
 * flags, so that later entries can still be fetched.
 */
#include "engine/fetch/StageEntries.h"

#include <QDir>

#include "engine/display/PlayerAdvice.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/FreeSpace.h"
#include "engine/fetch/Reply.h"
#include "engine/fetch/ResumeState.h"

namespace valdmoor {

StageEntries::StageEntries(const DownloadSettings& settings, RunDisplay& display, Reply& reply,
                           ResumeState& resume)
    : settings_(settings), display_(display), reply_(reply), resume_(resume) {}

void StageEntries::Begin(std::vector<File>& list, QString selfTarget) {
    list_ = &list;
    cursor_ = 0;
    writer_.reset();
    selfTarget_ = std::move(selfTarget);
    fileFailed_ = false;
    fileUnplaced_ = false;
    opensWithReply_ = true;
    // Collecting is off again here, so CollectDamaged has to be called after Begin to have an
    // effect.
    collectDamaged_ = false;
    damaged_.clear();
}

// The flags and the damaged entries survive for the caller to read. The list does not: Current
// gives null from here on, and List, After and the opening methods must not be called until the
// next Begin.
void StageEntries::End() {
    writer_.reset();
    selfTarget_.clear();
    list_ = nullptr;
}

const File* StageEntries::Current() const {
    return list_ != nullptr && cursor_ < list_->size() ? &(*list_)[cursor_] : nullptr;
}

bool StageEntries::PastTheLast() const {
    const File* entry = Current();
    // Size 0 alone does not mark the end, since an empty file is listed with size 0 and a path;
    // the marker lacks both.
    return entry == nullptr || (entry->size == 0 && entry->path.isEmpty());
}

// Skips named entries of size 0 and stops at the end marker, whose path is empty. With sizes 10,
// 0, 0, 5 and a path on each, After(0) is 3. Without a marker it ends at the list's size, where
// Current is null.
std::size_t StageEntries::After(std::size_t index) const {
    const std::vector<File>& list = *list_;
    ++index;
    while (index < list.size() && list[index].size == 0 && !list[index].path.isEmpty()) ++index;
    return index;
}

Error StageEntries::OpenFirst() {
    // Cleared before the file is opened, so a failed open is not tried again by the next chunk.
    opensWithReply_ = false;
    const File& entry = (*list_)[cursor_];
    if (entry.size == 0 && entry.path.isEmpty()) return {};  // nothing left: any data fails
    Result<std::unique_ptr<EntryWriter>> opened =
        EntryWriter::Open(Targets().TargetFor(entry, cursor_ == 0), entry);
    if (opened.Failed()) return CannotMake(entry, opened.Failure().Errno(), MessageIcon::Error);
    writer_ = opened.Take();
    display_.SetStatus(kTextDownloading, ShownPath(entry.path));
    display_.SetLabelsVisible(Label::Both, true);
    display_.fields.filePosition = 0;
    display_.fields.fileMax = entry.size;
    display_.fields.speedText = QString();
    display_.ApplyFields();
    return {};
}

Error StageEntries::Reopen() {
    opensWithReply_ = false;
    const File& entry = (*list_)[cursor_];
    // The old writer goes before the same target is opened again, so that two never hold one file.
    // The status line and fileMax stay, as the entry is the same.
    writer_.reset();
    Result<std::unique_ptr<EntryWriter>> opened =
        EntryWriter::Open(Targets().TargetFor(entry, cursor_ == 0), entry);
    if (opened.Failed()) return CannotMake(entry, opened.Failure().Errno(), MessageIcon::Error);
    writer_ = opened.Take();
    display_.fields.filePosition = 0;
    return {};
}

Error StageEntries::OpenNext(bool made, bool shown) {
    cursor_ = After(cursor_);
    const File* entry = Current();
    // After has skipped the named empty entries, so size 0 here can only be the end marker. No
    // writer is opened for it, and Write then refuses whatever still arrives.
    if (entry == nullptr || entry->size == 0) return {};
    if (!made) {
        Result<std::unique_ptr<EntryWriter>> opened =
            EntryWriter::Open(Targets().TargetFor(*entry, false), *entry);
        if (opened.Failed()) return CannotMake(*entry, opened.Failure().Errno(), MessageIcon::None);
        writer_ = opened.Take();
    }
    if (shown) display_.SetStatus(kTextDownloading, ShownPath(entry->path));
    display_.fields.filePosition = 0;
    display_.fields.fileMax = entry->size;
    return {};
}

void StageEntries::FinishCurrent() {
    const File& entry = (*list_)[cursor_];
    // Taken out of the member first, so that each return below lets the writer go and HasWriter is
    // false until another is opened or put in.
    const std::unique_ptr<EntryWriter> writer = std::move(writer_);
    if (!writer) return;  // its bytes were refused already
    const Digest digest = writer->Finish();
    if (writer->DigestsLost()) return;  // no verdict: the transfer ends on that failure
    // The SHA-256 is asked for only when the first digest matches; a mismatch in either discards
    // the file.
    if (digest != entry.digest || writer->FinishStrong() != entry.sha256) {
        writer->Discard();
        if (collectDamaged_) {  // asked of another address
            // Copied, because the list stays with the stage. Neither failure flag is set, so the
            // stage can still succeed.
            damaged_.push_back(entry);
            return;
        }
        fileFailed_ = true;
        display_.Message(QStringLiteral("Hashes mismatch!"), ShownPath(entry.path),
                         MessageIcon::Error);
    } else if (const Error unplaced = writer->PutInPlace()) {
        // The bytes were right, so the entry is not collected for another address even while
        // collecting is on; fetching it again would not cure a local failure.
        fileFailed_ = true;
        fileUnplaced_ = true;
        display_.Message(WriteFailureText(display_.Text(kTextFileInUse), ShownPath(entry.path),
                                          unplaced.Errno()),
                         ErrorCaption(unplaced.Errno()), MessageIcon::Error);
    } else {
        display_.ReportFileFetched(entry, writer->BytesWritten());
    }
}

void StageEntries::ShowCurrent() {
    const File* entry = Current();
    if (entry != nullptr && entry->size != 0)
        display_.SetStatus(kTextDownloading, ShownPath(entry->path));
}

Error StageEntries::Write(const char* data, std::size_t length) {
    std::size_t written = 0;
    // Null tells WriteRefused that no file was open, as opposed to an open one that failed.
    if (!writer_) return WriteRefused(nullptr, written, length);
    const Error refused = writer_->Append(data, length, &written);
    return refused ? WriteRefused(&refused, written, length) : Error();
}

Error StageEntries::WriteRefused(const Error* refused, std::size_t written, std::size_t produced) {
    // Null when the cursor is past the list, so the branch for a missing writer does not touch it.
    // The other two follow a writer's own refusal and need an entry at the cursor.
    const File* entry = Current();
    if (refused != nullptr && refused->Kind() == ErrorKind::BadData) {
        // No box of its own: the stage's says what to do.
        Error error(ErrorKind::BadData, QStringLiteral("%1 unpacks to more than its listed size "
                                                       "of %2 bytes, so the download was stopped")
                                            .arg(ShownPath(entry->path))
                                            .arg(entry->installedSize));
        reply_.Fail(error);
        return error;
    }
    // If a decoder produced 16384 bytes and 4096 reached the file, this reads "n = 4096,
    // sizeof(buffer) - strm.avail_out = 16384".
    const QString counts =
        QStringLiteral("n = %1, sizeof(buffer) - strm.avail_out = %2").arg(written).arg(produced);
    if (refused == nullptr) {  // data past the last stream the stage asked for
        Error error(ErrorKind::BadData,
                    QStringLiteral("the reply holds more than the files asked for"));
        reply_.Fail(error, Notice{QStringLiteral("The update service sent more than the files "
                                                 "asked for.\n") +
                                      counts,
                                  QStringLiteral("Unable to download..."), MessageIcon::Error});
        return error;
    }
    return CannotWrite(*entry, refused->Errno(), counts, MessageIcon::Error);
}

Error StageEntries::Damaged(int code) {
    writer_.reset();
    Error error(ErrorKind::BadData,
                QStringLiteral("the bzip2 data is damaged (BZ_Error %1)").arg(code));
    // During the replay ResumeState::Settle holds the kept bytes itself, so StartOver then only
    // sets its flag and Settle removes them afterwards; later in the transfer StartOver removes
    // them at once. The Reply gets no Notice on this path.
    if (resume_.ResumedFromKept()) {  // the entry starts over without a word
        resume_.StartOver();
        reply_.Fail(error);
        return error;
    }
    // The received bytes are no text to show: the file is named, and the stage says what to do.
    const File* entry = Current();
    // At the end marker or past the list there is no file to name, and the request's address is
    // shown instead.
    const bool named = entry != nullptr && !entry->path.isEmpty();
    reply_.Fail(
        error, Notice{DamagedText(named ? ShownPath(entry->path) : QString::fromUtf8(reply_.Url())),
                      DamagedCaption(code), MessageIcon::Error});
    return error;
}

// Opening a file has no decoder counts to quote, hence the empty lead.
Error StageEntries::CannotMake(const File& entry, int error, MessageIcon icon) {
    return CannotWrite(entry, error, QString(), icon);
}

// The file cannot be written: the transfer ends, and the stage tells the user which file, why
// and what to do (lead: the decoder's counts).
Error StageEntries::CannotWrite(const File& entry, int error, const QString& lead,
                                MessageIcon icon) {
    QString text = WriteFailureText(display_.Text(kTextFileInUse), ShownPath(entry.path), error);
    const QString advice = WriteAdvice(error, ShownFolder(), BytesToWrite(*list_, cursor_));
    if (!advice.isEmpty()) text += QLatin1Char('\n') + advice;
    // Despite its name the lead comes last, after a blank line, below the failure and the advice.
    if (!lead.isEmpty()) text += QStringLiteral("\n\n") + lead;
    // The errno travels in the Error as well as in the player's text, so that callers can still
    // tell the cause.
    Error failure(ErrorKind::Disk, ShownPath(entry.path) + QStringLiteral(" cannot be written"),
                  QString(), error);
    reply_.Fail(failure, Notice{text, ErrorCaption(error), icon});
    return failure;
}

// The client folder as the player knows it, for the advice on what to free or make writable.
QString StageEntries::ShownFolder() const {
    return QDir::toNativeSeparators(QDir(settings_.appDir).absolutePath());
}

}  // namespace valdmoor
