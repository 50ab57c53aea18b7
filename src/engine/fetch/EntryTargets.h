#pragma once
// Where a stage's downloaded entries are written: each to its own path in the client folder,
// except the running launcher's own file, which goes beside it as that path + ".new" (update.sh
// moves it into place), and the build of a self-update that replaces a launcher in place.
//
// A value: copies may be read on any thread (the pool's jobs take one).

#include <QString>

#include "engine/manifest/File.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

class EntryTargets {
  public:
    // selfTarget: the build of a self-update that replaces the launcher in place is written
    // there, as the first entry of its stage; empty otherwise.
    EntryTargets(const DownloadSettings& settings, QString selfTarget);

    // Native path of a manifest path inside the client folder.
    QString ClientPath(const QString& manifestPath) const;
    // Native path a downloaded entry is written to: the first entry of a stage whose path in
    // the client folder is the running launcher's own file (when it is not replaced in place)
    // goes beside it as that path + ".new" (or to the self target when one is set); every other
    // entry to its own path.
    QString TargetFor(const File& entry, bool firstOfStage) const;

  private:
    QString appDir_;
    QString launcherPath_;
    bool replaceInPlace_;
    QString selfTarget_;
};

}  // namespace valdmoor
