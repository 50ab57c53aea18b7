// Plays the launcher's window for the taskbar progress tests: makes the taskbar progress from
// the session bus its environment names and applies the operations given as arguments, in
// order: "show", "hide", or "COMPLETED/TOTAL". Prints "none" when there is no bus, otherwise
// "sent" once the bus daemon has every signal.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>

#include "desktop/TaskbarProgress.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::unique_ptr<valdmoor::TaskbarProgress> progress = valdmoor::TaskbarProgress::Create();
    if (!progress) {
        std::puts("none");
        return 0;
    }
    for (const QString& operation : app.arguments().mid(1)) {
        if (operation == QStringLiteral("show")) {
            progress->SetProgressState(true);
        } else if (operation == QStringLiteral("hide")) {
            progress->SetProgressState(false);
        } else {
            const QStringList parts = operation.split(u'/');
            progress->SetProgressValue(parts.value(0).toLongLong(), parts.value(1).toLongLong());
        }
    }
    // One connection's messages reach the daemon in order, so once it has answered a call made
    // after the signals, it has them all.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    if (reply.type() != QDBusMessage::ReplyMessage) return 1;
    std::puts("sent");
    return 0;
}
