/*
 * Sorts the chunks by pack and offset through a list of indexes, then sweeps once, letting each
 * frame either extend the last run or open a new one.
 */
#include "engine/chunks/PackRuns.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace valdmoor {

std::vector<PackRun> PackRunsOf(const std::vector<StoredChunk>& chunks, std::uint64_t gapBytes,
                                std::uint64_t runBytes) {
    std::vector<std::size_t> order(chunks.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(chunks[a].pack, chunks[a].offset) <
               std::tie(chunks[b].pack, chunks[b].offset);
    });
    std::vector<PackRun> runs;
    for (const std::size_t i : order) {
        const StoredChunk& chunk = chunks[i];
        const std::uint64_t end = chunk.offset + chunk.storedLength;
        if (!runs.empty()) {
            PackRun& run = runs.back();
            const std::uint64_t runEnd = run.offset + run.length;
            const bool near = run.pack == chunk.pack && chunk.offset <= runEnd + gapBytes;
            // With a gap of 10 and a limit of 100, frames [0, 60) and [65, 105) make one run of
            // 105; a frame at 105 then opens another, while a second [65, 105) still joins, as it
            // adds no bytes.
            if (near && (run.length < runBytes || end <= runEnd)) {
                run.length = std::max(runEnd, end) - run.offset;
                run.chunks.push_back(i);
                continue;
            }
        }
        runs.push_back(PackRun{chunk.pack, chunk.offset, chunk.storedLength, {i}});
    }
    return runs;
}

}  // namespace valdmoor
