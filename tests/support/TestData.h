#pragma once
// Small helpers for building real test data: bzip2 streams and MD5 digests.

#include <QByteArray>
#include <QString>

#include "engine/manifest/File.h"

namespace valdmoor::test {

// data as one complete bzip2 stream (BZ2_bzBuffToBuffCompress, given block size).
QByteArray Bzip2(const QByteArray& data, int blockSize = 9);
Digest Md5(const QByteArray& data);
QByteArray Md5Hex(const QByteArray& data);  // 32 lower-case hexadecimal digits

// A download-list entry for content: digest from content, size = its bzip2 stream's length.
File EntryFor(const QString& path, const QByteArray& content);

// Whole file contents; an empty array when it cannot be read.
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& data);

}  // namespace valdmoor::test
