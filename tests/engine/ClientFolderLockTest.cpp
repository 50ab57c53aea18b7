// The client folder's lock: one holder at a time, no file of its own in the folder, and a folder
// it made taken away again only while empty.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ScratchDisk.h"
#include "TestData.h"
#include "engine/run/ClientFolderLock.h"

namespace valdmoor::test {
namespace {

// Whether a try took the lock, or found it held by another run.
bool Held(const Error& tried) {
    return !tried;
}
bool HeldElsewhere(const Error& tried) {
    return tried.Kind() == ErrorKind::Refused;
}

TEST(ClientFolderLock, OneHolderAtATimeAndNothingLeftInTheFolder) {
    QTemporaryDir root;
    // A link where the lock file of older builds lay changes nothing.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")),
                            root.filePath(QStringLiteral(".valdmoor.lock"))));
    const QStringList before =
        QDir(root.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    {
        ClientFolderLock first(root.path());
        ClientFolderLock second(root.path());
        EXPECT_TRUE(Held(first.TryAcquire()));
        EXPECT_TRUE(HeldElsewhere(second.TryAcquire()));
        EXPECT_TRUE(Held(first.TryAcquire()));
    }
    ClientFolderLock after(root.path());
    EXPECT_TRUE(Held(after.TryAcquire()));
    EXPECT_EQ(QDir(root.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              before);
}

TEST(ClientFolderLock, AMadeFolderIsRemovedOnlyWhileEmpty) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("a/b"));
    {
        ClientFolderLock lock(folder);
        ASSERT_TRUE(Held(lock.TryAcquire()));
        EXPECT_TRUE(QDir(folder).exists());
        lock.RemoveMadeFolders();
    }
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("a"))).exists());
    {
        ClientFolderLock lock(folder);
        ASSERT_TRUE(Held(lock.TryAcquire()));
        ASSERT_TRUE(WriteAll(folder + QStringLiteral("/game.dat"), "written"));
        lock.RemoveMadeFolders();
    }
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/game.dat")));
}

// A run that waited while the holder removed the folder it had made locks the folder that is
// there when it tries again, never the removed one.
TEST(ClientFolderLock, AFolderRemovedWhileWaitingIsMadeAndLockedAnew) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("client"));
    ClientFolderLock waiting(folder);
    {
        ClientFolderLock holder(folder);
        ASSERT_TRUE(Held(holder.TryAcquire()));
        ASSERT_TRUE(HeldElsewhere(waiting.TryAcquire()));
        holder.RemoveMadeFolders();
    }
    EXPECT_FALSE(QDir(folder).exists());
    Error tried = waiting.TryAcquire();
    if (HeldElsewhere(tried)) tried = waiting.TryAcquire();
    EXPECT_TRUE(Held(tried)) << tried.Text().toStdString();
    EXPECT_TRUE(QDir(folder).exists());
    ClientFolderLock third(folder);
    EXPECT_TRUE(HeldElsewhere(third.TryAcquire()));
}

// A folder that cannot be made is named, with the system's reason for it rather than the
// "No such file" of opening what was never made; nothing made on the way is left.
TEST(ClientFolderLock, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    const ScratchDisk disk(ScratchDisk::Access::ReadOnly);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << disk.MountError() << ")";
    ClientFolderLock lock(disk.FilePath(QStringLiteral("games/valdmoor")));
    const Error refused = lock.TryAcquire();
    EXPECT_EQ(refused.Kind(), ErrorKind::Disk);
    EXPECT_EQ(refused.Errno(), EROFS) << refused.Text().toStdString();
    EXPECT_EQ(refused.Where(), disk.FilePath(QStringLiteral("games")));
    EXPECT_TRUE(QDir(disk.Path()).isEmpty());
}

}  // namespace
}  // namespace valdmoor::test
