#pragma once
// What one update run's transfers share: the run's libcurl handle, the decoder and the writer of
// the entry being written, the counters behind the progress texts, and the manifest as it
// arrives. It is the user data of every libcurl callback (TransferCallbacks.h) and what the
// stages hand each other; the run's thread makes one for each Execute and lets it go at the end.
//
// Threads: the run's worker only (the callbacks run inside curl_easy_perform on it). The state
// owns the handle, the decoder and the file being written, and releases them when destroyed,
// whichever way the run ended; settings and display belong to the run and outlive the state.

#include <bzlib.h>
#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ThreadFailure.h"
#include "core/WorkerPool.h"
#include "engine/decode/BatchStreamCutter.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/ParallelStreamDecoder.h"
#include "engine/display/RunDisplay.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/KeptBytes.h"
#include "engine/fetch/LargeFile.h"
#include "engine/fetch/Requests.h"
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
    // Where the run's decoding and digest threads hand what escapes them (DecodePool.h,
    // DigestThreads.h); Perform raises it on the run's worker. The destructor ends those
    // threads, in their order, before any member goes.
    ThreadFailure threadFailure;
    // Threads for the run's loops over many items (the client's folders, the list's pieces),
    // started with the run, so that they are ready by the time the list has arrived.
    WorkerPool workers;

    std::int64_t ticksPerSecond;  // of Counter
    std::int64_t sampleTime = 0;  // Counter at the start of a transfer, then at the last sample
    std::int64_t nowTime = 0;     // Counter at the latest progress update
    std::vector<File>* list = nullptr;        // download list of the current stage
    std::size_t cursor = 0;                   // entry being written (index into *list)
    std::unique_ptr<EntryWriter> outputFile;  // file being written; null when none
    int lastDecodeResult = 0;                 // of the last BZ2_bzDecompress
    std::int64_t receivedBytes = 0;           // compressed bytes received in the current stage
    std::int64_t totalBytes = 0;              // what the current stage expects in all
    std::int64_t sampleBytes = 0;             // receivedBytes at the last speed sample
    // What the manifest lists for the streams the current request asked for (-1: no bound),
    // and receivedBytes when it began: a reply that brings more is stopped (ExpectListed).
    std::int64_t listedBytes = -1;
    std::int64_t listedFrom = 0;
    // Set when a file arrived with the wrong digest or could not be put in place: the stage then
    // ends on strings[kTextCouldNotUpdate] and data.dat is not advanced.
    bool fileFailed = false;
    // Set by the self-update while it fetches the build that replaces settings.launcherPath in
    // place: the first entry of that stage is written here (TargetFor); empty otherwise.
    QString selfTarget;
    QByteArray currentUrl;                        // address of the current request
    RequestKind requestKind = RequestKind::File;  // of the current request
    QByteArray manifestBuffer;                    // the manifest's body
    // The manifest bar's maximum as the display had it when the body began, and the Counter at
    // which its progress was last shown: a long list arrives in many small chunks, and showing
    // each cost the transfer two waits for the UI thread.
    std::int64_t manifestExpected = 0;
    std::int64_t manifestShownTime = 0;
    std::int64_t progressShownTime = 0;  // the same for file transfers
    // The run's handle (the manifest, the launcher's own build, the batches); none until the run
    // starts and after it has been let go.
    CurlHandle sharedHandle;
    bz_stream bzStream{};    // decoder of the entry being written (the library's allocator)
    QString lastServerText;  // body of the last reply that was not a bzip2 stream
    // The stream of an entry larger than this is decoded on every core (largeStream, with the
    // pool's workers, made when first needed) instead of through bzStream.
    std::int64_t parallelStreamSize = LargeFileThreshold;
    std::unique_ptr<DecodePool> decodePool;
    std::unique_ptr<ParallelStreamDecoder> largeStream;
    // Set for the fetch stage's batch requests: the reply's small entries are cut apart by their
    // sizes and decoded on the pool (batch) from the first one on whose stream begins.
    bool cutBatchReplies = false;
    // Of those, an entry this large or larger is decoded block by block on every core.
    std::int64_t blocksEntrySize = BatchStreamCutter::kBlocksEntry;
    std::unique_ptr<BatchStreamCutter> batch;
    // The kept bytes of the large entry being fetched (null for batches, or when none can be
    // kept), and from which byte on its request asked (0: the whole stream). keptSettled is
    // set once the reply's first bytes have shown whether it continues them.
    std::unique_ptr<KeptBytes> kept;
    std::int64_t askedFrom = 0;
    bool keptSettled = false;
    // The entry being written began with kept bytes decoded again: a fault the decoder finds
    // from then on makes the entry start over (startOver) instead of failing the stage.
    bool resumedFromKept = false;
    // Set when the kept bytes did not fit the reply (a 416, a Content-Range elsewhere): they
    // are gone, and the entry is asked for again from its first byte.
    bool startOver = false;
    // The message of an Exception raised inside a libcurl callback, which must not unwind
    // through libcurl: Perform throws it once the transfer has returned.
    std::optional<QString> pendingError;

    // What the current (or last) request's reply was; Perform resets them.
    CURL* activeHandle = nullptr;  // the handle inside curl_easy_perform; null outside
    long replyStatus = 0;          // HTTP status; 0 until known (or when no reply came)
    QByteArray replyType;          // Content-Type
    // The first bytes of a reply with an error status: never content, only the reason.
    QByteArray refusedText;
    bool textReply = false;     // a text came where a bzip2 stream was expected
    bool replyEncoded = false;  // the reply names a Content-Encoding (the manifest's gzip)
    // Why a callback ended the transfer (the manifest's limit, a file that cannot be written,
    // damaged data); it says more than libcurl's "Failure writing output".
    std::optional<QString> abortReason;
    // What a callback found that ends its stage (a file that cannot be written, damaged data),
    // told once, by the stage, in place of its own message (ShowFailure).
    struct Notice {
        QString text;
        QString caption;
        MessageIcon icon = MessageIcon::Error;
    };
    std::optional<Notice> failureNotice;
    std::array<char, CURL_ERROR_SIZE> curlError{};  // libcurl's text for a failure

    bool StopRequested() const;
    // The next request asks for streams the manifest lists as bytes long in all, counted from
    // the stage's receivedBytes as it is now (kept bytes the reply continues count with it).
    void ExpectListed(std::int64_t bytes) {
        listedBytes = bytes;
        listedFrom = receivedBytes;
    }
    // Native path of a manifest path inside the client folder (settings.appDir).
    QString ClientPath(const QString& manifestPath) const;
    // Native path a downloaded entry is written to: the first entry of a stage whose path in the
    // client folder is the running launcher's own file (settings.launcherPath, when it is not
    // replaced in place) goes beside it as that path + ".new" (or to selfTarget when that is
    // set); every other entry to its own path.
    QString TargetFor(const File& entry, bool firstOfStage) const;
    // curl_easy_perform on handle; throws Exception with what a callback left in pendingError,
    // or with the first failure a thread of the run handed to threadFailure.
    // A reply with an HTTP status of 400 or more is a failed request: CURLE_HTTP_RETURNED_ERROR.
    CURLcode Perform(CURL* handle);
    // Why the request that Perform ended with code failed, in a few words: abortReason, the
    // HTTP status (with the first line of a plain-text reply), or libcurl's text.
    QString FailureReason(CURLcode code) const;
    // The most a manifest's body may hold (settings.manifestLimit), or a signature's.
    std::int64_t BodyLimit() const;
    QString BodyTooLarge() const;  // the reason for a body past BodyLimit
    // "<address>: <reason>", the address without a password.
    QString FailedRequestText(CURLcode code) const;
    // The one message of a stage that failed: what a callback noted (failureNotice), or text
    // under the caption "Unable to download...", each followed by lastLine (what to do next).
    void ShowFailure(const QString& text, const QString& lastLine);

    static std::int64_t Counter();  // the high-resolution counter, in ticks of ticksPerSecond

  private:
    std::function<bool()> stopRequested_;
};

}  // namespace valdmoor
