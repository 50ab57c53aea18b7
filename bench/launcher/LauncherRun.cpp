/*
 * Starts the launcher as a child process and follows it through the X server by polling. The
 * constructor sets the clock that all later times are measured from. AwaitWindows must come next,
 * because it finds the control window and stores its origin; Take then shifts the two watched
 * areas by that origin and grabs them. CheckAlive ends a wait when the child has exited or the
 * time is up, and Fail turns this into an exception carrying the log's end.
 */
#include "LauncherRun.h"

#include <optional>
#include <stdexcept>
#include <thread>

namespace valdmoor::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The control window once the launcher's windows are viewable: the one transient for the other,
// or the only one.
std::optional<test::XWindow> ControlWindow(const std::vector<test::XWindow>& all, bool oneWindow) {
    const std::vector<test::XWindow> ours = test::WithName(all, "Valdmoor");
    // Demands the exact count, so a start with only one of two windows present gives nothing and
    // AwaitWindows polls again.
    if (ours.size() != (oneWindow ? 1u : 2u)) return std::nullopt;
    for (const test::XWindow& w : ours)
        if (w.mapState != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    if (oneWindow) return ours[0];
    return ours[0].transientFor == ours[1].id ? ours[0] : ours[1];
}

std::string Tail(const std::string& text, std::size_t size) {
    // A text of 5,000 characters with size 3,000 becomes "..." and its last 3,000.
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

}  // namespace

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PollPause() {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

LauncherRun::LauncherRun(test::XSession& x, const LauncherCommand& command)
    : x_(x), command_(command) {
    test::ChildOptions child;
    child.arguments = {command.program.string()};
    child.log = command.log;
    child.environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + command.home.string()};
    for (const std::string& variable : x.Environment()) child.environment.push_back(variable);
    child.inheritEnvironment = false;
    child.workingFolder = command.startFolder;
    // Read after the options are complete, so preparing them is not timed.
    start_ = Clock::now();
    launcher_ = std::make_unique<test::ChildProcess>(child);
}

LauncherRun::~LauncherRun() = default;

void LauncherRun::CheckAlive(const char* waitingFor) {
    if (!launcher_->Running())
        Fail("the launcher ended with status " + std::to_string(launcher_->ExitStatus()) +
             " while the bench waited for " + waitingFor);
    if (Clock::now() - start_ > command_.timeout)
        Fail(std::string("waited too long for ") + waitingFor);
}

double LauncherRun::AwaitWindows() {
    for (;;) {
        if (const std::optional<test::XWindow> control =
                ControlWindow(x_.TopLevels(), command_.oneWindow)) {
            origin_ = control->geometry.topLeft();
            return MillisecondsSince(start_);
        }
        CheckAlive("its windows");
        PollPause();
    }
}

Sample LauncherRun::Take() {
    Sample sample;
    // With the window at (100, 50), the button area at (642, 607) is grabbed at (742, 657).
    const QRect button = kStartButtonArea.translated(origin_);
    const QRect status = kStatusArea.translated(origin_);
    sample.startButton = x_.Grab(button.x(), button.y(), button.width(), button.height());
    sample.status = x_.Grab(status.x(), status.y(), status.width(), status.height());
    // Taken after both grabs, so the time is when the pictures had arrived.
    sample.at = MillisecondsSince(start_);
    return sample;
}

void LauncherRun::Fail(const std::string& what) const {
    throw std::runtime_error(what + "\n--- " + command_.log.string() + " ---\n" +
                             Tail(test::ReadLog(command_.log), 3000));
}

}  // namespace valdmoor::bench
