/*
 * Pins the format of the small file that keeps a run's timestamp: a double as eight little-endian
 * bytes. The tests put raw bytes on disk and read them through ReadStateFile, or write through
 * WriteStateFile and compare the raw bytes, so that reader and writer are held to the same layout
 * and not just to each other. Stored fails the test on a read error, so a test that expects one
 * calls ReadStateFile itself.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestData.h"
#include "engine/manifest/File.h"
#include "engine/run/StateFile.h"

namespace valdmoor {
namespace {

// The stored timestamp of a file that reads.
double Stored(const QString& path) {
    Result<double> read = ReadStateFile(path);
    EXPECT_FALSE(read.Failed()) << read.Failure().Text().toStdString();
    // No test here expects -1, so a failed read cannot pass for a stored 0.
    return read.Failed() ? -1.0 : read.Take();
}

TEST(StateFile, HoldsTheTimestampAsEightLittleEndianBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    // 1.0 has the bits 3FF0000000000000, so F0 3F come last. The length is given because the text
    // would otherwise end at its first zero byte.
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8)));
    EXPECT_EQ(Stored(path), 1.0);

    ASSERT_FALSE(WriteStateFile(path, 2.5));
    EXPECT_EQ(test::ReadAll(path), QByteArray("\x00\x00\x00\x00\x00\x00\x04\x40", 8));
    EXPECT_EQ(Stored(path), 2.5);
}

TEST(StateFile, ShortFileIsZeroFilledAndLongFileReadsItsFirstEightBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0", 7)));
    EXPECT_EQ(DoubleToBits(Stored(path)), 0x00F0000000000000u);  // the missing byte is 0
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F\xFF\xFF", 10)));
    EXPECT_EQ(Stored(path), 1.0);
    ASSERT_TRUE(test::WriteAll(path, QByteArray()));
    EXPECT_EQ(Stored(path), 0.0);
    // A missing file is no error: it reads as 0, like an empty one.
    EXPECT_EQ(Stored(dir.filePath("missing.dat")), 0.0);
}

TEST(StateFile, WriteReplacesALongerFileAndFailsLoudly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    // Overwriting without cutting the file would leave 20 bytes, 12 of them old.
    ASSERT_TRUE(test::WriteAll(path, QByteArray(20, 'x')));
    ASSERT_FALSE(WriteStateFile(path, 1.0));
    EXPECT_EQ(test::ReadAll(path).size(), 8);
    const QString nowhere = dir.filePath("no/such/folder/data.dat");
    const Error unwritten = WriteStateFile(nowhere, 1.0);
    EXPECT_EQ(unwritten.Errno(), ENOENT);
    EXPECT_EQ(unwritten.Text().toStdString(),
              QStringLiteral("Cannot create file \"%1\". No such file or directory")
                  .arg(nowhere)
                  .toStdString());
}

// A file that opens and cannot be read is reported, never taken for a stored 0 (which would
// hash the whole client again in silence). /proc/self/mem is such a file: its first page is
// not mapped, so that its reads fail with EIO.
TEST(StateFile, AFileThatCannotBeReadIsReportedWithTheReason) {
    const QString unreadable = QStringLiteral("/proc/self/mem");
    Result<double> read = ReadStateFile(unreadable);
    ASSERT_TRUE(read.Failed());
    EXPECT_EQ(read.Failure().Kind(), ErrorKind::Disk);
    EXPECT_TRUE(read.Failure().Text().startsWith(
        QStringLiteral("Cannot read file \"%1\". ").arg(unreadable)))
        << read.Failure().Text().toStdString();
}

// Only the folder part of the client's path counts, with either slash as separator, and a slash at
// the end of the first argument is not doubled.
TEST(StateFile, LivesInTheClientsFolder) {
    EXPECT_EQ(StateFilePath("/games/v", "client/bin/game.exe"),
              QStringLiteral("/games/v/client/bin/data.dat"));
    EXPECT_EQ(StateFilePath("/games/v/", "client\\game.exe"),
              QStringLiteral("/games/v/client/data.dat"));
    EXPECT_EQ(StateFilePath("/games/v", "game.exe"), QStringLiteral("/games/v/data.dat"));
    EXPECT_EQ(StateFilePath("/games/v", ""), QStringLiteral("/games/v/data.dat"));
    EXPECT_EQ(StateFilePath("", ""), QStringLiteral("data.dat"));
}

}  // namespace
}  // namespace valdmoor
