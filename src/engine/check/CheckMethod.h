#pragma once
// How the local check judges one entry, as the checker threads apply it and as a run reports
// the entries it found current. Pure functions; any thread.

#include <QString>

#include "engine/manifest/File.h"

namespace valdmoor {

enum class CheckMethod {
    Presence,   // a once entry: present is enough, its content belongs to the player
    Digest,     // the file's MD5 is compared with the manifest's (critical entries, full checks)
    Timestamp,  // a quick check: an entry not newer than the stored timestamp is trusted
};

// The method for entry (which exists on disk) in a quick or a full check.
inline CheckMethod MethodFor(const File& entry, bool quick) {
    if (entry.once) return CheckMethod::Presence;
    if (entry.critical || !quick) return CheckMethod::Digest;
    return CheckMethod::Timestamp;
}

// An entry the check found current: its path as the user reads it, and how it was judged.
struct VerifiedFile {
    QString path;
    CheckMethod method = CheckMethod::Digest;
};

}  // namespace valdmoor
