#pragma once
// What a client with keys (DownloadSettings::manifestKeys) asks of a manifest before it uses
// it: files.xml.sig, fetched beside it, must be a valid Ed25519 signature of the manifest's
// exact bytes by one of the keys (checked before anything is parsed), and the publish serial
// the signed manifest carries must not be smaller than the newest one accepted before
// (serial.dat). A client without keys never calls these.
//
// Threads: the run's worker. Each stage that refuses has shown why (a message captioned
// "Update list refused", the status line) and returns Failed; nothing has been touched then.

#include <QByteArray>
#include <optional>
#include <vector>

#include "common/Ed25519.h"
#include "engine/manifest/Manifest.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class TransferState;

enum class SignatureVerdict {
    Valid,    // signed by one of the keys
    Missing,  // no signature was served
    Invalid,  // not a signature of these bytes by any of the keys: changed, or another key's
};

SignatureVerdict JudgeSignature(const QByteArray& manifest,
                                const std::optional<QByteArray>& signature,
                                const std::vector<Ed25519PublicKey>& keys);

// Fetches files.xml.sig with the run's handle and judges run.manifestBuffer by it; the buffer
// is left as it was. Done only for a valid signature.
StageResult VerifyManifestSignature(TransferState& run);

// Refuses a manifest without a serial, or with one smaller than serial.dat holds; records a
// greater one there (not in a dry run). Throws Exception when serial.dat cannot be read or written.
StageResult AcceptManifestSerial(TransferState& run, const ManifestHeader& header);

}  // namespace valdmoor
