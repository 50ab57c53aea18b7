/*
 * Builds a throwaway world for end-to-end launcher tests, drives it and tears it down.
 * Construction lays out the folders and the X server; publishing fills the service tree and starts
 * the PHP server, whose address branding then writes into the launcher copy, so publishing comes
 * before branding or starting. Starting assembles a command line and a closed environment around
 * that copy. The checks read only what can be seen from outside: pixels, windows, files, locks and
 * logs, mostly polled until a timeout. Teardown ends the launcher before the folders it ran from
 * go away.
 */
#include "LauncherSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "RunProgram.h"

namespace valdmoor::test {

namespace fs = std::filesystem;

namespace {

// mt19937 gives the same sequence for a seed everywhere, so a failing run can be repeated with
// identical files. Each byte keeps the low eight bits of one draw.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(generator());
    return bytes;
}

void Run(const std::vector<std::string>& arguments) {
    const ProgramResult result = RunProgram(arguments);
    if (result.exitStatus != 0)
        throw std::runtime_error(arguments.at(0) + " failed: " + result.err + result.out);
}

}  // namespace

// root_ is set from tree_, which works because the class declares tree_ first.
LauncherSession::LauncherSession(const LauncherSessionOptions& options)
    : options_(options), root_(tree_.Path()) {
    for (const fs::path& folder : {Game(), Service(), Client(), Home(), StartFolder(), StandIns()})
        fs::create_directories(folder);
    if (options.browserStandIn) {
        // Appends one line per argument to the log in the launcher's HOME, the file that Opened()
        // reads.
        WriteFile(StandIns() / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/xdg-open.log\"\n");
        fs::permissions(StandIns() / "xdg-open", fs::perms(0755));
    }
    XSessionOptions x;
    x.width = options.screenWidth;
    x.height = options.screenHeight;
    x.windowManager = options.windowManager;
    x.compositor = options.compositor;
    x_ = std::make_unique<XSession>(x);
}

// The sweep needs root_ and runs while the members still exist; the server, the screen and the
// folder tree are released after it.
LauncherSession::~LauncherSession() {
    launcher_.reset();
    KillLeftovers();
}

// A launcher that replaced itself runs outside our process group (update.sh starts it); any
// program still running from the client folder is ended with the session.
void LauncherSession::KillLeftovers() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    // Links in /proc hold resolved paths, hence the canonical form. The closing slash keeps a
    // sibling out: ".../client/" matches ".../client/valdmoor-launcher" but not
    // ".../client-old/x".
    const std::string client = fs::weakly_canonical(Client()).string() + "/";
    // A portable launcher runs from its runtime in HOME's cache.
    const std::string home = fs::weakly_canonical(Home()).string() + "/";
    while (dirent* entry = ::readdir(proc)) {
        // Names that are no number, such as "self", give 0 and are skipped; kill() with 0 would
        // hit the test's own process group.
        const pid_t pid = ::atoi(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        std::error_code error;
        // A process may end during the scan or refuse to show its link; the error code turns that
        // into a skip instead of an exception.
        const fs::path exe = fs::read_symlink(fs::path("/proc") / entry->d_name / "exe", error);
        if (!error && (exe.string().rfind(client, 0) == 0 || exe.string().rfind(home, 0) == 0))
            ::kill(pid, SIGKILL);
    }
    ::closedir(proc);
}

// The reference is to a cached copy that the next call overwrites. Before the first Publish() the
// log is empty.
const std::string& LauncherSession::ServiceLog() const {
    serviceLog_ = php_ ? php_->Log() : std::string();
    return serviceLog_;
}

void LauncherSession::MakeGame(std::size_t largeFile,
                               const std::vector<std::string>& publishArguments) {
    // Writes two lines, the working folder and the argument count, so a start without arguments
    // ends in "0".
    WriteFile(Game() / "bin/client.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$#\" > \"$HOME/client-started\"\n");
    fs::permissions(Game() / "bin/client.sh", fs::perms(0755));
    // Sizes run from 2000 to 5783 bytes (2000 + 97 * 39), and seeds 0 to 39 give each map its own
    // content.
    for (int i = 0; i < 40; ++i)
        WriteFile(Game() / "data/maps" / ("map" + std::to_string(i) + ".dat"),
                  RandomBytes(2000 + 97 * std::size_t(i), unsigned(i)));
    WriteFile(Game() / "data/world.pak", RandomBytes(largeFile, 99));  // a file of its own
    WriteFile(Game() / "readme.txt", "Valdmoor test client\n");
    Publish(publishArguments);
}

void LauncherSession::Publish(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments{VALDMOOR_PUBLISH_BINARY};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    arguments.push_back(Game().string());
    arguments.push_back(Service().string());
    Run(arguments);
    // Reached only when publishing succeeded, since Run() throws otherwise. A later Publish()
    // keeps the running server, whose address branded launchers already carry.
    if (!php_) php_ = std::make_unique<PhpService>(Service());
}

void LauncherSession::Brand(const fs::path& target, const std::string& newsPage,
                            const fs::path& build, const std::vector<std::string>& extraArguments) {
    fs::create_directories(target.parent_path());
    // Page and base are joined without a separator. BaseUrl() reads php_, so Publish() must have
    // run before.
    const std::string news = newsPage.empty() ? std::string() : BaseUrl() + newsPage;
    std::vector<std::string> arguments{
        VALDMOOR_QUILLMARK_BINARY, "--news", news, "--base", BaseUrl(), "--run", "bin\\client.sh"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    arguments.push_back(build.empty() ? std::string(VALDMOOR_LAUNCHER_BINARY) : build.string());
    arguments.push_back(target.string());
    Run(arguments);
}

void LauncherSession::Start(const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment = x_->Environment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    StartOn(environment);
}

// Call Stop() before starting again: the new child is created before the assignment releases the
// old one.
void LauncherSession::StartOn(const std::vector<std::string>& display) {
    if (!fs::exists(Installed())) Brand(Installed());
    ChildOptions child;
    child.arguments = {Installed().string()};
    // chroot leaves the working folder at the new root, so a shell changes to the start folder
    // first. The paths go in as $1 and $2 and need no quoting; exec lets the launcher take the
    // shell's place, so its exit status is the one seen.
    if (!options_.chroot.empty()) {
        child.arguments = {"chroot"};
        if (!options_.chrootUser.empty())
            child.arguments.push_back("--userspec=" + options_.chrootUser);
        for (const std::string& argument :
             {options_.chroot.string(), std::string("/bin/sh"), std::string("-c"),
              std::string("cd \"$1\" && exec \"$2\""), std::string("sh"),
              Inside(StartFolder().string()), Inside(Installed().string())})
            child.arguments.push_back(argument);
    }
    // Put in front after any chroot wrapping, so taskset runs on the host and the launcher
    // inherits the core.
    if (options_.oneCore)
        child.arguments.insert(child.arguments.begin(), {"/usr/bin/taskset", "-c", "0"});
    child.log = root_ / "launcher.log";
    child.environment = {"PATH=" + Inside(StandIns().string()) + ":/usr/local/bin:/usr/bin:/bin",
                         "HOME=" + Inside(Home().string())};
    for (const std::string& variable : display) {
        // Split at the first '=', which each entry must have. Only the value is translated: a file
        // path inside the chroot is shortened, while ":99" stays.
        const std::size_t equals = variable.find('=');
        child.environment.push_back(variable.substr(0, equals + 1) +
                                    Inside(variable.substr(equals + 1)));
    }
    child.inheritEnvironment = false;
    child.workingFolder = StartFolder();
    launcher_ = std::make_unique<ChildProcess>(child);
}

// With chroot /srv/root, "/srv/root/tmp/home" becomes "/tmp/home". Relative paths and those
// outside the root come back unchanged.
std::string LauncherSession::Inside(const std::string& path) const {
    if (options_.chroot.empty() || path.empty() || path[0] != '/') return path;
    const std::string root = fs::weakly_canonical(options_.chroot).string();
    const std::string full = fs::weakly_canonical(path).string();
    if (full.rfind(root + "/", 0) != 0) return path;
    return full.substr(root.size());
}

std::string LauncherSession::LauncherLog() const {
    return ReadLog(root_ / "launcher.log");
}

std::string LauncherSession::Opened() const {
    return ReadLog(Home() / "xdg-open.log");
}

// The timeout counts for each of the two waits, so the call can take twice as long.
LauncherForms LauncherSession::WaitForForms(std::chrono::milliseconds timeout) {
    const std::size_t count =
        options_.windowManager || options_.compositor != Compositor::None ? 1u : 2u;
    const std::vector<XWindow> windows = x_->WaitFor(
        [count](const std::vector<XWindow>& all) {
            const std::vector<XWindow> ours = WithName(all, "Valdmoor");
            if (ours.size() != count) return false;
            for (const XWindow& window : ours)
                if (window.mapState != XCB_MAP_STATE_VIEWABLE) return false;
            return true;
        },
        timeout, count == 1 ? "the launcher's window" : "the launcher's two windows");
    const std::vector<XWindow> ours = WithName(windows, "Valdmoor");
    LauncherForms forms;
    // The control window is the one that names the other as its owner, whatever order the server
    // lists them in. With one window both forms are ours[0], which makes OneWindow() true.
    const bool firstIsControl = count == 1 || ours[0].transientFor == ours[1].id;
    forms.control = firstIsControl ? ours[0] : ours[1];
    forms.backdrop = firstIsControl ? ours[count - 1] : ours[0];
    // Painted: StartBtn shows its face rather than nothing.
    const QPoint start = OnScreen(forms.control, QPoint(742, 630));
    WaitUntil([&] { return x_->PixelAt(start.x(), start.y()) != qRgb(0, 0, 0); }, timeout);
    return forms;
}

// Compares one way only: files in the client that the game lacks do not matter.
bool LauncherSession::ClientIsCurrent() const {
    // data.dat lies beside the client that runCustom names (bin/client.sh).
    if (!fs::exists(Client() / "bin/data.dat")) return false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Game())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), Game());
        const fs::path copy = Client() / relative;
        if (!fs::exists(copy) || ReadFile(copy) != ReadFile(entry.path())) return false;
    }
    return true;
}

bool LauncherSession::NoRunHoldsTheClient() const {
    // flock() belongs to the open file, so this fresh descriptor competes with a lock held through
    // any other. A missing folder counts as not free.
    const int fd = ::open(Client().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // lets go of the lock
    return free;
}

bool LauncherSession::Downloading() const {
    std::error_code error;
    // With the error code a data folder that does not exist yet gives an empty loop, hence false,
    // instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(Client() / "data", error))
        if (entry.path().filename().string().rfind(".valdmoor-", 0) == 0) return true;
    return false;
}

void LauncherSession::Screenshot(const std::string& name) {
    fs::create_directories(VALDMOOR_SCREENSHOTS);
    x_->SaveScreenshot(fs::path(VALDMOOR_SCREENSHOTS) / (name + ".png"));
}

// Afterwards Running() is false and ExitStatus() is -1, so read the status first.
void LauncherSession::Stop() {
    launcher_.reset();
}

QImage BackgroundPicture() {
    return QImage(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img-1.png"));
}

QImage SkinPicture(int id) {
    return QImage(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img%1.png").arg(id));
}

// Compares unscaled from the top-left corner, over the area both images share. Pixels not fully
// opaque are left out, as the background shows through them.
bool Shows(LauncherSession& session, const XWindow& form, QRect rect, const QImage& picture) {
    const QPoint at = OnScreen(form, rect.topLeft());
    const QImage shown = session.X().Grab(at.x(), at.y(), rect.width(), rect.height());
    const QImage face = picture.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, same = 0;
    for (int y = 0; y < std::min(face.height(), shown.height()); ++y) {
        for (int x = 0; x < std::min(face.width(), shown.width()); ++x) {
            const QRgb p = face.pixel(x, y);
            if (qAlpha(p) != 255) continue;
            ++opaque;
            const QRgb s = shown.pixel(x, y);
            // Each channel may differ by 8: 100 against 108 matches, against 109 does not.
            if (std::abs(qRed(p) - qRed(s)) <= 8 && std::abs(qGreen(p) - qGreen(s)) <= 8 &&
                std::abs(qBlue(p) - qBlue(s)) <= 8)
                ++same;
        }
    }
    // Nine tenths must match: 900 of 1000 opaque pixels pass, 899 do not. A picture without opaque
    // pixels never counts as shown.
    return opaque > 0 && same * 10 >= opaque * 9;
}

bool WaitUntilPlayOffered(LauncherSession& session, const XWindow& control,
                          std::chrono::milliseconds timeout) {
    // Its middle is about (742, 630), the point WaitForForms() probes. Any other face ends this
    // wait, so the window must be painted first.
    constexpr QRect kStartBtn(642, 607, 200, 47);
    const QImage disabled = SkinPicture(54);
    return WaitUntil([&] { return !Shows(session, control, kStartBtn, disabled); }, timeout);
}

}  // namespace valdmoor::test
