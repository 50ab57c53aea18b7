#include "engine/manifest/Manifest.h"

#include <sys/mman.h>

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "core/Exception.h"
#include "core/WorkerPool.h"
#include "engine/display/ProgressSink.h"
#include "engine/manifest/ParallelSort.h"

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
std::uint64_t TimestampBits(std::string_view digits) {
    const std::optional<std::uint64_t> value = ParseTimestampHex(digits);
    if (!value)
        throw EConvertError(QStringLiteral("'0x%1' is not a valid integer value")
                                .arg(QString::fromUtf8(digits.data(), qsizetype(digits.size()))));
    return *value;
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

// The attributes an entry reads, found in one pass over the node's attributes (the first of a
// name counts, as node.attribute(name) would find it); a missing one reads as empty.
struct EntryAttributes {
    pugi::xml_attribute path, hash, size, timestamp, once, executable, installedSize, sha256;
    pugi::xml_attribute chunks, chunk, patches;

    explicit EntryAttributes(const pugi::xml_node& node) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) Take(a);
    }

  private:
    void Take(pugi::xml_attribute a) {
        const char* name = a.name();
        pugi::xml_attribute* slot = nullptr;
        switch (name[0]) {
            case 'p':
                slot = std::strcmp(name, "path") == 0      ? &path
                       : std::strcmp(name, "patches") == 0 ? &patches
                                                           : nullptr;
                break;
            case 'c':
                slot = std::strcmp(name, "chunks") == 0  ? &chunks
                       : std::strcmp(name, "chunk") == 0 ? &chunk
                                                         : nullptr;
                break;
            case 'h':
                slot = std::strcmp(name, "hash") == 0 ? &hash : nullptr;
                break;
            case 's':
                slot = std::strcmp(name, "size") == 0     ? &size
                       : std::strcmp(name, "sha256") == 0 ? &sha256
                                                          : nullptr;
                break;
            case 't':
                slot = std::strcmp(name, "timestamp") == 0 ? &timestamp : nullptr;
                break;
            case 'o':
                slot = std::strcmp(name, "once") == 0 ? &once : nullptr;
                break;
            case 'e':
                slot = std::strcmp(name, "executable") == 0 ? &executable : nullptr;
                break;
            case 'i':
                slot = std::strcmp(name, "installed-size") == 0 ? &installedSize : nullptr;
                break;
            default:
                break;
        }
        if (slot != nullptr && !*slot) *slot = a;
    }
};

File Entry(const pugi::xml_node& node, ChunkAttributesPool& pool, ProgressSink& sink) {
    const EntryAttributes attributes(node);
    File entry;
    entry.critical = std::strcmp(node.name(), "critical") == 0;
    entry.once = bool(attributes.once);
    entry.path = Utf8ToPath(attributes.path.value(), sink);
    CheckManifestPath(entry.path);
    entry.size = attributes.size.as_llong(0);
    if (attributes.timestamp) entry.timestamp = TimestampBits(attributes.timestamp.value());
    HexToDigest(entry, attributes.hash.value(), HashForm::Entry);
    entry.executable = std::strcmp(attributes.executable.value(), "1") == 0;
    entry.installedSize = std::max<long long>(attributes.installedSize.as_llong(-1), -1);
    HexToSha256(entry, attributes.sha256.value());
    if (attributes.chunks || attributes.chunk || attributes.patches)
        entry.chunkData = pool.Add(attributes.chunks.value(), attributes.chunk.value(),
                                   attributes.patches.value());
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
    header->storeDictionary = document.document_element().attribute("dictionary").value();
}

// Where a plain document keeps its entries: between the end of the root's start tag and the
// start of its end tag, with an optional declaration before the root and nothing but
// whitespace, comments and processing instructions around it.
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

// Past the whitespace, comments and processing instructions (the declaration among them) from
// at on; -1 for one that does not end or a declaration of another encoding.
qsizetype SkipProlog(const QByteArray& text, qsizetype at) {
    for (at = SkipSpace(text, at);; at = SkipSpace(text, at)) {
        if (text.mid(at, 4) == "<!--") {
            const qsizetype end = text.indexOf("-->", at + 4);
            if (end < 0) return -1;
            at = end + 3;
        } else if (text.mid(at, 2) == "<?") {
            const qsizetype end = text.indexOf("?>", at + 2);
            if (end < 0) return -1;
            if (text.mid(at, 5) == "<?xml" && DeclaresOtherEncoding(text.mid(at, end - at)))
                return -1;
            at = end + 2;
        } else {
            return at;
        }
    }
}

// The end of what precedes the trailing whitespace, comments and processing instructions.
qsizetype TrimEpilog(const QByteArray& text) {
    qsizetype end = text.size();
    for (;;) {
        while (end > 0 && IsSpace(text[end - 1])) --end;
        const QByteArrayView before(text.constData(), end);
        if (before.endsWith("-->")) {
            const qsizetype open = before.lastIndexOf("<!--");
            if (open < 0) return end;
            end = open;
        } else if (before.endsWith("?>")) {
            const qsizetype open = before.lastIndexOf("<?");
            if (open < 0) return end;
            end = open;
        } else {
            return end;
        }
    }
}

std::optional<Outline> FindOutline(const QByteArray& text) {
    const qsizetype at = SkipProlog(text, 0);
    if (at < 0 || at + 1 >= text.size() || text[at] != '<') return std::nullopt;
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

    const qsizetype end = TrimEpilog(text);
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

// The next place to cut the content at: just after an element that closed itself, at least
// kPieceBytes on, whatever follows it (a line break, indentation, a comment); or the content's
// end. A "/>" that is not an element's end (in a comment or a value) leaves a piece that does
// not parse on its own, and the whole document is parsed instead. Pieces are parsed side by
// side, one document tree per core at a time, so their size bounds what the trees weigh.
constexpr qsizetype kPieceBytes = qsizetype(1) << 17;

qsizetype NextCut(const QByteArray& text, qsizetype from, qsizetype contentEnd) {
    if (contentEnd - from <= kPieceBytes) return contentEnd;
    const qsizetype found = text.indexOf("/>", from + kPieceBytes);
    return found < 0 || found + 2 >= contentEnd ? contentEnd : found + 2;
}

// The threads the parse runs on: the caller's pool, or one of its own, started only when a
// document has more than one piece or must be sorted.
class Workers {
  public:
    explicit Workers(WorkerPool* given) : given_(given) {}
    WorkerPool& Pool() {
        if (given_ != nullptr) return *given_;
        if (!own_) own_.emplace();
        return *own_;
    }

  private:
    WorkerPool* given_;
    std::optional<WorkerPool> own_;
};

// One piece of the content, and where its entries go in the entry set: from slot on, at most
// room of them.
struct Piece {
    qsizetype begin = 0;
    qsizetype end = 0;
    std::size_t slot = 0;
    std::size_t room = 0;
    std::size_t count = 0;  // entries it gave
    bool hasNul = false;    // the whole parse stops at the first NUL: the pieces cannot be used
    bool parsed = false;    // parsed quietly: no fault, nothing to report
    bool inOrder = false;   // its entries are in path order, no two equal
};

// Fewer bytes than this cannot hold an entry: '<', a name, a path of one character and a hash of
// 32 digits, with their attribute names, quotes and the closing "/>".
constexpr qsizetype kLeastEntryBytes = 40;

// Room for as many entries as the piece can hold: one per '<', and no more than its bytes allow,
// so that a document of little more than '<'s is not given a slot for each (a piece that has
// more entries than that is not one the quiet parse takes).
std::size_t SlotsFor(const QByteArray& text, qsizetype begin, qsizetype end) {
    const auto marks =
        std::size_t(std::count(text.constData() + begin, text.constData() + end, '<'));
    return std::min(marks, std::size_t((end - begin) / kLeastEntryBytes + 1));
}

std::vector<Piece> CutPieces(const QByteArray& text, const Outline& outline) {
    std::vector<Piece> pieces;
    for (qsizetype at = outline.contentBegin; at < outline.contentEnd;) {
        Piece piece;
        piece.begin = at;
        piece.end = NextCut(text, at, outline.contentEnd);
        pieces.push_back(piece);
        at = piece.end;
    }
    return pieces;
}

// Each piece's room and whether it holds a NUL (looked for side by side) and, one after
// another, where it starts; the slots of all pieces.
std::size_t PlaceSlots(const QByteArray& text, std::vector<Piece>& pieces, Workers& workers) {
    const auto measure = [&](std::size_t i) {
        Piece& piece = pieces[i];
        piece.room = SlotsFor(text, piece.begin, piece.end);
        piece.hasNul = std::memchr(text.constData() + piece.begin, '\0',
                                   std::size_t(piece.end - piece.begin)) != nullptr;
    };
    if (pieces.size() == 1)
        measure(0);
    else
        workers.Pool().ForEach(pieces.size(), measure);
    std::size_t slot = 0;
    for (Piece& piece : pieces) {
        piece.slot = slot;
        slot += piece.room;
    }
    return slot;
}

// Parses a copy of the piece in place, in a buffer each thread keeps for its next piece (a
// fresh one per piece would be mapped and unmapped each time, which stalls every thread).
bool ParsePiece(const char* data, qsizetype size, pugi::xml_document& piece) {
    thread_local std::vector<char> buffer;
    buffer.assign(data, data + size);
    return piece.load_buffer_inplace(buffer.data(), buffer.size(),
                                     pugi::parse_default | pugi::parse_fragment,
                                     pugi::encoding_utf8) &&
           !HasTimestampNode(piece);
}

// The entries of the nodes of one piece, written from out on, or false when one of them would be
// reported (a path too long) or refused: the whole parse then says so, in order. Reports nothing
// itself, so pieces can be read on several threads.
bool AddQuietly(const pugi::xml_document& piece, bool first, File* out, std::size_t room,
                std::size_t& count, File& self, ProgressSink& sink) {
    ChunkAttributesPool pool;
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
            else if (count < room)
                out[count++] = Entry(node, pool, sink);
            else
                return false;
        } catch (const std::exception&) {
            return false;  // the whole parse meets it again, on the run's thread
        }
    }
    return true;
}

// Whether count entries from first on are in path order, no two equal.
bool StrictlyInOrder(const File* first, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i)
        if (ComparePaths(first[i - 1], first[i]) >= 0) return false;
    return true;
}

void ParseQuietly(const QByteArray& text, Piece& piece, bool first, EntrySet& entries, File& self,
                  ProgressSink& sink) {
    pugi::xml_document document;
    piece.parsed = ParsePiece(text.constData() + piece.begin, piece.end - piece.begin, document) &&
                   AddQuietly(document, first, entries.data() + piece.slot, piece.room, piece.count,
                              self, sink);
    piece.inOrder = piece.parsed && StrictlyInOrder(entries.data() + piece.slot, piece.count);
}

// Whether the pieces' entries are in path order, no two equal, across the pieces too: a list as
// the publisher writes it, which needs no sort.
bool StrictlyInOrder(const EntrySet& entries, const std::vector<Piece>& pieces) {
    const File* last = nullptr;
    for (const Piece& piece : pieces) {
        if (!piece.inOrder) return false;
        if (piece.count == 0) continue;
        if (last != nullptr && ComparePaths(*last, entries[piece.slot]) >= 0) return false;
        last = &entries[piece.slot + piece.count - 1];
    }
    return true;
}

// Moves each piece's entries down to follow the previous piece's, in document order.
void CloseGaps(EntrySet& entries, const std::vector<Piece>& pieces) {
    std::size_t to = 0;
    for (const Piece& piece : pieces) {
        for (std::size_t k = 0; k < piece.count; ++k, ++to)
            if (to != piece.slot + k) entries[to] = std::move(entries[piece.slot + k]);
    }
    entries.resize(to);
}

// Maps the pages of a long list's entries side by side, before they are first written on one
// thread: a fault for each 4 KiB page, one after another, would cost that thread more than the
// parse of all entries costs the others. Only a hint; whole pages inside the range are mapped.
void MapPagesSideBySide(void* data, std::size_t bytes, Workers& workers) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::uintptr_t kPart = std::uintptr_t(2) << 20;
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end < begin + 2 * kPart) return;
    const std::size_t parts = (end - begin + kPart - 1) / kPart;
    workers.Pool().ForEach(parts, [&](std::size_t i) {
        const std::uintptr_t from = begin + i * kPart;
        ::madvise(reinterpret_cast<void*>(from), std::min(kPart, end - from), MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
    (void)workers;
#endif
}

// Parses a plain document a piece at a time, the pieces side by side. False, with nothing
// reported, when the document is not plain, a piece does not parse on its own, or an entry
// would be reported or refused.
bool ParseInPieces(const QByteArray& text, EntrySet& entries, File& self, ProgressSink& sink,
                   ManifestHeader* header, Workers& workers, bool& inOrder) {
    const std::optional<Outline> outline = FindOutline(text);
    if (!outline) return false;
    const QByteArray frame = text.left(outline->contentBegin) + text.mid(outline->contentEnd);
    pugi::xml_document document;
    if (frame.contains('\0') ||
        !document.load_buffer(frame.constData(), std::size_t(frame.size()), pugi::parse_default,
                              pugi::encoding_utf8) ||
        HasTimestampNode(document))
        return false;
    ReadHeader(document, header);
    std::vector<Piece> pieces = CutPieces(text, *outline);
    // A slot for every entry there may be, and room for the end marker.
    const std::size_t slotCount = PlaceSlots(text, pieces, workers);
    for (const Piece& piece : pieces)
        if (piece.hasNul) return false;
    entries.reserve(slotCount + 1);
    MapPagesSideBySide(entries.data(), entries.capacity() * sizeof(File), workers);
    entries.resize(slotCount);
    const auto parse = [&](std::size_t i) {
        ParseQuietly(text, pieces[i], i == 0, entries, self, sink);
    };
    if (pieces.size() == 1)
        parse(0);
    else
        workers.Pool().ForEach(pieces.size(), parse);
    for (const Piece& piece : pieces)
        if (!piece.parsed) return false;
    inOrder = StrictlyInOrder(entries, pieces);
    CloseGaps(entries, pieces);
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
    ChunkAttributesPool pool;
    for (; node; node = node.next_sibling()) entries.push_back(Entry(node, pool, sink));
    return StageResult::Done;
}

// The stable sort of entries by path, done on indices: each entry moves once, in place.
void PermuteByPath(EntrySet& entries, WorkerPool& pool) {
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    ParallelStableSort(
        order,
        [&entries](std::uint32_t a, std::uint32_t b) { return PathLess()(entries[a], entries[b]); },
        pool);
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

// Whether entries are in order, equal neighbours allowed, in one look through.
bool InPathOrder(const EntrySet& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (ComparePaths(entries[i - 1], entries[i]) > 0) return false;
    return true;
}

// Sorts by path through a permutation of indices (the entries move once, in place), then keeps
// the first of each run of paths equal but for case: the document order among them. A list
// already in order (as the publisher writes it) is only looked through.
void SortByPath(EntrySet& entries, Workers& workers) {
    if (!InPathOrder(entries)) PermuteByPath(entries, workers.Pool());
    // In order, a neighbour is either equal or greater.
    const auto equal = [](const File& a, const File& b) { return ComparePaths(a, b) == 0; };
    entries.erase(std::unique(entries.begin(), entries.end(), equal), entries.end());
}

}  // namespace

StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink,
                          ManifestHeader* header, WorkerPool* pool) {
    Workers workers(pool);
    const QByteArray text = PrepareText(body);
    self = File();
    entries.clear();
    if (header) *header = ManifestHeader();
    bool inOrder = false;  // in path order already, no two equal: nothing to sort or drop
    if (!ParseInPieces(text, entries, self, sink, header, workers, inOrder)) {
        self = File();
        entries.clear();
        if (header) *header = ManifestHeader();
        const StageResult result = ParseWhole(text, entries, self, sink, header);
        if (result != StageResult::Done) return result;
    }
    if (!inOrder) SortByPath(entries, workers);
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
