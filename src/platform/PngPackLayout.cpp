/*
 * Packs PNG images into one payload with a table behind them, and seals or opens that payload.
 * Sealing XORs the payload with its own SHA-1 digest and appends the digest, which serves as both
 * key and checksum. OpenPngPack undoes this, compares the digest and reads the table backwards.
 */
#include "platform/PngPackLayout.h"

#include <openssl/evp.h>

#include <QtEndian>
#include <cstring>

namespace valdmoor {

namespace {

// The key repeats over the payload. XOR is its own inverse, so the same call seals and opens.
void XorWithKey(QByteArray& payload, const char* key) {
    char* bytes = payload.data();
    for (qsizetype i = 0; i < payload.size(); ++i) bytes[i] ^= key[i % kPackKeySize];
}

TEntry EntryAt(const QByteArray& payload, qsizetype at) {
    const char* p = payload.constData() + at;
    return TEntry{qFromLittleEndian<qint32>(p), qFromLittleEndian<quint32>(p + 4),
                  qFromLittleEndian<quint32>(p + 8)};
}

void AppendLe32(QByteArray& out, std::uint32_t v) {
    char bytes[4];
    qToLittleEndian<quint32>(v, bytes);
    out.append(bytes, 4);
}

std::optional<OpenedPack> Damaged(QString* why, const char* reason) {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
}

}  // namespace

// An empty result means the digest failed; in OpenPngPack it cannot equal the key, so the pack is
// refused.
QByteArray Sha1(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha1(), nullptr) !=
        1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

std::optional<OpenedPack> OpenPngPack(const QByteArray& stored, QString* why) {
    // Guarantees room for one table entry, so the first position read below is not negative.
    if (stored.size() < kPackKeySize + kPackEntrySize)
        return Damaged(why, "too short for a key and one entry");
    OpenedPack pack;
    const qsizetype n = stored.size() - kPackKeySize;
    const QByteArray key = stored.mid(n);
    pack.payload = stored.left(n);
    XorWithKey(pack.payload, key.constData());
    if (Sha1(pack.payload) != key) return Damaged(why, "digest does not match");

    // The table has no count: it is read from the payload's end until the entry with offset 0, the
    // first image. For images of 100 and 50 bytes the table starts at 150 and the payload is 174
    // bytes, so entries are read at 162 and 150.
    for (qsizetype at = n - kPackEntrySize;; at -= kPackEntrySize) {
        if (at < 0) return Damaged(why, "no entry with offset 0");
        const TEntry entry = EntryAt(pack.payload, at);
        if (qsizetype(entry.Offset) >= n) return Damaged(why, "entry offset outside the payload");
        pack.entries.push_back(entry);
        if (entry.Offset == 0) break;
    }
    return pack;
}

QByteArray PngPackPayload(const std::vector<std::pair<std::int32_t, QByteArray>>& images) {
    QByteArray payload;
    QByteArray table;
    for (const auto& [id, png] : images) {
        AppendLe32(table, static_cast<std::uint32_t>(id));
        AppendLe32(table, 0);
        // The payload's size before the append is the image's offset, so the first image gets the
        // 0 that ends the backward read.
        AppendLe32(table, static_cast<std::uint32_t>(payload.size()));
        payload.append(png);
    }
    return payload + table;
}

QByteArray SealPngPack(QByteArray payload) {
    // The digest must be taken before the XOR, because OpenPngPack compares it with the decoded
    // payload.
    const QByteArray key = Sha1(payload);
    XorWithKey(payload, key.constData());
    return payload + key;
}

}  // namespace valdmoor
