#pragma once
// The entries of the stage being fetched, as the decoders write them: the list, the cursor (the
// entry being written), its writer, and whether a file of the stage failed. An entry's file is
// opened when its stream begins (the stage's first with the first byte of a reply), written as
// it decodes, and put in place when its stream ends, only when its digests match (the SHA-256
// too where it carries one). The window's status line and file bar follow the cursor.
//
// A failure to open or write a file is an Error for the request, and the player's message for
// it goes to the request's Reply, which the stage tells.
//
// Threads: the run's worker only. The entries own the writer of the entry at the cursor, except
// while a decoder has taken it (TakeWriter) to write on a thread of its own; the list is the
// stage's and outlives Begin..End.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "engine/display/ProgressSink.h"
#include "engine/fetch/EntryTargets.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/manifest/File.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

class Reply;
class ResumeState;
class RunDisplay;

class StageEntries {
  public:
    StageEntries(const DownloadSettings& settings, RunDisplay& display, Reply& reply,
                 ResumeState& resume);
    StageEntries(const StageEntries&) = delete;
    StageEntries& operator=(const StageEntries&) = delete;

    // The stage's list (planning's: large files first, small ones, one end marker) from its
    // first entry, which the next reply's first byte opens; selfTarget as EntryTargets takes it.
    void Begin(std::vector<File>& list, QString selfTarget = {});
    void End();  // the list is let go, and any file being written with it
    bool InStage() const { return list_ != nullptr; }

    const std::vector<File>& List() const { return *list_; }
    std::size_t Cursor() const { return cursor_; }
    // The entry at the cursor (the end marker once all are written), or none past it.
    const File* Current() const;
    // The cursor is on the end marker (or past the list): there is nothing more to write.
    bool PastTheLast() const;
    // The next entry after index with something to fetch, or the end marker's index.
    std::size_t After(std::size_t index) const;
    // A file of the stage arrived with the wrong digest or could not be put in place: the stage
    // then ends on strings[kTextCouldNotUpdate] and data.dat is not advanced.
    bool FileFailed() const { return fileFailed_; }
    // A file of the stage arrived with the right digests and could not be put in place (a
    // message said which and why). Begin clears it; End leaves it for the caller to read.
    bool FileUnplaced() const { return fileUnplaced_; }
    // While set (the fetch stage sets it when other addresses could be asked), a file that
    // arrives with the wrong digest is put aside, without a message, rather than failing the
    // stage; the stage asks another address for what it takes back. Begin clears both.
    void CollectDamaged(bool collect) { collectDamaged_ = collect; }
    std::size_t DamagedCount() const { return damaged_.size(); }
    const File& Damaged(std::size_t index) const { return damaged_[index]; }
    std::vector<File> TakeDamaged() { return std::exchange(damaged_, {}); }
    EntryTargets Targets() const { return EntryTargets(settings_, selfTarget_); }

    // The entry at the cursor is opened by the next reply's first byte (OpenFirst), as the
    // stage's first is, rather than by the one that asks for it again (Reopen).
    void OpenWithNextReply() { opensWithReply_ = true; }
    bool OpensWithNextReply() const { return opensWithReply_; }
    Error OpenFirst();  // its writer, and the per-file texts
    Error Reopen();     // a fresh writer: what a broken transfer wrote goes
    // Moves the cursor past the entry that ended and those with nothing to fetch, and opens the
    // next one's file (none at the end marker), unless made (a decoder made it already). Without
    // shown, the status line is left to ShowCurrent.
    Error OpenNext(bool made = false, bool shown = true);
    // The entry's stream has ended: its file is checked and put in place, or refused.
    void FinishCurrent();
    void ShowCurrent();  // the status line names the entry at the cursor

    bool HasWriter() const { return writer_ != nullptr; }
    std::unique_ptr<EntryWriter> TakeWriter() { return std::move(writer_); }
    void PutWriter(std::unique_ptr<EntryWriter> writer) { writer_ = std::move(writer); }
    void DropWriter() { writer_.reset(); }
    EntryWriter* Writer() const { return writer_.get(); }  // tests look at its target

    // The decoded bytes of the entry at the cursor.
    Error Write(const char* data, std::size_t length);
    // What the cursor's writer refused of produced bytes (refused: its Append's Error; null when
    // there is no writer), of which written reached it.
    Error WriteRefused(const Error* refused, std::size_t written, std::size_t produced);
    // The entry's stream does not decode (libbz2's code): the file goes.
    Error Damaged(int code);
    // The file of entry cannot be made (errno error); icon as the message is to show it.
    Error CannotMake(const File& entry, int error, MessageIcon icon);

  private:
    Error CannotWrite(const File& entry, int error, const QString& lead, MessageIcon icon);
    QString ShownFolder() const;

    const DownloadSettings& settings_;
    RunDisplay& display_;
    Reply& reply_;
    ResumeState& resume_;
    std::vector<File>* list_ = nullptr;
    std::size_t cursor_ = 0;
    std::unique_ptr<EntryWriter> writer_;
    QString selfTarget_;
    bool fileFailed_ = false;
    bool fileUnplaced_ = false;
    bool opensWithReply_ = false;
    bool collectDamaged_ = false;
    std::vector<File> damaged_;
};

}  // namespace valdmoor
