/*
 * Packs public keys back to back into an entry, and decides from the settings and keys entries
 * together which keys a build has. An empty list means no keys; nullopt means the keys cannot be
 * relied on, and callers must keep the two apart.
 */
#include "platform/ManifestKeys.h"

#include <QCryptographicHash>
#include <cstring>

#include "platform/SettingsBlock.h"

namespace valdmoor {

QByteArray EncodeManifestKeys(const std::vector<Ed25519PublicKey>& keys) {
    QByteArray entry;
    for (const Ed25519PublicKey& key : keys)
        entry.append(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
    return entry;
}

std::optional<std::vector<Ed25519PublicKey>> DecodeManifestKeys(const QByteArray& entry) {
    constexpr qsizetype kKeySize = std::tuple_size_v<Ed25519PublicKey>;
    const qsizetype count = entry.size() / kKeySize;
    // With 32-byte keys, 32 and 64 bytes pass; 0, 33 and 96 do not.
    if (entry.size() % kKeySize != 0 || count < 1 || std::size_t(count) > kMostManifestKeys)
        return std::nullopt;
    std::vector<Ed25519PublicKey> keys(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        std::memcpy(keys[std::size_t(i)].data(), entry.constData() + i * kKeySize, kKeySize);
    return keys;
}

QByteArray ManifestKeysRecord(const QByteArray& keysEntry) {
    return QByteArrayLiteral("KEYS") +
           QCryptographicHash::hash(keysEntry, QCryptographicHash::Sha256);
}

std::optional<std::vector<Ed25519PublicKey>> BrandedManifestKeys(
    const std::optional<QByteArray>& settingsEntry, const std::optional<QByteArray>& keysEntry) {
    // mid gives an empty array past the end, so a missing settings entry or a bare block leaves no
    // record.
    const QByteArray record = settingsEntry.value_or(QByteArray()).mid(kSettingsBlockSize);
    if (record.isEmpty()) {
        if (!keysEntry) return std::vector<Ed25519PublicKey>{};
        return DecodeManifestKeys(*keysEntry);
    }
    // A record without its keys entry is a failure, not a build without keys.
    if (!keysEntry || record != ManifestKeysRecord(*keysEntry)) return std::nullopt;
    return DecodeManifestKeys(*keysEntry);
}

}  // namespace valdmoor
