#pragma once
// The --json output of the console updater: one JSON object per line on out for each event of
// the run, and nothing else (no progress line, no texts on err). Every object has "event":
//   status    {"text"}                         the status text changed (as the default output)
//   verified  {"path", "by"}                   the check found a file current; by "digest"
//                                              (hashed), "timestamp" (a quick check trusted
//                                              it) or "present" (a once entry)
//   planned   {"path", "bytes"}                a file the run is about to fetch (a dry run:
//                                              would fetch), bytes as served
//   fetched   {"path", "bytes", "output_bytes"} a file arrived with the right digest and is in
//                                              place; exactly once per file
//   message   {"caption", "text", "icon"}      what the launcher would show in a box; icon
//                                              "error", "warning" or "none"
//   result    {"outcome", "exit_status", "dry_run", "files_planned", "bytes_planned",
//              "files_fetched", "bytes_fetched", "output_bytes"}
//                                              the last line of every run that started;
//                                              outcome "current", "updated", "planned",
//                                              "failed" or "handed-over"
// Paths use "/". Texts are the run's language; control characters are escaped, so a line never
// drives a terminal it reaches.
//
// Threads: as ProgressSink.h says; Message may come from any thread of the run. One mutex keeps
// each line whole.

#include <QJsonObject>
#include <cstdio>
#include <mutex>

#include "tools/update/ConsoleOutput.h"

namespace valdmoor {

class JsonSink : public ConsoleOutput {
  public:
    JsonSink(std::FILE* out, bool dryRun);

    void ApplyFields(Fields& fields) override;
    void ApplyButtons(bool enabled) override;
    void ApplyCheckPosition(std::int64_t index) override;
    void SetLabelsVisible(Label which, bool visible) override;
    void SetStatusId(int id) override;
    void SetTaskbarState(TaskbarState state) override;
    std::int64_t TotalMax() override;
    // Nothing: the process does not end here, and Finish writes the result line.
    void CloseLauncher(int exitCode) override;
    void ShowError(const QString& message) override;
    void Message(const QString& text, const QString& caption, MessageIcon icon) override;
    bool ListsVerifiedFiles() const override { return true; }
    void ApplyVerifiedFiles(const std::vector<VerifiedFile>& files) override;
    void ApplyChunkReuse(const std::vector<ChunkReuse>& files) override;
    void ApplyFetchPlan(const std::vector<File>& files) override;
    void ApplyFileFetched(const File& entry, std::int64_t outputBytes) override;

    // The result line.
    void Finish(RunOutcome outcome, int exitStatus) override;

  private:
    void Emit(const QString& event, QJsonObject fields);
    void EmitResult(RunOutcome outcome, int exitStatus);

    std::FILE* out_;
    const bool dryRun_;

    std::mutex mutex_;
    std::int64_t totalMax_ = 0;
    QString statusText_;
    FetchTally tally_;
};

// One event as the line JsonSink writes, without its line feed: compact JSON with event and
// fields, every character from U+007F to U+009F escaped too.
QByteArray JsonEventLine(const QString& event, QJsonObject fields);

}  // namespace valdmoor
