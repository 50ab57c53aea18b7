#pragma once
// Where an update run takes its manifest from: the first address of the run's MirrorSet that
// gives one this client takes, the base address first. A client with keys asks every address
// in turn and judges each manifest by its signature and publish serial (ManifestTrust.h): an
// address that cannot be reached, refuses, serves no valid signature or an older list is set
// aside for the whole run, and the next one is asked. A client without keys takes the manifest
// only from the base address: a mirror serves it files, whose digests that manifest fixes.
//
// Threads: the run's worker, with the run's handle.

#include "engine/manifest/Manifest.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class TransferState;

// Fetches, checks and parses the manifest into entries and self. Failed once the user was told
// why: with one address to ask, as that address's failure; with several, one message that names
// each address and why it was not taken. A manifest that was taken and does not parse shows the
// parser's message. Throws what ParseManifest and CheckManifestSerial throw.
StageResult TakeManifest(TransferState& run, EntrySet& entries, File& self);

}  // namespace valdmoor
