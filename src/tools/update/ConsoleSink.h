#pragma once
// The progress sink of the console updater. Status texts go to out, one line each time the
// status text changes (empty texts are skipped); every message goes to err as "CAPTION: TEXT";
// when drawBar is set (err is a terminal) err also carries a progress line redrawn in place.
//
// Threads: as ProgressSink.h says, everything but Message runs on the UI thread (the thread of
// the QCoreApplication) while the worker waits; Message comes from the worker or a checker
// thread. One mutex keeps the output lines and the bar state whole across those threads.

#include <chrono>
#include <cstdio>
#include <mutex>

#include "engine/ProgressSink.h"
#include "tools/update/ProgressLine.h"

namespace valdmoor {

class ConsoleSink : public ProgressSink {
  public:
    ConsoleSink(std::FILE* out, std::FILE* err, bool drawBar);

    void ApplyFields(Fields& fields) override;
    void ApplyButtons(bool enabled) override;
    void ApplyCheckPosition(std::int64_t index) override;
    void SetLabelsVisible(Label which, bool visible) override;
    void SetStatusId(int id) override;
    void SetTaskbarState(TaskbarState state) override;
    std::int64_t TotalMax() override;
    [[noreturn]] void CloseLauncher(int exitCode) override;
    void ShowError(const QString& message) override;
    void Message(const QString& text, const QString& caption, MessageIcon icon) override;

    // Erases the progress line; call once the run has ended.
    void Finish();

  private:
    void PrintStatus(const QString& text);
    void PrintMessage(const QString& line);
    void DrawBar(bool force);
    void EraseBar();
    int Columns() const;

    std::FILE* out_;
    std::FILE* err_;
    const bool drawBar_;

    mutable std::mutex mutex_;
    ProgressState bar_;
    bool barShown_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
    QString statusText_;
};

}  // namespace valdmoor
