#pragma once
// One manifest entry and one element of a download list. A default File is the end marker of a
// download list (and stands for a missing self entry). Paths keep the manifest's "\" separators;
// they become "/" only at the file-system boundary (NativePath).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

#include "common/Md5.h"
#include "common/Sha256.h"
#include "common/TimestampBits.h"
#include "engine/manifest/ChunkAttributes.h"

namespace valdmoor {

class ProgressSink;

// The members are ordered so that no padding lies between them: a long list holds a million.
struct File {
    QString path;
    std::int64_t size = 0;
    std::uint64_t timestamp = 0;  // bit pattern of an IEEE-754 double
    // Optional attributes: the file must be executable (executable="1"), and its size once
    // installed (installed-size, bytes; -1 when the manifest does not say).
    std::int64_t installedSize = -1;
    // The entry's chunk store attributes; none when it carries none (and in every older
    // manifest). Shared, not copied: a list is copied and sorted as a whole.
    ChunkAttributes chunkData;
    Digest digest{};
    std::optional<Sha256Digest> sha256;  // the manifest's strong digest, where it carries one
    bool critical = false;
    bool once = false;
    bool executable = false;

    File() = default;
    // From the manifest's parts; the hash text is read in the entry form of HexToDigest.
    File(bool critical, bool once, QString path, const QByteArray& hash, std::int64_t size,
         std::uint64_t timestamp);

    double Timestamp() const;  // the timestamp bits as a double
};

// Entry-set order: path before path, case ignored (a total, stable order). ASCII is folded
// inline; from the first other character on, Qt's case-insensitive comparison decides.
struct PathLess {
    bool operator()(const File& a, const File& b) const;
};
// The same order as a three-way comparison: negative, 0 (equal but for case) or positive.
int ComparePaths(const File& a, const File& b);
// Timestamp order as doubles; a NaN is never less.
bool TimestampLess(const File& a, const File& b);

enum class HashForm { Strict, Entry };
// Sets entry.digest from text; throws Exception("Invalid hash: " + text) when it does not read.
void HexToDigest(File& entry, QByteArrayView text, HashForm form);

// Sets entry.sha256 from the 64 hex digits of text, or leaves it empty when text is; throws
// Exception("Invalid hash: " + text) for anything else.
void HexToSha256(File& entry, QByteArrayView text);

// The longest path Utf8ToPath keeps as it is.
constexpr qsizetype kLongestPath = 8190;
// Decodes a manifest attribute; 8,191 code units or more give the "Too long: " warning (shown
// through sink.Message on the calling thread) and are cut to 8,191.
QString Utf8ToPath(QByteArrayView utf8, ProgressSink& sink);

// UTF-8 form of text for requests and scripts. A form that needs more than 4,095 bytes is cut to
// the longest prefix of whole characters that fits, after the "Too long: " warning.
QByteArray ToUtf8(const QString& text, ProgressSink& sink);

// Manifest path ("a\b.dat") as a path on this system ("a/b.dat").
QString NativePath(const QString& manifestPath);
// Native path of a manifest path inside clientFolder (itself when that is empty).
QString ClientPath(const QString& clientFolder, const QString& manifestPath);
// A manifest path as a player reads it in the status line and in messages: with this system's
// separator, like every other path they see. The manifest's "\" stays a wire format.
inline QString ShownPath(const QString& manifestPath) {
    return NativePath(manifestPath);
}

}  // namespace valdmoor
