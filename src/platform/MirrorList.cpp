/*
 * Stores addresses as UTF-8 lines and splits them again; an address must not contain a line feed,
 * or it comes back as two.
 */
#include "platform/MirrorList.h"

namespace valdmoor {

QByteArray EncodeMirrorList(const QStringList& addresses) {
    QByteArray entry;
    for (const QString& address : addresses) entry += address.toUtf8() + '\n';
    return entry;
}

QStringList DecodeMirrorList(const QByteArray& entry) {
    QStringList addresses;
    for (const QByteArray& line : entry.split('\n'))
        if (!line.isEmpty()) addresses << QString::fromUtf8(line);
    return addresses;
}

}  // namespace valdmoor
