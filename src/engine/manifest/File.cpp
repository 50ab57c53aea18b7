/*
 * Turns the texts of a manifest entry into the values a File holds, orders entries by path or
 * time, and fits names for requests and the disk. Hash text that does not read throws, while an
 * overlong path or name is reported through the sink and cut, so the caller goes on. The path
 * order is defined once, in ComparePaths: PathLess wraps it, and the manifest parser sorts and
 * drops duplicates by it. No state is kept between calls.
 */
#include "engine/manifest/File.h"

#include <algorithm>
#include <string_view>

#include "common/Hex.h"
#include "core/Exception.h"
#include "engine/display/ProgressSink.h"

namespace valdmoor {

namespace {

// Room the decoded path has, terminating zero included.
constexpr qsizetype kPathRoom = 8192;
// Room the UTF-8 form of a request name has, terminating zero included.
constexpr qsizetype kUtf8Room = 4096;

void TooLong(const QString& text, ProgressSink& sink) {
    sink.Message(QStringLiteral("Too long: \"") + text + QLatin1Char('"'),
                 QStringLiteral("Warning"), MessageIcon::Warning);
}

}  // namespace

// A hash that does not read throws out of the constructor, so no File results. Attributes without
// a parameter keep their defaults, installedSize at -1 among them.
File::File(bool critical, bool once, QString path, const QByteArray& hash, std::int64_t size,
           std::uint64_t timestamp)
    : path(std::move(path)), size(size), timestamp(timestamp), critical(critical), once(once) {
    HexToDigest(*this, hash, HashForm::Entry);
}

double File::Timestamp() const {
    return BitsToDouble(timestamp);
}

int ComparePaths(const File& a, const File& b) {
    const QChar* x = a.path.constData();
    const QChar* y = b.path.constData();
    const qsizetype common = std::min(a.path.size(), b.path.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t c = x[i].unicode();
        char16_t d = y[i].unicode();
        // All units before i were ASCII, so the rest handed to Qt never starts inside a surrogate
        // pair.
        if (c >= 0x80 || d >= 0x80)
            return QStringView(x + i, a.path.size() - i)
                .compare(QStringView(y + i, b.path.size() - i), Qt::CaseInsensitive);
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
        if (d >= u'A' && d <= u'Z') d += u'a' - u'A';
        // Folding to lower case decides where "_" (0x5F) goes: before "b" (0x62), so "a_b"
        // precedes "aB".
        if (c != d) return c < d ? -1 : 1;
    }
    return a.path.size() < b.path.size() ? -1 : a.path.size() > b.path.size() ? 1 : 0;
}

bool PathLess::operator()(const File& a, const File& b) const {
    return ComparePaths(a, b) < 0;
}

bool TimestampLess(const File& a, const File& b) {
    // Compared as raw bits, negative values, with their top bit set, would come after the positive
    // ones.
    return a.Timestamp() < b.Timestamp();
}

void HexToDigest(File& entry, QByteArrayView text, HashForm form) {
    const qsizetype digits = 2 * qsizetype(entry.digest.size());
    const bool lengthOk = form == HashForm::Strict ? text.size() == digits : text.size() >= digits;
    // Decoded aside, so that entry keeps its old digest when the text is refused.
    Digest digest{};
    if (!lengthOk ||
        !HexToBytes(std::string_view(text.constData(), std::size_t(text.size())), digest))
        throw Exception(QStringLiteral("Invalid hash: ") + QString::fromUtf8(text));
    entry.digest = digest;
}

void HexToSha256(File& entry, QByteArrayView text) {
    if (text.isEmpty()) {
        entry.sha256.reset();
        return;
    }
    Sha256Digest digest{};
    if (text.size() != 2 * qsizetype(digest.size()) ||
        !HexToBytes(std::string_view(text.constData(), std::size_t(text.size())), digest))
        throw Exception(QStringLiteral("Invalid hash: ") + QString::fromUtf8(text));
    entry.sha256 = digest;
}

QString Utf8ToPath(QByteArrayView utf8, ProgressSink& sink) {
    QString path = QString::fromUtf8(utf8);
    static_assert(kLongestPath == kPathRoom - 2);
    if (path.size() > kLongestPath) {
        TooLong(path, sink);
        // 8,191 units are reported but lose nothing; 8,192 lose one.
        path.truncate(kPathRoom - 1);
    }
    return path;
}

QByteArray ToUtf8(const QString& text, ProgressSink& sink) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() < kUtf8Room) return utf8;
    // Keep whole characters only: back off over UTF-8 continuation bytes.
    qsizetype cut = kUtf8Room - 1;
    while (cut > 0 && (std::uint8_t(utf8[cut]) & 0xC0) == 0x80) --cut;
    // utf8[cut] is the first byte dropped. A three-byte character at 4,094 to 4,096 moves cut from
    // 4,095 back to 4,094 and goes as a whole.
    utf8.truncate(cut);
    TooLong(text, sink);
    return utf8;
}

QString NativePath(const QString& manifestPath) {
    QString path = manifestPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString ClientPath(const QString& clientFolder, const QString& manifestPath) {
    const QString native = NativePath(manifestPath);
    if (clientFolder.isEmpty()) return native;
    // "/" is not doubled: "game/" and "game" both give "game/a/b.dat" for "a\b.dat".
    if (clientFolder.endsWith(QLatin1Char('/'))) return clientFolder + native;
    return clientFolder + QLatin1Char('/') + native;
}

}  // namespace valdmoor
