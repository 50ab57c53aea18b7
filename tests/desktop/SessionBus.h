#pragma once
// A private D-Bus session bus for one test: dbus-daemon listening on a socket in a temporary
// folder, ended (with its process group) when the object goes. Also a connection of the test's
// own to it.

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "ChildProcess.h"

namespace valdmoor::test {

class SessionBus {
  public:
    // Throws std::runtime_error when the daemon does not come up.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    const QByteArray& Address() const { return address_; }
    // The test's own connection to this bus (connected).
    QDBusConnection Connection() const;

  private:
    QTemporaryDir folder_;
    QByteArray address_;
    QString connectionName_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace valdmoor::test
