/*
 * Feeds pieces of a batch reply, bzip2 streams one after another, to the write callback and checks
 * the files, the cursor, the progress and the messages that result. Begin sets the entries of a
 * stage, and Feed hands over one chunk and returns how many bytes were taken, 0 when the transfer
 * must end. Each stream is decoded into a file beside its target, which takes the target's place
 * once the stream is complete and its digest matches; the cursor then moves on. Failures that end
 * the transfer are kept in the run until TellNotice shows them, while a digest mismatch is told at
 * once.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <csignal>

#include "TransferFixture.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/WriteFailure.h"

namespace valdmoor::test {
namespace {

using FileWriteCallback = TransferFixture;

const QByteArray kA = "alpha alpha alpha alpha, the first file\n";
const QByteArray kB = QByteArray("second file ") + QByteArray(3000, 'b') + "\x01\x02\x00\x03";
const QByteArray kC = "";  // an empty file is a stream too
const QByteArray kD = "fourth";

TEST_F(FileWriteCallback, StreamSplitAtAnyPositionGivesTheSameFiles) {
    const QByteArray data = Bzip2(kA) + Bzip2(kB);
    // The split runs from 1 to size - 1, so neither chunk is empty. It falls inside the headers,
    // inside the blocks and exactly between the two streams.
    for (qsizetype split = 1; split < data.size(); ++split) {
        Begin({EntryFor("a.txt", kA), EntryFor("b.bin", kB)});
        ASSERT_EQ(Feed(data.left(split)), std::size_t(split)) << split;
        ASSERT_EQ(Feed(data.mid(split)), std::size_t(data.size() - split)) << split;
        ASSERT_EQ(Content("a.txt"), kA) << split;
        ASSERT_EQ(Content("b.bin"), kB) << split;
        // The cursor is an index into the entries, so 2 means that both are done.
        ASSERT_EQ(run.entries.Cursor(), 2u);
        // The next round must write both files itself; left in place, they would satisfy its
        // checks even if nothing was written.
        QFile::remove(Path("a.txt"));
        QFile::remove(Path("b.bin"));
    }
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_FALSE(run.entries.FileFailed());
}

TEST_F(FileWriteCallback, StreamFedByteByByteThroughItsHeaderIsDecoded) {
    const QByteArray data = Bzip2(kB);
    Begin({EntryFor("b.bin", kB)});
    // Twenty-four single bytes reach past the 4-byte header and the first block's 6-byte magic and
    // 4-byte CRC, 14 bytes in all, so none of these fields arrives in one call.
    for (int i = 0; i < 24; ++i) ASSERT_EQ(Feed(data.mid(i, 1)), 1u) << i;
    ASSERT_EQ(Feed(data.mid(24)), std::size_t(data.size() - 24));
    EXPECT_EQ(Content("b.bin"), kB);
    // Progress counts the compressed bytes that came, not the decoded ones.
    EXPECT_EQ(run.progress.Received(), data.size());
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(FileWriteCallback, ThreeStreamsInOneChunkWriteThreeFilesAndOpenTheFourth) {
    Begin({EntryFor("a.txt", kA), EntryFor("b.bin", kB), EntryFor("c.txt", kC),
           EntryFor("d.txt", kD)});
    const QByteArray data = Bzip2(kA) + Bzip2(kB) + Bzip2(kC);
    ASSERT_EQ(Feed(data), std::size_t(data.size()));
    EXPECT_EQ(Content("a.txt"), kA);
    EXPECT_EQ(Content("b.bin"), kB);
    EXPECT_TRUE(QFile::exists(Path("c.txt")));
    EXPECT_EQ(Content("c.txt"), kC);
    // Index 3 is d.txt. Its writer is opened as soon as the third stream ends, before any byte of
    // the fourth has come.
    EXPECT_EQ(run.entries.Cursor(), 3u);
    ASSERT_TRUE(run.entries.HasWriter());
    EXPECT_EQ(run.entries.Writer()->Target(), Path("d.txt"));
    EXPECT_EQ(Leftovers().size(), 1);            // d's file is open beside it,
    EXPECT_FALSE(QFile::exists(Path("d.txt")));  // and takes its place once complete
    EXPECT_EQ(sink.State().statusText, QStringLiteral("Downloading d.txt"));
    // An entry's size is the length of its compressed stream, and the file bar runs to that.
    EXPECT_EQ(sink.State().fileMax, list[3].size);

    ASSERT_EQ(Feed(Bzip2(kD)), std::size_t(Bzip2(kD).size()));
    EXPECT_EQ(Content("d.txt"), kD);
    EXPECT_EQ(run.entries.Cursor(), 4u);
    EXPECT_FALSE(run.entries.HasWriter());
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(FileWriteCallback, EntriesWithNothingToFetchAreSkipped) {
    File current = EntryFor("current.txt", kD);
    // Size 0 marks an entry with nothing to fetch. The reply holds no stream for it, so the second
    // stream must go to b.bin, and the cursor still ends past all three entries.
    current.size = 0;
    Begin({EntryFor("a.txt", kA), current, EntryFor("b.bin", kB)});
    const QByteArray data = Bzip2(kA) + Bzip2(kB);
    ASSERT_EQ(Feed(data), std::size_t(data.size()));
    EXPECT_EQ(Content("b.bin"), kB);
    EXPECT_FALSE(QFile::exists(Path("current.txt")));
    EXPECT_EQ(run.entries.Cursor(), 3u);
}

TEST_F(FileWriteCallback, TextReplyKeepsTheTextAndLeavesThePreviousFile) {
    ASSERT_TRUE(WriteAll(Path("a.txt"), "old"));
    Begin({EntryFor("a.txt", kA)});
    const QByteArray text = "Missing a.txt.bz2";
    // Returning 0 for a chunk that is not empty ends the transfer, which is how the callback hands
    // control back to the stage.
    EXPECT_EQ(Feed(text), 0u);
    EXPECT_TRUE(run.reply.TextCame());
    EXPECT_EQ(run.reply.ServerText(), QString::fromUtf8(text));
    EXPECT_EQ(run.progress.Received(),
              0);  // nothing counted: the next request opens the entry afresh
    EXPECT_EQ(run.entries.Cursor(), 0u);
    EXPECT_EQ(Content("a.txt"), "old");
    EXPECT_TRUE(sink.Messages().empty());  // the fetch stage decides what to tell

    // There is no new Begin: the same run goes on from cursor 0, so the text reply must have left
    // the entry ready to be opened again.
    ASSERT_EQ(Feed(Bzip2(kA)), std::size_t(Bzip2(kA).size()));  // the retry
    EXPECT_EQ(Content("a.txt"), kA);
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(FileWriteCallback, TextReplyAfterAFinishedStreamCountsTheBytesBeforeIt) {
    ASSERT_TRUE(WriteAll(Path("b.bin"), "old b"));
    Begin({EntryFor("a.txt", kA), EntryFor("b.bin", kB)});
    const QByteArray first = Bzip2(kA);
    // The result is 0 for the whole chunk although its first stream was used up. What was finished
    // shows in the cursor and in the received count instead.
    EXPECT_EQ(Feed(first + "Missing b.bin.bz2"), 0u);
    EXPECT_EQ(Content("a.txt"), kA);
    EXPECT_EQ(Content("b.bin"), "old b");
    EXPECT_EQ(run.entries.Cursor(), 1u);
    EXPECT_EQ(run.progress.Received(), first.size());
    // The kept text is the whole chunk, including the compressed bytes in front of the message.
    EXPECT_EQ(run.reply.ServerText(), QString::fromUtf8(first + "Missing b.bin.bz2"));

    ASSERT_EQ(Feed(Bzip2(kB)), std::size_t(Bzip2(kB).size()));  // the same entry, asked again
    EXPECT_EQ(Content("b.bin"), kB);
}

TEST_F(FileWriteCallback, CorruptStreamEndsTheTransferAndLeavesThePreviousFile) {
    ASSERT_TRUE(WriteAll(Path("b.bin"), "old b"));
    QByteArray data = Bzip2(kB);
    // The change is in the middle of the stream, so the header and the block's magic are still
    // good and the damage shows only during decoding.
    data[data.size() / 2] = char(data[data.size() / 2] ^ 0x55);
    Begin({EntryFor("b.bin", kB)});
    EXPECT_EQ(Feed(data), 0u);
    EXPECT_EQ(Content("b.bin"), "old b");
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_FALSE(run.entries.HasWriter());
    // Told once, by the stage: the file and what happened, never the bytes that came.
    EXPECT_TRUE(sink.Messages().empty());
    TellNotice();
    ASSERT_EQ(sink.Messages().size(), 1u);
    // The code is taken from the end of the text: the part after the last space is like "-4)", and
    // without its bracket it reads as -4.
    const int code = run.reply.Failure().Text().section(QLatin1Char(' '), -1).chopped(1).toInt();
    EXPECT_EQ(run.reply.Failure().Text(),
              QStringLiteral("the bzip2 data is damaged (BZ_Error %1)").arg(code));
    EXPECT_EQ(sink.Messages()[0].caption,
              QStringLiteral("Download damaged (BZ_Error: %1)").arg(code));
    EXPECT_TRUE(code == BZ_DATA_ERROR || code == BZ_SEQUENCE_ERROR) << code;
    EXPECT_EQ(sink.Messages()[0].text, DamagedText(QStringLiteral("b.bin")));
    EXPECT_TRUE(sink.Messages()[0].text.contains(QStringLiteral("damaged")));
    EXPECT_EQ(sink.Messages()[0].icon, MessageIcon::Error);
}

TEST_F(FileWriteCallback, DataAfterTheLastStreamFails) {
    Begin({EntryFor("a.txt", kA)});
    const QByteArray data = Bzip2(kA) + "trailing";
    EXPECT_EQ(Feed(data), 0u);
    EXPECT_EQ(Content("a.txt"), kA);  // complete and verified before the extra bytes came
    TellNotice();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].caption, DamagedCaption(BZ_PARAM_ERROR));
    EXPECT_FALSE(sink.Messages()[0].text.contains(QStringLiteral("trailing")));

    sink.Clear();
    // With no entries the very first byte is already data past the end, so the same failure comes
    // without a file having been opened.
    Begin({});  // a stage that is already at its end marker writes nothing
    EXPECT_EQ(Feed(Bzip2(kA)), 0u);
    TellNotice();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].caption, DamagedCaption(BZ_PARAM_ERROR));
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(FileWriteCallback, DigestMismatchKeepsTheOldFileAndGoesOnToTheNext) {
    ASSERT_TRUE(WriteAll(Path("a.txt"), "old a"));
    Begin({EntryFor("a.txt", "what the manifest promised"), EntryFor("b.bin", kB)});
    // The entry was made for other content, so its size is set to that of the stream that really
    // comes. The digest is then the one thing that does not match.
    list[0].size = Bzip2(kA).size();
    const QByteArray data = Bzip2(kA) + Bzip2(kB);
    // A mismatch does not end the transfer: the whole chunk is taken and the next stream goes to
    // its own entry.
    ASSERT_EQ(Feed(data), std::size_t(data.size()));
    EXPECT_EQ(Content("a.txt"), "old a");
    EXPECT_EQ(Content("b.bin"), kB);
    EXPECT_TRUE(Leftovers().isEmpty());
    // The failure is remembered for the run, even though the entry after it succeeded.
    EXPECT_TRUE(run.entries.FileFailed());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, QStringLiteral("Hashes mismatch!"));
    EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("a.txt"));
    EXPECT_EQ(sink.Messages()[0].icon, MessageIcon::Error);
}

TEST_F(FileWriteCallback, FirstEntryNamedLikeTheLauncherGoesToDotNew) {
    Begin({EntryFor("launcher", kA), EntryFor("x.txt", kB)});
    QByteArray data = Bzip2(kA) + Bzip2(kB);
    ASSERT_EQ(Feed(data), std::size_t(data.size()));
    // An entry of the launcher's own name that comes first in its stage is written beside it as
    // launcher.new, and the name itself is left alone.
    EXPECT_EQ(Content("launcher.new"), kA);
    EXPECT_FALSE(QFile::exists(Path("launcher")));

    Begin({EntryFor("x.txt", kB), EntryFor("launcher", kA)});
    // The same two streams in the other order have the same total length, so the earlier size
    // still serves.
    ASSERT_EQ(Feed(Bzip2(kB) + Bzip2(kA)), std::size_t(data.size()));
    EXPECT_EQ(Content("launcher"), kA);  // not the first of its stage: its own name

    Begin({EntryFor("Launcher", kA)});  // the name compares exactly
    ASSERT_EQ(Feed(Bzip2(kA)), std::size_t(Bzip2(kA).size()));
    EXPECT_EQ(Content("Launcher"), kA);
}

TEST_F(FileWriteCallback, FilesInSubFoldersUseNativeSeparators) {
    // The folders are made here because the callback does not make them; a missing one is a
    // failure, as the next test shows.
    ASSERT_TRUE(QDir(dir.path()).mkpath("data/maps"));
    Begin({EntryFor("data\\maps\\a.map", kA)});
    ASSERT_EQ(Feed(Bzip2(kA)), std::size_t(Bzip2(kA).size()));
    EXPECT_EQ(Content("data/maps/a.map"), kA);
}

// A missing folder is not a file in use: the message names the file and the reason.
TEST_F(FileWriteCallback, FileThatCannotBeCreatedIsNamedWithTheReason) {
    struct Case {
        const char* what;
        std::vector<File> entries;
        QByteArray data;
        QString text;
        MessageIcon icon;
    };
    // The two cases differ in the icon as well: a file that fails as the first of its stage gets
    // the error icon, a later one gets none.
    const Case cases[] = {
        {"the first of the stage",
         {EntryFor("no-such-folder\\a.txt", kA)},
         Bzip2(kA),
         "no-such-folder/a.txt: No such file or directory",
         MessageIcon::Error},
        {"a later one",
         {EntryFor("a.txt", kA), EntryFor("no-such-folder\\b.bin", kB)},
         Bzip2(kA) + Bzip2(kB),
         "no-such-folder/b.bin: No such file or directory",
         MessageIcon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        Begin(c.entries);
        // In the second case a.txt is already complete when b.bin cannot be opened, and the chunk
        // is still answered with 0.
        EXPECT_EQ(Feed(c.data), 0u);
        TellNotice();
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].text, c.text);
        EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("No such file or directory (2)"));
        EXPECT_EQ(sink.Messages()[0].icon, c.icon);
        EXPECT_FALSE(sink.Messages()[0].text.contains(QStringLiteral("FILE IN USE!")));
    }
    // The file finished before the failure, in the second case, stays in place.
    EXPECT_EQ(Content("a.txt"), kA);
}

TEST(WriteFailureText, SaysFileInUseOnlyWhenTheFileIsBusy) {
    struct Case {
        int error;
        bool inUse;
    };
    for (const Case c :
         {Case{ETXTBSY, true}, Case{EBUSY, true}, Case{ENOENT, false}, Case{EACCES, false},
          Case{EPERM, false}, Case{EROFS, false}, Case{ENOSPC, false}}) {
        const QString text = WriteFailureText(QStringLiteral("FILE IN USE!"), "bin/game", c.error);
        // The advice comes first, with an empty line after it. For the other errors it is left
        // out, and the path with the system's reason is there either way.
        EXPECT_EQ(text.startsWith(QStringLiteral("FILE IN USE!\n\n")), c.inUse) << c.error;
        EXPECT_TRUE(text.endsWith(QStringLiteral("bin/game: ") + ErrorText(c.error))) << c.error;
    }
    EXPECT_EQ(ErrorText(ENOENT), QStringLiteral("No such file or directory"));
}

TEST_F(FileWriteCallback, ReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    ASSERT_TRUE(WriteAll(Path("tool.sh"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("tool.sh")).constData(), 0750), 0);
    // The umask belongs to the whole process. Feed's result is therefore kept and checked only
    // after the old mask is back, because a failing ASSERT returns at once and would leave 027 to
    // the tests that follow.
    const mode_t previous = ::umask(027);
    Begin({EntryFor("new.txt", kA), EntryFor("tool.sh", kB)});
    const QByteArray data = Bzip2(kA) + Bzip2(kB);
    const std::size_t fed = Feed(data);
    ::umask(previous);
    ASSERT_EQ(fed, std::size_t(data.size()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("tool.sh")).constData(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps the permissions. The replaced
    // file has its 0750 again although its content came from a new file.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat(QFile::encodeName(Path("new.txt")).constData(), &info), 0);
    // A new file starts from 0666, and the umask 027 takes away group write and all rights of
    // others: 0666 & ~027 = 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileWriteCallback, WriteFailureReportsTheCountsAndKeepsThePreviousFile) {
    ASSERT_TRUE(WriteAll(Path("big.bin"), "old big"));
    const QByteArray big(200000, 'x');
    Begin({EntryFor("big.bin", big)});
    // A file size limit makes the disk refuse bytes beyond the first 1000.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered, since a process without privileges cannot raise its hard
    // limit again. SIGXFSZ is ignored above because its default action would kill the test; with
    // it ignored, the write fails with EFBIG.
    rlimit small = previous;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for every file the process writes, so it is lifted before anything is
    // checked or printed.
    const std::size_t fed = Feed(Bzip2(big));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(fed, 0u);
    TellNotice();
    ASSERT_EQ(sink.Messages().size(), 1u);
    // The counts are those of the failed write: 1000 bytes went out before the limit, from a full
    // decode buffer of 65536.
    EXPECT_EQ(sink.Messages()[0].text,
              QStringLiteral("big.bin: File too large\n\n"
                             "n = 1000, sizeof(buffer) - strm.avail_out = 65536"));
    EXPECT_EQ(sink.Messages()[0].caption, QStringLiteral("File too large (%1)").arg(EFBIG));
    EXPECT_EQ(sink.Messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(run.entries.HasWriter());  // left open for the caller, which closes it
    // Dropping the writer removes the unfinished file beside the target. The target was never
    // touched, so the old content is still there.
    run.entries.DropWriter();
    EXPECT_EQ(Content("big.bin"), "old big");
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(FileWriteCallback, FirstCallShowsTheEntryAndEveryCallTheByteCounts) {
    Begin({EntryFor("a.txt", kA), EntryFor("b.bin", kB)});
    const QByteArray data = Bzip2(kA) + Bzip2(kB);
    // Ten bytes end inside the first stream, so the total and the file position are still equal
    // here.
    ASSERT_EQ(Feed(data.left(10)), 10u);
    SinkState state = sink.State();
    EXPECT_EQ(state.statusId, -kTextDownloading);
    EXPECT_EQ(sink.StatusTexts().value(0), QStringLiteral("Downloading a.txt"));
    EXPECT_TRUE(state.downloadVisible);
    EXPECT_TRUE(state.speedVisible);
    EXPECT_EQ(state.totalPosition, 10);
    EXPECT_EQ(state.filePosition, 10);
    EXPECT_EQ(state.fileMax, list[0].size);
    // The share is 10 * 100 / size in whole numbers, rounded down, and amounts this small show as
    // 0 MB.
    EXPECT_EQ(state.downloadText, QStringLiteral("0 MB of 0 MB (%1%)").arg(1000 / data.size()));

    ASSERT_EQ(Feed(data.mid(10)), std::size_t(data.size() - 10));
    state = sink.State();
    EXPECT_EQ(state.totalPosition, data.size());
    // The file position starts again with each entry, while the total runs on over both streams.
    EXPECT_EQ(state.filePosition, list[1].size);  // what the last entry's stream consumed
    EXPECT_EQ(state.downloadText, QStringLiteral("0 MB of 0 MB (100%)"));
    EXPECT_EQ(sink.StatusTexts().last(), QStringLiteral("Downloading b.bin"));
}

}  // namespace
}  // namespace valdmoor::test
