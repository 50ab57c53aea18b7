#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <stdexcept>

namespace valdmoor::test {

SessionBus::SessionBus() {
    if (!FFolder.isValid()) throw std::runtime_error("no temporary folder");
    FAddress = "unix:path=" + QFile::encodeName(FFolder.filePath(QStringLiteral("bus")));
    FDaemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=" + FAddress.toStdString()},
        QFile::encodeName(FFolder.filePath(QStringLiteral("daemon.log"))).toStdString());
    FConnectionName = QStringLiteral("test-bus-") + QUuid::createUuid().toString(QUuid::Id128);
    const QDeadlineTimer deadline(20000);
    while (!QDBusConnection::connectToBus(QString::fromLatin1(FAddress), FConnectionName)
                .isConnected()) {
        QDBusConnection::disconnectFromBus(FConnectionName);
        if (deadline.hasExpired() || !FDaemon->Running())
            throw std::runtime_error("dbus-daemon did not come up");
        QThread::msleep(20);
    }
}

SessionBus::~SessionBus() {
    QDBusConnection::disconnectFromBus(FConnectionName);
    FDaemon.reset();
}

QDBusConnection SessionBus::Connection() const {
    return QDBusConnection(FConnectionName);
}

}  // namespace valdmoor::test
