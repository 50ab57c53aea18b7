// Which Range reads a set of frames becomes: neighbours merged, gaps bridged up to a bound,
// runs cut past a size, each frame read once, packs never mixed.

#include <gtest/gtest.h>

#include "engine/chunks/PackRuns.h"

namespace valdmoor {
namespace {

struct Frame {
    std::uint8_t pack;
    std::uint64_t offset;
    std::uint32_t length;
};

struct RunsCase {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // offset, length
};

class PackRunsOfFrames : public ::testing::TestWithParam<RunsCase> {};

TEST_P(PackRunsOfFrames, ReadsEveryFrameOnceInFewRuns) {
    std::vector<StoredChunk> chunks;
    for (const Frame& frame : GetParam().frames) {
        StoredChunk chunk;
        chunk.pack[0] = frame.pack;
        chunk.offset = frame.offset;
        chunk.storedLength = frame.length;
        chunks.push_back(chunk);
    }
    const std::vector<PackRun> runs = PackRunsOf(chunks, /*gapBytes=*/100, /*runBytes=*/1000);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    std::vector<int> readBy(chunks.size(), 0);
    for (const PackRun& run : runs) {
        got.emplace_back(run.offset, run.length);
        for (const std::size_t c : run.chunks) {
            ++readBy[c];
            EXPECT_EQ(run.pack, chunks[c].pack);
            EXPECT_GE(chunks[c].offset, run.offset);
            EXPECT_LE(chunks[c].offset + chunks[c].storedLength, run.offset + run.length);
        }
    }
    EXPECT_EQ(got, GetParam().runs);
    for (const int count : readBy) EXPECT_EQ(count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackRunsOfFrames,
    ::testing::Values(
        RunsCase{"BackToBackFramesInAnyOrder", {{1, 50, 50}, {1, 0, 50}, {1, 100, 20}}, {{0, 120}}},
        RunsCase{"SmallGapIsRead", {{1, 0, 50}, {1, 150, 50}}, {{0, 200}}},
        RunsCase{"LargeGapStartsARun", {{1, 0, 50}, {1, 151, 50}}, {{0, 50}, {151, 50}}},
        RunsCase{"PacksAreNotMixed", {{2, 0, 50}, {1, 50, 50}}, {{50, 50}, {0, 50}}},
        RunsCase{
            "LongRunIsCut", {{1, 0, 600}, {1, 600, 600}, {1, 1200, 10}}, {{0, 1200}, {1200, 10}}},
        RunsCase{"SameFrameTwiceIsReadOnce", {{1, 0, 50}, {1, 0, 50}}, {{0, 50}}},
        RunsCase{"NoFramesNoRuns", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace valdmoor
