// One thread decoding the blocks of a ~50 MB file as the publisher compresses it, block by
// block: with libbz2, each block wrapped as a one-block stream (what BlockJob did before), and
// with BlockDecoder straight from the block's bits. Two files: text, records and random bytes
// mixed, and base64-like text.
//   build/bench/bench_block_decode

#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bzip2/Bzip2Bits.h"
#include "bzip2/decode/BlockDecoder.h"
#include "bzip2/encode/BlockCompressor.h"

namespace {

using namespace valdmoor;

// Parts of 64 KiB take turns: words, records, noise, then words again. The seed is fixed, so each
// run decodes the same bytes. A word has 2 to 10 letters.
std::string MixedContent(std::size_t size) {
    std::mt19937 random(1);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int k = 0, n = 2 + int(random() % 9); k < n; ++k) word += char('a' + random() % 26);
        words.push_back(word);
    }
    std::string content;
    // The last part begins below size and can pass it by 64 KiB plus less than one item, the
    // longest being a 26-byte record. The 70,000 spare bytes cover that, so the string is not
    // reallocated as it grows.
    content.reserve(size + 70'000);
    for (int part = 0; content.size() < size; ++part) {
        const std::size_t end = content.size() + 64 * 1024;
        switch (part % 3) {
            case 0:  // prose
                while (content.size() < end) content += words[random() % words.size()] + ' ';
                break;
            case 1:  // records
                while (content.size() < end)
                    content += std::to_string(random() % 1000000) + ';' +
                               words[random() % words.size()] + ';' +
                               std::to_string(random() % 5000) + ".00\n";
                break;
            default:  // noise
                while (content.size() < end) content += char(random());
        }
    }
    content.resize(size);
    return content;
}

std::string Base64Content(std::size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(2);
    std::string content(size, '\0');
    // The index stays within 0 to 63, so the terminating zero of kDigits is never picked. Each
    // character carries 6 random bits in a byte of 8.
    for (char& c : content) c = kDigits[random() % 64];
    return content;
}

// The content cut into the publisher's blocks, compressed on several threads.
std::vector<CompressedBlock> Blocks(const std::string& content) {
    // Rounds up: two and a half blocks of content give 3, and empty content gives 0.
    const std::size_t count = (content.size() + kBlockInput - 1) / kBlockInput;
    std::vector<CompressedBlock> blocks(count);
    std::vector<std::thread> threads;
    // hardware_concurrency may answer 0, hence the floor of 1.
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            BlockCompressor compressor;
            // With 8 workers, worker 2 takes blocks 2, 10, 18 and so on. No two threads write the
            // same slot and the vector already has its full length, so no lock is needed.
            for (std::size_t i = w; i < count; i += workers) {
                const std::size_t from = i * kBlockInput;
                const std::size_t n = std::min(kBlockInput, content.size() - from);
                blocks[i] = compressor.Compress(std::span(content.data() + from, n));
            }
        });
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& thread : threads) thread.join();
    return blocks;
}

// The first call builds both samples, whichever it asks for; later calls reuse them. DecodeBlocks
// calls this ahead of its timed loop, so the compression is not measured.
const std::vector<CompressedBlock>& Sample(int which) {
    static const std::vector<CompressedBlock> mixed = Blocks(MixedContent(34'000'000));
    static const std::vector<CompressedBlock> base64 = Blocks(Base64Content(16'000'000));
    return which == 0 ? mixed : base64;
}

std::size_t LibBz2Decode(const CompressedBlock& block, std::vector<char>& piece) {
    BitWriter writer;
    writer.Put(std::uint64_t('B') << 16 | std::uint64_t('Z') << 8 | 'h', 24);
    writer.Put('9', 8);
    // The block's bits need not end on a byte boundary, so the end marker and checksum follow at
    // whatever bit comes next.
    writer.PutBits(block.bits.data(), 0, std::int64_t(block.bitCount));
    writer.Put(kEndMagic, kMagicBits);
    // A bzip2 stream checksum rotates the running value left by one bit and xors in each block's
    // crc. Starting from 0 with a single block, it equals that block's crc.
    writer.Put(block.crc, 32);
    std::vector<unsigned char> input = writer.Take();
    bz_stream stream{};
    BZ2_bzDecompressInit(&stream, 0, 0);
    stream.next_in = reinterpret_cast<char*>(input.data());
    stream.avail_in = unsigned(input.size());
    std::size_t total = 0;
    int result = BZ_OK;
    // Each round overwrites piece, since only the count matters: if 148,576 of its 1,048,576 bytes
    // stay free, total grows by 900,000. Any code but BZ_OK ends the loop, and only BZ_STREAM_END
    // counts as success.
    while (result == BZ_OK) {
        stream.next_out = piece.data();
        stream.avail_out = unsigned(piece.size());
        result = BZ2_bzDecompress(&stream);
        total += piece.size() - stream.avail_out;
    }
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END) throw std::runtime_error("libbz2 refused a block");
    return total;
}

std::size_t OwnDecode(const CompressedBlock& block, std::vector<char>& piece) {
    BlockDecoder decoder;
    if (!decoder.Load(block.bits.data(), 0, std::int64_t(block.bitCount), 9, block.crc))
        throw std::runtime_error("a block refused");
    std::size_t total = 0;
    while (const std::size_t n = decoder.Read(piece.data(), piece.size())) total += n;
    // The loop above stops at the first 0 from Read; Valid then decides whether the block counts
    // as decoded.
    if (!decoder.Valid()) throw std::runtime_error("a block refused");
    return total;
}

template <std::size_t (*Decode)(const CompressedBlock&, std::vector<char>&)>
void DecodeBlocks(benchmark::State& state) {
    const std::vector<CompressedBlock>& blocks = Sample(int(state.range(0)));
    std::vector<char> piece(1 << 20);
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const CompressedBlock& block : blocks) bytes += Decode(block, piece);
    // The count covers all iterations, as the library divides it by the whole measured time to get
    // a rate.
    state.SetBytesProcessed(std::int64_t(bytes));
    state.SetLabel(state.range(0) == 0 ? "mixed" : "base64");
}

BENCHMARK(DecodeBlocks<LibBz2Decode>)
    ->Name("libbz2")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeBlocks<OwnDecode>)
    ->Name("BlockDecoder")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
