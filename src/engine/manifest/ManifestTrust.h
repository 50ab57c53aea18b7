#pragma once
// What a client with keys (DownloadSettings::manifestKeys) asks of a manifest before it uses
// it: files.xml.sig, fetched beside it, must be a valid Ed25519 signature of the manifest's
// exact bytes by one of the keys (checked before anything is parsed), and the publish serial
// the signed manifest carries must not be smaller than the newest one accepted before
// (serial.dat). A client without keys never calls these.
//
// Threads: the run's worker. A refusal says why and shows nothing (ManifestSource.h does);
// nothing has been touched then.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "common/Ed25519.h"
#include "engine/manifest/Manifest.h"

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

// Why a manifest is not taken: in a few words, for a message that names each address, and the
// message of a run that has no other address to ask.
struct ManifestRefusal {
    QString why;
    QString text;
    QString caption;
};

// Fetches files.xml.sig from address (the one the manifest came from) with the run's handle
// and judges run.manifestBuffer by it; the buffer is left as it was. None for a valid
// signature.
std::optional<ManifestRefusal> CheckManifestSignature(TransferState& run, const QString& address);

// Refuses a manifest without a serial, or with one smaller than serial.dat holds; records a
// greater one there (not in a dry run). Throws Exception when serial.dat cannot be read or written.
std::optional<ManifestRefusal> CheckManifestSerial(TransferState& run,
                                                   const ManifestHeader& header);

}  // namespace valdmoor
