#pragma once
// The public keys a launcher build takes signed manifests from, carried as the embedded entry
// "MANIFESTKEYS" (written by quillmark --key, beside the settings block, never inside it): the
// 32 raw bytes of the current Ed25519 key, then those of the next key when the build carries
// one for a rotation. A build without the entry takes manifests unsigned. Pure functions.
//
// A build branded with keys also records them in its settings entry, after the 173-byte block:
// "KEYS" and the SHA-256 of the keys entry. A build whose keys entry is then missing (its name
// damaged) or differs is told from one that has no keys, whose settings entry is the block
// alone, as in every build branded before the record.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "common/Ed25519.h"

namespace valdmoor {

inline const QString kManifestKeysEntryName = QStringLiteral("MANIFESTKEYS");
inline constexpr std::size_t kMostManifestKeys = 2;  // the current key and the next

// The entry for 1 or 2 keys, the current one first.
QByteArray EncodeManifestKeys(const std::vector<Ed25519PublicKey>& keys);

// The keys of an entry; nullopt for an entry that does not hold 1 or 2 whole keys, which a
// launcher must not take for "no keys".
std::optional<std::vector<Ed25519PublicKey>> DecodeManifestKeys(const QByteArray& entry);

// What follows the settings block in the settings entry of a build with this keys entry.
QByteArray ManifestKeysRecord(const QByteArray& keysEntry);

// The keys a build takes manifests from, given its settings entry and its keys entry (nullopt
// where it has none): none for a build without keys, nullopt when its keys cannot be read (a
// damaged entry, or one its settings record and that is missing or differs).
std::optional<std::vector<Ed25519PublicKey>> BrandedManifestKeys(
    const std::optional<QByteArray>& settingsEntry, const std::optional<QByteArray>& keysEntry);

}  // namespace valdmoor
