#pragma once
// The control window as the update run's progress sink: the run's bars, labels, buttons, status
// Tag and taskbar progress are the window's controls, and its messages are boxes.
//
// Threads: as ProgressSink.h says, every operation except Message runs on the UI thread while
// the worker waits. Message is called from the worker or a checker thread: it shows a modal box
// on the UI thread and returns when the user has answered; the window keeps painting meanwhile.
// The controls belong to the control window, which outlives every run it starts.

#include <QString>
#include <functional>

#include "engine/display/ProgressSink.h"

namespace valdmoor {

class TALProgressBar;
class TImgBtn;
class TLabel;
class TaskbarProgress;

struct SinkControls {
    TLabel* lblStatus = nullptr;
    TLabel* downloadStatus = nullptr;
    TLabel* speedStatus = nullptr;
    TALProgressBar* file_progress = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* StartBtn2 = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    TaskbarProgress* taskbar = nullptr;  // null: the desktop shows no taskbar progress
    std::function<void()> statusShown;   // after each status text is applied; may be empty
    // The byte counts and the speed in the window's language; may be empty (as they are).
    std::function<QString(const QString&)> figures;
};

// What a message box shows of a message: printable characters only, and few enough lines of a
// bounded length that the box fits on a 1280 x 800 screen.
QString BoxText(const QString& text);
QString BoxCaption(const QString& caption);

class WindowSink : public ProgressSink {
  public:
    explicit WindowSink(const SinkControls& controls) : c_(controls) {}

    void ApplyFields(Fields& fields) override;
    void ApplyButtons(bool enabled) override;
    void DisablePlay() override;
    void ApplyCheckPosition(std::int64_t index) override;
    void SetLabelsVisible(Label which, bool visible) override;
    void SetStatusId(int id) override;
    void SetTaskbarState(TaskbarState state) override;
    std::int64_t TotalMax() override;
    // Ends the process at once: no window is closed and no destructor runs.
    [[noreturn]] void CloseLauncher(int exitCode) override;
    void ShowError(const QString& message) override;
    void Message(const QString& text, const QString& caption, MessageIcon icon) override;

  private:
    SinkControls c_;

    void ShowTaskbarValue();
    QString Figures(const QString& text) const;
};

}  // namespace valdmoor
