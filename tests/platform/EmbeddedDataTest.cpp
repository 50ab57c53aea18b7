/*
 * Checks that named byte entries can be put behind a program image and read back, and that a file
 * whose directory does not add up yields no entries. The usual path is a round trip through a
 * temporary folder: a writer loads a file, takes entries and saves, then EmbeddedData opens the
 * result afresh. Damaged files are made by altering one that the writer produced, so the rest of
 * their structure stays valid.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"

namespace valdmoor {
namespace {

class EmbeddedDataTest : public ::testing::Test {
  protected:
    // Each test gets its own fixture object and so its own folder, which is why the tests can
    // reuse names such as prog.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A failed ASSERT leaves only this helper; the calling test runs on.
    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Returns a value, so it has to use EXPECT: gtest's ASSERT macros compile only in functions
    // returning void.
    QByteArray ReadFile(const QString& name) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // A "program image" with entries a and b written behind it.
    QByteArray ImageWithTwoEntries() {
        // The literal is split because E is a hex digit and would otherwise become part of the
        // \x7f escape. The length, 1 + 22 = 23, leaves out the terminating null and is the image
        // size the tests expect.
        WriteFile("prog", QByteArray("\x7f"
                                     "ELF fake program image",
                                     23));
        EmbeddedDataWriter writer;
        EXPECT_TRUE(writer.Load(Path("prog")));
        writer.Set("RCDATA/1", "pack bytes");
        writer.Set("STRINGS", QByteArray(1000, 'x'));
        // Saves over the file it was loaded from, so the image must survive being both source and
        // target.
        EXPECT_TRUE(writer.Save(Path("prog")));
        return ReadFile("prog");
    }
};

TEST_F(EmbeddedDataTest, EntriesWrittenBehindTheImageReadBackByName) {
    const QByteArray file = ImageWithTwoEntries();
    EXPECT_TRUE(
        file.startsWith(QByteArray("\x7f"
                                   "ELF fake program image",
                                   23)));
    const EmbeddedData data = EmbeddedData::Open(Path("prog"));
    ASSERT_EQ(data.GetStatus(), EmbeddedData::Status::Ok);
    EXPECT_FALSE(data.InSection());  // not an ELF file the section could go into
    EXPECT_EQ(data.ImageSize(), 23);
    ASSERT_EQ(data.Entries().size(), 2u);
    EXPECT_EQ(data.Entries()[0].name, "RCDATA/1");
    // The first entry starts right where the 23-byte image ends.
    EXPECT_EQ(data.Entries()[0].offset, 23);
    EXPECT_EQ(data.Read("RCDATA/1"), QByteArray("pack bytes"));
    EXPECT_EQ(data.Read("STRINGS"), QByteArray(1000, 'x'));
    // An absent name gives nullopt, whereas an entry of zero bytes gives an empty array, as
    // SETTINGS shows in the next test.
    EXPECT_EQ(data.Read("RCDATA/2"), std::nullopt);
}

TEST_F(EmbeddedDataTest, ReplacingAnEntryKeepsTheImageAndTheOtherEntries) {
    ImageWithTwoEntries();
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(Path("prog")));
    // The name was loaded from prog, so the entry is replaced in its place at index 0. SETTINGS is
    // new and goes to the end, index 2. The new bytes are longer than the old ones, so STRINGS
    // reads back correctly only if its offset is worked out again.
    writer.Set("RCDATA/1", "a longer replacement pack");
    writer.Set("SETTINGS", "");
    ASSERT_TRUE(writer.Save(Path("copy")));

    const EmbeddedData data = EmbeddedData::Open(Path("copy"));
    ASSERT_EQ(data.GetStatus(), EmbeddedData::Status::Ok);
    ASSERT_EQ(data.Entries().size(), 3u);
    EXPECT_EQ(data.Entries()[0].name, "RCDATA/1");
    EXPECT_EQ(data.Entries()[2].name, "SETTINGS");
    EXPECT_EQ(data.Read("RCDATA/1"), QByteArray("a longer replacement pack"));
    EXPECT_EQ(data.Read("STRINGS"), QByteArray(1000, 'x'));
    EXPECT_EQ(data.Read("SETTINGS"), QByteArray(""));
    EXPECT_EQ(ReadFile("copy").left(23), ReadFile("prog").left(23));
    // The source build is left as it was.
    EXPECT_EQ(EmbeddedData::Open(Path("prog")).Read("RCDATA/1"), QByteArray("pack bytes"));
}

TEST_F(EmbeddedDataTest, CopyKeepsTheExecutablePermissionBits) {
    WriteFile("prog", "image");
    const auto mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(Path("prog"), mode));
    // Keeps Qt's owner, group and other bits and drops the 0x0700 group, which describes the
    // current user and would make the result depend on who runs the test. The mode set above is
    // 0x7050, or rwxr-x---.
    const QFile::Permissions kOwnerGroupOther(0x7077);
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(Path("prog")));
    writer.Set("RCDATA/1", "x");
    ASSERT_TRUE(writer.Save(Path("copy")));
    // One loaded writer serves both saves: the first creates a file, the second overwrites the
    // source, and both must end with the source's mode.
    ASSERT_TRUE(writer.Save(Path("prog")));
    EXPECT_EQ(QFile::permissions(Path("copy")) & kOwnerGroupOther, mode);
    EXPECT_EQ(QFile::permissions(Path("prog")) & kOwnerGroupOther, mode);
}

TEST_F(EmbeddedDataTest, FileWithoutTrailerCarriesNothing) {
    // Nothing at all, fewer bytes than a footer needs, and ample length with only zeros where the
    // footer would be. The whole file then counts as image.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("short"), QByteArray(4096, '\0')}) {
        WriteFile("plain", bytes);
        const EmbeddedData data = EmbeddedData::Open(Path("plain"));
        EXPECT_EQ(data.GetStatus(), EmbeddedData::Status::NoData);
        EXPECT_TRUE(data.Entries().empty());
        EXPECT_EQ(data.ImageSize(), bytes.size());
    }
    EXPECT_EQ(EmbeddedData::Open(Path("missing")).GetStatus(), EmbeddedData::Status::Unreadable);
}

// Overwrites the little-endian field at offset from the end of the file.
QByteArray Patched(QByteArray file, qsizetype fromEnd, int width, quint64 value) {
    char* at = file.data() + file.size() - fromEnd;
    if (width == 4)
        qToLittleEndian<quint32>(quint32(value), at);
    else
        qToLittleEndian<quint64>(value, at);
    return file;
}

TEST_F(EmbeddedDataTest, DirectoryThatDoesNotFitTheFileIsDamaged) {
    const QByteArray good = ImageWithTwoEntries();
    const qsizetype size = good.size();
    // Footer fields, counted from the end: version 24, count 20, image size 16, directory 8.
    // The directory's last entry ends with its u64 size 40 bytes from the end.
    struct Case {
        const char* what;
        qsizetype fromEnd;
        int width;
        quint64 value;
    } cases[] = {
        {"unknown version", 24, 4, 2},
        {"more entries than the directory holds", 20, 4, 3},
        {"fewer entries than the directory holds", 20, 4, 1},
        {"image size past the directory", 16, 8, quint64(size)},
        {"directory past the footer", 8, 8, quint64(size)},
        {"directory offset near 2^64", 8, 8, ~quint64(0) - 4},
        {"entry size past the directory", 40, 8, 5000},
        {"entry size near 2^64", 40, 8, ~quint64(0)},
        {"entry offset in front of the image end", 48, 8, 3},
    };
    for (const Case& c : cases) {
        WriteFile("bad", Patched(good, c.fromEnd, c.width, c.value));
        const EmbeddedData data = EmbeddedData::Open(Path("bad"));
        EXPECT_EQ(data.GetStatus(), EmbeddedData::Status::Damaged) << c.what;
        EXPECT_TRUE(data.Entries().empty()) << c.what;
        EXPECT_EQ(data.Read("RCDATA/1"), std::nullopt) << c.what;
        EmbeddedDataWriter writer;
        // The writer must refuse such a file as well, rather than save a new one built from a
        // directory it cannot rely on.
        EXPECT_FALSE(writer.Load(Path("bad"))) << c.what;
    }
}

TEST_F(EmbeddedDataTest, RepeatedNameIsDamaged) {
    WriteFile("prog", "image");
    EmbeddedDataWriter writer;
    ASSERT_TRUE(writer.Load(Path("prog")));
    writer.Set("AAAA", "1");
    writer.Set("BBBB", "2");
    ASSERT_TRUE(writer.Save(Path("prog")));
    QByteArray file = ReadFile("prog");
    // Both names have four bytes, so every offset and size stays right and the repeated name is
    // the only thing wrong.
    file.replace("BBBB", "AAAA");
    WriteFile("prog", file);
    EXPECT_EQ(EmbeddedData::Open(Path("prog")).GetStatus(), EmbeddedData::Status::Damaged);
}

TEST_F(EmbeddedDataTest, EntryThatCanNoLongerBeReadInFullGivesNothing) {
    ImageWithTwoEntries();
    const EmbeddedData data = EmbeddedData::Open(Path("prog"));
    // Cut after Open, so the directory already in memory still lists STRINGS, but its 1000 bytes
    // cannot fit in a file of 40. Read must give nothing rather than a shortened entry.
    QFile::resize(Path("prog"), 40);
    EXPECT_EQ(data.Read("STRINGS"), std::nullopt);
}

}  // namespace
}  // namespace valdmoor
