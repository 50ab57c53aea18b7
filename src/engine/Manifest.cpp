#include "engine/Manifest.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <numeric>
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
    // Usually there is nothing to change but a missing last line end: the body itself, shared.
    if (!QStringConverter::encodingForData(body) && !body.contains('\r')) {
        if (body.isEmpty() || body.endsWith('\n')) return body;
        return body + '\n';
    }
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

// What the document element says of the publish, when header is given.
void ReadHeader(const pugi::xml_document& document, ManifestHeader* header) {
    if (!header) return;
    header->serial = Serial(document.document_element());
    header->published =
        QString::fromUtf8(document.document_element().attribute("published").value());
}

// Where a plain document keeps its entries: between the end of the root's start tag and the
// start of its end tag, with an optional declaration before the root and nothing but
// whitespace around it.
struct Outline {
    qsizetype contentBegin = 0;
    qsizetype contentEnd = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype SkipSpace(const QByteArray& text, qsizetype at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// The end of a start tag that begins at at ('>' included), quoted values skipped; -1 when there
// is none or the tag closes itself.
qsizetype StartTagEnd(const QByteArray& text, qsizetype at) {
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return text[at - 1] == '/' ? -1 : at + 1;
        }
    }
    return -1;
}

// A declaration that names an encoding other than UTF-8 makes the whole parse convert the text.
bool DeclaresOtherEncoding(const QByteArray& declaration) {
    const qsizetype named = declaration.indexOf("encoding");
    if (named < 0) return false;
    const QByteArray rest = declaration.mid(named).toLower();
    return !rest.contains("\"utf-8\"") && !rest.contains("'utf-8'");
}

std::optional<Outline> FindOutline(const QByteArray& text) {
    if (text.contains('\0')) return std::nullopt;  // the whole parse stops at the first NUL
    qsizetype at = SkipSpace(text, 0);
    if (text.mid(at, 5) == "<?xml") {
        const qsizetype end = text.indexOf("?>", at);
        if (end < 0 || DeclaresOtherEncoding(text.mid(at, end - at))) return std::nullopt;
        at = SkipSpace(text, end + 2);
    }
    if (at + 1 >= text.size() || text[at] != '<') return std::nullopt;
    const qsizetype nameBegin = at + 1;
    qsizetype nameEnd = nameBegin;
    while (nameEnd < text.size() && !IsSpace(text[nameEnd]) && text[nameEnd] != '/' &&
           text[nameEnd] != '>')
        ++nameEnd;
    const QByteArray name = text.mid(nameBegin, nameEnd - nameBegin);
    if (name.isEmpty() || name.startsWith('!') || name.startsWith('?')) return std::nullopt;
    Outline outline;
    outline.contentBegin = StartTagEnd(text, nameEnd);
    if (outline.contentBegin < 0) return std::nullopt;

    qsizetype end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    if (end == 0 || text[end - 1] != '>') return std::nullopt;
    qsizetype close = end - 1;
    while (close > 0 && IsSpace(text[close - 1])) --close;
    close -= name.size() + 2;
    if (close < outline.contentBegin || text.mid(close, 2) != "</" ||
        text.mid(close + 2, name.size()) != name)
        return std::nullopt;
    outline.contentEnd = close;
    return outline;
}

// The next place to cut the content at: the start of an element that follows one that closed
// itself, at least kPieceBytes on; or the content's end.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

qsizetype NextCut(const QByteArray& text, qsizetype from, qsizetype contentEnd) {
    if (contentEnd - from <= kPieceBytes) return contentEnd;
    const qsizetype found = text.indexOf("/>\n<", from + kPieceBytes);
    return found < 0 || found + 3 >= contentEnd ? contentEnd : found + 3;
}

bool ParsePiece(const char* data, qsizetype size, pugi::xml_document& piece) {
    return piece.load_buffer(data, std::size_t(size), pugi::parse_default | pugi::parse_fragment,
                             pugi::encoding_utf8) &&
           !HasTimestampNode(piece);
}

// The entries of the nodes of one piece, or false when one of them would be reported (a path
// too long) or refused: the whole parse then says so, in order.
bool AddQuietly(const pugi::xml_document& piece, bool first, EntrySet& entries, File& self,
                ProgressSink& sink) {
    for (pugi::xml_node node = piece.first_child(); node;
         node = node.next_sibling(), first = false) {
        // UTF-8 has at least as many bytes as UTF-16 has units: only a long one is decoded.
        const char* path = node.attribute("path").value();
        const std::size_t bytes = std::strlen(path);
        if (bytes > std::size_t(kLongestPath) &&
            QString::fromUtf8(path, qsizetype(bytes)).size() > kLongestPath)
            return false;
        try {
            if (first && node.type() == pugi::node_element && std::strcmp(node.name(), "self") == 0)
                self = SelfEntry(node, sink);
            else
                entries.push_back(Entry(node, sink));
        } catch (const Exception&) {
            return false;
        }
    }
    return true;
}

// Parses a plain document a piece at a time. False, with nothing reported, when the document is
// not plain, a piece does not parse on its own, or an entry would be reported or refused.
bool ParseInPieces(const QByteArray& text, EntrySet& entries, File& self, ProgressSink& sink,
                   ManifestHeader* header) {
    const std::optional<Outline> outline = FindOutline(text);
    if (!outline) return false;
    const QByteArray frame = text.left(outline->contentBegin) + text.mid(outline->contentEnd);
    pugi::xml_document document;
    if (!document.load_buffer(frame.constData(), std::size_t(frame.size()), pugi::parse_default,
                              pugi::encoding_utf8) ||
        HasTimestampNode(document))
        return false;
    ReadHeader(document, header);
    // Room for every entry and the end marker: each one starts with a '<'.
    entries.reserve(std::size_t(std::count(text.constData() + outline->contentBegin,
                                           text.constData() + outline->contentEnd, '<')) +
                    1);
    for (qsizetype at = outline->contentBegin; at < outline->contentEnd;) {
        const qsizetype cut = NextCut(text, at, outline->contentEnd);
        pugi::xml_document piece;
        if (!ParsePiece(text.constData() + at, cut - at, piece) ||
            !AddQuietly(piece, at == outline->contentBegin, entries, self, sink))
            return false;
        at = cut;
    }
    return true;
}

StageResult ParseWhole(const QByteArray& text, EntrySet& entries, File& self, ProgressSink& sink,
                       ManifestHeader* header) {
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
    ReadHeader(document, header);
    pugi::xml_node node = document.document_element().first_child();
    if (node.type() == pugi::node_element && std::strcmp(node.name(), "self") == 0) {
        self = SelfEntry(node, sink);
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) entries.push_back(Entry(node, sink));
    return StageResult::Done;
}

// The stable sort of entries by path, done on indices: each entry moves once, in place.
void PermuteByPath(EntrySet& entries) {
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&entries](std::uint32_t a, std::uint32_t b) {
        return PathLess()(entries[a], entries[b]);
    });
    std::vector<bool> placed(entries.size());
    for (std::size_t start = 0; start < entries.size(); ++start) {
        if (placed[start]) continue;
        File moving = std::move(entries[start]);
        std::size_t at = start;
        while (order[at] != start) {
            entries[at] = std::move(entries[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        entries[at] = std::move(moving);
        placed[at] = true;
    }
}

// Sorts by path through a permutation of indices (the entries move once, in place), then keeps
// the first of each run of paths equal but for case: the document order among them. A list
// already in order (as the publisher writes it) is only looked through.
void SortByPath(EntrySet& entries) {
    if (!std::is_sorted(entries.begin(), entries.end(), PathLess())) PermuteByPath(entries);
    const auto equal = [](const File& a, const File& b) {
        return !PathLess()(a, b) && !PathLess()(b, a);
    };
    entries.erase(std::unique(entries.begin(), entries.end(), equal), entries.end());
}

}  // namespace

StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink,
                          ManifestHeader* header) {
    const QByteArray text = PrepareText(body);
    self = File();
    entries.clear();
    if (header) *header = ManifestHeader();
    if (!ParseInPieces(text, entries, self, sink, header)) {
        self = File();
        entries.clear();
        if (header) *header = ManifestHeader();
        const StageResult result = ParseWhole(text, entries, self, sink, header);
        if (result != StageResult::Done) return result;
    }
    SortByPath(entries);
    if (entries.capacity() == entries.size()) entries.reserve(entries.size() + 1);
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
