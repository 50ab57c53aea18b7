/*
 * Makes byte buffers fixed by size and seed alone, since the standard fixes the output of
 * std::mt19937.
 */
#pragma once
// Reproducible file contents for the chunk store's tests: runs of random bytes, repeated
// records and text, roughly as game archives mix them.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace valdmoor::chunkstore::test {

inline std::vector<std::uint8_t> SampleBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 4096);
    const std::string text = "the quick brown fox jumps over the lazy dog; ";
    while (bytes.size() < size) {
        // The order and number of draws from random shape the bytes that follow: changing them
        // would break the exact cut lengths ChunkerTest expects for SampleBytes(100000, 6).
        const std::size_t run = 256 + random() % 4096;
        switch (random() % 3) {
            case 0:
                for (std::size_t i = 0; i < run; ++i) bytes.push_back(std::uint8_t(random()));
                break;
            case 1:
                for (std::size_t i = 0; i < run; ++i)
                    bytes.push_back(std::uint8_t(text[i % text.size()]));
                break;
            default:
                // A 16-byte record repeated: a run of 256 bytes has 256 % 7 = 4, so its records
                // count 4, 7, 10 up to 49.
                for (std::size_t i = 0; i < run; ++i)
                    bytes.push_back(std::uint8_t((i % 16) * 3 + run % 7));
                break;
        }
    }
    // The last run may pass size; the excess is cut off.
    bytes.resize(size);
    return bytes;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) byte = std::uint8_t(random());
    return bytes;
}

}  // namespace valdmoor::chunkstore::test
