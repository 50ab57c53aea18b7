#pragma once
// Reads byte ranges of the chunk store's immutable files over HTTP, a few transfers at once
// (libcurl multi). A range reply is a 206 of exactly the bytes asked, or a 200 of the whole file
// (a server or cache that ignores Range, as nginx's proxy cache on a miss), whose bytes before
// the range are passed over and whose rest is not read; a whole-file read (length -1) takes a
// 200 of at most its bound. A transfer that breaks off is asked again for
// the bytes still missing, after each of the settings' retry pauses: what arrived is kept, since
// a name in the store never gets other bytes.
//
// Given the run's addresses, a read's url is a name under each of them, asked at the first
// address still serving. A failure that is the address's (no connection, a broken-off transfer,
// a status of 500 or more, a 404 or 410) sets it aside at once while another address serves,
// and the read goes on from there; the last address serving is never set aside, so that its
// failed reads are left to the ordinary fetch.
//
// Threads: the caller's only (the addresses are touched by one Read at a time); the run's stop
// request ends the reads between two waits.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Error.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

class MirrorSet;

struct RangeRead {
    QByteArray url;  // with addresses: the name under each
    std::int64_t from = 0;
    std::int64_t length = -1;  // -1: the whole file, at most `bound` bytes
    std::int64_t bound = 0;
    // Filled by Read: the bytes, and why they are not all there (an empty Error when they are).
    // The room bytes already holds is kept and filled: a caller that reads batch after batch
    // hands the buffers of one batch's reads to the next, whose pages are then not fresh.
    QByteArray bytes;
    Error error;
    std::int64_t requests = 0;  // transfers it took (1 unless it was resumed)
    // When set, told on the reading thread each time bytes were added, with the read as it is.
    std::function<void(const RangeRead& read)> arriving;
};

class RangeReader {
  public:
    // At most this many transfers run at once: enough to fill a link with a long round trip,
    // few enough that a service sees one player as a handful of connections.
    static constexpr int kConnections = 4;

    RangeReader(const DownloadSettings& settings, std::function<bool()> stopRequested,
                std::vector<int> retryPausesMs, MirrorSet* addresses = nullptr);
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    // Reads every one of reads; each ends with its bytes or its error. progress, when set, is
    // told every count of bytes as they arrive (on the caller's thread).
    void Read(std::vector<RangeRead>& reads,
              const std::function<void(std::int64_t bytes)>& progress = {});

    struct Transfer;  // one read's transfer state (the callbacks' data)

  private:
    void Start(Transfer& transfer);
    bool Finish(Transfer& transfer, int code);
    bool MoveOn(Transfer& transfer, int code);

    const DownloadSettings& settings_;
    std::function<bool()> stopRequested_;
    std::vector<int> retryPausesMs_;
    MirrorSet* addresses_;
    void* multi_;
};

}  // namespace valdmoor
