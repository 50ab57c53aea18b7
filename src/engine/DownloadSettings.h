#pragma once
// What the window (or the console) hands to one update run; copied whole into the worker.

#include <QString>

namespace valdmoor {

struct DownloadSettings {
    QString baseUrl;    // base address of the update service; must end with "/"
    QString runCustom;  // game client's path relative to appDir; its folder part holds data.dat
    bool fullCheck = false;
    // The client folder: manifest paths resolve inside it, and the launcher's build lives there.
    QString appDir;
    // File name part of the running launcher (the ".new" rule, the self entry); empty: none.
    QString launcherName;
    // Full path of the launcher build the self entry describes; empty: the self entry is left
    // alone.
    QString launcherPath;
    // True: a new build is moved into launcherPath's place and the run goes on (console);
    // false: update.sh hands over to the new build and the launcher ends (window).
    bool replaceInPlace = false;
    QString caFile;  // extra CA bundle to trust; empty: the system store only
};

}  // namespace valdmoor
