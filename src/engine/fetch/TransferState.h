#pragma once
// What one update run's transfers share, in parts each with one job:
//
//   progress  the counts behind the progress texts (TransferProgress.h)
//   reply     the request in progress and the one Error that ended it early (Reply.h)
//   resume    the kept bytes of the large entry being fetched, its Range, its retries
//   entries   the stage's list, the entry being written and its file (StageEntries.h)
//   decoding  the decode pool and the request's decoder, chosen once per request (Decoding.h)
//
// and the run's libcurl handle and worker pool, and the manifest as it arrives. It is the user
// data of every libcurl callback (TransferCallbacks.h) and what the stages hand each other; the
// run's thread makes one for each Execute and lets it go at the end.
//
// Threads: the run's worker only (the callbacks run inside curl_easy_perform on it); the
// decoders' threads and the pools' workers hand what they find back to it and touch none of
// this. The state owns its parts and releases them when destroyed, whichever way the run ended:
// the decoder first (it writes into the entries' files on the pool), then the file being
// written, then the pools; settings and display belong to the run and outlive the state.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/WorkerPool.h"
#include "engine/display/RunDisplay.h"
#include "engine/fetch/Decoding.h"
#include "engine/fetch/MirrorSet.h"
#include "engine/fetch/Reply.h"
#include "engine/fetch/ResumeState.h"
#include "engine/fetch/StageEntries.h"
#include "engine/fetch/TransferProgress.h"
#include "engine/manifest/File.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

class TransferState {
  public:
    // stopRequested says whether the run was asked to stop (the thread's Terminated); without
    // one it never is.
    TransferState(const DownloadSettings& settings, RunDisplay& display,
                  std::function<bool()> stopRequested = {});
    ~TransferState();
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    const DownloadSettings& settings;
    RunDisplay& display;
    // Threads for the run's loops over many items (the client's folders, the list's pieces),
    // started with the run, so that they are ready by the time the list has arrived.
    WorkerPool workers;
    // The addresses the run fetches from (settings.baseUrl, then settings.mirrorUrls) and which
    // of them are still serving (Failover.h).
    MirrorSet mirrors;
    // The run's handle (the manifest, the launcher's own build, the batches); none until the run
    // starts and after it has been let go.
    CurlHandle sharedHandle;
    QByteArray manifestBuffer;  // the manifest's body
    // The chunk store's dictionary digest (hex) the manifest taken names; empty for none.
    QByteArray storeDictionary;

    TransferProgress progress;
    Reply reply;
    ResumeState resume;
    StageEntries entries;
    Decoding decoding;

    bool StopRequested() const;
    // Native path of a manifest path inside the client folder (settings.appDir).
    QString ClientPath(const QString& manifestPath) const;
    // Native path a downloaded entry is written to (EntryTargets.h).
    QString TargetFor(const File& entry, bool firstOfStage) const;
    // curl_easy_perform on handle, its reply decoded by the decoder the request's kind chooses
    // (file requests); throws Exception with a fault of the program a callback met, or with
    // the first failure a decoding thread handed on (Decoding::Failure). A reply with
    // an HTTP status of 400 or more is a failed request: CURLE_HTTP_RETURNED_ERROR.
    CURLcode Perform(CURL* handle);
    // Why the request that Perform ended with code failed, in a few words: the reply's Error, the
    // HTTP status (with the first line of a plain-text reply), or libcurl's text.
    QString FailureReason(CURLcode code) const;
    // The most a manifest's body may hold (settings.manifestLimit), or a signature's.
    std::int64_t BodyLimit() const;
    QString BodyTooLarge() const;  // the reason for a body past BodyLimit
    // The one error of a request that Perform ended with code: why (FailureReason), where (the
    // address without a password), and of which kind.
    Error RequestError(CURLcode code) const;
    // "<address>: <reason>": RequestError's text.
    QString FailedRequestText(CURLcode code) const { return RequestError(code).Text(); }
    // The one message of a stage that failed: the reply's Notice, or text under the caption
    // "Unable to download...", each followed by lastLine (what to do next).
    void ShowFailure(const QString& text, const QString& lastLine);

  private:
    std::function<bool()> stopRequested_;
};

}  // namespace valdmoor
