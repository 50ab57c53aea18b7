#pragma once
// The store's one zstd dictionary: trained once, on a sample of the files of the first publish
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
inline constexpr std::size_t kDictionarySampleBytes = 8u << 20;
// The largest dictionary a client fetches.
inline constexpr std::size_t kDictionaryLimit = 4u << 20;

// One piece of a sample: bytes [offset, offset + length) of the file-th file.
struct SampleSlice {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;

    bool operator==(const SampleSlice&) const = default;
};
inline constexpr std::uint32_t kSampleSliceBytes = 16u << 10;

// What a dictionary is trained on, from files of these sizes in store order: a slice of
// kSampleSliceBytes (less where its file ends) at even steps through all their bytes, so that
// the sample of about sampleBytes mixes every kind of file as the store does. Every file when
// they hold less.
std::vector<SampleSlice> DictionarySlices(std::span<const std::uint64_t> sizes,
                                          std::size_t sampleBytes);

// A dictionary of at most capacity bytes trained on the samples, its statistics made for frames
// of that zstd level; empty when libzstd cannot train one (too few or too uniform samples): the
// store then goes without.
std::vector<std::uint8_t> TrainDictionary(std::span<const std::span<const std::uint8_t>> samples,
                                          std::size_t capacity, int level);

}  // namespace valdmoor::chunkstore
