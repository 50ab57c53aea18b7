#pragma once
// One start of a branded launcher on an X session, watched from outside as a player sees it.
// The constructor execs the launcher (the clock starts just before) with nothing of the bench's
// environment but PATH, HOME and the display; the destructor kills its process group (the
// launcher never ends by itself). Samples read two areas of the control window straight from the
// screen (GetImage on the root). Main thread only; failures throw std::runtime_error with the
// end of the launcher's log.

#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "XSession.h"

namespace valdmoor::bench {

struct LauncherCommand {
    std::filesystem::path program;  // the branded launcher, installed in its client folder
    std::filesystem::path home;
    std::filesystem::path startFolder;
    std::filesystem::path log;
    std::chrono::milliseconds timeout{60000};
    // A window manager or a compositing manager runs: the launcher shows one window.
    bool oneWindow = false;
};

// The areas watched, in form coordinates: StartBtn, and the status line lblStatus.
inline constexpr QRect kStartButtonArea(642, 607, 200, 47);
inline constexpr QRect kStatusArea(204, 639, 437, 14);

struct Sample {
    double at = 0;  // milliseconds from exec to the arrival of the pictures
    QImage startButton;
    QImage status;
};

class LauncherRun {
  public:
    LauncherRun(test::XSession& x, const LauncherCommand& command);
    ~LauncherRun();
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    // Polls the window list until the launcher's windows are mapped; answers the time since exec.
    double AwaitWindows();
    // Both areas as they are on screen now (after AwaitWindows).
    Sample Take();
    // Throws when the launcher has ended or the command's time has run out.
    void CheckAlive(const char* waitingFor);
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    test::XSession& x_;
    LauncherCommand command_;
    std::chrono::steady_clock::time_point start_;
    std::unique_ptr<test::ChildProcess> launcher_;
    QPoint origin_;  // the control window's top-left corner on screen
};

double MillisecondsSince(std::chrono::steady_clock::time_point start);
// A short pause between polls, so that the watch does not crowd the X server.
void PollPause();

}  // namespace valdmoor::bench
