#include "chunkstore/ChunkDictionary.h"

#include <zdict.h>

#include <algorithm>

namespace valdmoor::chunkstore {

std::vector<std::span<const std::uint8_t>> DictionarySample(
    std::span<const std::span<const std::uint8_t>> chunks, std::size_t sampleBytes) {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    const std::size_t step =
        std::max<std::size_t>(1, total / std::max<std::size_t>(1, sampleBytes));
    std::vector<std::span<const std::uint8_t>> sample;
    for (std::size_t i = 0; i < chunks.size(); i += step) sample.push_back(chunks[i]);
    return sample;
}

std::vector<std::uint8_t> TrainDictionary(std::span<const std::span<const std::uint8_t>> samples,
                                          std::size_t capacity) {
    std::vector<std::uint8_t> joined;
    std::vector<std::size_t> sizes;
    for (const auto& sample : samples) {
        if (sample.empty()) continue;
        joined.insert(joined.end(), sample.begin(), sample.end());
        sizes.push_back(sample.size());
    }
    std::vector<std::uint8_t> dictionary(capacity);
    const std::size_t made =
        ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), joined.data(), sizes.data(),
                              static_cast<unsigned>(sizes.size()));
    if (ZDICT_isError(made)) return {};
    dictionary.resize(made);
    return dictionary;
}

}  // namespace valdmoor::chunkstore
