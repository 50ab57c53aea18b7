#pragma once
// A real update run (created suspended, never started) in a fresh client folder, with the
// recording sink and the English texts; the stage under test is called on the test's thread.

#include <bzlib.h>
#include <curl/curl.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "DownloaderThread.h"
#include "RecordingSink.h"
#include "StringTable.h"
#include "TestServer.h"
#include "UnitState.h"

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
                      bool withHandle = true) {
        DownloadSettings settings;
        settings.baseUrl = baseUrl;
        settings.appDir = folder_.path();
        settings.sink = &sink;
        settings.strings = &strings;
        Configure(settings);
        // The run's shared handle, as Execute makes it; a second run in the same test shares
        // the first one's.
        if (withHandle && Unit().sharedHandle == nullptr) {
            Unit().sharedHandle = curl_easy_init();
            ownsHandle_ = true;
        }
        Unit().lastServerText.clear();
    }
    ~StageRun() {
        // What Execute releases at its end: a stage left on its own may keep a live decoder.
        BZ2_bzDecompressEnd(&Unit().bzStream);
        run_.reset();
        if (ownsHandle_ && Unit().sharedHandle != nullptr) {
            curl_easy_cleanup(Unit().sharedHandle);
            Unit().sharedHandle = nullptr;
        }
    }

    // Rebuilds the run with changed settings (the folder, sink and texts stay).
    template <typename Change>
    void Reconfigure(Change change) {
        DownloadSettings settings = run_->settings;
        change(settings);
        Configure(settings);
    }

    TDownloaderThread& run() { return *run_; }
    QString Folder() const { return folder_.path(); }
    QString Path(const QString& relative) const { return folder_.filePath(relative); }

    RecordingSink sink;
    QStringList strings = LanguageTexts(0);
    double stored = 0.0;

  private:
    void Configure(const DownloadSettings& settings) {
        run_.reset();
        run_ = std::make_unique<TDownloaderThread>(true, stored, settings);
    }

    QTemporaryDir folder_;
    bool ownsHandle_ = false;
    std::unique_ptr<TDownloaderThread> run_;
};

}  // namespace valdmoor::test
