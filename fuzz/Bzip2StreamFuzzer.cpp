// Any bytes as a reply of bzip2 streams that arrives in chunks, through the stream-level decoders
// against one libbz2 pass over the same chunks. The first byte gives how many of the next bytes
// are chunk sizes (1 to 8, used in turn), the byte after them whether the batch cutter decodes
// its entries block by block; the rest is the reply.
//
// - BlockScanner: the marks found chunk by chunk are those of a plain search over the whole reply.
// - ParallelStreamDecoder: the same verdict as libbz2 (ended, failed, or not ended yet), in the
//   same chunk, with the same code, the same end and the same output bytes.
// - BatchStreamCutter, with entries the size of the reply's own streams (as libbz2 ends them,
//   the rest one more entry): an entry it trusts is a stream libbz2 decodes, with the same bytes
//   in its file; where it stops, it hands back exactly the bytes received from that entry on.

#include <bzlib.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "bzip2/Bzip2Bits.h"
#include "common/Md5.h"
#include "core/ThreadFailure.h"
#include "engine/decode/BatchStreamCutter.h"
#include "engine/decode/BlockScanner.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/OutputWindow.h"
#include "engine/decode/ParallelStreamDecoder.h"

namespace {

using namespace valdmoor;
using Kind = ParallelStreamDecoder::Step::Kind;

// How a stream ended up: the verdict, the chunk it was met in, and the output.
struct Outcome {
    Kind kind = Kind::More;
    int code = BZ_OK;
    std::size_t chunk = 0;  // Failed: the chunk the fault was met in; End: the chunk it ended in
    std::size_t end = 0;    // End: index in that chunk just past the stream
    QByteArray output;      // what was handed on
    QByteArray decoded;     // libbz2: also what the call that failed decoded, which is not
};

std::vector<QByteArray> Chunked(const QByteArray& reply, const std::uint8_t* sizes, int count) {
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0, i = 0; at < reply.size(); ++i) {
        const int size = sizes[i % count];
        // Most chunks small, some as large as libcurl's.
        const qsizetype length = 1 + size + (size >= 128 ? (size - 128) * 512 : 0);
        chunks.push_back(reply.mid(at, length));
        at += length;
    }
    return chunks;
}

// libbz2 over the chunks in one pass, as the sequential callback decodes them.
Outcome LibBz2(const std::vector<QByteArray>& chunks) {
    Outcome outcome;
    bz_stream stream{};
    fuzz::Require(BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK, "libbz2 starts");
    std::vector<char> window(kOutputWindow);
    for (std::size_t i = 0; i < chunks.size() && outcome.kind == Kind::More; ++i) {
        stream.next_in = const_cast<char*>(chunks[i].constData());
        stream.avail_in = unsigned(chunks[i].size());
        while (stream.avail_in > 0) {
            stream.next_out = window.data();
            stream.avail_out = unsigned(window.size());
            const int result = BZ2_bzDecompress(&stream);
            const qsizetype produced = qsizetype(window.size() - stream.avail_out);
            outcome.decoded.append(window.data(), produced);
            if (result == BZ_OK || result == BZ_STREAM_END)
                outcome.output.append(window.data(), produced);
            if (result == BZ_OK) continue;
            outcome.kind = result == BZ_STREAM_END ? Kind::End : Kind::Failed;
            outcome.code = result == BZ_STREAM_END ? BZ_OK : result;
            outcome.chunk = i;
            outcome.end = std::size_t(chunks[i].size()) - stream.avail_in;
            break;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    if (outcome.kind == Kind::Failed) outcome.end = 0;
    return outcome;
}

void CheckScanner(const QByteArray& reply, const std::vector<QByteArray>& chunks) {
    std::vector<StreamMark> found;
    BlockScanner scanner;
    for (const QByteArray& chunk : chunks)
        scanner.Scan(reinterpret_cast<const unsigned char*>(chunk.constData()),
                     std::size_t(chunk.size()), found);
    std::vector<StreamMark> searched;
    std::uint64_t window = 0;  // the last 48 bits
    const std::int64_t bits = std::int64_t(reply.size()) * 8;
    for (std::int64_t bit = 0; bit < bits; ++bit) {
        const int value = (std::uint8_t(reply[qsizetype(bit / 8)]) >> (7 - bit % 8)) & 1;
        window = ((window << 1) | std::uint64_t(value)) & ((std::uint64_t(1) << 48) - 1);
        if (bit < 47) continue;
        if (window == kBlockMagic) searched.push_back({bit - 47, StreamMark::Kind::Block});
        if (window == kEndMagic) searched.push_back({bit - 47, StreamMark::Kind::End});
    }
    fuzz::Require(found.size() == searched.size(), "the scanner finds every mark, once");
    for (std::size_t i = 0; i < found.size(); ++i)
        fuzz::Require(found[i].bit == searched[i].bit && found[i].kind == searched[i].kind,
                      "the scanner finds the marks where they are");
}

void CheckParallel(DecodePool& pool, const QByteArray& reply, const std::vector<QByteArray>& chunks,
                   const Outcome& lib) {
    const int level = HeaderLevel(reinterpret_cast<const unsigned char*>(reply.constData()),
                                  std::size_t(reply.size()));
    if (level == 0) return;  // not a stream's header: never given to this decoder
    Outcome own;
    const ParallelStreamDecoder::Output out = [&own](const char* data, std::size_t length) {
        fuzz::Require(length <= kOutputWindow, "the decoder hands on at most a window at once");
        own.output.append(data, qsizetype(length));
        return true;
    };
    ParallelStreamDecoder decoder(pool, level);
    ParallelStreamDecoder::Step step;
    std::size_t i = 0;
    for (; i < chunks.size(); ++i) {
        step = decoder.Feed(chunks[i].constData(), std::size_t(chunks[i].size()), 0, out);
        if (step.kind != Kind::More) break;
    }
    if (step.kind == Kind::More) step = decoder.Finish(out);
    fuzz::Require(step.kind != Kind::Refused, "the decoder refuses only what out refused");
    fuzz::Require(step.kind == lib.kind, "the decoder's verdict is libbz2's");
    if (step.kind != Kind::Failed)
        fuzz::Require(own.output == lib.output, "the decoder's output is libbz2's");
    if (step.kind == Kind::End) {
        fuzz::Require(i == lib.chunk && step.end == lib.end,
                      "the stream ends where libbz2 ends it");
        fuzz::Require(step.chunk == chunks[i], "the end is quoted in its own chunk");
    }
    if (step.kind == Kind::Failed) {
        // Before a fault the two hand on different amounts (whole blocks here, whole windows
        // there; the failed file goes either way), but nothing libbz2 did not decode.
        fuzz::Require(lib.decoded.startsWith(own.output),
                      "before a fault the decoder hands on what libbz2 decoded");
        fuzz::Require(step.code == lib.code, "the fault has libbz2's code");
        fuzz::Require(step.chunk == chunks[lib.chunk], "the fault is met in libbz2's chunk");
    }
}

// The reply cut where libbz2 ends its streams; what follows the last one is one more entry.
struct Entry {
    std::int64_t at;
    bool whole;  // a stream libbz2 decodes
    QByteArray content;
};

std::vector<Entry> EntriesOf(const QByteArray& reply) {
    std::vector<Entry> entries;
    for (qsizetype at = 0; at < reply.size() && entries.size() < 64;) {
        const Outcome one = LibBz2({reply.mid(at)});
        if (one.kind != Kind::End) {
            entries.push_back({at, false, QByteArray()});
            break;
        }
        entries.push_back({at, true, one.output});
        at += qsizetype(one.end);
    }
    return entries;
}

Digest Md5Of(const QByteArray& bytes) {
    Md5 md5;
    Digest digest{};
    fuzz::Require(md5.Update(bytes.constData(), std::size_t(bytes.size())) && md5.Final(digest),
                  "MD5 works");
    return digest;
}

void CheckCutter(DecodePool& pool, const QString& folder, const QByteArray& reply,
                 const std::vector<QByteArray>& chunks, bool inBlocks) {
    const std::vector<Entry> entries = EntriesOf(reply);
    if (entries.empty()) return;
    std::vector<File> list(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        list[i].path = QString::number(i);
        const std::int64_t next = i + 1 < entries.size() ? entries[i + 1].at : reply.size();
        list[i].size = next - entries[i].at;
    }
    BatchStreamCutter cutter(
        pool, list, 0, [](std::size_t) { return std::unique_ptr<EntryWriter>(); },
        [&folder](const File& entry) { return folder + '/' + entry.path; },
        std::numeric_limits<std::int64_t>::max(), inBlocks ? 1 : BatchStreamCutter::kBlocksEntry);
    std::size_t taken = 0;  // the entries put in place, in list order
    std::int64_t received = 0;
    // As the transfer takes what is decoded; true once cutting has stopped and been checked.
    const auto take = [&](bool finishing) {
        for (;;) {
            const bool wait = finishing || cutter.Stopped();
            const std::shared_ptr<EntryJob> job = cutter.TakeNext(wait);
            if (job && job->Trusted()) {
                fuzz::Require(job->Index() == taken, "entries come in list order");
                const Entry& entry = entries[taken++];
                fuzz::Require(entry.whole, "a trusted entry is a stream libbz2 decodes");
                const std::unique_ptr<EntryWriter> writer = job->TakeWriter();
                fuzz::Require(writer->Finish() == Md5Of(entry.content),
                              "a trusted entry's file holds libbz2's bytes");
                writer->Discard();
                continue;
            }
            if (!job && !wait) return false;
            if (job) job->TakeWriter().reset();
            const BatchStreamCutter::Rest rest = cutter.Fallback(job ? job->Target() : QString());
            if (rest.index >= entries.size()) return true;  // every entry was taken
            fuzz::Require(rest.index == taken, "cutting stops at the next entry to take");
            QByteArray kept;
            for (const ReceivedChunk& chunk : rest.chunks)
                kept += chunk.bytes.mid(qsizetype(chunk.from));
            fuzz::Require(kept == reply.mid(qsizetype(entries[taken].at),
                                            qsizetype(received - entries[taken].at)),
                          "the bytes handed back are those received from the entry on");
            return true;
        }
    };
    for (const QByteArray& chunk : chunks) {
        cutter.Add(chunk.constData(), std::size_t(chunk.size()), 0, received);
        received += chunk.size();
        if (take(false)) return;
    }
    take(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // OpenSSL initialises itself on its first use and keeps error state on the thread that
    // did; on a pool worker that ends before the process, that state would show as a leak.
    [[maybe_unused]] static const bool cryptoStarted = Md5().Valid();
    // The pool's threads hand what escapes them here; on any input, nothing may.
    static ThreadFailure failure;
    static DecodePool pool(failure, 4);
    static QTemporaryDir folder;
    if (size < 3 || size > 2'000'000 || !folder.isValid()) return 0;
    const int count = 1 + data[0] % 8;
    if (size < std::size_t(count) + 3) return 0;
    const bool inBlocks = (data[1 + count] & 1) != 0;
    const QByteArray reply(reinterpret_cast<const char*>(data) + 2 + count,
                           qsizetype(size) - 2 - count);
    const std::vector<QByteArray> chunks = Chunked(reply, data + 1, count);

    CheckScanner(reply, chunks);
    const Outcome lib = LibBz2(chunks);
    CheckParallel(pool, reply, chunks, lib);
    CheckCutter(pool, folder.path(), reply, chunks, inBlocks);
    fuzz::Require(!failure.Failed(), "no decoding thread fails");
    return 0;
}
