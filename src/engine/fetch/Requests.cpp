#include "engine/fetch/Requests.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFile>
#include <string>

#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor {

namespace {

// Names the client and its build to the service's logs.
constexpr char kUserAgent[] = "valdmoor-launcher/";
constexpr long kManifestBufferBytes = 256 * 1024;

// libcurl has filled the context's store from the system's CA store when it calls this; the
// extra bundle is added to it, not put in its place (as CURLOPT_CAINFO would).
CURLcode AddExtraBundle(CURL*, void* sslContext, void* caFile) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    const QByteArray path = QFile::encodeName(*static_cast<const QString*>(caFile));
    return store != nullptr && X509_STORE_load_file(store, path.constData()) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

void SetUpTls(CURL* handle, const QString& caFile) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile.isEmpty()) return;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &AddExtraBundle);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &caFile);
}

}  // namespace

// Every request: where libcurl explains a failure, which schemes it may use (an ftp:// or file://
// base address would otherwise be followed), and when it gives up on a server.
void SetUpConnection(CURL* handle, const DownloadSettings& settings, char* errorBuffer) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // the run is one thread among others
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(settings.connectSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(settings.stallSeconds));
    SetUpTls(handle, settings.caFile);
    const std::string userAgent = std::string(kUserAgent) + kProjectVersion;  // libcurl copies it
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
}

void SetUpRequest(CURL* handle, TransferState& run, RequestKind kind, QByteArray url) {
    curl_easy_reset(handle);
    run.reply.SetAddress(std::move(url), kind);
    curl_easy_setopt(handle, CURLOPT_URL, run.reply.Url().constData());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
    switch (kind) {
        case RequestKind::Manifest:
        case RequestKind::Signature:
            // The manifest is text and grows with the game: every encoding libcurl can decode
            // is offered, and the body arrives decoded. Files are bzip2 streams already.
            curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ManifestWriteCallback);
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, &run);
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(run.BodyLimit()));
            // A long list arrives in fewer, larger pieces: each one costs a callback.
            curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kManifestBufferBytes);
            break;
        case RequestKind::Batch:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            [[fallthrough]];
        case RequestKind::File:
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &FileWriteCallback);
            break;
    }
    SetUpConnection(handle, run.settings, run.reply.ErrorBuffer());
}

}  // namespace valdmoor
