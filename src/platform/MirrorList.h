#pragma once
// The mirror addresses a launcher build carries beside its settings block, as the embedded
// entry "MIRRORS" (written by quillmark --mirror): addresses that serve the same update tree as
// the base address, in the order the client tries them after it. The entry is their UTF-8 text,
// each followed by a line feed; a build without the entry has none. Pure functions.
//
// The list needs no record in the settings entry, as the keys do: an address in it is trusted
// with nothing but files, whose digests the manifest fixes, and with a manifest only where its
// signature is checked.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace valdmoor {

inline const QString kMirrorsEntryName = QStringLiteral("MIRRORS");

QByteArray EncodeMirrorList(const QStringList& addresses);
// The addresses of an entry, in order; empty lines (and a missing last line feed) are passed
// over.
QStringList DecodeMirrorList(const QByteArray& entry);

}  // namespace valdmoor
