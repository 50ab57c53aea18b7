#include "engine/Manifest.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "engine/Exception.h"
#include "engine/ProgressSink.h"

namespace valdmoor {

namespace {

const QString kXmlCaption = QStringLiteral("Error in XML file!");

// The body as the parser gets it: a byte-order mark selects the decoding (the mark itself is
// dropped), every line ends with one LF, whatever ended it before (CR LF, LF or CR).
QByteArray PrepareText(const QByteArray& body) {
    QByteArray text = body;
    if (auto encoding = QStringConverter::encodingForData(body)) {
        QStringDecoder decode(*encoding, QStringDecoder::Flag::Stateless);
        text = QString(decode(body)).toUtf8();
        if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    }
    QByteArray lines;
    lines.reserve(text.size() + 1);
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '\r') {
            if (i < text.size() && text[i] == '\n') ++i;
            lines.append('\n');
        } else {
            lines.append(c);
            if (c == '\n') continue;
            if (i == text.size()) lines.append('\n');
        }
    }
    return lines;
}

bool HasTimestampNode(const pugi::xml_document& document) {
    return document.find_node(
        [](pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; });
}

QByteArray Attribute(const pugi::xml_node& node, const char* name) {
    return QByteArray(node.attribute(name).value());
}

// "0x" + digits read as a 64-bit value: hexadecimal digits of either case, at least one, and
// no more significant ones than 64 bits hold.
std::uint64_t TimestampBits(const QByteArray& digits) {
    const std::optional<std::uint64_t> value =
        ParseTimestampHex(std::string_view(digits.constData(), std::size_t(digits.size())));
    if (!value)
        throw EConvertError(
            QStringLiteral("'0x%1' is not a valid integer value").arg(QString::fromUtf8(digits)));
    return *value;
}

QString CheckedPath(const pugi::xml_node& node, ProgressSink& sink) {
    QString path = Utf8ToPath(Attribute(node, "path"), sink);
    CheckManifestPath(path);
    return path;
}

File SelfEntry(const pugi::xml_node& node, ProgressSink& sink) {
    File self;
    self.path = Utf8ToPath(Attribute(node, "path"), sink);
    if (!self.path.isEmpty()) CheckManifestPath(self.path);
    HexToDigest(self, Attribute(node, "hash"), HashForm::Strict);
    HexToSha256(self, Attribute(node, "sha256"));
    self.size = node.attribute("size").as_llong(-1);
    return self;
}

File Entry(const pugi::xml_node& node, ProgressSink& sink) {
    File entry;
    entry.critical = std::strcmp(node.name(), "critical") == 0;
    entry.once = bool(node.attribute("once"));
    entry.path = CheckedPath(node, sink);
    entry.size = node.attribute("size").as_llong(0);
    const pugi::xml_attribute timestamp = node.attribute("timestamp");
    if (timestamp) entry.timestamp = TimestampBits(QByteArray(timestamp.value()));
    HexToDigest(entry, Attribute(node, "hash"), HashForm::Entry);
    entry.executable = std::strcmp(node.attribute("executable").value(), "1") == 0;
    entry.installedSize = std::max<long long>(node.attribute("installed-size").as_llong(-1), -1);
    HexToSha256(entry, Attribute(node, "sha256"));
    return entry;
}

// Only plain decimal digits make a serial: a value that does not read is no serial at all.
std::optional<std::uint64_t> Serial(const pugi::xml_node& root) {
    const std::string_view text = root.attribute("serial").value();
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

bool IsSeparator(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

}  // namespace

StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink,
                          ManifestHeader* header) {
    const QByteArray text = PrepareText(body);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_string(text.constData(), pugi::parse_default);
    if (!parsed) {
        sink.Message(QString::fromUtf8(parsed.description()), kXmlCaption, MessageIcon::Error);
        return StageResult::Failed;
    }
    if (HasTimestampNode(document)) {
        sink.Message(QStringLiteral("Invalid XML (contains <timestamp />)!"), kXmlCaption,
                     MessageIcon::Error);
        return StageResult::Failed;
    }
    if (header) {
        header->serial = Serial(document.document_element());
        header->published =
            QString::fromUtf8(document.document_element().attribute("published").value());
    }
    pugi::xml_node node = document.document_element().first_child();
    self = File();
    if (node.type() == pugi::node_element && std::strcmp(node.name(), "self") == 0) {
        self = SelfEntry(node, sink);
        node = node.next_sibling();
    }
    entries.clear();
    for (; node; node = node.next_sibling()) entries.insert(Entry(node, sink));
    return StageResult::Done;
}

void CheckManifestPath(const QString& path) {
    bool ok = !path.isEmpty() && !IsSeparator(path[0]);
    // A drive ("C:") or anything else the other platform reads as a device or volume prefix.
    if (ok && path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) ok = false;
    qsizetype start = 0;
    while (ok && start <= path.size()) {
        qsizetype end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const QStringView component = QStringView(path).mid(start, end - start);
        ok = !component.isEmpty() && component != u"." && component != u"..";
        start = end + 1;
    }
    if (!ok) throw Exception(QStringLiteral("Invalid path: ") + ShownPath(path));
}

}  // namespace valdmoor
