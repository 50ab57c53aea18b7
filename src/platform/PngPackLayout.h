#pragma once
// The image pack as stored:
//
//   stored  := scrambled payload (N bytes) | key (20 bytes)
//   key     := SHA-1 of the plain payload; plain byte i = stored byte i XOR key[i mod 20]
//   payload := PNG datastreams (the first at offset 0) | table of K entries of 12 bytes
//   entry   := i32 Id | u32 Reserved | u32 Offset          (little-endian; the table ends
//                                                            exactly at the payload's end)
//
// Nothing stores K: the table is walked from its last entry backwards up to the first entry
// with Offset 0. The reader and valdmoor-pngpack share this file. Pure functions, no threads.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace valdmoor {

struct TEntry {
    std::int32_t Id = 0;
    std::uint32_t Reserved = 0;
    std::uint32_t Offset = 0;
};

inline constexpr qsizetype kPackKeySize = 20;
inline constexpr qsizetype kPackEntrySize = 12;

struct OpenedPack {
    QByteArray payload;            // descrambled
    std::vector<TEntry> entries;   // the table's last entry first
};

// Descrambles, checks the digest and walks the table. nullopt, with the reason in why, for a
// pack that is too short for its key and one entry, fails its digest, has no entry with Offset
// 0 or an Offset at or past the payload's end. The walk never reads outside the payload.
std::optional<OpenedPack> OpenPngPack(const QByteArray& stored, QString* why = nullptr);

// Images back to back from offset 0 and the table, in the order given (Reserved 0).
QByteArray PngPackPayload(const std::vector<std::pair<std::int32_t, QByteArray>>& images);

// Appends the payload's SHA-1 as key and scrambles the payload with it.
QByteArray SealPngPack(QByteArray payload);

QByteArray Sha1(const QByteArray& bytes);

}  // namespace valdmoor
