#pragma once
// The default output of the console updater. Status texts go to out, one line each time the
// status text changes (empty texts are skipped), and every file that arrived has had its
// "Downloading PATH" line, even when several files ended inside one received chunk; every
// message goes to err as "CAPTION: TEXT"; when drawBar is set (err is a terminal) err also
// carries a progress line (ProgressLine.h) redrawn in place a few times a second at most, and
// erased before anything else is printed and at the end. A dry run prints its plan on out:
// "Would fetch PATH (N bytes)" per file and "N files to fetch, M bytes" once the plan was made.
//
// Threads: as ProgressSink.h says, everything but Message runs on the UI thread (the thread of
// the QCoreApplication) while the worker waits; Message comes from the worker or a checker
// thread. One mutex keeps the output lines and the bar state whole across those threads.

#include <QStringList>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "tools/update/ConsoleOutput.h"
#include "tools/update/ProgressLine.h"
#include "tools/update/TransferRate.h"

namespace valdmoor {

class ConsoleSink : public ConsoleOutput {
  public:
    // strings: the run's texts (the "Downloading" line of a file comes from them); not owned,
    // they outlive the sink.
    ConsoleSink(std::FILE* out, std::FILE* err, bool drawBar, bool dryRun,
                const QStringList& strings);

    void ApplyFields(Fields& fields) override;
    void ApplyButtons(bool enabled) override;
    void ApplyCheckPosition(std::int64_t index) override;
    void SetLabelsVisible(Label which, bool visible) override;
    void SetStatusId(int id) override;
    void SetTaskbarState(TaskbarState state) override;
    std::int64_t TotalMax() override;
    // Nothing: the process does not end here (see ExitStatus.h).
    void CloseLauncher(int exitCode) override;
    void ShowError(const QString& message) override;
    void Message(const QString& text, const QString& caption, MessageIcon icon) override;
    void ApplyChunkReuse(const std::vector<ChunkReuse>& files) override;
    void ApplyFetchPlan(const std::vector<File>& files) override;
    void ApplyFileFetched(const File& entry, std::int64_t outputBytes) override;

    // Erases the progress line; a dry run prints its total.
    void Finish(RunOutcome outcome, int exitStatus) override;

  private:
    void PrintStatus(const QString& text);
    void PrintMessage(const QString& line);
    void PrintOut(const QString& line);
    void EnterPhase(ProgressPhase phase);
    void DrawBar();
    void EraseBar();
    int Columns() const;

    std::FILE* out_;
    std::FILE* err_;
    const bool drawBar_;
    const bool dryRun_;
    const QStringList& strings_;

    mutable std::mutex mutex_;
    ProgressState bar_;
    TransferRate rate_;
    FetchTally tally_;
    bool barShown_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
    QString statusText_;  // the last status line printed
};

}  // namespace valdmoor
