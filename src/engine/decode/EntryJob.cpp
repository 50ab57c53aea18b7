#include "engine/decode/EntryJob.h"

#include <memory>
#include <vector>

#include "bzip2/Bzip2Bits.h"
#include "bzip2/decode/BlockDecoder.h"
#include "core/FaultPoint.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/OutputWindow.h"
#include "engine/decode/ParallelStreamDecoder.h"

namespace valdmoor {

namespace {

constexpr std::int64_t kTrailerBits = kMagicBits + 32;  // the end mark and the stream's CRC

bool DecodeStream(const QByteArray& stream, EntryWriter& writer, BlockDecoder& decoder) {
    // The header, then blocks one after the other until the end mark, whose CRC is that of the
    // blocks' CRCs, and which ends in the last byte (the rest of it padding).
    const auto* data = reinterpret_cast<const unsigned char*>(stream.constData());
    const auto size = std::size_t(stream.size());
    const int level = HeaderLevel(data, size);
    if (level == 0) return false;
    const std::int64_t bits = std::int64_t(size) * 8;
    std::vector<char> window(kOutputWindow);
    std::uint32_t combined = 0;
    for (std::int64_t at = kHeaderBits;;) {
        if (at + kTrailerBits > bits) return false;
        const std::uint64_t magic = ReadBits(data, at, kMagicBits);
        const auto crc = std::uint32_t(ReadBits(data, at + kMagicBits, 32));
        if (magic == kEndMagic) return crc == combined && (at + kTrailerBits + 7) / 8 == bits / 8;
        if (magic != kBlockMagic ||
            !decoder.LoadFirst(data + at / 8, int(at % 8), bits - at, level, crc))
            return false;
        while (const std::size_t n = decoder.Read(window.data(), window.size()))
            if (writer.Append(window.data(), n)) return false;
        if (!decoder.Valid()) return false;
        combined = CombineCrc(combined, crc);
        at += decoder.Length();
    }
}

}  // namespace

EntryJob::EntryJob(std::size_t index, QByteArray stream, std::unique_ptr<EntryWriter> writer,
                   std::function<QString()> targetOf, bool executable, bool strongDigest,
                   std::int64_t limit)
    : index_(index),
      executable_(executable),
      strongDigest_(strongDigest),
      limit_(limit),
      stream_(std::move(stream)),
      writer_(std::move(writer)),
      targetOf_(std::move(targetOf)),
      target_(writer_ ? writer_->Target() : QString()) {}

bool EntryJob::Decode(BlockDecoder& decoder) {
    return HasWriter() && DecodeStream(stream_, *writer_, decoder);
}

// The writer, made now when the transfer had none open for the entry.
bool EntryJob::HasWriter() {
    if (writer_) return true;
    target_ = targetOf_();
    Result<std::unique_ptr<EntryWriter>> opened =
        EntryWriter::Open(target_, executable_, strongDigest_, limit_);
    if (!opened.Failed()) writer_ = opened.Take();
    return writer_ != nullptr;
}

// The same verdict as Decode: the decoder found the stream's end exactly at the cut, and every
// byte of output reached the file. Whatever else it met (a fault, a stream that goes on, a
// write that failed) the sequential path meets again and reports.
bool EntryJob::DecodeInBlocks(DecodePool& pool, BlockBudget& budget) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream_.constData());
    const int level = HeaderLevel(bytes, std::size_t(stream_.size()));
    if (level == 0 || !HasWriter()) return false;
    const ParallelStreamDecoder::Output out = [this](const char* data, std::size_t length) {
        return !writer_->Append(data, length);
    };
    ParallelStreamDecoder decoder(pool, level, &budget,
                                  ParallelStreamDecoder::Feeding::FromPoolTask);
    ParallelStreamDecoder::Step step =
        decoder.Feed(stream_.constData(), std::size_t(stream_.size()), 0, out);
    if (step.kind == ParallelStreamDecoder::Step::Kind::More) step = decoder.Finish(out);
    return step.kind == ParallelStreamDecoder::Step::Kind::End &&
           step.end == std::size_t(stream_.size());
}

// A failure ends the job untrusted before it goes on to the pool, which hands it on: the
// transfer's worker waiting for the job is released.
void EntryJob::Run() {
    const auto decoder = std::make_unique<BlockDecoder>();
    Run(*decoder);
}

void EntryJob::Run(BlockDecoder& decoder) {
    try {
        FaultPoint("decoding");
        End(Decode(decoder));
    } catch (...) {
        End(false);
        throw;
    }
}

void EntryJob::RunInBlocks(DecodePool& pool, BlockBudget& budget) {
    bool trusted = false;
    pool.Failure().Guard("feeder", [&] {
        FaultPoint("feeder");
        trusted = DecodeInBlocks(pool, budget);
    });
    End(trusted);
}

void EntryJob::End(bool trusted) {
    QByteArray().swap(stream_);
    std::lock_guard<std::mutex> lock(mutex_);
    trusted_ = trusted;
    done_ = true;
    ended_.notify_all();
}

bool EntryJob::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

void EntryJob::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
}

}  // namespace valdmoor
