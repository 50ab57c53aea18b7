/*
 * Walks the chunks of a PNG inside a larger byte block to find its length, and reads the image
 * size from its first chunk. Both functions start from the signature check and compare lengths
 * against the bytes that remain before reading on. Chunk CRCs are stepped over, not verified.
 */
#include "platform/PngDatastream.h"

#include <QtEndian>
#include <cstring>

namespace valdmoor {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr qsizetype kChunkOverhead = 12;  // length, type, CRC
constexpr quint32 kMaxChunkLength = 0x7fffffff;

// For a block shorter than 8 bytes the upper limit is negative, so no offset passes and memcmp is
// not reached.
bool HasSignature(const QByteArray& bytes, qsizetype offset) {
    return offset >= 0 && offset <= bytes.size() - 8 &&
           std::memcmp(bytes.constData() + offset, kSignature, 8) == 0;
}

quint32 BigEndianAt(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

}  // namespace

// Adds up whole chunks until IEND. A signature, an IHDR with 13 data bytes and an empty IEND give
// 8 + 25 + 12 = 45.
std::optional<qsizetype> PngDatastreamLength(const QByteArray& bytes, qsizetype offset) {
    if (!HasSignature(bytes, offset)) return std::nullopt;
    qsizetype at = offset + 8;
    while (bytes.size() - at >= kChunkOverhead) {
        const quint32 length = BigEndianAt(bytes, at);
        // Subtracting from the bytes left, rather than adding length to at, keeps the test from
        // overflowing.
        if (length > kMaxChunkLength || bytes.size() - at - kChunkOverhead < qsizetype(length))
            return std::nullopt;
        const bool isEnd = std::memcmp(bytes.constData() + at + 4, "IEND", 4) == 0;
        at += kChunkOverhead + qsizetype(length);
        if (isEnd) return at - offset;
    }
    return std::nullopt;
}

std::optional<QSize> PngHeaderSize(const QByteArray& bytes, qsizetype offset) {
    if (!HasSignature(bytes, offset)) return std::nullopt;
    const qsizetype at = offset + 8;
    // 25 bytes cover the length, type, 13 data bytes and CRC, so the fixed reads below stay inside
    // the block.
    if (bytes.size() - at < kChunkOverhead + 13) return std::nullopt;
    if (BigEndianAt(bytes, at) != 13 || std::memcmp(bytes.constData() + at + 4, "IHDR", 4) != 0)
        return std::nullopt;
    const quint32 width = BigEndianAt(bytes, at + 8);
    const quint32 height = BigEndianAt(bytes, at + 12);
    // The limit is also the largest int, so the casts below cannot turn negative.
    if (width > kMaxChunkLength || height > kMaxChunkLength) return std::nullopt;
    return QSize(int(width), int(height));
}

}  // namespace valdmoor
