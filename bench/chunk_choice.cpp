// Which chunk size, zstd level and patch level serve an update best: reads two versions of a
// game folder (the patch scenario's v1 and v2, bench/patch/make-scenario.py) and, for each
// average chunk size and level given, reports
//   - fresh: the bytes of every frame a fresh install of v2 fetches from the store,
//   - chunks: per changed file, the frames of the chunks v1 lacks plus the file's index, which
//     a client holding v1 fetches,
//   - the CPU seconds compressing all of v2's chunks took (summed over threads),
// each also with a store-wide dictionary of each size given (trained on a sample of v2's chunks,
// as the publisher trains it; its bytes are counted in fresh, its training seconds shown),
// and for each changed file above the patch size a prefix patch from v1 at each patch level,
// with the seconds it took. Figures only: nothing is written.
//
// usage: bench_chunk_choice V1_DIR V2_DIR [--averages 16,32,64] [--levels 3,9,19]
//                           [--dictionaries 0,112] (KiB, 0: none) [--sample MIB]
//                           [--patch-levels 9,19] [--patch-minimum BYTES]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/Chunker.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/ZstdFrame.h"
#include "common/Md5.h"

namespace fs = std::filesystem;
namespace cs = valdmoor::chunkstore;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Keys are paths relative to the root, so a file has the same key in both versions. The map also
// keeps them in path order, which the dictionary sample in main relies on.
std::map<std::string, fs::path> Files(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[item.path().lexically_relative(root).string()] = item.path();
    return files;
}

Bytes Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at commas: "16,32,64" gives 16, 32 and 64. An empty or non-numeric item makes stoul
// throw.
std::vector<unsigned> Numbers(const char* text) {
    std::vector<unsigned> numbers;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::stoul(item));
    return numbers;
}

// CPU time, not wall time: on a shared machine a waiting thread costs nothing.
std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and the remainder joined in one integer: 2 s and 500 ns give 2,000,000,500.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A view into a file's bytes, not a copy: the Bytes it points into must stay alive and unresized
// for as long as the chunk is used. In main these are the values of v1 and v2.
struct Chunk {
    const std::uint8_t* data;
    std::uint32_t length;
};

// ids[i] and chunks[i] describe the same chunk, in file order. A chunk that occurs twice in the
// file is listed twice.
struct Cut {
    std::vector<cs::ChunkId> ids;
    std::vector<Chunk> chunks;
};

// The chunker gives only lengths, so the position is their running sum: lengths of 40,000 and
// 70,000 give chunks at 0 and 40,000.
Cut CutFile(const cs::Chunker& chunker, const Bytes& bytes) {
    Cut cut;
    std::size_t at = 0;
    for (const std::uint32_t length : chunker.Lengths(bytes)) {
        cut.ids.push_back(*cs::ChunkIdOf(std::span(bytes).subspan(at, length)));
        cut.chunks.push_back({bytes.data() + at, length});
        at += length;
    }
    return cut;
}

// Compresses each distinct chunk once on every core; stored length by id, and CPU seconds.
std::map<cs::ChunkId, std::uint32_t> Compress(const std::map<cs::ChunkId, Chunk>& chunks, int level,
                                              const cs::FrameDictionary* dictionary,
                                              double& cpuSeconds) {
    // A vector copy of the map, so that workers can claim entries by number.
    std::vector<std::pair<cs::ChunkId, Chunk>> list(chunks.begin(), chunks.end());
    // One slot per entry, sized beforehand. Only the worker that claimed an entry writes its slot,
    // so the slots need no lock.
    std::vector<std::uint32_t> stored(list.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> nanoseconds{0};
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < std::thread::hardware_concurrency(); ++t)
        workers.emplace_back([&] {
            // Each worker has its own compressor and frame buffer, reused from chunk to chunk. The
            // compressor is built before the clock is read, so its construction is left out of the
            // CPU time.
            cs::FrameCompressor compressor(level, dictionary);
            Bytes frame;
            const std::int64_t start = ThreadCpuNanoseconds();
            // The atomic increment gives each index to exactly one worker, and a worker that draws
            // slow chunks simply claims fewer. An index at or past the end stops it.
            for (std::size_t i; (i = next++) < list.size();) {
                compressor.Compress(std::span(list[i].second.data, list[i].second.length), frame);
                stored[i] = static_cast<std::uint32_t>(frame.size());
            }
            nanoseconds += ThreadCpuNanoseconds() - start;
        });
    // Destroying a jthread joins it. This has to come before nanoseconds and stored are read, or
    // the sum and the lengths could be incomplete.
    workers.clear();
    // The sum over workers, so 8 workers busy for 2 seconds each count as 16.
    cpuSeconds = double(nanoseconds) / 1e9;
    std::map<cs::ChunkId, std::uint32_t> result;
    for (std::size_t i = 0; i < list.size(); ++i) result[list[i].first] = stored[i];
    return result;
}

// The raw digest bytes, not hex text: the string serves only for comparing two files.
std::string Md5Of(const Bytes& bytes) {
    valdmoor::Md5 md5;
    valdmoor::Digest digest{};
    md5.Update(bytes.data(), bytes.size());
    md5.Final(digest);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

// Loads both folders, finds the changed files, then tries each average with each dictionary size
// and level. The patches come last in a loop of their own, as they do not depend on the chunk
// size.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s V1_DIR V2_DIR [--averages 16,32,64] [--levels 3,9,19] "
                     "[--patch-levels 9,19] [--patch-minimum BYTES]\n",
                     argv[0]);
        return 1;
    }
    std::vector<unsigned> averages{16, 32, 64}, levels{3, 9, 19}, patchLevels{9, 19};
    std::vector<unsigned> dictionaries{0};
    std::size_t sampleBytes = cs::kDictionarySampleBytes;
    std::uint64_t patchMinimum = 1u << 20;
    // Options come in pairs of name and value after the two folders, hence the step of 2. A pair
    // with an unknown name is passed over.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--averages")) averages = Numbers(argv[i + 1]);
        if (!std::strcmp(argv[i], "--levels")) levels = Numbers(argv[i + 1]);
        if (!std::strcmp(argv[i], "--patch-levels")) patchLevels = Numbers(argv[i + 1]);
        if (!std::strcmp(argv[i], "--dictionaries")) dictionaries = Numbers(argv[i + 1]);
        // Given in MiB and kept in bytes: 64 becomes 67,108,864. The patch minimum below is taken
        // in bytes as it stands.
        if (!std::strcmp(argv[i], "--sample")) sampleBytes = std::stoull(argv[i + 1]) << 20;
        if (!std::strcmp(argv[i], "--patch-minimum")) patchMinimum = std::stoull(argv[i + 1]);
    }
    const auto v1Files = Files(argv[1]);
    const auto v2Files = Files(argv[2]);
    // Both versions are held in memory to the end, so file reading stays out of the timings and
    // the chunk views stay valid.
    std::map<std::string, Bytes> v1, v2;
    for (const auto& [name, path] : v1Files) v1[name] = Read(path);
    for (const auto& [name, path] : v2Files) v2[name] = Read(path);
    std::vector<std::string> changed;
    // Walks v2 only, so a file that v2 dropped does not count as changed. A file that v1 lacks
    // does.
    for (const auto& [name, bytes] : v2) {
        const auto old = v1.find(name);
        if (old == v1.end() || Md5Of(old->second) != Md5Of(bytes)) changed.push_back(name);
    }
    std::printf("v2: %zu files, %zu changed or new\n", v2.size(), changed.size());

    for (const unsigned average : averages) {
        const std::uint32_t a = average << 10;
        // Passes a quarter of the average, the average and four times it: 16 KiB gives 4,096,
        // 16,384 and 65,536 bytes.
        const cs::Chunker chunker({a / 4, a, a * 4});
        std::map<std::string, Cut> cut1, cut2;
        // The ids of all v1 chunks, whichever file they came from. A chunk that moved to another
        // file in v2 therefore still counts as held by the client.
        std::set<cs::ChunkId> held;
        for (const auto& [name, bytes] : v1) {
            cut1[name] = CutFile(chunker, bytes);
            held.insert(cut1[name].ids.begin(), cut1[name].ids.end());
        }
        // emplace keeps the first chunk seen for an id, so content repeated within or across files
        // is compressed once and counted once in fresh.
        std::map<cs::ChunkId, Chunk> all;
        for (const auto& [name, bytes] : v2) {
            cut2[name] = CutFile(chunker, bytes);
            for (std::size_t c = 0; c < cut2[name].ids.size(); ++c)
                all.emplace(cut2[name].ids[c], cut2[name].chunks[c]);
        }
        // The publisher's sample: slices of v2's files in store (path) order.
        std::vector<const Bytes*> contents;
        // Runs parallel to contents: a slice's file number, worked out from these sizes, picks the
        // matching entry there.
        std::vector<std::uint64_t> sizes;
        for (const auto& [name, bytes] : v2) {
            contents.push_back(&bytes);
            sizes.push_back(bytes.size());
        }
        std::vector<std::span<const std::uint8_t>> sample;
        for (const cs::SampleSlice& slice : cs::DictionarySlices(sizes, sampleBytes))
            sample.push_back(std::span(*contents[slice.file]).subspan(slice.offset, slice.length));
        for (const unsigned dictionaryKiB : dictionaries)
            for (const unsigned level : levels) {
                // Made anew for each level, because the level goes into both the training and the
                // prepared dictionary. It stays null for size 0, which makes Compress work without
                // one.
                std::unique_ptr<cs::FrameDictionary> dictionary;
                double training = 0;
                if (dictionaryKiB != 0) {
                    // Wall time, unlike the CPU time of the compression, and it includes preparing
                    // the dictionary for use as well as training it.
                    const auto start = Clock::now();
                    dictionary = std::make_unique<cs::FrameDictionary>(
                        cs::TrainDictionary(sample, dictionaryKiB << 10, int(level)), int(level));
                    training = std::chrono::duration<double>(Clock::now() - start).count();
                    if (!dictionary->Valid()) {
                        std::printf("avg %2u KiB dictionary %u KiB: training failed\n", average,
                                    dictionaryKiB);
                        continue;
                    }
                }
                double cpu = 0;
                const auto stored = Compress(all, int(level), dictionary.get(), cpu);
                std::uint64_t fresh = dictionary ? dictionary->Bytes().size() : 0;
                for (const auto& [id, length] : stored) fresh += length;
                std::uint64_t chunkBytes = 0, indexBytes = 0, largeChunkBytes = 0;
                // Shared by all changed files of this round: a new chunk found in two of them is
                // charged to the first in path order, as the client needs to fetch it only once.
                std::set<cs::ChunkId> fetched;
                for (const std::string& name : changed) {
                    const Cut& cut = cut2[name];
                    std::uint64_t file = 0;
                    // The held test comes first, so only missing chunks enter fetched. For a file
                    // cut into A, B, B with A held, B's frame is added once and A's not at all.
                    for (const cs::ChunkId& id : cut.ids)
                        if (!held.contains(id) && fetched.insert(id).second) file += stored.at(id);
                    std::uint64_t index = 0;
                    // Only a file of two or more chunks is charged for an index; for the others it
                    // stays 0.
                    if (cut.ids.size() > 1) {
                        // Built only to learn its encoded length.
                        cs::ChunkIndex chunkIndex;
                        chunkIndex.parameters = chunker.Parameters();
                        chunkIndex.packs.resize(1);
                        std::uint64_t offset = 0;  // frames back to back, as a publish writes
                        // Each offset is the sum of the frame lengths before it: frames of 5,000
                        // and 7,000 bytes start at 0 and 5,000. The file size sums the
                        // uncompressed lengths instead.
                        for (std::size_t c = 0; c < cut.ids.size(); ++c) {
                            const std::uint32_t length = stored.at(cut.ids[c]);
                            chunkIndex.chunks.push_back(
                                {cut.ids[c], cut.chunks[c].length, 0, offset, length});
                            offset += length;
                            chunkIndex.fileSize += cut.chunks[c].length;
                        }
                        index = cs::EncodeChunkIndex(chunkIndex).size();
                    }
                    chunkBytes += file;
                    indexBytes += index;
                    // The same limit as in the patch loop, so that these bytes can be set against
                    // the patch sizes. Files new in v2 are included here, while the patch loop
                    // leaves them out.
                    if (v2[name].size() >= patchMinimum) {
                        largeChunkBytes += file + index;
                        std::printf("  avg %2u KiB level %2u  %-24s chunks %9llu + index %7llu\n",
                                    average, level, name.c_str(), (unsigned long long)file,
                                    (unsigned long long)index);
                    }
                }
                std::printf(
                    "avg %2u KiB level %2u dictionary %3u KiB: fresh %llu bytes in %zu chunks, "
                    "compress %.1f CPU s, train %.1f s; update by chunks %llu + indexes %llu "
                    "(files >= patch minimum: %llu)\n",
                    average, level, dictionaryKiB, (unsigned long long)fresh, stored.size(), cpu,
                    training, (unsigned long long)chunkBytes, (unsigned long long)indexBytes,
                    (unsigned long long)largeChunkBytes);
                // Shows each result as it is ready, even when stdout is a pipe or a file; a round
                // at a high level can take long.
                std::fflush(stdout);
            }
    }
    for (const unsigned level : patchLevels)
        for (const std::string& name : changed) {
            const auto old = v1.find(name);
            // A prefix patch needs an old version to start from, so new files are skipped, as are
            // those below the minimum size.
            if (old == v1.end() || v2[name].size() < patchMinimum) continue;
            Bytes patch;
            // Wall time around this one call; the patches are made one after another.
            const auto start = Clock::now();
            cs::MakePatch(old->second, v2[name], int(level), patch);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("patch level %2u  %-24s %9zu bytes, %.1f s\n", level, name.c_str(),
                        patch.size(), seconds);
            std::fflush(stdout);
        }
}
