// The client folder's lock: one holder at a time, no file of its own in the folder, and a folder
// it made taken away again only while empty.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestData.h"
#include "engine/run/ClientFolderLock.h"

namespace valdmoor::test {
namespace {

using State = ClientFolderLock::State;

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
        EXPECT_EQ(first.TryAcquire(), State::Held);
        EXPECT_EQ(second.TryAcquire(), State::Busy);
        EXPECT_EQ(first.TryAcquire(), State::Held);
    }
    ClientFolderLock after(root.path());
    EXPECT_EQ(after.TryAcquire(), State::Held);
    EXPECT_EQ(QDir(root.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              before);
}

TEST(ClientFolderLock, AMadeFolderIsRemovedOnlyWhileEmpty) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("a/b"));
    {
        ClientFolderLock lock(folder);
        ASSERT_EQ(lock.TryAcquire(), State::Held);
        EXPECT_TRUE(QDir(folder).exists());
        lock.RemoveMadeFolders();
    }
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("a"))).exists());
    {
        ClientFolderLock lock(folder);
        ASSERT_EQ(lock.TryAcquire(), State::Held);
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
        ASSERT_EQ(holder.TryAcquire(), State::Held);
        ASSERT_EQ(waiting.TryAcquire(), State::Busy);
        holder.RemoveMadeFolders();
    }
    EXPECT_FALSE(QDir(folder).exists());
    State state = waiting.TryAcquire();
    if (state == State::Busy) state = waiting.TryAcquire();
    EXPECT_EQ(state, State::Held);
    EXPECT_TRUE(QDir(folder).exists());
    ClientFolderLock third(folder);
    EXPECT_EQ(third.TryAcquire(), State::Busy);
}

}  // namespace
}  // namespace valdmoor::test
