#include "engine/EntryJob.h"

#include <bzlib.h>

#include <vector>

#include "engine/Bzip2Bits.h"
#include "engine/ParallelStreamDecoder.h"
#include "engine/TransferCallbacks.h"

namespace valdmoor {

EntryJob::EntryJob(std::size_t index, QByteArray stream, std::unique_ptr<EntryWriter> writer,
                   std::function<QString()> targetOf, bool executable, bool strongDigest)
    : index_(index),
      executable_(executable),
      strongDigest_(strongDigest),
      stream_(std::move(stream)),
      writer_(std::move(writer)),
      targetOf_(std::move(targetOf)),
      target_(writer_ ? writer_->Target() : QString()) {}

bool EntryJob::Decode() {
    if (!writer_) {
        int error = 0;
        target_ = targetOf_();
        writer_ = EntryWriter::Create(target_, executable_, &error, strongDigest_);
        if (!writer_) return false;
    }
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = stream_.data();
    stream.avail_in = unsigned(stream_.size());
    std::vector<char> window(kOutputWindow);
    bool ended = false;
    for (;;) {
        stream.next_out = window.data();
        stream.avail_out = unsigned(window.size());
        const int result = BZ2_bzDecompress(&stream);
        const std::size_t produced = window.size() - stream.avail_out;
        std::size_t written = 0;
        if ((result != BZ_OK && result != BZ_STREAM_END) ||
            !writer_->Write(window.data(), produced, &written))
            break;
        if (result == BZ_STREAM_END) {
            ended = stream.avail_in == 0;  // the stream ends exactly where the cut does
            break;
        }
        if (stream.avail_in == 0 && produced == 0) break;  // the cut ends inside the stream
    }
    BZ2_bzDecompressEnd(&stream);
    return ended;
}

// The writer, made now when the transfer had none open for the entry.
bool EntryJob::HasWriter() {
    if (writer_) return true;
    int error = 0;
    target_ = targetOf_();
    writer_ = EntryWriter::Create(target_, executable_, &error, strongDigest_);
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
        std::size_t written = 0;
        return writer_->Write(data, length, &written);
    };
    ParallelStreamDecoder decoder(pool, level, &budget);
    ParallelStreamDecoder::Step step =
        decoder.Feed(stream_.constData(), std::size_t(stream_.size()), 0, out);
    if (step.kind == ParallelStreamDecoder::Step::Kind::More) step = decoder.Finish(out);
    return step.kind == ParallelStreamDecoder::Step::Kind::End &&
           step.end == std::size_t(stream_.size());
}

void EntryJob::Run() {
    End(Decode());
}

void EntryJob::RunInBlocks(DecodePool& pool, BlockBudget& budget) {
    End(DecodeInBlocks(pool, budget));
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
