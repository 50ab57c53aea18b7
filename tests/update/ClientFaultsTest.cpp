// valdmoor-update against the faults a player's machine meets: a service that stalls, things
// that are no regular files at a manifest path. How the process ends and what is left in the
// client folder.

#include <sys/stat.h>

#include <QFile>
#include <chrono>

#include "TestServer.h"
#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using ClientFaults = UpdateFixture;

bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The run gives up on a service that answers and then sends nothing: exit 2 after about the
// cut-off, never a hang.
TEST_F(ClientFaults, AServiceThatStallsAfterTheHeadersEndsTheRunWithExit2) {
    TestServer server;
    Reply stalled;
    stalled.body = "<files/>";
    stalled.stallAfter = 0;
    server.Serve("/files.xml", stalled);

    const auto start = std::chrono::steady_clock::now();
    const UpdateResult run =
        RunUpdate({"--dir", Client(), "--stall-timeout", "2", server.BaseUrl()});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("Unable to download...: " + server.BaseUrl() +
                                   "files.xml: Operation "
                                   "too slow"))
        << run.err.toStdString();
    EXPECT_EQ(run.OutLines(), (QStringList{kListText, kFailedText}));
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(60));  // generous: a hang never ends
}

// A FIFO (which would block the check's open for ever) and a link to a device (which would
// feed it without end) at manifest paths: both are replaced by the published files.
TEST_F(ClientFaults, WhatIsNoRegularFileAtAManifestPathIsReplaced) {
    ServiceTree tree(Service());
    tree.Add({.path = "pipe.dat", .content = "was a FIFO", .critical = true});
    tree.Add({.path = "zero.dat", .content = "was a link to /dev/zero"});
    tree.Write();
    ASSERT_EQ(::mkfifo(QFile::encodeName(ClientFile("pipe.dat")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", ClientFile("zero.dat")));

    const UpdateResult run = Update({"--full-check"});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(IsRegularFile(ClientFile("pipe.dat")));
    EXPECT_TRUE(IsRegularFile(ClientFile("zero.dat")));
    EXPECT_EQ(Read(ClientFile("pipe.dat")), "was a FIFO");
    EXPECT_EQ(Read(ClientFile("zero.dat")), "was a link to /dev/zero");
}

}  // namespace
}  // namespace valdmoor::test
