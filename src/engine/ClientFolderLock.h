#pragma once
// One update run at a time on a client folder, across processes (two launchers, a launcher and
// a script): an exclusive flock on ".valdmoor.lock" in the folder. The lock goes with
// the object, or with the process however it ends; the file itself stays (removing it would
// race with a run that has just opened it). The programs a run starts do not inherit it.
//
// One thread at a time (the run's worker).

#include <QString>

namespace valdmoor {

class ClientFolderLock {
  public:
    enum class State {
        Held,         // this object holds the lock
        Busy,         // another run holds it
        Unavailable,  // no lock can be had here (a read-only folder): nothing to wait for
    };

    // Opens (or creates) the lock file in folder; nothing is locked yet.
    explicit ClientFolderLock(const QString& folder);
    ~ClientFolderLock();
    ClientFolderLock(const ClientFolderLock&) = delete;
    ClientFolderLock& operator=(const ClientFolderLock&) = delete;

    // Takes the lock if it is free; never waits.
    State TryAcquire();

    static QString FileName();  // ".valdmoor.lock"

  private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace valdmoor
