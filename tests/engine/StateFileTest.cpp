#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestData.h"
#include "core/Exception.h"
#include "engine/manifest/File.h"
#include "engine/run/StateFile.h"

namespace valdmoor {
namespace {

TEST(StateFile, HoldsTheTimestampAsEightLittleEndianBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8)));
    EXPECT_EQ(ReadStateFile(path), 1.0);

    WriteStateFile(path, 2.5);
    EXPECT_EQ(test::ReadAll(path), QByteArray("\x00\x00\x00\x00\x00\x00\x04\x40", 8));
    EXPECT_EQ(ReadStateFile(path), 2.5);
}

TEST(StateFile, ShortFileIsZeroFilledAndLongFileReadsItsFirstEightBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0", 7)));
    EXPECT_EQ(DoubleToBits(ReadStateFile(path)), 0x00F0000000000000u);  // the missing byte is 0
    ASSERT_TRUE(test::WriteAll(path, QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F\xFF\xFF", 10)));
    EXPECT_EQ(ReadStateFile(path), 1.0);
    ASSERT_TRUE(test::WriteAll(path, QByteArray()));
    EXPECT_EQ(ReadStateFile(path), 0.0);
    EXPECT_EQ(ReadStateFile(dir.filePath("missing.dat")), 0.0);
}

TEST(StateFile, WriteReplacesALongerFileAndFailsLoudly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.dat");
    ASSERT_TRUE(test::WriteAll(path, QByteArray(20, 'x')));
    WriteStateFile(path, 1.0);
    EXPECT_EQ(test::ReadAll(path).size(), 8);
    EXPECT_THROW(WriteStateFile(dir.filePath("no/such/folder/data.dat"), 1.0), Exception);
}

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
