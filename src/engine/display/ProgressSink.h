#pragma once
// What an update run shows, and where. The launcher's window and the console updater implement
// it; the engine calls it.
//
// Threads: every operation except Message runs on the UI thread. The run's worker waits for
// each (RunDisplay calls them through TThread::Synchronize); only ApplyCheckPosition may also be
// queued by a checker, which then does not wait. Message runs on the calling thread itself (the
// worker or a checker) and returns when the user has answered; the UI thread keeps running
// meanwhile. The run holds the sink by reference: there is always one, and it outlives the run.

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/check/CheckMethod.h"
#include "engine/display/Fields.h"
#include "engine/manifest/File.h"

namespace valdmoor {

enum class MessageIcon { None, Error, Warning };

// What a file to fetch takes from the chunk store: raw bytes it reuses from local files, and the
// bytes it fetches (compressed), from chunks or from one delta.
struct ChunkReuse {
    QString path;  // as the user reads it
    std::int64_t reusedBytes = 0;
    std::int64_t fetchBytes = 0;
    bool patch = false;
};
enum class TaskbarState { NoProgress = 0, Normal = 2 };
enum class Label { Download = 1, Speed = 2, Both = 3 };

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;

    // UI thread, worker waits. Applies each changed value of fields in declaration order (after
    // totalPosition also the taskbar value, read back from the bar) and clears its flag.
    virtual void ApplyFields(Fields& fields) = 0;
    // UI thread, worker waits: StartBtn, StartBtn2 and FullCheckBtn get Enabled = enabled.
    virtual void ApplyButtons(bool enabled) = 0;
    // UI thread, worker waits, right after ApplyButtons(true) at the end of a run that did not
    // leave the client current: StartBtn and StartBtn2 are disabled again, so that only the
    // full check (another try) is offered.
    virtual void DisablePlay() {}
    // UI thread, queued by the check (CheckProgress): total_progress Position = index; no
    // taskbar update.
    virtual void ApplyCheckPosition(std::int64_t index) = 0;
    // UI thread, worker waits: downloadStatus and/or speedStatus shown or hidden.
    virtual void SetLabelsVisible(Label which, bool visible) = 0;
    // UI thread, worker waits: lblStatus Tag = id (n > 0: strings[n]; n < 0: strings[-n] + path).
    virtual void SetStatusId(int id) = 0;
    // UI thread, worker waits: the taskbar progress state; nothing where there is no taskbar.
    virtual void SetTaskbarState(TaskbarState state) = 0;
    // UI thread, worker waits: the current Max of total_progress.
    virtual std::int64_t TotalMax() = 0;
    // UI thread, worker waits: the launcher's process ends at once with exitCode (the close
    // button's 0; a failed fetch stage passes a non-zero code). A sink that returns (the
    // console's, a test's) lets the run end there, failed, without its end steps.
    virtual void CloseLauncher(int exitCode) = 0;
    // UI thread, worker waits: the standard display of an exception's message.
    virtual void ShowError(const QString& message) = 0;

    // Calling thread: a modal message; returns when the user has answered.
    virtual void Message(const QString& text, const QString& caption, MessageIcon icon) = 0;

    // What a run found and did, file by file, for a front end that lists it (the console); a
    // window shows none of it, so the default ignores each. UI thread; the worker waits for the
    // first two, and queues the third without waiting (it still arrives before any later call
    // of the run, as the UI thread takes calls in the order they were made).
    //
    // The check's verdict on every entry it found current, once the check has ended. Made only
    // for a sink that lists it (any thread may ask): a large game's list costs time to build.
    virtual bool ListsVerifiedFiles() const { return false; }
    virtual void ApplyVerifiedFiles(const std::vector<VerifiedFile>& files) { (void)files; }
    // What the next transfer stage fetches, in order, before it starts: the launcher's build
    // ahead of the self-update, then the game files. A dry run reports its whole plan in one
    // call and fetches nothing.
    virtual void ApplyFetchPlan(const std::vector<File>& files) { (void)files; }
    // Just before that plan, for the files the chunk store brings: what each reuses and fetches.
    // The plan then lists those files with their bytes to fetch after reuse as their size.
    virtual void ApplyChunkReuse(const std::vector<ChunkReuse>& files) { (void)files; }
    // entry arrived whole with the right digest and is in place; outputBytes were written.
    // Exactly once per such entry, however its stream was split or joined in transfer.
    virtual void ApplyFileFetched(const File& entry, std::int64_t outputBytes) {
        (void)entry;
        (void)outputBytes;
    }
};

}  // namespace valdmoor
