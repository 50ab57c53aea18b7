/*
 * Checks the manifest entry and the helpers around it: the order of paths and timestamps, the
 * parsing of digests, and the conversion of paths to and from UTF-8 within their length limits.
 * WithPath and WithTimestamp fill a single field of a default entry, so a comparison can depend on
 * nothing else. Helpers that may warn are given a RecordingSink, whose messages are then read
 * back; refused digests come as exceptions instead. The limits are tried on both sides of the
 * value where the behaviour changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RecordingSink.h"
#include "core/Exception.h"
#include "engine/manifest/File.h"

namespace valdmoor {
namespace {

File WithPath(const char* path) {
    File f;
    f.path = QString::fromUtf8(path);
    return f;
}

// The entry stores the double's bit pattern, not the double, so the value goes through
// DoubleToBits.
File WithTimestamp(double t) {
    File f;
    f.timestamp = DoubleToBits(t);
    return f;
}

TEST(File, DefaultEntryIsTheEndMarker) {
    const File f;
    EXPECT_FALSE(f.critical);
    EXPECT_FALSE(f.once);
    EXPECT_TRUE(f.path.isEmpty());
    EXPECT_EQ(f.digest, Digest{});
    EXPECT_EQ(f.size, 0);
    EXPECT_EQ(f.Timestamp(), 0.0);
}

TEST(File, PathOrderIgnoresCaseAndIsTotal) {
    PathLess less;
    // By character code 'C' (0x43) comes before 'b' (0x62), so this pair holds only if case is
    // ignored.
    EXPECT_TRUE(less(WithPath("b.txt"), WithPath("C.txt")));
    EXPECT_FALSE(less(WithPath("C.txt"), WithPath("b.txt")));
    // Equal but for case: neither before the other, so a set keeps one.
    EXPECT_FALSE(less(WithPath("Data\\A.pak"), WithPath("data\\a.PAK")));
    EXPECT_FALSE(less(WithPath("data\\a.PAK"), WithPath("Data\\A.pak")));
    EXPECT_TRUE(less(WithPath("a"), WithPath("ab")));
}

TEST(File, PathOrderPastTheAsciiPartIsQtsCaseInsensitiveOrder) {
    // ASCII is folded inline, the rest by Qt: both must give one order.
    const char* paths[] = {"a",      "A_", "a[",   "Ä", "ä.txt", "data/Ä",   "DATA/ä1", "data/b",
                           "\u212a", "k",  "K\\x", "ǅ", "ǆ",     "Σ",        "σ",       "ς",
                           "😀",      "z😀", "Z😁",   "@", "`",     "data/é.b", "DATA/É.a"};
    PathLess less;
    // Each path is compared with each, itself included, so both directions of a pair are covered.
    // '[', '_' and '`' lie between the ASCII upper and lower case letters, where folding up or
    // down gives different orders, and U+212A, the Kelvin sign, folds to a plain k.
    for (const char* x : paths) {
        for (const char* y : paths) {
            const QString a = QString::fromUtf8(x), b = QString::fromUtf8(y);
            EXPECT_EQ(less(WithPath(x), WithPath(y)), a.compare(b, Qt::CaseInsensitive) < 0)
                << x << " " << y;
        }
    }
}

TEST(File, TimestampOrderComparesDoublesAndNaNIsNeverLess) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(TimestampLess(WithTimestamp(1.0), WithTimestamp(2.0)));
    // The sign bit makes the pattern of -1.0 larger than that of 0.0 when read as an unsigned
    // number, so comparing the stored bits would turn this pair round.
    EXPECT_TRUE(TimestampLess(WithTimestamp(-1.0), WithTimestamp(0.0)));  // not the bit order
    EXPECT_FALSE(TimestampLess(WithTimestamp(2.0), WithTimestamp(2.0)));
    EXPECT_FALSE(TimestampLess(WithTimestamp(nan), WithTimestamp(2.0)));
    EXPECT_FALSE(TimestampLess(WithTimestamp(2.0), WithTimestamp(nan)));
}

TEST(File, HexToDigestReadsBothFormsAndRefusesBadText) {
    const QByteArray lower = "00112233445566778899aabbccddeeff";
    const Digest expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    struct Case {
        QByteArray text;
        HashForm form;
        bool ok;
    };
    // Strict takes exactly 32 hex digits, Entry takes the first 32. The text starting with "g" is
    // 32 characters long, so it is refused for the character and not for its length.
    const Case cases[] = {
        {lower, HashForm::Strict, true},
        {lower.toUpper(), HashForm::Strict, true},
        {lower, HashForm::Entry, true},
        {lower.toUpper(), HashForm::Entry, true},
        {lower + "zz trailing", HashForm::Entry, true},  // entries ignore what follows
        {lower + "0", HashForm::Strict, false},          // the self entry needs exactly 32
        {lower.left(31), HashForm::Strict, false},
        {lower.left(31), HashForm::Entry, false},
        {"", HashForm::Entry, false},
        {"g" + lower.mid(1), HashForm::Entry, false},
        {lower.left(31) + "-", HashForm::Strict, false},
    };
    for (const Case& c : cases) {
        File f;
        if (c.ok) {
            HexToDigest(f, c.text, c.form);
            EXPECT_EQ(f.digest, expected) << c.text.constData();
        } else {
            try {
                HexToDigest(f, c.text, c.form);
                // Reached only if no exception came, that is, if bad text was accepted.
                ADD_FAILURE() << "accepted " << c.text.constData();
            } catch (const Exception& e) {
                // The message quotes the whole refused text; for an empty one it is the prefix
                // alone.
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Invalid hash: ") + QString::fromUtf8(c.text));
            }
        }
    }
}

TEST(File, LongPathsWarnFrom8191UnitsAndAreCutThere) {
    struct Case {
        int units;
        bool warned;
        int kept;
    };
    // At 8191 units the path is warned about yet still kept whole; at 9000 the last 809 units are
    // lost.
    for (const Case c : {Case{8190, false, 8190}, Case{8191, true, 8191}, Case{9000, true, 8191}}) {
        test::RecordingSink sink;
        const QByteArray text(c.units, 'a');
        const QString path = Utf8ToPath(text, sink);
        EXPECT_EQ(path.size(), c.kept) << c.units;
        ASSERT_EQ(sink.Messages().size(), c.warned ? 1u : 0u) << c.units;
        if (c.warned) {
            // The warning quotes the text as given, before the cut.
            EXPECT_EQ(sink.Messages()[0].text,
                      QStringLiteral("Too long: \"") + QString(text) + "\"");
            EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("Warning"));
            EXPECT_EQ(sink.Messages()[0].icon, MessageIcon::Warning);
        }
    }
    test::RecordingSink sink;
    EXPECT_EQ(Utf8ToPath("", sink), QString());
    // Eight bytes become six characters, and the backslash stays: turning it into a slash is
    // NativePath's work.
    EXPECT_EQ(Utf8ToPath("d\xC3\xA9j\xC3\xA0\\x", sink), QString::fromUtf8("déjà\\x"));
    EXPECT_TRUE(sink.Messages().empty());
}

TEST(File, Utf8FormKeepsWholeCharactersWithin4095Bytes) {
    test::RecordingSink sink;
    // 4095 bytes and the closing zero make 4096, the most that fits, so there is no warning.
    EXPECT_EQ(ToUtf8(QString(4095, 'a'), sink).size(), 4095);
    EXPECT_TRUE(sink.Messages().empty());

    EXPECT_EQ(ToUtf8(QString(4096, 'a'), sink).size(), 4095);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("Warning"));
    EXPECT_TRUE(sink.Messages()[0].text.startsWith(QStringLiteral("Too long: \"aaa")));

    // 4094 ASCII bytes and a two-byte character would need 4096 with the zero: the character goes.
    const QString text = QString(4094, 'a') + QString::fromUtf8("\xC3\xA9");
    // A plain cut at 4095 bytes would leave the first half of the last character, so the result is
    // one byte shorter than the limit allows.
    const QByteArray utf8 = ToUtf8(text, sink);
    EXPECT_EQ(utf8, QByteArray(4094, 'a'));
    EXPECT_EQ(ToUtf8(QString::fromUtf8("a\\\xC3\xA9"), sink), QByteArray("a\\\xC3\xA9"));
}

TEST(File, NativePathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(NativePath(QStringLiteral("data\\maps\\a.map")), QStringLiteral("data/maps/a.map"));
    EXPECT_EQ(NativePath(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
}

TEST(File, BitsAndDoublesConvertBothWays) {
    // The sign bit is 0, the exponent field 0x3FF is the bias 1023 and the fraction is zero, which
    // makes 1.0.
    EXPECT_EQ(DoubleToBits(1.0), 0x3FF0000000000000u);
    EXPECT_EQ(BitsToDouble(0x3FF0000000000000u), 1.0);
    // A NaN is unequal even to itself, so isnan has to tell it.
    EXPECT_TRUE(std::isnan(BitsToDouble(0x7FF8000000000000u)));
}

}  // namespace
}  // namespace valdmoor
