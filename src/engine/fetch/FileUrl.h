#pragma once
// Addresses of single-file requests: the base address, the entry's path with "/" separators,
// percent-encoded, and ".bz2".

#include <QByteArray>
#include <QString>

namespace valdmoor {

class ProgressSink;

// A large game file: the path through ToUtf8 (its 4,096-byte rule and warning), encoded, with
// the slashes restored ("%2F" back to "/").
QByteArray LargeFileUrl(void* curlHandle, const QString& baseUrl, const QString& path,
                        ProgressSink& sink);
// The launcher's own build: encoded including the slashes, which stay "%2F".
QByteArray SelfUrl(void* curlHandle, const QString& baseUrl, const QString& path);

}  // namespace valdmoor
