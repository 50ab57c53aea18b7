// Any bytes as a chunk index, both as the zstd frame a server sends and as the content of one
// (the first 8 bytes then give the file size files.xml would list): decoding never reads past
// them, an accepted index describes exactly a file of that size, and it reads back unchanged
// once written again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "FuzzCheck.h"
#include "chunkstore/ChunkIndex.h"
#include "chunkstore/ZstdFrame.h"

namespace {

using namespace valdmoor::chunkstore;

void Check(std::span<const std::uint8_t> frame, std::uint64_t fileSize) {
    ChunkIndex index;
    std::string error;
    if (!DecodeChunkIndex(frame, fileSize, index, &error)) {
        valdmoor::fuzz::Require(!error.empty(), "a refusal says why");
        return;
    }
    std::uint64_t total = 0;
    for (const IndexedChunk& chunk : index.chunks) {
        valdmoor::fuzz::Require(chunk.pack < index.packs.size(),
                                "every pack number is in the table");
        valdmoor::fuzz::Require(chunk.rawLength > 0 && chunk.rawLength <= index.parameters.maximum,
                                "every chunk within the chunker's bounds");
        total += chunk.rawLength;
    }
    valdmoor::fuzz::Require(index.fileSize == fileSize && total == fileSize,
                            "the chunks make up the file");
    ChunkIndex again;
    valdmoor::fuzz::Require(
        DecodeChunkIndex(EncodeChunkIndex(index), fileSize, again, nullptr) && again == index,
        "an accepted index reads back once written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Check(input, 1 << 20);
    if (size < 8) return 0;
    std::uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, 8);
    std::vector<std::uint8_t> frame;
    FrameCompressor compressor(1);
    if (compressor.Compress(input.subspan(8), frame)) Check(frame, fileSize % (1ull << 32));
    return 0;
}
