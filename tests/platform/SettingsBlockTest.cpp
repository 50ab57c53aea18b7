#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>
#include <QtEndian>

#include "platform/SettingsBlock.h"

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

// Every branded build in the field was written with this table and this layout: a launcher
// built with any other would read its block as noise. These bytes change only with a new
// generation of builds and of quillmark together.
TEST(SettingsBlock, KeyTableAndBlockBytesAreThoseOfEveryBrandedBuild) {
    const QByteArray table(reinterpret_cast<const char*>(SettingsKeyTable().data()),
                           kSettingsKeySize);
    EXPECT_EQ(QCryptographicHash::hash(table, QCryptographicHash::Sha256).toHex(),
              "afaa4e708af34ca2d0b8a6c0ca4e41ff8ee77a2113e1b17083c3e868c9e9f728");
    EXPECT_EQ(table.left(16).toHex(), "f4e7f07fbcddc62af1355958f4a79ee3");

    const std::optional<QByteArray> block = EncodeSettingsBlock(
        {"https://news.valdmoor.example/", "https://upd.valdmoor.example/", "system\\game.exe"});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->toHex(),
              "eae7987fc8ddb22a81352a58cea7b1e30827790562bd414cd56fb9667a1ade56"
              "99cef8e8333d7015d573598a49b0bf4c36570ce76d3a028eb4a6eda11ce2e128"
              "8030e0d88380a7c7e600621ed82f16d3307d0324479524f7ecef6049f0a5cc67"
              "24d227f0a529fd939c149611d0c8f1388b714480c007a05145f3c8989b68f32b"
              "67b6b75c2a4e4e51b776d2cdce3d96c53c656576585ccb0addb07357223cc274"
              "462177cb17f10ed446b26db871");
}

}  // namespace
}  // namespace valdmoor
