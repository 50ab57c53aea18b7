/*
 * Entries are collected in memory, in the order they were added, and reach the disk when Write()
 * runs, so Add() and SetSelf() must come first. Write() makes one pass that both publishes each
 * .bz2 and builds the matching XML element, then adds the script. A failed file write or copy
 * throws instead of leaving a test to run on half a tree.
 */
#include "ServiceTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <stdexcept>

#include "TempTree.h"

namespace valdmoor::test {

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray XmlAttribute(const QString& text) {
    return text.toHtmlEscaped().replace(u'"', QStringLiteral("&quot;")).toUtf8();
}

// Manifest paths use backslashes, files on disk use slashes: "data\maps\one.map" is served from
// root/data/maps/one.map.bz2.
QByteArray ServedName(const QString& root, const QString& manifestPath) {
    return (root + u'/' + QString(manifestPath).replace(u'\\', u'/') + QStringLiteral(".bz2"))
        .toUtf8();
}

}  // namespace

QByteArray Bzip2Bytes(const QByteArray& data) {
    return QByteArray::fromStdString(Bzip2(data.toStdString()));
}

QByteArray Md5Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Copies the bits rather than converting the number: 1.0 becomes 3FF0000000000000. Padding keeps
// the width at 16 even for 0.0, whose bits print as a single 0.
QByteArray TimestampHex(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return QByteArray::number(static_cast<qulonglong>(bits), 16).rightJustified(16, '0').toUpper();
}

QString DownloadPhp() {
    return QStringLiteral(VALDMOOR_SOURCE_DIR "/service/download.php");
}

ServiceTree::ServiceTree(QString root) : root_(std::move(root)) {}

void ServiceTree::Add(TreeEntry entry) {
    entries_.push_back(std::move(entry));
}

void ServiceTree::SetSelf(QString path, QByteArray content) {
    TreeEntry self;
    self.path = std::move(path);
    self.content = std::move(content);
    self_ = std::move(self);
}

void ServiceTree::Write() const {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    auto writeEntry = [&](const TreeEntry& e, const char* element, bool withFlags) {
        const QByteArray served = e.served.value_or(Bzip2Bytes(e.content));
        if (e.publishFile) WriteFile(QString::fromUtf8(ServedName(root_, e.path)), served);
        const std::int64_t size = e.declaredSize.value_or(served.size());
        // The hash is taken from content even when served overrides the stream, which is how a
        // test makes the two disagree.
        xml += "  <" + QByteArray(element) + " path=\"" + XmlAttribute(e.path) + "\" hash=\"" +
               Md5Hex(e.content) + "\" size=\"" + QByteArray::number(size) + "\"";
        if (withFlags) {
            xml += " timestamp=\"" + TimestampHex(e.timestamp) + "\"";
            if (e.once) xml += " once=\"1\"";
        }
        xml += "/>\n";
    };
    if (self_) writeEntry(*self_, "self", false);
    for (const TreeEntry& e : entries_) writeEntry(e, e.critical ? "critical" : "normal", true);
    xml += "</files>\n";
    WriteFile(root_ + QStringLiteral("/files.xml"), xml);

    // QFile::copy does not overwrite, so a second Write() into the same root would throw without
    // this removal.
    QFile::remove(root_ + QStringLiteral("/download.php"));
    if (!QFile::copy(DownloadPhp(), root_ + QStringLiteral("/download.php")))
        throw std::runtime_error("cannot copy download.php");
}

}  // namespace valdmoor::test
