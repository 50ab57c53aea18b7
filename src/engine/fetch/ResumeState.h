#pragma once
// Whether the request for a large entry continues the bytes kept of it (KeptBytes.h), and how
// often it is asked for again. Before each attempt Begin opens the kept bytes and asks for what
// follows them (a Range); the reply's first bytes settle whether it continues them (a 206 from
// that byte on: they are decoded again first; a 200: they are emptied; anything else: they go,
// and the entry starts over from its first byte). What arrives is kept before it is decoded, so
// that a break leaves every byte that came. After the request End says what becomes of them.
//
// Threads: the run's worker only. The state owns the kept bytes of the entry being fetched.

#include <curl/curl.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "engine/fetch/KeptBytes.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class ResumeState {
  public:
    // pauses: how long to wait before each attempt after the first (settings.retryPausesMs).
    explicit ResumeState(const std::vector<int>& pauses) : pauses_(pauses) {}

    // Before an attempt at entry, whose file is target: its kept bytes, and a Range on handle
    // for what follows them. Kept bytes as long as the whole stream leave nothing to ask for:
    // they are emptied. Nothing is kept when the file cannot be had (WhyNotKept says why).
    void Begin(CURL* handle, const QString& target, const File& entry);
    // A batch, or a request whose entry keeps nothing.
    bool Keeping() const { return kept_ != nullptr; }
    std::int64_t AskedFrom() const { return askedFrom_; }
    const Error& WhyNotKept() const { return whyNotKept_; }

    // Takes kept bytes again, as they had just arrived; its Error ends the replay.
    using Replay = std::function<Error(char* data, std::size_t length)>;
    // With the reply's first bytes, once: status and the handle's Content-Range decide; a
    // failed Error ends the transfer (the entry then starts over).
    bool Settled() const { return settled_; }
    Error Settle(long status, CURL* handle, const Replay& replay);
    // Bytes of the reply, kept before they are decoded; once the whole stream of entrySize bytes
    // is kept they continue nothing and go at once.
    void Keep(const char* data, std::size_t length, std::int64_t entrySize);
    // Bytes that do not decode are no beginning to continue from.
    void Drop();

    // A fault found once kept bytes were decoded again may be a fault in those (a power cut in
    // the middle of their write), which is no fault of the service: the entry starts over
    // without a word instead of failing the stage.
    bool ResumedFromKept() const { return resumedFromKept_; }
    void StartOver() {
        Drop();
        startOver_ = true;
    }
    bool StartsOver() const { return startOver_; }

    // The request has ended with code and the reply's status: the kept bytes go with a finished
    // entry (finished) and when it starts over, also after a 416 to a Range (it then starts
    // over); otherwise they stay on disk for the next attempt.
    void End(bool finished, CURLcode code, long status);
    // The pause before attempt (1 for the first retry); none when no attempt is left.
    std::optional<int> PauseBefore(std::size_t attempt) const;

  private:
    const std::vector<int>& pauses_;
    std::unique_ptr<KeptBytes> kept_;
    Error whyNotKept_;
    std::int64_t askedFrom_ = 0;  // 0: the whole stream was asked for
    bool settled_ = false;
    bool resumedFromKept_ = false;
    bool startOver_ = false;
};

}  // namespace valdmoor
