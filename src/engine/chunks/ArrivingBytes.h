#pragma once
// The bytes of one whole-file read as they arrive, handed from the thread that reads to one that
// decodes them meanwhile: the reading thread copies in what is new each time more came, the
// other waits for more and sees the bytes from the start as far as they came. A read asked again
// from its start (its bytes begin anew) or bringing more than the capacity is broken: its bytes
// are then not handed on, and the decoding thread takes the read's bytes whole once it ended.
//
// Threads: Arrived and End from the reading thread; Next, Whole and Broken from one other.

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace valdmoor {

class ArrivingBytes {
  public:
    explicit ArrivingBytes(std::size_t capacity);

    // bytes: all the read holds so far; requests: the transfers it took so far (a new one
    // begins it again from its start).
    void Arrived(const QByteArray& bytes, std::int64_t requests);
    // Nothing more comes (the read ended, well or not, or was stopped).
    void End();

    // Waits until more than have bytes arrived or nothing more comes, and gives the bytes from
    // the start as far as they came: have of them when nothing more comes (none when broken).
    std::span<const std::uint8_t> Next(std::size_t have);
    // Waits until nothing more comes, and gives every byte that came (none when broken): after
    // it, the read's own fields may be looked at.
    std::span<const std::uint8_t> Whole();
    bool Broken() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::int64_t requests_ = 0;  // of the first bytes
    bool ended_ = false;
    bool broken_ = false;
};

}  // namespace valdmoor
