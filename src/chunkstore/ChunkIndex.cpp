/*
 * Turns a ChunkIndex into a compressed binary form and back. Encoding lays out a header, the pack
 * table and the chunk list as little-endian bytes, then compresses them into one zstd frame.
 * Decoding bounds the decoded size by the file's size, decompresses, and reads the same parts in
 * the same order through one Reader, whose position they share. Each part checks that enough bytes
 * are left before it reads, since Reader itself checks nothing. Chunks are checked against the
 * header and pack table read before them.
 */
#include "chunkstore/ChunkIndex.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "chunkstore/ZstdFrame.h"

namespace valdmoor::chunkstore {

namespace {

constexpr char kMagic[4] = {'V', 'M', 'C', 'I'};
// Magic (4), version (1) and three zero bytes, then three 32-bit chunker parameters and the 64-bit
// file size: 28 bytes. The pack and chunk counts are not included.
constexpr std::size_t kHeaderBytes = 8 + 3 * 4 + 8;
constexpr std::size_t kPackBytes = 16;
// Id, raw length, pack number, offset and stored length: 36 bytes per chunk. Both versions hold
// the same fields in a different order, so one size serves the checks for either.
constexpr std::size_t kChunkBytes = 16 + 4 + 4 + 8 + 4;

// The index level: indexes are small and read once per changed file.
constexpr int kIndexLevel = 19;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Lowest byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01, which
    // Reader::Unsigned puts together again.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 16>& id) {
    out.insert(out.end(), id.begin(), id.end());
}

// Reads forward through decoded bytes; every read has been bounded by the caller's count check.
class Reader {
  public:
    // Only a view is kept, so the decoded buffer must outlive the reader.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Left() const { return bytes_.size() - at_; }
    std::uint8_t U8() { return bytes_[at_++]; }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }
    std::array<std::uint8_t, 16> Id() {
        std::array<std::uint8_t, 16> id{};
        std::memcpy(id.data(), bytes_.data() + at_, id.size());
        at_ += id.size();
        return id;
    }
    bool Magic() {
        const bool same = std::memcmp(bytes_.data() + at_, kMagic, sizeof kMagic) == 0;
        at_ += sizeof kMagic;
        return same;
    }

  private:
    std::uint64_t Unsigned(int size) {
        std::uint64_t value = 0;
        // The byte is widened before the shift, because shifts of up to 56 bits would not fit an
        // int.
        for (int i = 0; i < size; ++i) value |= std::uint64_t{bytes_[at_++]} << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Returns false so that a check can report and leave in one statement; a caller that wants no
// reason passes null.
bool Refuse(std::string* error, const char* why) {
    if (error != nullptr) *error = why;
    return false;
}

// The most bytes an index of a file of fileSize bytes can decode to: every chunk but the last is
// at least kSmallestChunkMinimum bytes, and no index names more packs than chunks.
std::uint64_t LargestIndex(std::uint64_t fileSize) {
    const std::uint64_t chunks = fileSize / kSmallestChunkMinimum + 1;
    // The 8 is for the two 32-bit counts. An empty file still allows one chunk, which gives 28 + 8
    // + 52 = 88 bytes.
    return kHeaderBytes + 8 + chunks * (kPackBytes + kChunkBytes);
}

bool ReadHeader(Reader& reader, std::uint64_t fileSize, ChunkIndex& index, std::uint8_t& version,
                std::string* error) {
    // This one check covers every read in the function, which together take exactly kHeaderBytes.
    if (reader.Left() < kHeaderBytes) return Refuse(error, "the index is cut short");
    if (!reader.Magic()) return Refuse(error, "not a chunk index");
    version = reader.U8();
    if (version != 1 && version != kChunkIndexVersion)
        return Refuse(error, "an index of another version");
    if (reader.U8() != 0 || reader.U8() != 0 || reader.U8() != 0)
        return Refuse(error, "an index of another version");
    index.parameters.minimum = reader.U32();
    index.parameters.average = reader.U32();
    index.parameters.maximum = reader.U32();
    // Checked here because CheckChunk later relies on the maximum as its limit for raw lengths.
    if (!ValidChunkerParameters(index.parameters))
        return Refuse(error, "the index states impossible chunker parameters");
    index.fileSize = reader.U64();
    if (index.fileSize != fileSize) return Refuse(error, "the index is of a file of another size");
    return true;
}

bool ReadPacks(Reader& reader, ChunkIndex& index, std::string* error) {
    if (reader.Left() < 4) return Refuse(error, "the index is cut short");
    const std::uint32_t count = reader.U32();
    // Dividing what is left, rather than multiplying the count, cannot overflow, and a wrong count
    // is refused before it sizes the table.
    if (reader.Left() / kPackBytes < count)
        return Refuse(error, "the pack table runs past the end");
    index.packs.resize(count);
    for (PackId& pack : index.packs) pack = reader.Id();
    return true;
}

// Where a chunk's frame lies when it follows the chunk before it in the same pack: version 2
// records each offset as its distance from there, which is nearly always 0.
std::uint64_t ExpectedOffset(const std::vector<IndexedChunk>& chunks, std::size_t c) {
    // The first chunk and one that changes pack are expected at 0, so their offsets are recorded
    // as they are. After a chunk at 0 with 100 stored bytes, a neighbour at 100 in the same pack
    // is recorded as 0 and one at 250 as 150.
    if (c == 0 || chunks[c - 1].pack != chunks[c].pack) return 0;
    return chunks[c - 1].offset + chunks[c - 1].storedLength;
}

bool CheckChunk(const ChunkIndex& index, const IndexedChunk& chunk, std::string* error) {
    if (chunk.rawLength == 0 || chunk.rawLength > index.parameters.maximum)
        return Refuse(error, "the index lists a chunk of an impossible length");
    if (chunk.pack >= index.packs.size())
        return Refuse(error, "the index names a pack outside its table");
    if (chunk.storedLength == 0 || chunk.storedLength > ZSTD_compressBound(chunk.rawLength))
        return Refuse(error, "the index lists an impossible stored length");
    // Written as a subtraction because the sum itself could wrap. Once this holds, ExpectedOffset
    // can add the two for the next chunk without overflow.
    if (chunk.offset > UINT64_MAX - chunk.storedLength)
        return Refuse(error, "the index lists a chunk past any pack's end");
    return true;
}

// Version 1 lists each chunk whole, one after another; version 2 lists each field for all
// chunks in turn (ids, raw lengths, pack numbers, offsets, stored lengths), which compresses
// to about half.
void ReadChunkFields(Reader& reader, std::uint8_t version, std::vector<IndexedChunk>& chunks) {
    if (version == 1) {
        for (IndexedChunk& chunk : chunks) {
            chunk.id = reader.Id();
            chunk.rawLength = reader.U32();
            chunk.pack = reader.U32();
            chunk.offset = reader.U64();
            chunk.storedLength = reader.U32();
        }
        return;
    }
    for (IndexedChunk& chunk : chunks) chunk.id = reader.Id();
    for (IndexedChunk& chunk : chunks) chunk.rawLength = reader.U32();
    for (IndexedChunk& chunk : chunks) chunk.pack = reader.U32();
    for (IndexedChunk& chunk : chunks) chunk.offset = reader.U64();
    for (IndexedChunk& chunk : chunks) chunk.storedLength = reader.U32();
}

bool ReadChunks(Reader& reader, std::uint8_t version, ChunkIndex& index, std::string* error) {
    if (reader.Left() < 4) return Refuse(error, "the index is cut short");
    const std::uint32_t count = reader.U32();
    if (reader.Left() / kChunkBytes < count)
        return Refuse(error, "the chunk list runs past the end");
    // The list must end the data exactly. The product cannot overflow, since the check above has
    // shown that it fits in what is left.
    if (reader.Left() != std::size_t{count} * kChunkBytes)
        return Refuse(error, "the index has bytes after its chunk list");
    index.chunks.resize(count);
    ReadChunkFields(reader, version, index.chunks);
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < index.chunks.size(); ++c) {
        // The order matters: ExpectedOffset needs the previous chunk's offset already made
        // absolute and checked, so the distances are undone from the first chunk on.
        IndexedChunk& chunk = index.chunks[c];
        // A pack number outside the table is refused below, whatever offset it makes.
        if (version != 1) chunk.offset += ExpectedOffset(index.chunks, c);
        if (!CheckChunk(index, chunk, error)) return false;
        total += chunk.rawLength;  // count * maximum cannot overflow 64 bits
    }
    // As CheckChunk refuses chunks of length zero, an index for an empty file passes only with no
    // chunks at all.
    if (total != index.fileSize)
        return Refuse(error, "the index's chunks do not add up to the file");
    return true;
}

}  // namespace

// Writes the index as given, without the checks that decoding makes. Version 1 selects the
// chunk-by-chunk layout and any other value the field-by-field one, while the version byte is
// stored unchanged.
std::vector<std::uint8_t> EncodeChunkIndex(const ChunkIndex& index, std::uint8_t version) {
    std::vector<std::uint8_t> raw;
    raw.reserve(kHeaderBytes + 8 + index.packs.size() * kPackBytes +
                index.chunks.size() * kChunkBytes);
    for (const char c : kMagic) raw.push_back(static_cast<std::uint8_t>(c));
    // ReadHeader refuses an index unless the three bytes after the version are zero.
    for (const std::uint8_t byte : {version, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        raw.push_back(byte);
    PutU32(raw, index.parameters.minimum);
    PutU32(raw, index.parameters.average);
    PutU32(raw, index.parameters.maximum);
    PutU64(raw, index.fileSize);
    PutU32(raw, static_cast<std::uint32_t>(index.packs.size()));
    for (const PackId& pack : index.packs) PutId(raw, pack);
    PutU32(raw, static_cast<std::uint32_t>(index.chunks.size()));
    const std::vector<IndexedChunk>& chunks = index.chunks;
    if (version == 1) {
        for (const IndexedChunk& chunk : chunks) {
            PutId(raw, chunk.id);
            PutU32(raw, chunk.rawLength);
            PutU32(raw, chunk.pack);
            PutU64(raw, chunk.offset);
            PutU32(raw, chunk.storedLength);
        }
    } else {
        for (const IndexedChunk& chunk : chunks) PutId(raw, chunk.id);
        for (const IndexedChunk& chunk : chunks) PutU32(raw, chunk.rawLength);
        for (const IndexedChunk& chunk : chunks) PutU32(raw, chunk.pack);
        // A chunk that lies before its expected place gives a difference below zero, which
        // unsigned arithmetic wraps: offset 40 where 100 is expected is stored as 2^64 - 60, and
        // adding 100 gives 40 again.
        for (std::size_t c = 0; c < chunks.size(); ++c)
            PutU64(raw, chunks[c].offset - ExpectedOffset(chunks, c));  // wraps back when read
        for (const IndexedChunk& chunk : chunks) PutU32(raw, chunk.storedLength);
    }
    std::vector<std::uint8_t> frame;
    FrameCompressor compressor(kIndexLevel);
    // An empty vector is the caller's only sign that compression failed.
    if (!compressor.Compress(raw, frame)) frame.clear();
    return frame;
}

bool DecodeChunkIndex(std::span<const std::uint8_t> frame, std::uint64_t fileSize,
                      ChunkIndex& index, std::string* error) {
    std::uint64_t size = 0;
    if (!FrameContentSize(frame, size)) return Refuse(error, "the index is not a zstd frame");
    // The size comes from the frame itself, so it is held against the file's size before it
    // decides how much memory to allocate.
    if (size > LargestIndex(fileSize)) return Refuse(error, "the index is too large for its file");
    std::vector<std::uint8_t> raw(size);
    FrameDecompressor decompressor;
    if (!decompressor.Decompress(frame, raw)) return Refuse(error, "the index's frame is damaged");
    Reader reader(raw);
    // Filled apart from the caller's index, which therefore stays as it was when any step refuses.
    ChunkIndex read;
    std::uint8_t version = 0;
    // The order is that of the bytes, and ReadChunks also needs the parameters, file size and pack
    // table that the first two fill in. The first refusal stops the rest, so its reason is the one
    // reported.
    if (!ReadHeader(reader, fileSize, read, version, error) || !ReadPacks(reader, read, error) ||
        !ReadChunks(reader, version, read, error))
        return false;
    index = std::move(read);
    return true;
}

}  // namespace valdmoor::chunkstore
