/*
 * Hands a growing read from one thread to another through a single buffer, allocated once at full
 * capacity and never moved. Arrived writes only past the length already published, so spans given
 * out earlier stay valid and unchanged while more bytes are appended.
 */
#include "engine/chunks/ArrivingBytes.h"

#include <algorithm>
#include <cstring>

namespace valdmoor {

ArrivingBytes::ArrivingBytes(std::size_t capacity)
    : bytes_(new std::uint8_t[std::max<std::size_t>(capacity, 1)]), capacity_(capacity) {}

void ArrivingBytes::Arrived(const QByteArray& bytes, std::int64_t requests) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_ || ended_) return;
        // Taken anew until the first byte is in, so a transfer that restarts before it brought
        // anything breaks nothing.
        if (size_ == 0) requests_ = requests;
        const auto now = std::size_t(bytes.size());
        if (requests != requests_ || now < size_ || now > capacity_) {
            broken_ = true;
        } else {
            std::memcpy(bytes_.get() + size_, bytes.constData() + size_, now - size_);
            size_ = now;
        }
    }
    changed_.notify_all();
}

void ArrivingBytes::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

std::span<const std::uint8_t> ArrivingBytes::Next(std::size_t have) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || broken_ || size_ > have; });
    // Never more than the caller already has: with have 300 and 500 bytes stored it gets 300, and
    // the missing growth tells it to stop.
    if (broken_) return {bytes_.get(), std::min(have, size_)};
    return {bytes_.get(), size_};
}

bool ArrivingBytes::Broken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
}

std::span<const std::uint8_t> ArrivingBytes::Whole() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    if (broken_) return {};
    return {bytes_.get(), size_};
}

}  // namespace valdmoor
