/*
 * Picks the bytes a zstd dictionary is trained on and trains it. DictionarySlices works on file
 * sizes alone and returns positions, so the caller reads the slices and passes their bytes to
 * TrainDictionary. That trains once for the content, then rebuilds the header for the wanted
 * compression level. An empty result stands for failure in libzstd.
 */
#include "chunkstore/ChunkDictionary.h"

#include <zdict.h>

#include <algorithm>

namespace valdmoor::chunkstore {

std::vector<SampleSlice> DictionarySlices(std::span<const std::uint64_t> sizes,
                                          std::size_t sampleBytes) {
    std::uint64_t total = 0;
    for (const std::uint64_t size : sizes) total += size;
    const std::uint64_t slices = std::max<std::uint64_t>(1, sampleBytes / kSampleSliceBytes);
    // With 8 MiB to sample from 80 MiB, slices is 512 and the stride 160 KiB, so one 16 KiB slice
    // is taken in every 160 KiB. A stride of at least a slice keeps slices from overlapping and
    // the loop below moving.
    const std::uint64_t stride = std::max<std::uint64_t>(kSampleSliceBytes, total / slices);
    std::vector<SampleSlice> sample;
    if (total <= sampleBytes) {
        for (std::size_t f = 0; f < sizes.size(); ++f)
            for (std::uint64_t at = 0; at < sizes[f]; at += kSampleSliceBytes)
                sample.push_back({f, at,
                                  static_cast<std::uint32_t>(
                                      std::min<std::uint64_t>(kSampleSliceBytes, sizes[f] - at))});
        return sample;
    }
    std::uint64_t start = 0;  // of the file, in all the bytes
    std::uint64_t next = 0;   // of the next slice
    // Positions count through all files as if laid end to end, so a file smaller than the stride
    // may get no slice.
    for (std::size_t f = 0; f < sizes.size(); start += sizes[f++]) {
        // A slice that a file's end cut short goes on at the next file's start.
        for (; next < start + sizes[f]; next += stride) {
            const std::uint64_t offset = next < start ? 0 : next - start;
            const std::uint64_t length =
                std::min<std::uint64_t>(kSampleSliceBytes, sizes[f] - offset);
            sample.push_back({f, offset, static_cast<std::uint32_t>(length)});
        }
    }
    return sample;
}

std::vector<std::uint8_t> TrainDictionary(std::span<const std::span<const std::uint8_t>> samples,
                                          std::size_t capacity, int level) {
    std::vector<std::uint8_t> joined;
    std::vector<std::size_t> sizes;
    for (const auto& sample : samples) {
        // libzstd finds each sample in joined by adding up sizes, so both must grow together.
        if (sample.empty()) continue;
        joined.insert(joined.end(), sample.begin(), sample.end());
        sizes.push_back(sample.size());
    }
    std::vector<std::uint8_t> dictionary(capacity);
    const std::size_t made =
        ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), joined.data(), sizes.data(),
                              static_cast<unsigned>(sizes.size()));
    if (ZDICT_isError(made)) return {};
    // Training makes its statistics for libzstd's default level; made again for the level the
    // chunks are compressed with, the same content serves them better.
    const std::size_t header = ZDICT_getDictHeaderSize(dictionary.data(), made);
    if (ZDICT_isError(header)) return {};
    // Copied out because finalising writes its result into the dictionary buffer, where this
    // content lies.
    const std::vector<std::uint8_t> content(dictionary.begin() + header, dictionary.begin() + made);
    ZDICT_params_t parameters{};
    parameters.compressionLevel = level;
    const std::size_t finalised = ZDICT_finalizeDictionary(
        dictionary.data(), dictionary.size(), content.data(), content.size(), joined.data(),
        sizes.data(), static_cast<unsigned>(sizes.size()), parameters);
    if (ZDICT_isError(finalised)) return {};
    dictionary.resize(finalised);
    return dictionary;
}

}  // namespace valdmoor::chunkstore
