#pragma once
// The store's one zstd dictionary: trained once, on a sample of the chunks of the first publish
// that stores with it, then kept unchanged for as long as the store lives, so that a chunk's
// frame (and so its stored bytes and place) never depends on a later publish. It lies at
// store/dictionaries/<its SHA-256>.dict; files.xml names that digest on its root element, so the
// signature covers it. Pure functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace valdmoor::chunkstore {

// The dictionary's size and the sample it is trained on (chosen by measurement, see the README).
inline constexpr std::size_t kDictionaryBytes = 1u << 20;
inline constexpr std::size_t kDictionarySampleBytes = 16u << 20;
// The largest dictionary a client fetches.
inline constexpr std::size_t kDictionaryLimit = 4u << 20;

// Every step-th of chunks such that the whole sample is about sampleBytes: which of a publish's
// chunks a dictionary is trained on. chunks in store order.
std::vector<std::span<const std::uint8_t>> DictionarySample(
    std::span<const std::span<const std::uint8_t>> chunks, std::size_t sampleBytes);

// A dictionary of at most capacity bytes trained on the samples; empty when libzstd cannot
// train one (too few or too uniform samples): the store then goes without.
std::vector<std::uint8_t> TrainDictionary(std::span<const std::span<const std::uint8_t>> samples,
                                          std::size_t capacity);

}  // namespace valdmoor::chunkstore
