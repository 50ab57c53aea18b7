/*
 * Runs manifest bodies through ParseManifest and checks the entries, the self entry, the messages
 * shown and the exceptions raised. Parse gathers all of these in one Parsed, so a test can tell a
 * finished parse, a refusal with a message and a run ended by an exception apart. Entry and Doc
 * build the small documents that fix the rules for single attributes, paths and nodes. The later
 * tests repeat those rules on documents of many thousand entries, where order, duplicates and
 * faults near the end matter, and one of them takes its list from the publisher program itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "RecordingSink.h"
#include "RunProgram.h"
#include "TestData.h"
#include "core/Exception.h"
#include "engine/manifest/Manifest.h"

namespace valdmoor {
namespace {

// The text and the bytes of one digest: two hex digits make a byte, in reading order, so
// "00112233" starts kDigest with 0x00, 0x11, 0x22, 0x33.
const QByteArray kHash = "00112233445566778899aabbccddeeff";
const Digest kDigest{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// What one parse left behind. When an exception ends the parse, ok keeps its false and error holds
// the text; when the document is refused with a message, ok is false too but error stays empty.
struct Parsed {
    bool ok = false;
    EntrySet entries;
    File self;
    std::vector<test::RecordedMessage> messages;
    std::optional<QString> error;  // message of the exception, if one was raised
    bool convertError = false;
    // Copies the entries in the set's order, which is by path without regard to case, not in
    // document order. An index in a test therefore counts sorted paths.
    std::vector<File> List() const { return {entries.begin(), entries.end()}; }
};

Parsed Parse(const QByteArray& body) {
    Parsed p;
    test::RecordingSink sink;
    // A value no document contains: a test that finds self.path empty afterwards knows that the
    // parse reset the entry and did not merely leave it alone.
    p.self.path = QStringLiteral("left over");
    try {
        p.ok = ParseManifest(body, p.entries, p.self, sink) == StageResult::Done;
    } catch (const EConvertError& e) {
        // The conversion error has its own handler ahead of the general one, since the first
        // handler that matches wins; were it also an Exception and caught second, convertError
        // would stay false.
        p.error = e.Message();
        p.convertError = true;
    } catch (const Exception& e) {
        p.error = e.Message();
    }
    // Read after the handlers, so messages shown before an exception are kept as well.
    p.messages = sink.Messages();
    return p;
}

// Makes one self-closing element. The texts go in unescaped and "more" comes after path and hash,
// so a caller can add any attributes, even one name twice, but must itself keep quotes and "<" out
// of the values.
QByteArray Entry(const QByteArray& name, const QByteArray& path, const QByteArray& more = "") {
    return "<" + name + " path=\"" + path + "\" hash=\"" + kHash + "\" " + more + "/>";
}

// Puts nothing between the root tag and the children, so the first element passed in is the root's
// first child, the place where "self" has its special meaning.
QByteArray Doc(const QByteArray& children) {
    return "<files>" + children + "</files>";
}

TEST(Manifest, FirstChildNamedSelfIsTheSelfEntry) {
    const Parsed p = Parse(Doc("<self path=\"launcher\" hash=\"" + kHash + "\"/>" +
                               Entry("normal", "a.txt", "size=\"12\"")));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.self.path, QStringLiteral("launcher"));
    EXPECT_EQ(p.self.digest, kDigest);
    EXPECT_EQ(p.self.size, -1);  // no size attribute on the self entry
    // The self entry is handed back apart from the set, which holds the ordinary entry alone.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.List()[0].path, QStringLiteral("a.txt"));
    EXPECT_EQ(p.List()[0].size, 12);
}

TEST(Manifest, SelfAsSecondChildIsAnOrdinaryEntry) {
    // Only the position differs from the test above: with another element in front, "self" is a
    // name like any other and its path joins the set.
    const Parsed p = Parse(Doc(Entry("normal", "a.txt") + Entry("self", "launcher", "size=\"7\"")));
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.self.path.isEmpty());
    // Zero and not -1 shows that no self entry was read: one read without a size attribute would
    // have -1.
    EXPECT_EQ(p.self.size, 0);  // a default File
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.List()[1].path, QStringLiteral("launcher"));
    EXPECT_FALSE(p.List()[1].critical);
}

TEST(Manifest, SelfEntryNeedsExactly32HexDigits) {
    // Two digits too many, 34 in all, are refused rather than cut to 32, and the message repeats
    // the whole text.
    const Parsed p = Parse(Doc("<self path=\"l\" hash=\"" + kHash + "00\"/>"));
    EXPECT_EQ(p.error, QStringLiteral("Invalid hash: ") + QString(kHash) + "00");
}

TEST(Manifest, ElementNamesAndOnceAttributeSetTheFlags) {
    // The paths a to d are in sorted order already, so l[0] to l[3] match the elements as written
    // here.
    const Parsed p = Parse(Doc(Entry("critical", "a") + Entry("Critical", "b") +
                               Entry("normal", "c", "once=\"\"") + Entry("x", "d", "once=\"no\"")));
    ASSERT_TRUE(p.ok);
    const std::vector<File> l = p.List();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_TRUE(l[0].critical);
    EXPECT_FALSE(l[1].critical);  // names compare exactly
    EXPECT_TRUE(l[2].once);
    EXPECT_TRUE(l[3].once);  // the value is not read
    EXPECT_FALSE(l[0].once);
}

TEST(Manifest, AttributesReadAsTheLibraryAndTheTimestampRulesSay) {
    struct Case {
        QByteArray attributes;
        std::int64_t size;
        double timestamp;
    };
    // A timestamp is the 64 bits of a double in hex. 3FF0000000000000 has sign 0, exponent field
    // 1023 and fraction 0, which is 1.0; 4000000000000000 raises the exponent by one, giving 2.0.
    // A size that is not a number becomes 0 without an error, while a bad timestamp ends the
    // parse, as a later test shows.
    const Case cases[] = {
        {"", 0, 0.0},
        {"size=\"-5\"", -5, 0.0},
        {"size=\"abc\"", 0, 0.0},
        {"size=\"0x10\"", 16, 0.0},
        {"size=\"9437185\"", 9437185, 0.0},
        {"timestamp=\"3FF0000000000000\"", 0, 1.0},
        {"timestamp=\"3ff0000000000000\"", 0, 1.0},
        {"timestamp=\"0\"", 0, 0.0},
        {"timestamp=\"00003FF0000000000000\"", 0, 1.0},  // leading zeros do not count
        {"timestamp=\"4000000000000000\"", 0, 2.0},
        {"size=\"5\" size=\"7\"", 5, 0.0},  // the first of a name counts
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(Doc(Entry("normal", "a", c.attributes)));
        ASSERT_TRUE(p.ok) << c.attributes.constData();
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.List()[0].size, c.size) << c.attributes.constData();
        EXPECT_EQ(p.List()[0].Timestamp(), c.timestamp) << c.attributes.constData();
    }
    // With all bits set the double is a NaN, which is unequal even to itself, so the raw 64 bits
    // are compared and not Timestamp().
    const Parsed all = Parse(Doc(Entry("normal", "a", "timestamp=\"FFFFFFFFFFFFFFFF\"")));
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.List()[0].timestamp, ~std::uint64_t(0));
}

// The chunk store's attributes are kept as their texts (the first of a name counts), and an
// entry without any has none: the ordinary fetch takes it as before.
TEST(Manifest, ChunkStoreAttributesAreKeptAsTheyStandAndAnEntryWithoutThemHasNone) {
    struct Case {
        QByteArray attributes;
        const char* chunks;  // nullptr: no chunk data at all
        const char* chunk;
        const char* patches;
    };
    // One known attribute is enough to give an entry chunk data, and the others then read as empty
    // texts. Names must match whole: "chunked" and "patch" count for nothing.
    const Case cases[] = {
        {"", nullptr, "", ""},
        {"chunks=\"ab\"", "ab", "", ""},
        {"chunk=\"p:1:2\" patches=\"x:1:y\"", "", "p:1:2", "x:1:y"},
        {"patches=\"x:1:y\" chunks=\"c\" chunks=\"d\"", "c", "", "x:1:y"},
        {"chunked=\"no\" patch=\"no\"", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(Doc(Entry("normal", "a", c.attributes)));
        ASSERT_TRUE(p.ok) << c.attributes.constData();
        const File entry = p.List()[0];
        if (c.chunks == nullptr) {
            EXPECT_FALSE(entry.chunkData) << c.attributes.constData();
            continue;
        }
        ASSERT_TRUE(entry.chunkData) << c.attributes.constData();
        EXPECT_EQ(entry.chunkData.Chunks(), c.chunks);
        EXPECT_EQ(entry.chunkData.Chunk(), c.chunk);
        EXPECT_EQ(entry.chunkData.Patches(), c.patches);
    }
}

// A long list's attributes are kept many to a block: each entry's texts stay its own, an
// attribute longer than a block among them, and copies outlive the parse and the list.
TEST(Manifest, ChunkStoreAttributesOfALongListOutliveTheListThatHeldThem) {
    // Gives the expected patches text for number i, used both to write the document and to check
    // it. Entry 777 gets 20000 bytes, the one that is longer than a block.
    const auto patches = [](int i) {
        return i == 777 ? QByteArray(20000, 'p') : "x:" + QByteArray::number(i) + ":y";
    };
    QByteArray many;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i);
        many +=
            Entry("normal", "d\\f" + n, "chunk=\"p:" + n + ":2\" patches=\"" + patches(i) + "\"") +
            "\n";
    }
    std::vector<File> kept;
    {
        const Parsed p = Parse(Doc(many));
        ASSERT_TRUE(p.ok);
        // These copies are all that remains after the brace: the parsed set goes with p, and the
        // document text was a temporary already gone. Texts that pointed into either would fail
        // the checks below.
        kept = p.List();
    }
    ASSERT_EQ(kept.size(), 20000u);
    for (const File& file : kept) {
        // The set is in text order, where "10" comes before "2", so the number is taken from the
        // path itself by skipping the three characters of "d\f".
        const QByteArray n = file.path.mid(3).toUtf8();
        ASSERT_TRUE(file.chunkData) << n.constData();
        EXPECT_EQ(file.chunkData.Chunks(), "") << n.constData();
        EXPECT_EQ(file.chunkData.Chunk(), ("p:" + n + ":2").toStdString()) << n.constData();
        EXPECT_EQ(file.chunkData.Patches(), patches(n.toInt()).toStdString()) << n.constData();
    }
}

TEST(Manifest, TimestampThatIsNotA64BitHexValueRaisesTheConversionError) {
    // No digits at all, a trailing space and a sign are each refused. The last value has 17
    // significant digits and needs 65 bits, unlike the longer one accepted above, whose extra
    // digits are leading zeros.
    for (const QByteArray& value : {QByteArray("xyz"), QByteArray(""), QByteArray("3FF0 "),
                                    QByteArray("-1"), QByteArray("13FF0000000000000")}) {
        const Parsed p = Parse(Doc(Entry("normal", "a", "timestamp=\"" + value + "\"")));
        EXPECT_TRUE(p.convertError) << value.constData();
        EXPECT_EQ(p.error,
                  QStringLiteral("'0x%1' is not a valid integer value").arg(QString(value)));
    }
}

TEST(Manifest, HashInCapitalsGivesTheSameDigestAndABadOneEndsTheRun) {
    const Parsed upper = Parse(Doc("<n path=\"a\" hash=\"" + kHash.toUpper() + "\"/>"));
    ASSERT_TRUE(upper.ok);
    EXPECT_EQ(upper.List()[0].digest, kDigest);
    // A missing hash attribute reads as an empty text, so the message ends right after its colon
    // and space.
    const Parsed missing = Parse(Doc("<n path=\"a\"/>"));
    EXPECT_EQ(missing.error, QStringLiteral("Invalid hash: "));
}

TEST(Manifest, PathsEqualButForCaseKeepTheFirstAndTheSetIgnoresCase) {
    // The sizes tell the twins apart: 1 belongs to the first. "C.txt" before "b.txt" tests the
    // order: by character code the capital would come first, but without case b precedes C.
    const Parsed p = Parse(Doc(Entry("normal", "Data\\A.pak", "size=\"1\"") +
                               Entry("normal", "data\\a.PAK", "size=\"2\"") +
                               Entry("normal", "C.txt") + Entry("normal", "b.txt")));
    ASSERT_TRUE(p.ok);
    const std::vector<File> l = p.List();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].path, QStringLiteral("b.txt"));
    EXPECT_EQ(l[1].path, QStringLiteral("C.txt"));
    EXPECT_EQ(l[2].path, QStringLiteral("Data\\A.pak"));
    EXPECT_EQ(l[2].size, 1);
}

TEST(Manifest, TimestampNodeAnywhereRefusesTheDocument) {
    // The node sits two levels below the root, inside an entry that is valid in itself, so looking
    // only at the root's children would miss it.
    const Parsed p =
        Parse(Doc("<normal path=\"a\" hash=\"" + kHash + "\"><x><timestamp/></x></normal>"));
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text, QStringLiteral("Invalid XML (contains <timestamp />)!"));
    EXPECT_EQ(p.messages[0].caption, QStringLiteral("Error in XML file!"));
    EXPECT_EQ(p.messages[0].icon, MessageIcon::Error);
}

TEST(Manifest, MalformedOrEmptyBodyShowsTheParsersDescription) {
    // The closing tag of "files" arrives while "a" is still open, which is the mismatch the parser
    // names.
    const Parsed bad = Parse("<files><a></files>");
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.messages.size(), 1u);
    EXPECT_EQ(bad.messages[0].text, QStringLiteral("Start-end tags mismatch"));
    EXPECT_EQ(bad.messages[0].caption, QStringLiteral("Error in XML file!"));

    const Parsed empty = Parse("");
    EXPECT_FALSE(empty.ok);
    ASSERT_EQ(empty.messages.size(), 1u);
    EXPECT_EQ(empty.messages[0].text, QStringLiteral("No document element found"));
}

TEST(Manifest, DocumentWithoutEntriesGivesAnEmptySetAndNoSelfEntry) {
    // An empty list is a valid one: the parse is done and shows nothing, whether the root closes
    // itself or holds only a line end.
    for (const QByteArray& body :
         {QByteArray("<files/>"), QByteArray("<?xml version=\"1.0\"?>\n<files>\n</files>\n")}) {
        const Parsed p = Parse(body);
        EXPECT_TRUE(p.ok);
        EXPECT_TRUE(p.entries.empty());
        EXPECT_TRUE(p.self.path.isEmpty());
        EXPECT_TRUE(p.messages.empty());
    }
}

TEST(Manifest, LineEndsAndByteOrderMarksDoNotChangeTheEntries) {
    // The name is spelled in UTF-8 bytes, so the same two letters must also survive the way
    // through UTF-16 below.
    const QByteArray lf = "<files>\n" + Entry("normal", "d\xC3\xA9j\xC3\xA0.txt") + "\n" +
                          Entry("critical", "b") + "\n</files>\n";
    QByteArray cr = lf;
    cr.replace('\n', '\r');
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    // WriteBom puts the mark FF FE in front, by which a reader can recognise little-endian UTF-16.
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = toUtf16(QString::fromUtf8(lf));
    const QByteArray utf8Bom = "\xEF\xBB\xBF" + crlf;
    for (const QByteArray& body : {lf, cr, crlf, utf16, utf8Bom}) {
        const Parsed p = Parse(body);
        ASSERT_TRUE(p.ok);
        const std::vector<File> l = p.List();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0].path, QStringLiteral("b"));
        EXPECT_EQ(l[1].path, QString::fromUtf8("déjà.txt"));
    }
}

TEST(Manifest, PathsThatLeaveTheClientFolderAreRefused) {
    // Refused are "." and ".." as a whole segment, a leading or trailing separator, two separators
    // in a row, a drive letter with or without a slash after it, and the empty path. Both slashes
    // count as separators.
    const char* bad[] = {"..\\x", "a\\..\\b", "..",           "\\abs",      "/abs",
                         "C:\\x", "c:x",      "\\\\?\\C:\\x", "//server/x", "a\\\\b",
                         "a\\",   ".\\a",     "a\\.\\b",      "a/../../b",  ""};
    for (const char* path : bad) {
        // The valid entry in front shows that one bad path ends the whole parse and is not just
        // skipped.
        const Parsed p = Parse(Doc(Entry("normal", "ok.txt") + Entry("normal", path)));
        // Shown with "/", as the player reads every path.
        EXPECT_EQ(p.error,
                  QStringLiteral("Invalid path: ") + QString::fromUtf8(path).replace('\\', '/'))
            << path;
    }
    const Parsed self = Parse(Doc("<self path=\"..\\launcher\" hash=\"" + kHash + "\"/>"));
    EXPECT_EQ(self.error, QStringLiteral("Invalid path: ../launcher"));

    // Close to the bad ones but allowed: dots are refused only when a segment is exactly "." or
    // "..", and a colon only after a single leading letter, so "ab:c" passes.
    const Parsed good = Parse(Doc(Entry("n", "data\\maps\\a.map") + Entry("n", "...") +
                                  Entry("n", "a..b") + Entry("n", "ab:c") + Entry("n", ".hidden")));
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.entries.size(), 5u);
}

TEST(Manifest, OverlongPathWarnsAndParsingGoesOn) {
    // Longer than the 8191 characters that are kept: the last 9 are cut off, and the entry stays
    // in the set under the shortened path.
    const QByteArray longPath(8200, 'p');
    const Parsed p = Parse(Doc(Entry("normal", longPath) + Entry("normal", "b")));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(p.List()[1].path, QString(8191, 'p'));  // after "b"
    EXPECT_EQ(p.entries.size(), 2u);
}

// A document of some megabytes is read a piece at a time; whatever sits in its last piece must
// end the parse as it would in a short document.
TEST(Manifest, ALongDocumentGivesWhatAShortOneGivesWhereverItsFaultIs) {
    // Size is the number plus one, so data\file7.dat has 8. The twin written later with 99 must
    // not replace it.
    QByteArray many;
    for (int i = 0; i < 30000; ++i)
        many += Entry("normal", "data\\file" + QByteArray::number(i) + ".dat",
                      "size=\"" + QByteArray::number(i + 1) + "\"") +
                "\n";
    const QByteArray self = "<self path=\"launcher\" hash=\"" + kHash + "\"/>\n";
    const QByteArray twin = Entry("normal", "DATA\\FILE7.DAT", "size=\"99\"") + "\n";
    struct Case {
        const char* what;
        QByteArray tail;  // after the many entries
        bool ok;
        QString message;  // the one message, if any
        QString error;    // the exception's message, if any
    };
    // The NUL case gives its length, 5, because a QByteArray made from the bare literal would end
    // at the NUL and lose the rest of the tag.
    const Case cases[] = {
        {"no fault", "", true, {}, {}},
        {"a path equal but for case to an early one", twin, true, {}, {}},
        {"a syntax error",
         "<normal path=\"x\" hash=\"" + kHash + "\"",
         false,
         QStringLiteral("Error parsing start element tag"),
         {}},
        {"a timestamp node",
         "<timestamp/>\n",
         false,
         QStringLiteral("Invalid XML (contains <timestamp />)!"),
         {}},
        {"a bad hash",
         "<normal path=\"x\" hash=\"zz\"/>\n",
         false,
         {},
         QStringLiteral("Invalid hash: zz")},
        {"a bad path",
         Entry("normal", "..\\x") + "\n",
         false,
         {},
         QStringLiteral("Invalid path: ../x")},
        {"an overlong path",
         Entry("normal", QByteArray(8200, 'p')) + "\n",
         true,
         QStringLiteral("Too long: \"") + QString(8200, 'p') + "\"",
         {}},
        {"a NUL",
         "<normal path=\"x\" hash=\"" + kHash + QByteArray("\"\0/>\n", 5),
         false,
         QStringLiteral("Error parsing start element tag"),
         {}},
        {"an entry with children",
         "<normal path=\"x\" hash=\"" + kHash + "\"><a/></normal>\n",
         true,
         {},
         {}},
    };
    for (const bool crlf : {false, true}) {
        for (const Case& c : cases) {
            QByteArray body =
                "<?xml version=\"1.0\"?>\n<files>\n" + self + many + c.tail + "</files>\n";
            // CR LF adds a byte to each line and so moves every later element, letting the same
            // faults fall at other offsets.
            if (crlf) body.replace("\n", "\r\n");
            const Parsed p = Parse(body);
            const std::string what = std::string(c.what) + (crlf ? ", CR LF" : "");
            EXPECT_EQ(p.ok, c.ok) << what;
            EXPECT_EQ(p.error.value_or(QString()), c.error) << what;
            ASSERT_EQ(p.messages.size(), c.message.isEmpty() ? 0u : 1u) << what;
            if (!c.message.isEmpty()) {
                EXPECT_EQ(p.messages[0].text, c.message) << what;
            }
            // A refused or aborted parse promises nothing about its entries, so the checks below
            // are for finished ones.
            if (!c.ok) continue;
            EXPECT_EQ(p.self.path, QStringLiteral("launcher")) << what;
            const std::vector<File> l = p.List();
            // Of the cases that reach this line, only the entry with children starts this way, and
            // it adds one path to the 30000. The twin adds none, and the overlong path is counted
            // next by its message.
            const std::size_t extra = c.tail.startsWith("<normal path=\"x\"") ? 1 : 0;
            const std::size_t overlong = c.message.isEmpty() ? 0 : 1;
            ASSERT_EQ(l.size(), 30000u + extra + overlong) << what;
            // The document itself is not in path order, as "file10" sorts before "file2" but is
            // written after it, so the parse must have sorted.
            EXPECT_TRUE(std::is_sorted(l.begin(), l.end(), PathLess())) << what;
            const auto seven = std::find_if(l.begin(), l.end(), [](const File& f) {
                return f.path == QStringLiteral("data\\file7.dat");
            });
            ASSERT_NE(seven, l.end()) << what;
            EXPECT_EQ(seven->size, 8) << what;  // the first of the twins
        }
    }
}

// The publisher's own files.xml (a declaration, two spaces before each entry, a line each),
// long enough for many pieces, reads as the same list in any well-formed layout: without the
// indentation, with CR LF, with comments and processing instructions between the entries and
// around the root, and with "/>" inside comments, instructions and values (an attribute the
// reader does not know), where no piece may be cut.
TEST(Manifest, ThePublishersListReadsAlikeInEveryWellFormedLayout) {
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("game"));
    // Six folders, d0 to d5, with 500 files each.
    for (int i = 0; i < 3000; ++i) {
        const QString folder = game + QStringLiteral("/d%1").arg(i / 500);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(
            test::WriteAll(folder + QStringLiteral("/file %1.dat").arg(i), QByteArray::number(i)));
    }
    const test::ProgramResult published = test::RunProgram(
        {VALDMOOR_PUBLISH, game.toStdString(), dir.filePath(QStringLiteral("out")).toStdString()});
    ASSERT_EQ(published.exitStatus, 0) << published.err;
    const QByteArray own = test::ReadAll(dir.filePath(QStringLiteral("out/files.xml")));
    // The layouts below are made by text replacement. If the publisher wrote its lines
    // differently, the replacements would find nothing and each case would quietly compare the
    // list with itself.
    ASSERT_TRUE(own.contains("\n  <normal ")) << "the publisher's layout changed";
    // More than 524288 bytes, to keep the list long enough to be read in several pieces.
    ASSERT_GT(own.size(), 4 << 17);

    QByteArray flat = own;
    flat.replace("\n  <", "<");
    QByteArray commented = own;
    commented.replace("\n  <normal ", "\n  <!-- an entry /> follows -->\n  <?pi x?>\n  <normal ");
    QByteArray slashes = own;
    slashes.replace(" />\n", " /><!-- /> --><?pi /> ?>\n");
    // XML allows ">" inside a quoted value, so this "/>" does not end the element. The size after
    // it must still be read, which the installedSize check below proves.
    slashes.replace(" installed-size=", " note=\"a/>b\" installed-size=");
    struct Case {
        const char* what;
        QByteArray body;
    };
    const Case cases[] = {
        {"without indentation", flat},
        {"with CR LF", QByteArray(own).replace("\n", "\r\n")},
        {"with comments between the entries", commented},
        {"with comments around the root",
         "<!-- before -->\n" +
             QByteArray(own).replace("?>\n<files", "?>\n<!-- x -->\n<?pi?>\n<files") +
             "<!-- after -->\n<?pi after?>\n"},
        {"with \"/>\" in comments, instructions and values", slashes},
    };
    // The untouched list is the yardstick. Its count is checked first, since an empty result here
    // would agree with equally empty ones.
    const Parsed expected = Parse(own);
    ASSERT_TRUE(expected.ok);
    ASSERT_EQ(expected.entries.size(), 3000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = Parse(c.body);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.messages.empty());
        ASSERT_EQ(p.entries.size(), expected.entries.size());
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            ASSERT_EQ(p.entries[i].path, expected.entries[i].path) << i;
            ASSERT_EQ(p.entries[i].digest, expected.entries[i].digest) << i;
            ASSERT_EQ(p.entries[i].size, expected.entries[i].size) << i;
            ASSERT_EQ(p.entries[i].installedSize, expected.entries[i].installedSize) << i;
        }
    }
}

// Pieces hold room for as many entries as their bytes allow: the shortest entries there are all
// fit, and a long run of bare tags (one '<' every five bytes) is read, and refused, as a whole.
TEST(Manifest, LongDocumentsOfTheShortestEntriesOrOfBareTagsReadAsAWholeParseWould) {
    QByteArray shortest;
    // Paths run from 0 to 9 over and over, so 20000 entries must come down to ten.
    for (int i = 0; i < 20000; ++i)
        shortest += "<a path='" + QByteArray::number(i % 10) + "' hash='" + kHash + "'/>\n";
    const Parsed entries = Parse(Doc(shortest));
    ASSERT_TRUE(entries.ok);
    EXPECT_EQ(entries.entries.size(), 10u);  // the first of each path

    QByteArray bare;
    // A bare tag lacks both path and hash, yet the error below is about the path: it is checked
    // before the hash, and reads as empty when missing.
    for (int i = 0; i < 100000; ++i) bare += "<a/>\n";
    const Parsed tags = Parse(Doc(bare));
    EXPECT_FALSE(tags.ok);
    EXPECT_EQ(tags.error.value_or(QString()), QStringLiteral("Invalid path: "));
}

// A list in path order, as the publisher writes it, is not sorted again; a twin right after its
// first (equal but for case), early or late in the list, is still dropped.
TEST(Manifest, AListInOrderKeepsTheFirstOfTwinsThatFollowEachOther) {
    QByteArray body = "<files>\n";
    for (int i = 0; i < 30000; ++i) {
        // Starting at 100000 gives every number six digits, so the order of the texts is the order
        // of the numbers and the document is sorted from the start.
        const QByteArray name = QByteArray::number(100000 + i);
        body += Entry("normal", "e" + name, "size=\"1\"") + "\n";
        // The twin differs in the case of its first letter and has size 2, so if one replaced its
        // first, the size check at the end would find it.
        if (i == 7 || i == 29000) body += Entry("normal", "E" + name, "size=\"2\"") + "\n";
    }
    const Parsed p = Parse(body + "</files>\n");
    ASSERT_TRUE(p.ok);
    const std::vector<File> l = p.List();
    ASSERT_EQ(l.size(), 30000u);
    EXPECT_TRUE(std::is_sorted(l.begin(), l.end(), PathLess()));
    for (const File& f : l) ASSERT_EQ(f.size, 1) << f.path.toStdString();
}

}  // namespace
}  // namespace valdmoor
