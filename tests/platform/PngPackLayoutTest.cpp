/*
 * Checks the byte layout of image packs and the code that measures a PNG datastream inside a
 * larger block. A pack is a payload of images followed by a table of 12-byte entries, XORed with
 * its own SHA-1, with that digest appended as the key. Helpers build images, entries and sealed
 * packs by hand, so the writer and the reader are each held against bytes they did not produce.
 * Opening checks the digest first and then walks the table backwards from the payload's end to an
 * entry with offset 0.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QtEndian>

#include "platform/PngDatastream.h"
#include "platform/PngPackLayout.h"

namespace valdmoor {
namespace {

// A PNG-shaped datastream: signature, IHDR of the given size, one data chunk, IEND. The layout
// code never decodes, so the CRCs can stay zero.
QByteArray FakePng(quint32 width, quint32 height, QByteArray data = "pixels") {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&png](const char* type, const QByteArray& body) {
        // The length counts the body alone, without type and CRC, so a chunk takes 12 bytes more
        // than its body. With the default data an image is 8 + 25 + 18 + 12 = 63 bytes, whatever
        // its width and height.
        char length[4];
        qToBigEndian<quint32>(quint32(body.size()), length);
        png.append(length, 4).append(type, 4).append(body).append(4, '\0');
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    chunk("IHDR", ihdr);
    chunk("IDAT", data);
    chunk("IEND", {});
    return png;
}

// Little-endian, unlike the big-endian numbers inside a PNG. The id is signed, as -1 is a valid
// one.
QByteArray Entry(qint32 id, quint32 reserved, quint32 offset) {
    QByteArray e(12, '\0');
    qToLittleEndian<qint32>(id, e.data());
    qToLittleEndian<quint32>(reserved, e.data() + 4);
    qToLittleEndian<quint32>(offset, e.data() + 8);
    return e;
}

// Seals a payload the way the outside tool does, written here independently of the layout code.
QByteArray SealByHand(QByteArray payload) {
    unsigned char key[20];
    unsigned int length = 0;
    // The digest has to be taken before the loop below changes the payload, since it covers the
    // plain bytes. Key bytes repeat every 20: byte 20 is XORed with key[0] again.
    EVP_Digest(payload.constData(), size_t(payload.size()), key, &length, EVP_sha1(), nullptr);
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ key[i % 20]);
    return payload + QByteArray(reinterpret_cast<const char*>(key), 20);
}

TEST(PngPackLayout, HandSealedPackOpensWithItsTableLastEntryFirst) {
    const QByteArray a = FakePng(3, 2), b = FakePng(5, 7, "other pixels");
    // The first image lies at offset 0, so its entry ends the backward walk; entry 50 is last in
    // the table and comes out first. The odd reserved value shows that the field is handed through
    // unchecked.
    const QByteArray payload = a + b + Entry(-1, 0xdeadbeef, 0) + Entry(50, 7, quint32(a.size()));
    QString why;
    const auto pack = OpenPngPack(SealByHand(payload), &why);
    ASSERT_TRUE(pack) << qPrintable(why);
    EXPECT_EQ(pack->payload, payload);
    ASSERT_EQ(pack->entries.size(), 2u);
    EXPECT_EQ(pack->entries[0].Id, 50);
    EXPECT_EQ(pack->entries[0].Offset, quint32(a.size()));
    EXPECT_EQ(pack->entries[1].Id, -1);
    EXPECT_EQ(pack->entries[1].Reserved, 0xdeadbeefu);
    EXPECT_EQ(pack->entries[1].Offset, 0u);
}

TEST(PngPackLayout, WriterMatchesTheHandSealedLayout) {
    const QByteArray a = FakePng(3, 2), b = FakePng(5, 7);
    // The table keeps the order of the images, which puts the offset 0 entry in front, where the
    // walk has to end.
    const QByteArray expected =
        SealByHand(a + b + Entry(7, 0, 0) + Entry(-1, 0, quint32(a.size())));
    EXPECT_EQ(SealPngPack(PngPackPayload({{7, a}, {-1, b}})), expected);
}

TEST(PngPackLayout, OneImagePackReadsExactlyOneEntry) {
    const QByteArray a = FakePng(1, 1);
    const auto pack = OpenPngPack(SealPngPack(PngPackPayload({{9, a}})));
    ASSERT_TRUE(pack);
    ASSERT_EQ(pack->entries.size(), 1u);
    EXPECT_EQ(pack->entries[0].Id, 9);
    // 63 bytes of image and 12 of table.
    EXPECT_EQ(pack->payload.size(), a.size() + 12);
}

TEST(PngPackLayout, WalkStopsAtTheFirstOffsetZeroFromTheEnd) {
    // Entries in front of an Offset-0 entry are never seen.
    const QByteArray a = FakePng(1, 1);
    // From the end: entry 3 has offset 8, so the walk goes on; entry 2 has offset 0 and ends it;
    // entry 1 is left out. Offset 8 is no image start, but opening only asks that it lies inside
    // the payload.
    const QByteArray payload = a + Entry(1, 0, 0) + Entry(2, 0, 0) + Entry(3, 0, 8);
    const auto pack = OpenPngPack(SealByHand(payload));
    ASSERT_TRUE(pack);
    ASSERT_EQ(pack->entries.size(), 2u);
    EXPECT_EQ(pack->entries[0].Id, 3);
    EXPECT_EQ(pack->entries[1].Id, 2);
}

TEST(PngPackLayout, EveryFlippedBitOfPayloadOrKeyIsRefused) {
    const QByteArray stored =
        SealPngPack(PngPackPayload({{-1, FakePng(2, 2)}, {50, FakePng(4, 4)}}));
    ASSERT_TRUE(OpenPngPack(stored));
    // The range takes in the 20 key bytes at the end. A changed key byte also decodes every 20th
    // payload byte wrongly, so the digest fails there too.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = stored;
            flipped[i] = char(flipped[i] ^ (1 << bit));
            QString why;
            ASSERT_FALSE(OpenPngPack(flipped, &why)) << "byte " << i << " bit " << bit;
            // The reason must be the digest even when the flip hits the table, so no entry is
            // judged before the digest has matched.
            ASSERT_EQ(why, "digest does not match");
        }
    }
}

TEST(PngPackLayout, MalformedPacksAreRefusedWithoutReadingOutsideThePayload) {
    const QByteArray a = FakePng(1, 1);
    // The shortest pack is 20 + 12 = 32 bytes, so 31 is refused. In the "abcd" case two entries
    // leave 4 bytes, too few for another. The offset a.size() + 24 equals the payload length, 87,
    // one past the last valid offset.
    struct Case {
        const char* what;
        QByteArray stored;
        const char* why;
    } cases[] = {
        {"empty", QByteArray(), "too short for a key and one entry"},
        {"key only", QByteArray(20, 'k'), "too short for a key and one entry"},
        {"key and 11 bytes", SealByHand(QByteArray(11, '\0')), "too short for a key and one entry"},
        {"no entry with offset 0", SealByHand("abcd" + Entry(1, 0, 4) + Entry(2, 0, 5)),
         "no entry with offset 0"},
        {"table is the whole payload, no offset 0", SealByHand(Entry(1, 0, 3)),
         "no entry with offset 0"},
        {"offset at the payload end",
         SealByHand(a + Entry(1, 0, 0) + Entry(2, 0, quint32(a.size() + 24))),
         "entry offset outside the payload"},
        {"offset far outside", SealByHand(a + Entry(1, 0, 0xffffffff)),
         "entry offset outside the payload"},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_FALSE(OpenPngPack(c.stored, &why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
    // The smallest well-formed pack: a table of one entry and nothing else.
    EXPECT_TRUE(OpenPngPack(SealByHand(Entry(1, 0, 0))));
}

TEST(PngDatastream, LengthRunsFromSignatureThroughIend) {
    // b is 8 + 25 + 312 + 12 = 357 bytes. Measuring has to stop at the IEND of the image it
    // started on and not run into b or the trailing text.
    const QByteArray a = FakePng(3, 2), b = FakePng(5, 7, QByteArray(300, 'p'));
    const QByteArray block = a + b + "trailing";
    EXPECT_EQ(PngDatastreamLength(block, 0), a.size());
    EXPECT_EQ(PngDatastreamLength(block, a.size()), b.size());
    EXPECT_EQ(PngHeaderSize(block, a.size()), QSize(5, 7));
}

TEST(PngDatastream, TruncatedOrForeignBytesHaveNoLength) {
    const QByteArray a = FakePng(3, 2);
    // Even the longest cut, which lacks only the last CRC byte of IEND, has no length: the CRC's
    // value is not checked, but its four bytes must be there.
    for (qsizetype cut = 0; cut < a.size(); ++cut)
        EXPECT_EQ(PngDatastreamLength(a.left(cut), 0), std::nullopt) << cut;
    QByteArray hugeChunk = a;
    // Byte 33 follows the 8 signature bytes and the 25 of the IHDR chunk.
    hugeChunk[33] = '\x7f';  // IDAT length's high byte: the chunk claims 2 GiB
    EXPECT_EQ(PngDatastreamLength(hugeChunk, 0), std::nullopt);
    // Offsets that are not on a signature, negative, or at the very end of the block give no
    // length either.
    EXPECT_EQ(PngDatastreamLength(a, 1), std::nullopt);
    EXPECT_EQ(PngDatastreamLength(a, -1), std::nullopt);
    EXPECT_EQ(PngDatastreamLength(a, a.size()), std::nullopt);
    // The height takes bytes 20 to 23, so 20 bytes hold the width but not the height.
    EXPECT_EQ(PngHeaderSize(a.left(20), 0), std::nullopt);
    EXPECT_EQ(PngHeaderSize("GIF89a..........................", 0), std::nullopt);
}

}  // namespace
}  // namespace valdmoor
