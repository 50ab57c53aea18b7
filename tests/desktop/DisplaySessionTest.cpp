// The display session, in probe processes given chosen environments, with an Xvfb of the
// test's own as the reachable X display and xcompmgr as the compositing manager.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <system_error>

#include "ChildProcess.h"
#include "ScopedEnvironment.h"
#include "StandInWindowManager.h"
#include "Waiting.h"
#include "XSession.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;

// The variables the session is judged by, all cleared first: the probe sees only those given.
const char* const kSessionVariables[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                         "DISPLAY", "XAUTHORITY"};

// The cookie that lets a program onto an X session of the test's own.
std::pair<QString, QString> Cookie(const test::XSession& x) {
    for (const std::string& variable : x.Environment())
        if (variable.rfind("XAUTHORITY=", 0) == 0)
            return {u"XAUTHORITY"_s, QString::fromStdString(variable.substr(11))};
    return {u"XAUTHORITY"_s, QString()};
}

// A DISPLAY value that no X server answers on now.
QString UnusedDisplay() {
    for (int number = 5000;; ++number) {
        const QString n = QString::number(number);
        if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) &&
            !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)))
            return u":"_s + n;
    }
}

void StartProbe(QProcess& probe, const QString& mode, const std::map<QString, QString>& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : kSessionVariables) environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : variables) environment.insert(name, value);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(DISPLAY_PROBE), {mode});
}

QString ProbeAnswer(QProcess& probe) {
    if (probe.state() != QProcess::NotRunning && !probe.waitForFinished(30000))
        return u"(did not finish)"_s;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// True once the process holds a socket: the probe opens none but its X connection.
bool HoldsASocket(qint64 pid) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) return true;
    }
    return false;
}

QString RunProbe(const QString& mode, const std::map<QString, QString>& variables) {
    QProcess probe;
    StartProbe(probe, mode, variables);
    return ProbeAnswer(probe);
}

TEST(ChooseDisplayPlatform, KeepsTheUsersChoiceAndPrefersXWaylandOnWayland) {
    test::XSession x;
    const QString reachable = QString::fromStdString(x.Display());
    const QString unreachable = UnusedDisplay();
    struct Case {
        const char* what;
        std::map<QString, QString> variables;
        QString expected;  // composition, then QT_QPA_PLATFORM as the probe left it
    };
    const Case cases[] = {
        {"the user's platform is kept",
         {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s},
          {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s},
          {u"DISPLAY"_s, reachable}},
         u"TwoWindows offscreen"_s},
        {"the user's wayland",
         {{u"QT_QPA_PLATFORM"_s, u"wayland"_s}, {u"DISPLAY"_s, reachable}},
         u"SingleWindow wayland"_s},
        {"the user's wayland-egl",
         {{u"QT_QPA_PLATFORM"_s, u"wayland-egl"_s}},
         u"SingleWindow wayland-egl"_s},
        {"the user's xcb on wayland",
         {{u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}},
         u"TwoWindows xcb"_s},
        {"wayland display with XWayland",
         {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}, {u"DISPLAY"_s, reachable}},
         u"TwoWindows xcb"_s},
        {"wayland session type with XWayland",
         {{u"XDG_SESSION_TYPE"_s, u"wayland"_s}, {u"DISPLAY"_s, reachable}},
         u"TwoWindows xcb"_s},
        {"wayland with an X display nobody answers on",
         {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}, {u"DISPLAY"_s, unreachable}},
         u"SingleWindow (unset)"_s},
        {"wayland without an X display",
         {{u"XDG_SESSION_TYPE"_s, u"wayland"_s}},
         u"SingleWindow (unset)"_s},
        {"an X11 session",
         {{u"XDG_SESSION_TYPE"_s, u"x11"_s}, {u"DISPLAY"_s, reachable}},
         u"TwoWindows (unset)"_s},
        {"a console", {{u"XDG_SESSION_TYPE"_s, u"tty"_s}}, u"TwoWindows (unset)"_s},
        {"nothing known", {}, u"TwoWindows (unset)"_s},
    };
    for (const Case& c : cases) {
        std::map<QString, QString> variables = c.variables;
        variables.insert(Cookie(x));
        EXPECT_EQ(RunProbe(u"choose"_s, variables), c.expected) << c.what;
    }
}

// Weston's X window manager ignores where clients put their windows and keeps transient ones at
// an offset of its own, so on its XWayland the launcher shows one window on Wayland instead.
TEST(ChooseDisplayPlatform, OneWaylandWindowWhereTheXWindowManagerPlacesWindowsItself) {
    test::XSession x;
    const QByteArray display = QByteArray::fromStdString(x.Display());
    // The stand-in managers connect from this process: with the session's cookie.
    test::ScopedEnvironment environment;
    environment.Set("XAUTHORITY", Cookie(x).second.toLocal8Bit());
    const std::map<QString, QString> waylandWithX{{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s},
                                                  {u"XDG_SESSION_TYPE"_s, u"wayland"_s},
                                                  {u"DISPLAY"_s, QString::fromLatin1(display)},
                                                  Cookie(x)};
    {
        test::StandInWindowManager weston(display, "Weston WM");
        EXPECT_EQ(RunProbe(u"choose"_s, waylandWithX), u"SingleWindow (unset)"_s);
        // On an X11 session the same server is an X desktop like any other.
        EXPECT_EQ(RunProbe(u"choose"_s, {{u"XDG_SESSION_TYPE"_s, u"x11"_s},
                                         {u"DISPLAY"_s, QString::fromLatin1(display)},
                                         Cookie(x)}),
                  u"TwoWindows (unset)"_s);
    }
    {
        test::StandInWindowManager other(display, "GNOME Shell");
        EXPECT_EQ(RunProbe(u"choose"_s, waylandWithX), u"TwoWindows xcb"_s);
    }
    // XWayland started by the launcher's own connection: its window manager comes a moment later.
    QProcess probe;
    StartProbe(probe, u"choose"_s, waylandWithX);
    ASSERT_TRUE(probe.waitForStarted());
    // Once it is connected (or, looking only once, already done), the manager comes.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return HoldsASocket(probe.processId()) || probe.waitForFinished(0); }));
    test::StandInWindowManager late(display, "Weston WM");
    EXPECT_EQ(ProbeAnswer(probe), u"SingleWindow (unset)"_s);
}

TEST(CompositingManagerRunning, NeverOnPlatformsWithoutAScreen) {
    EXPECT_EQ(RunProbe(u"compositing"_s, {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}}),
              u"offscreen 0"_s);
    EXPECT_EQ(RunProbe(u"compositing"_s, {{u"QT_QPA_PLATFORM"_s, u"minimal"_s}}), u"minimal 0"_s);
}

// Asks the probe until it answers expected or time runs out; xcompmgr takes its selection a
// moment after it starts.
QString AwaitAnswer(const std::map<QString, QString>& variables, const QString& expected) {
    QString answer;
    test::WaitUntil([&] { return (answer = RunProbe(u"compositing"_s, variables)) == expected; },
                    std::chrono::seconds(20));
    return answer;
}

TEST(CompositingManagerRunning, OnXWhenAManagerOwnsTheScreensSelection) {
    QTemporaryDir logs;
    test::XSession x({.screens = 2});
    const QString screen0 = QString::fromStdString(x.Display()) + u".0"_s;
    const QString screen1 = QString::fromStdString(x.Display()) + u".1"_s;
    const std::map<QString, QString> onScreen0{
        {u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"DISPLAY"_s, screen0}, Cookie(x)};
    const std::map<QString, QString> onScreen1{
        {u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"DISPLAY"_s, screen1}, Cookie(x)};
    EXPECT_EQ(RunProbe(u"compositing"_s, onScreen0), u"xcb 0"_s);
    EXPECT_EQ(RunProbe(u"compositing"_s, onScreen1), u"xcb 0"_s);

    // A manager on screen 1 composes that screen only.
    auto manager = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"xcompmgr"}, logs.filePath(u"xcompmgr.log"_s).toStdString(),
        std::vector<std::string>{"DISPLAY=" + screen1.toStdString(),
                                 "XAUTHORITY=" + Cookie(x).second.toStdString()});
    EXPECT_EQ(AwaitAnswer(onScreen1, u"xcb 1"_s), u"xcb 1"_s);
    EXPECT_EQ(RunProbe(u"compositing"_s, onScreen0), u"xcb 0"_s);

    manager.reset();  // the selection goes with its owner
    EXPECT_EQ(AwaitAnswer(onScreen1, u"xcb 0"_s), u"xcb 0"_s);
}

}  // namespace
}  // namespace valdmoor
