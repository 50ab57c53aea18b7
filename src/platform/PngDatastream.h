#pragma once
// Bounds of one PNG datastream inside a larger block of bytes: the 8-byte signature, then chunks
// (u32 big-endian length, 4-byte type, data, 4-byte CRC) through the IEND chunk. Nothing here
// reads outside the block it is given. Pure functions.

#include <QByteArray>
#include <QSize>
#include <optional>

namespace valdmoor {

// Length of the datastream that starts at offset, signature through IEND; nullopt when there is
// no signature there or the chunks run past the block's end before IEND.
std::optional<qsizetype> PngDatastreamLength(const QByteArray& bytes, qsizetype offset);

// Width and height from the IHDR chunk of the datastream at offset; nullopt without a signature
// followed by a complete IHDR.
std::optional<QSize> PngHeaderSize(const QByteArray& bytes, qsizetype offset);

}  // namespace valdmoor
