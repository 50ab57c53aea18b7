#pragma once
// The libcurl options of each kind of request an update run makes, all set here: the address,
// the callbacks with the run's state as their data, TLS (peer and host verified against the
// system's store plus, when settings.caFile is set, that bundle, which is read at each
// connection), http and https only, a connect time-out and a stall cut-off (settings'
// connectSeconds and stallSeconds: no byte in that time ends the transfer, a slow one that
// still moves never ends), and for the manifest its size limit and every content encoding
// libcurl decodes. Every request names the build: User-Agent "valdmoor-launcher/VERSION".
// libcurl's text for a failure goes to the run's reply. No redirects; a reply with an HTTP
// status of 400 or more is a failed request (TransferState::Perform), never content.

#include <curl/curl.h>

#include <QByteArray>
#include <cstdint>

#include "engine/fetch/Reply.h"

namespace valdmoor {

class TransferState;
struct DownloadSettings;

// An Ed25519 signature is 64 bytes; anything much longer is no signature, and is not read on.
constexpr std::int64_t kSignatureLimit = 512;

// Resets handle and gives it every option of kind, for the address url (kept in
// run.reply). The handle's callbacks use run, which must outlive its transfers.
void SetUpRequest(CURL* handle, TransferState& run, RequestKind kind, QByteArray url);

// What every request shares, whatever it reads: the User-Agent, TLS, the schemes, the connect
// time-out and stall cut-off of settings, and errorBuffer for libcurl's text of a failure.
void SetUpConnection(CURL* handle, const DownloadSettings& settings, char* errorBuffer);

}  // namespace valdmoor
