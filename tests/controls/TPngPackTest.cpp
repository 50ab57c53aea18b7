#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PackFixtures.h"
#include "ProbePattern.h"
#include "controls/TPngPack.h"
#include "core/Exception.h"
#include "platform/EmbeddedData.h"
#include "platform/PngPackLayout.h"

namespace valdmoor {
namespace {

// Returns the exception's message, or a null string when the image was fetched. QString treats
// null and empty as equal, so comparing with QString() means "no error".
QString ErrorOf(const TPngPack& pack, std::int32_t id) {
    QImage image;
    try {
        pack.GetImage(id, image);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// QImage equality also compares the format, and a decoded PNG may come back in another one, so
// both sides are brought to ARGB32.
QImage Argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(TPngPack, DecodesEachImageByIdPixelForPixel) {
    const QImage background = Pattern(12, 9, 1);
    const QImage face = Pattern(5, 4, 2, QImage::Format_RGB32);
    TPngPack pack;
    pack.LoadFromBytes(
        SealPngPack(PngPackPayload({{-1, PngBytes(background)}, {50, PngBytes(face)}})));
    // Starts with an unrelated size and format to show that GetImage() replaces the image
    // completely.
    QImage image(3, 3, QImage::Format_Mono);
    pack.GetImage(-1, image);
    EXPECT_EQ(Argb(image), background);
    pack.GetImage(50, image);
    EXPECT_EQ(Argb(image), Argb(face));
    EXPECT_FALSE(image.hasAlphaChannel());
}

TEST(TPngPack, UnknownIdOrEmptyPackRaisesNoSuchImage) {
    TPngPack empty;
    EXPECT_EQ(ErrorOf(empty, -1), "No such image!");
    EXPECT_EQ(ErrorOf(empty, 0), "No such image!");
    // Braces are needed: with parentheses this line would declare a function. A null name loads
    // nothing and raises nothing.
    TPngPack nullName{QString()};
    EXPECT_TRUE(nullName.Entries().empty());

    TPngPack pack;
    pack.LoadFromBytes(SealPngPack(PngPackPayload({{1, PngBytes(Pattern(2, 2, 0))}})));
    EXPECT_EQ(ErrorOf(pack, -1), "No such image!");
    EXPECT_EQ(ErrorOf(pack, 2), "No such image!");
    EXPECT_EQ(ErrorOf(pack, 1), QString());  // still usable
}

TEST(TPngPack, LaterDuplicateInTheTableWins) {
    // The two pictures differ in size as well as content, so a mix-up cannot go unnoticed.
    const QImage first = Pattern(3, 3, 10), second = Pattern(4, 2, 20);
    TPngPack pack;
    pack.LoadFromBytes(SealPngPack(PngPackPayload({{7, PngBytes(first)}, {7, PngBytes(second)}})));
    QImage image;
    pack.GetImage(7, image);
    EXPECT_EQ(Argb(image), second);
}

TEST(TPngPack, SecondLoadReplacesTheEntries) {
    const QByteArray stored = SealPngPack(
        PngPackPayload({{-1, PngBytes(Pattern(2, 2, 1))}, {5, PngBytes(Pattern(2, 2, 2))}}));
    TPngPack pack;
    pack.LoadFromBytes(stored);
    // Loading the same bytes again must leave two entries, not four; the third load then shows
    // that old ids are gone.
    pack.LoadFromBytes(stored);
    EXPECT_EQ(pack.Entries().size(), 2u);
    pack.LoadFromBytes(SealPngPack(PngPackPayload({{9, PngBytes(Pattern(1, 1, 0))}})));
    EXPECT_EQ(ErrorOf(pack, -1), "No such image!");
}

TEST(TPngPack, ReservedWordChangesNothing) {
    const QImage picture = Pattern(6, 5, 3);
    QByteArray payload = PngPackPayload({{-1, PngBytes(picture)}});
    // A table entry is 12 bytes: id, Reserved and Offset, four each. In the last entry Reserved
    // covers size - 8 to size - 5, so these two lines set its first and last byte.
    payload[payload.size() - 8] = '\x5a';  // Reserved of the only entry
    payload[payload.size() - 5] = '\xff';
    TPngPack pack;
    pack.LoadFromBytes(SealPngPack(payload));
    ASSERT_EQ(pack.Entries().size(), 1u);
    // Confirms that the bytes written above really landed in Reserved.
    EXPECT_NE(pack.Entries()[0].Reserved, 0u);
    QImage image;
    pack.GetImage(-1, image);
    EXPECT_EQ(Argb(image), picture);
}

TEST(TPngPack, BytesThatAreNotAPngRaiseAndLeaveThePackUsable) {
    const QByteArray good = PngBytes(Pattern(2, 2, 4));
    QByteArray corrupt = good;
    corrupt[40] = char(corrupt[40] ^ 0x55);  // inside the image data: the decoder refuses it
    // The damage is sealed in with the rest, so loading succeeds and the error appears only when
    // the bad image is asked for.
    const QByteArray payload = PngPackPayload({{1, good}, {2, "not a png at all"}, {3, corrupt}});
    TPngPack pack;
    pack.LoadFromBytes(SealPngPack(payload));
    EXPECT_NE(ErrorOf(pack, 2), QString());
    EXPECT_NE(ErrorOf(pack, 3), QString());
    // Fetched after the two failures, to show that they did not spoil the pack.
    EXPECT_EQ(ErrorOf(pack, 1), QString());
}

TEST(TPngPackDeathTest, DamagedPackEndsTheProcessWithCodeOneAndNoMessage) {
    const QByteArray png = PngBytes(Pattern(3, 3, 5));
    const QByteArray stored = SealPngPack(PngPackPayload({{-1, png}}));
    // Flips one bit on each side of the boundary: in the payload near the front, and in the key,
    // which forms the last 20 bytes.
    QByteArray payloadBit = stored, keyBit = stored;
    payloadBit[10] = char(payloadBit[10] ^ 0x01);
    keyBit[keyBit.size() - 1] = char(keyBit[keyBit.size() - 1] ^ 0x80);
    // 31 bytes leave 11 after the 20-byte key, one short of a table entry. The last two cases are
    // sealed correctly, so it is their table that must be refused: one has 4 as its only offset,
    // the other 65535, far past the data. The explicit length 12 keeps the zero bytes in the
    // literals.
    const QByteArray cases[] = {
        payloadBit,
        keyBit,
        QByteArray(),
        stored.right(31),                                                     // key and 11 bytes
        SealPngPack(png + QByteArray("\x01\0\0\0\0\0\0\0\x04\0\0\0", 12)),    // no Offset 0
        SealPngPack(png + QByteArray("\x01\0\0\0\0\0\0\0\xff\xff\0\0", 12)),  // offset outside
    };
    int index = 0;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(index++);
        // The whole load runs in a child process, since it ends that process. The pattern "^$"
        // demands that nothing was written to stderr.
        EXPECT_EXIT(
            {
                TPngPack pack;
                pack.LoadFromBytes(bytes);
            },
            ::testing::ExitedWithCode(1), "^$");
    }
}

// A null name is not an empty pack: what was loaded before stays.
TEST(TPngPack, NullNameLoadChangesNothing) {
    TPngPack pack;
    pack.LoadFromBytes(SealPngPack(PngPackPayload({{4, PngBytes(Pattern(2, 2, 0))}})));
    pack.Load(QString());
    EXPECT_EQ(pack.Entries().size(), 1u);
}

// The probe program reads the pack that the build embedded into it with valdmoor_embed().
class EmbeddedPackTest : public ::testing::Test {
  protected:
    // Holds the altered copies and deletes them when the test ends.
    QTemporaryDir dir;

    QString CopyWithFlippedBit(qint64 at, int bit) {
        const QString path = dir.filePath(QStringLiteral("probe_%1_%2").arg(at).arg(bit));
        // QFile::copy does not overwrite, so a leftover of the same name must go first.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(PACK_PROBE, path));
        // The file object is destroyed on return, which flushes the changed byte and closes the
        // program before the caller runs it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(at);
        char byte = 0;
        file.getChar(&byte);
        // Reading moved the position on by one, so it is set back to overwrite the same byte.
        file.seek(at);
        file.putChar(char(byte ^ (1 << bit)));
        return path;
    }
};

TEST_F(EmbeddedPackTest, ProbeFindsItsOwnPack) {
    const RunResult run = RunProgram(PACK_PROBE, {});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    // Looks the pack up from outside as well, under the entry name that the bit-flip test uses to
    // locate it.
    const EmbeddedData data = EmbeddedData::Open(PACK_PROBE);
    ASSERT_EQ(data.GetStatus(), EmbeddedData::Status::Ok);
    ASSERT_NE(data.Find("RCDATA/1"), nullptr);
}

// This program has no pack embedded, and that must look the same as a damaged one.
TEST_F(EmbeddedPackTest, MissingPackEndsWithCodeOneSilently) {
    const RunResult run = RunProgram(PACK_PROBE_BARE, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
}

TEST_F(EmbeddedPackTest, FlippedBitInTheEmbeddedPackEndsWithCodeOneSilently) {
    const EmbeddedEntry* entry = nullptr;
    const EmbeddedData data = EmbeddedData::Open(PACK_PROBE);
    entry = data.Find("RCDATA/1");
    ASSERT_NE(entry, nullptr);
    // File positions, with end one past the last byte. The key takes the final 20 bytes, so end -
    // 21 is the last payload byte and end - 20 - 12 the start of the last table entry.
    const qint64 start = entry->offset, end = entry->offset + entry->size;
    // First and last payload byte, inside the PNG, inside the table, first and last key byte.
    const qint64 positions[] = {start, start + 40, end - 20 - 12, end - 21, end - 20, end - 1};
    for (qint64 at : positions) {
        // Tries the lowest and highest bit of each byte. Every run uses a fresh copy, so exactly
        // one bit differs from the working program.
        for (int bit : {0, 7}) {
            const QString path = CopyWithFlippedBit(at, bit);
            const RunResult run = RunProgram(path, {});
            EXPECT_EQ(run.exitCode, 1) << "byte " << at - start << " bit " << bit;
            EXPECT_TRUE(run.out.isEmpty() && run.err.isEmpty()) << run.err.constData();
        }
    }
}

}  // namespace
}  // namespace valdmoor
