#pragma once
// The transfer state of an update run in a fresh client folder, with the recording sink and the
// English texts, and the run's shared handle as Execute makes it; no thread: the stage under
// test is called on the test's thread.

#include <curl/curl.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "RecordingSink.h"
#include "TestServer.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"
#include "engine/fetch/TransferState.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor::test {

// Scripted replies of the test server.
inline Reply Answer(const QByteArray& body, int status = 200) {
    Reply reply;
    reply.body = body;
    reply.status = status;
    return reply;
}
inline Reply Chunked(const QByteArray& body, std::vector<std::size_t> chunks) {
    Reply reply = Answer(body);
    reply.chunks = std::move(chunks);
    return reply;
}
inline Reply DroppedAfter(const QByteArray& body, std::size_t bytes) {
    Reply reply = Answer(body);
    reply.dropAfter = bytes;
    return reply;
}

class StageRun {
  public:
    explicit StageRun(const QString& baseUrl = QStringLiteral("http://127.0.0.1:9/"),
                      bool withHandle = true)
        : withHandle_(withHandle) {
        DownloadSettings settings;
        settings.baseUrl = baseUrl;
        settings.appDir = folder_.path();
        Configure(settings);
    }

    // Rebuilds the run's state with changed settings (the folder, sink and texts stay).
    template <typename Change>
    void Reconfigure(Change change) {
        DownloadSettings settings = settings_;
        change(settings);
        Configure(settings);
    }

    TransferState& run() { return *state_; }
    // What TThread::Terminate is to a running thread: the stages see it as a stop request.
    void Terminate() { stopRequested_ = true; }
    QString Folder() const { return folder_.path(); }
    QString Path(const QString& relative) const { return folder_.filePath(relative); }

    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    double stored = 0.0;

  private:
    void Configure(const DownloadSettings& settings) {
        state_.reset();
        settings_ = settings;
        state_ = std::make_unique<TransferState>(settings_, display_,
                                                 [this] { return stopRequested_.load(); });
        if (withHandle_) state_->sharedHandle.reset(curl_easy_init());
    }

    QTemporaryDir folder_;
    bool withHandle_;
    std::atomic<bool> stopRequested_{false};
    DownloadSettings settings_;
    RunDisplay display_{sink, strings};
    std::unique_ptr<TransferState> state_;
};

}  // namespace valdmoor::test
