#pragma once
// The public keys a launcher build takes signed manifests from, carried as the embedded entry
// "MANIFESTKEYS" (written by quillmark --key, beside the settings block, never inside it): the
// 32 raw bytes of the current Ed25519 key, then those of the next key when the build carries
// one for a rotation. A build without the entry takes manifests unsigned. Pure functions.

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

}  // namespace valdmoor
