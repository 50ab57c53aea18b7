#pragma once
// Progress on the launcher's taskbar or dock entry, sent as the launcher-entry D-Bus signal
// (com.canonical.Unity.LauncherEntry.Update for "application://valdmoor-launcher.desktop") that
// GNOME's docks, KDE's task manager and others show. The signal is broadcast on the session bus;
// no answer is awaited, so a desktop that does not listen costs nothing.
//
// UI thread only. Called for every received chunk of a download, it sends a signal only when the
// bar is shown or hidden, or its value moves to another whole percent.

#include <QDBusConnection>
#include <QtGlobal>
#include <memory>

namespace valdmoor {

class TaskbarProgress {
  public:
    // Null when no session bus is reachable: there is then no taskbar to show progress on.
    static std::unique_ptr<TaskbarProgress> Create();

    // Shows or hides the bar; hidden at first.
    void SetProgressState(bool visible);
    // completed of total, shown in whole percent (0 when total <= 0, clamped to 0..100). A
    // hidden bar keeps the value for when it is shown.
    void SetProgressValue(qint64 completed, qint64 total);

  private:
    explicit TaskbarProgress(QDBusConnection connection);
    void Send();

    QDBusConnection connection_;
    bool visible_ = false;
    int percent_ = 0;
};

}  // namespace valdmoor
