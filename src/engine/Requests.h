#pragma once
// The libcurl options of each kind of request an update run makes, all set here: the address,
// the callbacks with the run's state as their data, and TLS (peer and host verified against the
// system's store plus, when settings.caFile is set, that bundle, which is read at each
// connection). Everything else keeps libcurl's defaults: no redirects, no time-out, no user
// agent, and the HTTP status is not examined (an error page arrives as an ordinary body).

#include <curl/curl.h>

#include <QByteArray>

namespace valdmoor {

class TransferState;

enum class RequestKind {
    Manifest,  // GET; the body goes to manifestBuffer, Content-Length to the bars' maxima
    File,      // GET of one bzip2 stream, written by FileWriteCallback
    Batch,     // POST to download.php, written by FileWriteCallback; each batch sets its body
};

// Resets handle and gives it every option of kind, for the address url (kept in
// run.currentUrl). The handle's callbacks use run, which must outlive its transfers.
void SetUpRequest(CURL* handle, TransferState& run, RequestKind kind, QByteArray url);

}  // namespace valdmoor
