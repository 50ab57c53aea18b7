#include <gtest/gtest.h>

#include <QStringList>
#include <QtEndian>

#include "SettingsBlock.h"

namespace valdmoor {
namespace {

// The plain block written by hand: counts and UTF-16LE units, zero padding.
QByteArray PlainBlock(const QStringList& strings) {
    QByteArray plain;
    for (const QString& s : strings) {
        char count[2];
        qToLittleEndian<quint16>(quint16(s.size()), count);
        plain.append(count, 2);
        for (QChar c : s) {
            char unit[2];
            qToLittleEndian<quint16>(c.unicode(), unit);
            plain.append(unit, 2);
        }
    }
    plain.append(kSettingsBlockSize - plain.size(), '\0');
    return plain;
}

QByteArray Scrambled(QByteArray plain) {
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ SettingsKeyTable()[size_t(i % kSettingsKeySize)]);
    return plain;
}

TEST(SettingsBlock, EncodesThreeCountedStringsScrambledWithTheKeyTable) {
    const SettingsStrings strings{"https://news.example/", "https://upd.example/files/",
                                  QString::fromUtf8("system\\valdmoor.exe — ą")};
    const std::optional<QByteArray> block = EncodeSettingsBlock(strings);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 173);
    EXPECT_EQ(*block, Scrambled(PlainBlock({strings.newsUrl, strings.baseUrl, strings.runCustom})));
    const SettingsStrings back = DecodeSettingsBlock(*block);
    EXPECT_EQ(back.newsUrl, strings.newsUrl);
    EXPECT_EQ(back.baseUrl, strings.baseUrl);
    EXPECT_EQ(back.runCustom, strings.runCustom);
}

TEST(SettingsBlock, EightyThreeUnitsFitAndEightyFourDoNot) {
    const QString a(40, 'a'), b(40, 'b');
    EXPECT_TRUE(EncodeSettingsBlock({a, b, QString(3, 'c')}));
    EXPECT_FALSE(EncodeSettingsBlock({a, b, QString(4, 'c')}));
    EXPECT_FALSE(EncodeSettingsBlock({QString(70000, 'x'), {}, {}}));
    const SettingsStrings empty = DecodeSettingsBlock(*EncodeSettingsBlock({}));
    EXPECT_TRUE(empty.newsUrl.isEmpty() && empty.baseUrl.isEmpty() && empty.runCustom.isEmpty());
}

TEST(SettingsBlock, ReaderStopsAtTheBlockEnd) {
    // Byte 172 and anything after the third string are not read.
    QByteArray plain = PlainBlock({QString(40, 'n'), QString(40, 'b'), QString(3, 'r')});
    plain[172] = '\x7f';
    SettingsStrings s = DecodeSettingsBlock(Scrambled(plain));
    EXPECT_EQ(s.runCustom, QString(3, 'r'));

    // A count running past the end yields the units that fit.
    plain = PlainBlock({QString(80, 'n')});
    qToLittleEndian<quint16>(quint16(500), plain.data());
    s = DecodeSettingsBlock(Scrambled(plain));
    EXPECT_EQ(s.newsUrl.size(), 85);  // (173 - 2) / 2
    EXPECT_TRUE(s.baseUrl.isEmpty() && s.runCustom.isEmpty());

    // A short or missing block reads as empty strings.
    s = DecodeSettingsBlock(QByteArray());
    EXPECT_TRUE(s.newsUrl.isEmpty() && s.baseUrl.isEmpty() && s.runCustom.isEmpty());
    s = DecodeSettingsBlock(Scrambled(PlainBlock({"abc"})).left(5));
    EXPECT_EQ(s.newsUrl, "a");
}

}  // namespace
}  // namespace valdmoor
