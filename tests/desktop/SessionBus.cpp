#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <stdexcept>

namespace valdmoor::test {

SessionBus::SessionBus() {
    if (!folder_.isValid()) throw std::runtime_error("no temporary folder");
    address_ = "unix:path=" + QFile::encodeName(folder_.filePath(QStringLiteral("bus")));
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=" + address_.toStdString()},
        QFile::encodeName(folder_.filePath(QStringLiteral("daemon.log"))).toStdString());
    connectionName_ = QStringLiteral("test-bus-") + QUuid::createUuid().toString(QUuid::Id128);
    const QDeadlineTimer deadline(20000);
    while (!QDBusConnection::connectToBus(QString::fromLatin1(address_), connectionName_)
                .isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName_);
        if (deadline.hasExpired() || !daemon_->Running())
            throw std::runtime_error("dbus-daemon did not come up");
        QThread::msleep(20);
    }
}

SessionBus::~SessionBus() {
    QDBusConnection::disconnectFromBus(connectionName_);
    daemon_.reset();
}

QDBusConnection SessionBus::Connection() const {
    return QDBusConnection(connectionName_);
}

}  // namespace valdmoor::test
