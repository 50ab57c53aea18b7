#pragma once
// The launcher as a player runs it, for end-to-end tests: a game folder published by
// valdmoor-publish and served by php -S on 127.0.0.1, a copy of the launcher branded for it by
// quillmark in a client folder, and an X server (Xvfb, with or without a window manager) that
// the launcher runs on with nothing of the test's environment but PATH, HOME and the display.
// Everything is checked from outside the launcher's process. One session per test; the test's
// thread only.

#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PhpService.h"
#include "TempTree.h"
#include "Waiting.h"
#include "XSession.h"

namespace valdmoor::test {

struct LauncherSessionOptions {
    bool windowManager = false;
    Compositor compositor = Compositor::None;
    int screenWidth = 1600;
    int screenHeight = 1000;
    // A stand-in xdg-open first on the launcher's PATH, which records each address it is given
    // (Opened()): the player's browser.
    bool browserStandIn = false;
    // A system root (host path) the launcher runs in, through chroot; the session's folders must
    // then lie inside it (TMPDIR inside the root), and the launcher is given their paths there.
    std::filesystem::path chroot;
    // The user ("UID:GID") the launcher runs as inside the chroot; empty: the test's own user.
    std::string chrootUser;
    // The launcher on one core (taskset), so that a large file takes seconds to arrive here.
    bool oneCore = false;
};

// The windows of one launcher, as the X server knows them. Where a window manager or a
// compositing manager runs the launcher shows one window, which is then both.
struct LauncherForms {
    XWindow backdrop;
    XWindow control;
    bool OneWindow() const { return backdrop.id == control.id; }
};

class LauncherSession {
  public:
    explicit LauncherSession(const LauncherSessionOptions& options = {});
    ~LauncherSession();

    // The folders: the game as published, the service tree, the client (where the launcher
    // is installed), HOME, and the folder the launcher is started from.
    std::filesystem::path Game() const { return root_ / "game"; }
    std::filesystem::path Service() const { return root_ / "service"; }
    std::filesystem::path Client() const { return root_ / "client"; }
    std::filesystem::path Home() const { return root_ / "home"; }
    std::filesystem::path StartFolder() const { return root_ / "start"; }
    std::filesystem::path StandIns() const { return root_ / "stand-ins"; }
    std::filesystem::path Installed() const { return Client() / "valdmoor-launcher"; }
    std::string BaseUrl() const { return php_->BaseUrl(); }
    XSession& X() { return *x_; }
    const std::string& ServiceLog() const;

    // A small game with a stand-in client (bin/client.sh, which records its working folder in
    // HOME/client-started and ends), some small files and one larger file of largeFile bytes (the
    // default is fetched on its own, as files above 9 MiB are), published (with the chunk store,
    // unless publishArguments leave it out).
    void MakeGame(std::size_t largeFile = 24u << 20,
                  const std::vector<std::string>& publishArguments = {});
    void Publish(const std::vector<std::string>& extraArguments = {});
    // Brands a copy of `build` (the launcher as built when empty) into `target` for this service,
    // with the service's newsPage as its news page (none when empty).
    // extraArguments go to quillmark before the files (--pack FILE).
    void Brand(const std::filesystem::path& target, const std::string& newsPage = "news.html",
               const std::filesystem::path& build = {},
               const std::vector<std::string>& extraArguments = {});

    // Starts the installed launcher (branding it first when there is none) with PATH, HOME, the
    // X session's display and the given extra "NAME=value" entries as its whole environment.
    void Start(const std::vector<std::string>& extraEnvironment = {});
    // Starts it with this display environment ("NAME=value" entries: DISPLAY, WAYLAND_DISPLAY,
    // a scale factor) in place of the X session's DISPLAY and XAUTHORITY.
    void StartOn(const std::vector<std::string>& display);
    bool Running() { return launcher_ && launcher_->Running(); }
    int ExitStatus() const { return launcher_ ? launcher_->ExitStatus() : -1; }
    std::string LauncherLog() const;
    // What the stand-in browser was given so far, one address a line.
    std::string Opened() const;

    // Waits until the launcher's windows (one under a window manager or a compositor, two on a
    // bare screen) are mapped and painted (the control window's StartBtn shows a picture);
    // throws with what there was when they are not.
    LauncherForms WaitForForms(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // True once the client folder holds every game file with its content and bin/data.dat.
    bool ClientIsCurrent() const;
    // True while a file is being written into the client's data folder (its temporary file is
    // there).
    bool Downloading() const;
    // True while no run holds the client folder's lock (tried without waiting, let go at once):
    // once the client is current, the run has ended.
    bool NoRunHoldsTheClient() const;

    // Saves a screenshot of the screen to the tests' screenshot folder.
    void Screenshot(const std::string& name);
    // Ends the launcher (its whole process group), so that it can be started again.
    void Stop();

  private:
    LauncherSessionOptions options_;
    TempTree tree_;
    std::filesystem::path root_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<PhpService> php_;
    std::unique_ptr<ChildProcess> launcher_;
    mutable std::string serviceLog_;

    void KillLeftovers();
    // A path of the session as the launcher sees it (inside the chroot, when there is one).
    std::string Inside(const std::string& path) const;
};

// The launcher's background picture (image pack id -1) as rendered by the build.
QImage BackgroundPicture();
// The skin's picture of image pack id id.
QImage SkinPicture(int id);
// The screen shows picture at rect of the form: nearly all of its opaque pixels, as they are.
bool Shows(LauncherSession& session, const XWindow& form, QRect rect, const QImage& picture);
// Waits until the run has ended and the window offers PLAY: StartBtn's disabled face is gone.
bool WaitUntilPlayOffered(LauncherSession& session, const XWindow& control,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Where a point of the form (window coordinates) is on screen.
inline QPoint OnScreen(const XWindow& window, QPoint local) {
    return window.geometry.topLeft() + local;
}

}  // namespace valdmoor::test
