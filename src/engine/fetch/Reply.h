#pragma once
// What the run knows of the request in progress (or the last one): its address and kind, the
// reply's status, type and first refused bytes, and the one Error that ended it early, with the
// message the one who found it has ready for the player (a Notice), which the stage then tells
// in place of its own. Perform starts and ends each reply (TransferState.h); the callbacks and
// the decoders fill it in.
//
// Threads: the run's worker only.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/Error.h"
#include "engine/display/ProgressSink.h"

namespace valdmoor {

enum class RequestKind {
    Manifest,   // GET; the body goes to the run's manifestBuffer, Content-Length to the bars
    Signature,  // GET of the manifest's signature: as Manifest, at most kSignatureLimit bytes
    File,       // GET of one bzip2 stream, written by FileWriteCallback
    Batch,      // POST to download.php, written by FileWriteCallback; each batch sets its body
};

// A failure's message as the player reads it: text, caption and icon of its box.
struct Notice {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::Error;
};

class Reply {
  public:
    void SetAddress(QByteArray url, RequestKind kind);
    const QByteArray& Url() const { return url_; }
    RequestKind Kind() const { return kind_; }

    // Around curl_easy_perform on handle: Begin forgets the last reply, End reads the status
    // and type libcurl has for it.
    void Begin(CURL* handle);
    void End(CURL* handle);
    CURL* Handle() const { return handle_; }  // the handle inside curl_easy_perform; or null

    // HTTP status; 0 until known (asked of the handle while it is not) or when no reply came.
    long Status();
    long Status() const { return status_; }
    // A reply with an error status is a failed request, never content: KeepRefused takes its
    // first bytes, for the message, and returns what libcurl should be told it took.
    bool Refused() { return Status() >= 400; }
    std::size_t KeepRefused(const char* data, std::size_t length);
    const QByteArray& RefusedText() const { return refusedText_; }
    const QByteArray& Type() const { return type_; }
    void NoteEncoded() { encoded_ = true; }  // the reply names a Content-Encoding
    bool Encoded() const { return encoded_; }
    char* ErrorBuffer() { return curlError_.data(); }  // where libcurl explains a failure

    // What ended the transfer early (the latest cause, in place of any before it). A Notice,
    // when given, is what the stage tells in place of its own message; one given before stays
    // when the error comes back without one.
    void Fail(Error error, std::optional<Notice> notice = std::nullopt);
    // A request that could not be sent at all: error, and no text or notice of an earlier one.
    void NotSent(Error error);
    const Error& Failure() const { return failure_; }
    std::optional<Notice> TakeNotice();
    bool HasNotice() const { return notice_.has_value(); }
    // A text came where a bzip2 stream was expected ("Missing <name>") when the stage had
    // received at bytes: it fails the request, and the stage may ask again for the same entry.
    void TextInPlace(QString text, std::int64_t at);
    bool TextCame() const { return textCame_; }
    std::int64_t TextAt() const { return textAt_; }
    // The last such text (of this reply or an earlier one), or a refused reply's text taken
    // as one; the stage shows it.
    const QString& ServerText() const { return serverText_; }
    void SetServerText(QString text) { serverText_ = std::move(text); }

  private:
    QByteArray url_;
    RequestKind kind_ = RequestKind::File;
    CURL* handle_ = nullptr;
    long status_ = 0;
    QByteArray type_;
    QByteArray refusedText_;
    bool encoded_ = false;
    std::array<char, CURL_ERROR_SIZE> curlError_{};
    Error failure_;
    std::optional<Notice> notice_;
    bool textCame_ = false;
    std::int64_t textAt_ = 0;
    QString serverText_;
};

}  // namespace valdmoor
