#pragma once
// The UI side of one update run as its stages and callbacks see it: the pending window changes
// (Fields), each progress-sink operation run on the UI thread while the caller waits
// (TThread::Synchronize), and the current language's texts, read there too because the language
// switch rebuilds them. See ProgressSink.h for what each operation shows.
//
// Threads: the run's worker calls everything and owns fields; a checker thread calls only
// Message (its check positions go through CheckProgress). The sink and the texts are not owned: the
// window (or the console) keeps them for longer than the run.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/display/Fields.h"
#include "engine/display/ProgressSink.h"
#include "engine/display/StringTable.h"

namespace valdmoor {

class RunDisplay {
  public:
    RunDisplay(ProgressSink& sink, const QStringList& strings);
    RunDisplay(const RunDisplay&) = delete;
    RunDisplay& operator=(const RunDisplay&) = delete;

    Fields fields;  // applied by ApplyFields

    void ApplyFields();
    void ApplyButtons(bool enabled);
    // The end of a run: every button enabled, and the start buttons kept disabled (DisablePlay)
    // unless the client is current, in one visit to the UI thread.
    void ApplyEndButtons(bool clientCurrent);
    void SetLabelsVisible(Label which, bool visible);
    // The status line, in one step: its Tag at once, its caption (in fields) with the next
    // ApplyFields. Without a value the caption is strings[id] and the Tag id; with one, the
    // caption is strings[id] holding the value (WithValue) and the Tag -id. A Tag the line
    // already has is not sent again.
    void SetStatus(StringId id);
    void SetStatus(StringId id, const QString& value);
    // SetStatus, then ApplyFields.
    void ShowStatus(StringId id);
    void ShowStatus(StringId id, const QString& value);
    void SetTaskbarState(TaskbarState state);
    std::int64_t TotalMax();
    // The sink ends the process with exitCode. One that returns (a test's) leaves the caller to
    // end the run at once, without its end steps.
    void CloseLauncher(int exitCode);
    void ShowError(const QString& message);
    // The file-by-file reports (ProgressSink::ApplyVerifiedFiles and the next two); the last
    // one is queued, not waited for.
    void ReportVerifiedFiles(const std::vector<VerifiedFile>& files);
    void ReportFetchPlan(const std::vector<File>& files);
    void ReportChunkReuse(const std::vector<ChunkReuse>& files);
    void ReportFileFetched(const File& entry, std::int64_t outputBytes);
    // strings[id]; empty when the list holds no such entry.
    QString Text(StringId id) const;

    // Any thread of the run.
    void Message(const QString& text, const QString& caption, MessageIcon icon);
    // The sink itself, for the helpers that report through it (ParseManifest, ToUtf8, FileMD5,
    // CheckProgress).
    ProgressSink& Sink() const { return sink_; }

  private:
    QString SendStatus(int tag, StringId id);

    ProgressSink& sink_;
    const QStringList& strings_;
    std::optional<int> tag_;  // the Tag last sent
};

}  // namespace valdmoor
