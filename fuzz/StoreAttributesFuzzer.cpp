// Any text as each of the store's files.xml attributes (chunks, chunk, patches): what is
// accepted is written back as the same value, and written text is accepted again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "chunkstore/StoreAttributes.h"

using namespace valdmoor::chunkstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto digest = ParseChunksAttribute(text))
        valdmoor::fuzz::Require(ParseChunksAttribute(FormatChunksAttribute(*digest)) == digest,
                                "an index digest reads back");
    if (const auto chunk = ParseChunkAttribute(text)) {
        valdmoor::fuzz::Require(chunk->storedLength > 0, "a frame has bytes");
        valdmoor::fuzz::Require(ParseChunkAttribute(FormatChunkAttribute(*chunk)) == chunk,
                                "a chunk's place reads back");
    }
    if (const auto offers = ParsePatchesAttribute(text))
        valdmoor::fuzz::Require(ParsePatchesAttribute(FormatPatchesAttribute(*offers)) == offers,
                                "patch offers read back");
    return 0;
}
