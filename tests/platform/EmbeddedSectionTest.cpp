// Embedded data in a real executable (copies of the embedded probe, which prints what it finds
// in itself): the section the writer puts it in, what strip and a later branding do to it, and
// builds from before the section, whose data is behind the image.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <utility>
#include <vector>

#include "platform/ElfSectionTable.h"
#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"

namespace valdmoor {
namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// An exitCode of -1 stands for a program that did not end normally, which keeps a crash apart from
// the probe's own 0 and 3.
struct ProbeRun {
    int exitCode = -1;
    QByteArray out;
};

class EmbeddedSection : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // The contents hold no zero byte: the probe prints through %s, which would cut them short
    // there.
    const Entries entries = {{"A", "alpha"}, {"B", QByteArray(1000, 'x')}};

    QString Path(const QString& name) const { return dir.filePath(name); }

    // What the probe prints for these entries.
    static QByteArray Printed(const Entries& list) {
        QByteArray out;
        // Has to stay in step with the probe's printf format, since the tests compare its whole
        // output with this text.
        for (const auto& [name, bytes] : list) out += name.toUtf8() + '=' + bytes + '\n';
        return out;
    }
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so only
        // fit void functions.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    static void WriteAll(const QString& path, const QByteArray& bytes) {
        // The file closes when it leaves scope, so the bytes are on disk before a caller runs the
        // path. Linux refuses to execute a file that is still open for writing.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Loads and saves the same path, so entries already in the file stay unless list names them
    // again. A failed ASSERT leaves only this helper; the calling test carries on.
    static void Write(const QString& path, const Entries& list) {
        EmbeddedDataWriter writer;
        ASSERT_TRUE(writer.Load(path)) << writer.Error().toStdString();
        for (const auto& [name, bytes] : list) writer.Set(name, bytes);
        ASSERT_TRUE(writer.Save(path)) << writer.Error().toStdString();
    }
    // A copy of the probe as a build step leaves it, carrying list.
    QString Probe(const QString& name, const Entries& list) {
        const QString path = Path(name);
        // QFile::copy does not overwrite, so name must be new in this test's directory. The copy
        // also takes over the permissions that let it run.
        EXPECT_TRUE(QFile::copy(EMBEDDED_PROBE, path));
        Write(path, list);
        return path;
    }
    static ProbeRun Run(const QString& program, const QStringList& args = {}) {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        // Standard error is appended to standard output, so a test that compares out with the
        // expected text also fails on an unexpected error message.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput() + process.readAllStandardError()};
    }
    // Empty both when the section table cannot be read and when it has no section of that name.
    static std::optional<FileSpan> Section(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<ElfSectionTable> table = ElfSectionTable::Read(file);
        return table ? table->Find(EmbeddedData::kSectionName) : std::nullopt;
    }
    // Keeps the order of the directory, and an entry that cannot be read turns up as a mismatch in
    // the comparison instead of being dropped.
    static Entries ReadBack(const EmbeddedData& data) {
        Entries list;
        for (const EmbeddedEntry& entry : data.Entries())
            list.emplace_back(entry.name, data.Read(entry.name).value_or("(unreadable)"));
        return list;
    }
};

// Checks the result through two readers: EmbeddedData opening the file by its path, and the
// program finding the entries in itself while it runs.
TEST_F(EmbeddedSection, WriterPutsTheEntriesInASectionTheProgramReadsAtRunTime) {
    const QString probe = Probe("probe", entries);
    const EmbeddedData data = EmbeddedData::Open(probe);
    ASSERT_EQ(data.GetStatus(), EmbeddedData::Status::Ok) << data.Error().toStdString();
    EXPECT_TRUE(data.InSection());
    EXPECT_EQ(ReadBack(data), entries);

    const std::optional<FileSpan> section = Section(probe);
    ASSERT_TRUE(section);
    // Entry offsets and the section's span both count from the start of the file, so they compare
    // directly. Data placed behind the image would fall outside the span.
    for (const EmbeddedEntry& entry : data.Entries()) {
        EXPECT_GE(entry.offset, section->offset);
        EXPECT_LE(entry.offset + entry.size, section->offset + section->size);
    }
    const ProbeRun run = Run(probe);
    EXPECT_EQ(run.exitCode, 0) << run.out.constData();
    EXPECT_EQ(run.out, Printed(entries));
}

TEST_F(EmbeddedSection, EveryKindOfStripKeepsTheDataAndABrandingAfterIt) {
    const QString built = Probe("built", entries);
    const std::vector<QStringList> strips = {
        {},                    // strip's default: every symbol and the debug sections
        {"--strip-debug"},     // what a -dbg split leaves in the main package
        {"--strip-unneeded"},  // what Debian's packaging helpers run, with the two below
        {"--remove-section=.comment", "--remove-section=.note", "--strip-unneeded"},
    };
    for (const QStringList& options : strips) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QString stripped = Path("stripped");
        // Each round starts from the unstripped build, and the copy below would fail while the
        // last round's file is still there.
        QFile::remove(stripped);
        ASSERT_TRUE(QFile::copy(built, stripped));
        const ProbeRun strip = Run(STRIP_TOOL, QStringList(options) << stripped);
        ASSERT_EQ(strip.exitCode, 0) << strip.out.constData();
        ASSERT_LT(QFile(stripped).size(), QFile(built).size());  // the symbols did go

        EXPECT_EQ(ReadBack(EmbeddedData::Open(stripped)), entries);
        EXPECT_EQ(Run(stripped).out, Printed(entries));

        // B is not named here and must come through with its 1000 bytes, while A is replaced and C
        // is added after them.
        Write(stripped, {{"A", "beta"}, {"C", "new"}});
        const Entries branded = {{"A", "beta"}, entries[1], {"C", "new"}};
        EXPECT_EQ(ReadBack(EmbeddedData::Open(stripped)), branded);
        const ProbeRun run = Run(stripped);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, Printed(branded));
    }
}

// Saving the same entries twice must give the same file size, and a larger entry may add only its
// own growth.
TEST_F(EmbeddedSection, WritingAgainReusesTheSectionsRoom) {
    const QString probe = Probe("probe", entries);
    const qint64 once = QFile(probe).size();
    Write(probe, entries);
    EXPECT_EQ(QFile(probe).size(), once);

    // A goes from 5 to 105 bytes, so the file may grow by 100 plus at most 8 of padding. A writer
    // that left the old section in place and added a second one would add more than 1105, as B's
    // 1000 bytes would be stored again.
    Write(probe, {{"A", QByteArray(105, 'a')}});
    const qint64 grown = QFile(probe).size() - once;
    EXPECT_GE(grown, 100);
    EXPECT_LE(grown, 100 + 8);  // and the padding that keeps the tables aligned
    EXPECT_EQ(Run(probe).exitCode, 0);
}

// The layout builds had before the section: entries, directory and footer behind the image.
QByteArray BehindTheImage(const QByteArray& image, const QByteArray& name, const QByteArray& data) {
    QByteArray trailer = data;
    char word[8];
    // Both lambdas share word, which is fine because append copies the bytes at once. The byte
    // order is little-endian whatever the host uses.
    const auto u32 = [&](quint32 v) { qToLittleEndian(v, word), trailer.append(word, 4); };
    const auto u64 = [&](quint64 v) { qToLittleEndian(v, word), trailer.append(word, 8); };
    // The directory entry: name length, name, then position and size of the content. The position
    // counts from the start of the file, and the content comes first in the trailer, so it equals
    // the image size.
    u32(name.size());
    trailer += name;
    u64(image.size());
    u64(data.size());
    // The footer: magic, version 1, entry count, where the data starts and where the directory
    // starts. For A=alpha the trailer is 5 bytes of content, 21 of directory and 32 of footer, 58
    // in all.
    trailer += "VLDMEMBD";
    u32(1);
    u32(1);
    u64(image.size());
    u64(image.size() + data.size());
    return image + trailer;
}

TEST_F(EmbeddedSection, BuildWithItsDataBehindTheImageStillReadsAndComesOutInTheSection) {
    const QString old = Path("old");
    // Copied first and then overwritten, because WriteAll on an existing file keeps its executable
    // permission, and a newly created file would not have it.
    ASSERT_TRUE(QFile::copy(EMBEDDED_PROBE, old));
    WriteAll(old, BehindTheImage(ReadAll(EMBEDDED_PROBE), "A", "alpha"));
    const EmbeddedData data = EmbeddedData::Open(old);
    ASSERT_EQ(data.GetStatus(), EmbeddedData::Status::Ok);
    EXPECT_FALSE(data.InSection());
    EXPECT_EQ(ReadBack(data), (Entries{{"A", "alpha"}}));
    EXPECT_EQ(Run(old).out, "A=alpha\n");

    // Loading takes A from behind the image and saving puts it in the section together with B, so
    // one write moves an old build over without losing entries.
    Write(old, {{"B", "beta"}});
    const EmbeddedData moved = EmbeddedData::Open(old);
    EXPECT_TRUE(moved.InSection());
    EXPECT_EQ(ReadBack(moved), (Entries{{"A", "alpha"}, {"B", "beta"}}));
    EXPECT_EQ(Run(old).out, "A=alpha\nB=beta\n");
}

TEST_F(EmbeddedSection, DamagedSectionIsDamaged) {
    const QString probe = Probe("probe", entries);
    const std::optional<FileSpan> section = Section(probe);
    ASSERT_TRUE(section);
    const QByteArray good = ReadAll(probe);
    // The footer is the last thing in the section, so its position is found from the section's
    // end, not from the end of the file.
    const qsizetype footer = section->offset + section->size - EmbeddedData::kFooterSize;
    // Each case overwrites four bytes at a file position. The count case writes 3 where the probe
    // carries two entries, and the version case writes the number that is valid only for data
    // behind the image.
    struct Case {
        const char* what;
        qsizetype at;
        quint32 value;
    } cases[] = {
        {"footer magic", footer, 0x4d444c58},  // "XLDM"
        {"version of the data behind the image", footer + 8, 1},
        {"one entry more than the directory holds", footer + 12, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good bytes each time, so one case's damage does not hide the next one's.
        QByteArray bad = good;
        qToLittleEndian(c.value, bad.data() + c.at);
        WriteAll(probe, bad);
        EXPECT_EQ(EmbeddedData::Open(probe).GetStatus(), EmbeddedData::Status::Damaged);
        // The writer must refuse as well; loading damaged data as empty would lose the entries at
        // the next save.
        EXPECT_FALSE(EmbeddedDataWriter().Load(probe));
        EXPECT_EQ(Run(probe).exitCode, 3);
    }
}

TEST_F(EmbeddedSection, SectionTableOutsideTheFileIsNotReadAndTheDataGoesBehindTheImage) {
    const QByteArray good = ReadAll(EMBEDDED_PROBE);
    // Positions are those of the 64-bit ELF header: section table offset at 40, section count at
    // 60, name table index at 62. The offset near 2^64 is 2^64 - 64, so adding one 64-byte section
    // header wraps to 0, and a plain "offset + size <= file size" test would let it through.
    struct Case {
        const char* what;
        qsizetype at;
        int width;
        quint64 value;
    } cases[] = {
        {"section table past the end", 40, 8, quint64(good.size())},
        {"section table near 2^64", 40, 8, ~quint64(0) - 63},
        {"no sections", 60, 2, 0},
        {"name table index past the table", 62, 2, 0xfff0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        // The width matters: eight bytes written at 60 would also overwrite the index at 62 and
        // run past the 64-byte header.
        if (c.width == 8)
            qToLittleEndian<quint64>(c.value, bad.data() + c.at);
        else
            qToLittleEndian<quint16>(quint16(c.value), bad.data() + c.at);
        const QString file = Path("bad");
        WriteAll(file, bad);
        EXPECT_FALSE(Section(file));
        // NoData and not Damaged: the bare probe carries no entries, and an unusable section table
        // alone does not count as damaged data.
        EXPECT_EQ(EmbeddedData::Open(file).GetStatus(), EmbeddedData::Status::NoData);

        Write(file, {{"A", "alpha"}});
        const EmbeddedData data = EmbeddedData::Open(file);
        EXPECT_FALSE(data.InSection());
        EXPECT_EQ(ReadBack(data), (Entries{{"A", "alpha"}}));
        // With no usable table the writer must leave every byte of the image as it was and only
        // append.
        EXPECT_TRUE(ReadAll(file).startsWith(bad));
    }
}

}  // namespace
}  // namespace valdmoor
