// Whether a stage's files fit on the client's disk, and the words a player reads when a file
// cannot be written.

#include <sys/mount.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>

#include "TransferFixture.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/FreeSpace.h"
#include "engine/fetch/LargeFile.h"

namespace valdmoor::test {
namespace {

// Compares byte counts and player texts with worked values, first through calls that need no
// special disk, then in SmallDisk on a real 1 MB tmpfs mounted for each test. The non-empty file
// lists are made of Sized entries, with -1 where no installed size is given, and close with a
// default File() that adds no bytes. The mount must succeed before settings.appDir points into it;
// where mounting is refused, those tests skip themselves.
File Sized(const QString& path, std::int64_t size, std::int64_t installed) {
    File entry;
    entry.path = path;
    entry.size = size;
    entry.installedSize = installed;
    return entry;
}

TEST(FreeSpace, ThePeakCountsWhatGrowsAndTheLargestFileBesideItsOldVersion) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("old.bin"), QByteArray(300, 'o')));
    // One byte over the threshold, so the entry counts as large. Its expected peak is three times
    // this value: twice for the installed file, once more for the compressed bytes.
    const std::int64_t large = LargeFileThreshold + 1;
    struct Case {
        const char* what;
        std::vector<File> list;
        std::int64_t peak;
    };
    const Case cases[] = {
        {"nothing", {File()}, 0},
        // A new file's temporary file is its own place: nothing more.
        {"new files", {Sized("a", 10, 100), Sized("b", 20, 200), File()}, 300},
        {"no installed size: the compressed one", {Sized("a", 40, -1), File()}, 40},
        // 1000 written over 300 kept: grows by 700, and for a moment both are there.
        {"a replaced file", {Sized("old.bin", 50, 1000), File()}, 700 + 300},
        // A large file keeps its compressed bytes beside it until it is in place.
        {"a large file", {Sized("big", large, large * 2), File()}, large * 2 + large},
    };
    for (const Case& c : cases) EXPECT_EQ(PeakBytesToWrite(c.list, dir.path()), c.peak) << c.what;
    // Counting starts at index 1, so the 100 of "a" is left out and "b" counts by its compressed
    // 20, having no installed size.
    EXPECT_EQ(BytesToWrite({Sized("a", 10, 100), Sized("b", 20, -1), File()}, 1), 20);
}

TEST(FreeSpace, CaptionsNameTheFailureAndTheAdviceSaysWhatToDo) {
    EXPECT_EQ(ErrorCaption(ENOSPC), QStringLiteral("No space left on device (28)"));
    EXPECT_EQ(ErrorCaption(EROFS), QStringLiteral("Read-only file system (30)"));
    // Sizes read in powers of ten: 1500000000 bytes are 1.5 GB, not 1.4.
    EXPECT_EQ(WriteAdvice(ENOSPC, QStringLiteral("/games/v"), 1500000000),
              QStringLiteral("The disk holding /games/v is full: free at least 1.5 GB there."));
    EXPECT_TRUE(WriteAdvice(EROFS, QStringLiteral("/games/v"), 0).contains("read-only disk"));
    EXPECT_TRUE(WriteAdvice(EACCES, QStringLiteral("/games/v"), 0).contains("read-only for you"));
    EXPECT_TRUE(WriteAdvice(ENOENT, QStringLiteral("/games/v"), 0).isEmpty());
    // A single byte still reads as 1 KB, not as 0 KB.
    EXPECT_EQ(SizeText(1), QStringLiteral("1 KB"));
    EXPECT_EQ(SizeText(950000), QStringLiteral("950 KB"));
    EXPECT_EQ(SizeText(24100000), QStringLiteral("24.1 MB"));
}

// A small file system of the test's own (root may mount one; others skip).
class SmallDisk : public TransferFixture {
  protected:
    void SetUp() override {
        TransferFixture::SetUp();
        ASSERT_TRUE(mountPoint.isValid());
        if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                    "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
        // Set only once the mount is there: TearDown also runs after a skipped SetUp and must not
        // unmount what was not mounted.
        mounted = true;
        settings.appDir = mountPoint.path();
    }
    // MNT_DETACH lets go of the mount even while something on it is open. This comes before
    // mountPoint is destroyed, which removes the folder itself.
    void TearDown() override {
        if (mounted) ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    }
    void ReadOnly() {
        // MS_REMOUNT changes the flags of the tmpfs already there; a plain mount would stack a
        // second one on top.
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs",
                          MS_REMOUNT | MS_RDONLY, "size=1m"),
                  0);
    }
    QTemporaryDir mountPoint;
    bool mounted = false;
};

TEST_F(SmallDisk, AStageLargerThanTheFreeSpaceIsRefusedSayingHowMuchAndWhere) {
    const std::vector<File> fits{Sized("a", 100, 200000), File()};
    EXPECT_FALSE(CheckFreeSpace(settings.appDir, fits));
    // 3000000 bytes cannot fit in the 1048576 of the tmpfs, while the 200000 above can.
    const std::vector<File> tooLarge{Sized("a", 100, 3000000), File()};
    const Error refused = CheckFreeSpace(settings.appDir, tooLarge);
    ASSERT_TRUE(refused);
    EXPECT_EQ(FreeSpaceCaption(refused), QStringLiteral("Not enough free space"));
    const QString text = refused.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("needs 3.0 MB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(mountPoint.path()))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(FullCheckAdvice()));
}

TEST_F(SmallDisk, AReadOnlyFolderIsReportedBeforeAnythingIsFetched) {
    ReadOnly();
    EXPECT_FALSE(CheckFreeSpace(settings.appDir, {}));  // nothing to write
    // Ten bytes would fit easily, so the refusal can only come from the read-only mount.
    const Error refused = CheckFreeSpace(settings.appDir, {Sized("a", 10, 10), File()});
    ASSERT_TRUE(refused);
    EXPECT_EQ(FreeSpaceCaption(refused), ErrorCaption(EROFS));
    EXPECT_TRUE(refused.Text().contains(QStringLiteral("read-only")));
}

}  // namespace
}  // namespace valdmoor::test
