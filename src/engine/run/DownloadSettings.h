#pragma once
// What the window (or the console) hands to one update run; copied whole into the worker.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "common/Ed25519.h"

namespace valdmoor {

// A server that accepts no connection within this many seconds is given up.
inline constexpr int kDefaultConnectSeconds = 30;
// A transfer that moves no byte for this many seconds is given up: a dead or stalled server
// ends the run, while a slow one that still sends (a few bytes a second) never does.
inline constexpr int kDefaultStallSeconds = 60;
// The largest manifest accepted: room for two million entries of about 250 bytes each.
inline constexpr std::int64_t kDefaultManifestLimit = std::int64_t(512) << 20;
// A large file whose transfer broke off is asked for again (for the rest of it) after each of
// these pauses in turn, then given up.
inline const std::vector<int> kDefaultRetryPausesMs{1000, 2000, 4000};

struct DownloadSettings {
    QString baseUrl;  // base address of the update service; must end with "/"
    // Addresses that serve the same tree, each ending with "/", tried after baseUrl in this
    // order (MirrorSet.h): files come from all of them, the manifest as ManifestSource.h says.
    QStringList mirrorUrls;
    QString runCustom;  // game client's path relative to appDir; its folder part holds data.dat
    bool fullCheck = false;
    // The client folder: manifest paths resolve inside it, and the launcher's build lives there.
    QString appDir;
    // Full path of the launcher build the self entry describes; empty: the self entry is left
    // alone.
    QString launcherPath;
    // True: a new build is moved into launcherPath's place and the run goes on (console);
    // false: launcherPath is the running launcher, whose new build is written as its path +
    // ".new", and update.sh hands over to it and the launcher ends (window).
    bool replaceInPlace = false;
    QString caFile;  // extra CA bundle to trust; empty: the system store only
    int connectSeconds = kDefaultConnectSeconds;
    int stallSeconds = kDefaultStallSeconds;
    std::int64_t manifestLimit = kDefaultManifestLimit;  // bytes
    std::vector<int> retryPausesMs = kDefaultRetryPausesMs;
    // The public keys a manifest must be signed with (the build's current key and, during a
    // rotation, its next one); empty: manifests are taken unsigned, as they come.
    std::vector<Ed25519PublicKey> manifestKeys;
    // True: the run fetches the manifest, checks and plans, reports the plan and ends; it
    // fetches no file and writes nothing (no folder, no data.dat, no launcher build), and it
    // takes no lock on the client folder.
    bool dryRun = false;
};

}  // namespace valdmoor
