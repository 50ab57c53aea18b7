#pragma once
// One update run at a time on a client folder, across processes (two launchers, a launcher and
// a script): an exclusive flock on the folder's own descriptor, so that no file of ours is left
// in it, whatever the run does. A folder that is missing is made (with its missing parents) when
// the lock is first tried; RemoveMadeFolders takes those away again for a run that ends having
// written nothing into them. The lock goes with the object, or with the process however it
// ends. The programs a run starts do not inherit it.
//
// One thread at a time (the run's worker).

#include <QString>
#include <QStringList>

#include "core/Error.h"

namespace valdmoor {

class ClientFolderLock {
  public:
    // Nothing is made or locked yet.
    explicit ClientFolderLock(QString folder);
    ~ClientFolderLock();
    ClientFolderLock(const ClientFolderLock&) = delete;
    ClientFolderLock& operator=(const ClientFolderLock&) = delete;

    // Takes the lock if it is free; never waits. Empty once this object holds the lock. An
    // Error of kind Refused while another run holds it: a folder that another run removed or
    // replaced while this one waited is refused once more, and the next try locks what is there
    // now. Any other Error (kind Disk: the folder cannot be made or opened, a file system without
    // flock on folders, NFS for one) means no lock can be had here, and the run must not go on.
    [[nodiscard]] Error TryAcquire();
    // While the lock is held: removes the folders TryAcquire made, innermost first, as long as
    // each is empty.
    void RemoveMadeFolders();

  private:
    Error Open();
    bool StillTheFolder() const;  // the path still names the folder that fd_ is open on
    void Close();

    QString folder_;
    int fd_ = -1;
    bool held_ = false;
    QStringList made_;  // innermost first
};

}  // namespace valdmoor
