// FileWriteCallback decoding on the pool (batch replies cut apart, one large stream by blocks)
// against the same callback decoding everything in one pass: the same files, messages, status
// texts, and the same state for the fetch stage afterwards, for good replies and faulty ones.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "CraftedBlock.h"
#include "RecordingSink.h"
#include "StreamSamples.h"
#include "TestData.h"
#include "common/Sha256.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor::test {
namespace {

struct Item {
    QString path;
    QByteArray content;
};

// A client folder and a run's transfer state, fed one reply chunk by chunk as libcurl would,
// then finished as Perform does.
struct Client {
    explicit Client(bool parallel) {
        settings.appDir = dir.path();
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9/");
        kind = parallel ? RequestKind::Batch : RequestKind::File;
        run.decoding.parallelStreamSize = parallel ? 100'000 : std::int64_t(1) << 62;
    }
    bool Fetch(std::vector<File> entries, const std::vector<QByteArray>& chunks) {
        list = std::move(entries);
        std::int64_t total = 0;
        for (const File& f : list) total += f.size;
        list.push_back(File());
        run.entries.Begin(list);
        run.progress.BeginStage();
        run.progress.SetTotal(total);
        run.reply.Begin(nullptr);
        run.decoding.Choose(kind, run.entries, run.reply);
        bool going = true;
        for (const QByteArray& chunk : chunks) {
            going = FileWriteCallback(const_cast<char*>(chunk.constData()), 1,
                                      std::size_t(chunk.size()), &run) == std::size_t(chunk.size());
            if (!going) break;
        }
        return FinishFileTransfer(run, going ? CURLE_OK : CURLE_WRITE_ERROR) == CURLE_OK;
    }
    QStringList StatusTexts() const {
        QStringList texts;
        for (const QString& line : sink.Log()) {
            const qsizetype at = line.indexOf(QLatin1String("statusText="));
            if (at < 0) continue;
            const QString text = line.mid(at + 11).section(QLatin1Char(' '), 0, 1);
            if (texts.isEmpty() || texts.back() != text) texts << text;
        }
        return texts;
    }
    // Every file in the folder with its content's digest; temporary files by their prefix.
    QStringList Files() const {
        QStringList found;
        QDir root(dir.path());
        for (const QString& name :
             root.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString shown =
                name.startsWith(QLatin1String(".valdmoor-")) ? QStringLiteral(".valdmoor-*") : name;
            found << shown + QLatin1Char(' ') +
                         QString::fromLatin1(Md5Hex(ReadAll(root.filePath(name))));
        }
        found.sort();
        return found;
    }

    QTemporaryDir dir;
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    DownloadSettings settings;
    RunDisplay display{sink, strings};
    TransferState run{settings, display};
    RequestKind kind;
    std::vector<File> list;
};

std::vector<Item> SmallItems() {
    // The fixed seed gives the same sizes on each run, so a failing case can be repeated.
    std::mt19937 random(3);
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) {
        QByteArray content = WordsContent(qsizetype(random() % 20'000), unsigned(i));
        // Entries 4, 13, 22 and 31 become empty. The entries that kCases spoils by number are
        // others.
        if (i % 9 == 4) content.clear();  // an empty file is a stream too
        items.push_back({QStringLiteral("f%1.dat").arg(i), content});
    }
    return items;
}

// What a reply holds and what the manifest says, and how a test spoils them.
struct Reply {
    std::vector<File> entries;
    QByteArray bytes;
};
Reply MakeReply(const std::vector<Item>& items) {
    Reply reply;
    for (const Item& item : items) {
        reply.entries.push_back(EntryFor(item.path, item.content));
        reply.bytes += Bzip2(item.content);
    }
    return reply;
}
// Adds up the compressed sizes before index. The result is a true offset only while those sizes
// still match the bytes, so a case must work out its positions before it changes a size.
qsizetype StartOf(const Reply& reply, std::size_t index) {
    qsizetype at = 0;
    for (std::size_t i = 0; i < index; ++i) at += qsizetype(reply.entries[i].size);
    return at;
}

struct Case {
    const char* name;
    std::function<void(Reply&)> spoil;
};

const Case kCases[] = {
    {"a good reply", [](Reply&) {}},
    {"a digest that does not match", [](Reply& r) { r.entries[5].digest[0] ^= 1; }},
    {"an entry with nothing to fetch",
     [](Reply& r) {
         // The bytes go first, while the size still says how many there are. Afterwards the entry
         // has neither size nor stream, and the streams behind it still line up with their
         // entries.
         r.bytes.remove(StartOf(r, 6), qsizetype(r.entries[6].size));
         r.entries[6].size = 0;
     }},
    {"a corrupt stream",
     [](Reply& r) {
         const qsizetype at = StartOf(r, 12) + qsizetype(r.entries[12].size) / 2;
         r.bytes[at] = char(r.bytes[at] ^ 0x55);
     }},
    {"a size larger than its stream", [](Reply& r) { r.entries[7].size += 10; }},
    {"a size smaller than its stream", [](Reply& r) { r.entries[7].size -= 10; }},
    {"a size that ends on another stream's end",
     [](Reply& r) {
         // With sizes of 300 and 200, entry 7 now claims 500 bytes and entry 8 one. The range of
         // entry 7 does end where a stream ends, but it holds two streams, so looking at the end
         // alone would not reveal the fault.
         r.entries[7].size += r.entries[8].size;
         r.entries[8].size = 1;
     }},
    {"a text from the server in place of a stream",
     [](Reply& r) { r.bytes = r.bytes.left(StartOf(r, 7)) + "Missing f7.dat.bz2"; }},
    {"a reply that breaks off", [](Reply& r) { r.bytes.truncate(StartOf(r, 20) + 30); }},
    {"bytes after the last stream", [](Reply& r) { r.bytes += "trailing"; }},
    {"a file that cannot be made",
     [](Reply& r) { r.entries[9].path = QStringLiteral("no\\such\\f9"); }},
};

std::string Lines(const QStringList& list) {
    return list.join(QLatin1Char('\n')).toStdString();
}

void ExpectAlike(Client& one, Client& other, bool oneOk, bool otherOk) {
    EXPECT_EQ(otherOk, oneOk);
    EXPECT_EQ(Lines(other.Files()), Lines(one.Files()));
    // The entries' texts, in list order; which of them a window shows depends on where the
    // chunks end, in both ways of decoding.
    QStringList all;
    for (const File& entry : one.list)
        if (!entry.path.isEmpty()) all << QStringLiteral("Downloading ") + ShownPath(entry.path);
    qsizetype at = 0;
    for (const QString& text : other.StatusTexts()) {
        while (at < all.size() && all[at] != text) ++at;
        EXPECT_LT(at, all.size()) << text.toStdString() << " out of order";
    }
    const std::vector<RecordedMessage> a = one.sink.Messages(), b = other.sink.Messages();
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].caption.toStdString(), a[i].caption.toStdString()) << i;
        EXPECT_EQ(b[i].text.left(80).toStdString(), a[i].text.left(80).toStdString()) << i;
        EXPECT_TRUE(b[i].text == a[i].text) << i;
        EXPECT_EQ(b[i].icon, a[i].icon) << i;
    }
    EXPECT_EQ(other.run.entries.Cursor(), one.run.entries.Cursor());
    EXPECT_EQ(other.run.reply.Failure().Text().toStdString(),
              one.run.reply.Failure().Text().toStdString());
    EXPECT_EQ(other.run.reply.TextCame(), one.run.reply.TextCame());
    EXPECT_EQ(other.run.reply.ServerText().toStdString(), one.run.reply.ServerText().toStdString());
    EXPECT_EQ(other.run.entries.FileFailed(), one.run.entries.FileFailed());
    EXPECT_EQ(other.run.entries.HasWriter(), one.run.entries.HasWriter());
    if (oneOk || one.run.reply.TextCame()) {  // what a retry counts on
        EXPECT_EQ(other.run.progress.Received(), one.run.progress.Received());
    }
}

TEST(ParallelFileWrite, BatchRepliesCutApartEndAsInOnePass) {
    const std::vector<Item> items = SmallItems();
    for (const Case& c : kCases) {
        Reply reply = MakeReply(items);
        c.spoil(reply);
        // Chunks of 7 bytes split headers, block marks and checksums, and a chunk as large as the
        // reply holds all the streams at once.
        for (qsizetype size :
             {qsizetype(7), qsizetype(4096), qsizetype(16384), reply.bytes.size()}) {
            Cuts cuts;
            // Starting at size rather than 0 avoids an empty first chunk, and leaves no cuts at
            // all when size is the whole reply.
            for (qsizetype at = size; at < reply.bytes.size(); at += size) cuts.push_back(at);
            const std::vector<QByteArray> chunks = CutInto(reply.bytes, cuts);
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(size));
            // Each case and chunk size gets two new clients with folders of their own, so no file
            // or state of an earlier round can hide a difference.
            Client sequential(false), parallel(true);
            const bool ok = sequential.Fetch(reply.entries, chunks);
            const bool parallelOk = parallel.Fetch(reply.entries, chunks);
            ExpectAlike(sequential, parallel, ok, parallelOk);
        }
    }
}

Sha256Digest Sha256Of(const QByteArray& data) {
    Sha256 sha256;
    Sha256Digest digest{};
    EXPECT_TRUE(sha256.Update(data.constData(), std::size_t(data.size())) && sha256.Final(digest));
    return digest;
}

TEST(ParallelFileWrite, ALargeStreamDecodedByBlocksEndsAsInOnePass) {
    const StreamSample& sample = StreamSamples()[1];
    const Sha256Digest strong = Sha256Of(sample.content);
    // One bit is changed in the last byte, so a comparison that stopped early would take this
    // digest for the right one.
    Sha256Digest wrong = strong;
    wrong[31] ^= 1;
    const struct {
        const char* name;
        std::function<void(QByteArray&)> spoil;
        std::optional<Sha256Digest> sha256;  // the entry's strong digest
        bool placed;                         // big.pak ends up in the folder
    } cases[] = {
        {"a good stream", [](QByteArray&) {}, std::nullopt, true},
        {"a good stream with its SHA-256", [](QByteArray&) {}, strong, true},
        {"a good stream with another SHA-256", [](QByteArray&) {}, wrong, false},
        {"a corrupt block in the middle",
         [](QByteArray& s) { s[s.size() / 2] = char(s[s.size() / 2] ^ 0x55); }, strong, false},
        {"a stream that breaks off", [](QByteArray& s) { s.truncate(s.size() * 2 / 3); }, strong,
         false},
    };
    for (const auto& c : cases) {
        QByteArray stream = sample.stream;
        c.spoil(stream);
        File large;
        large.path = QStringLiteral("big.pak");
        // The digests and the size describe the unspoiled sample, as a manifest would. In the case
        // with another SHA-256 the MD5 therefore still matches, and the strong digest alone must
        // keep the file out.
        large.digest = Md5(sample.content);
        large.sha256 = c.sha256;
        large.size = sample.stream.size();
        // A small entry behind the large one shows that decoding by blocks stops exactly at the
        // stream's end and leaves the remaining bytes to the next entry.
        const Item after{QStringLiteral("after.txt"), "after"};
        const QByteArray reply = stream + Bzip2(after.content);
        Cuts cuts;
        for (qsizetype at = 16384; at < reply.size(); at += 16384) cuts.push_back(at);
        const std::vector<QByteArray> chunks = CutInto(reply, cuts);
        SCOPED_TRACE(c.name);
        Client sequential(false), parallel(true);
        const bool ok = sequential.Fetch({large, EntryFor(after.path, after.content)}, chunks);
        const bool parallelOk =
            parallel.Fetch({large, EntryFor(after.path, after.content)}, chunks);
        ExpectAlike(sequential, parallel, ok, parallelOk);
        // ExpectAlike only shows that both clients agree. This also pins down that the file is
        // placed, or is not, so both being wrong in the same way would be noticed.
        EXPECT_EQ(parallel.Files().contains(QStringLiteral("big.pak ") + Md5Hex(sample.content)),
                  c.placed);
    }
}

// Batch entries of several blocks, from every writer, between small ones, each decoded by
// blocks on the pool while the others are cut apart: a good reply and the faults a reply
// can have inside such an entry.
TEST(ParallelFileWrite, BatchEntriesOfSeveralBlocksEndAsInOnePass) {
    std::vector<Item> items;
    for (const StreamSample& sample : StreamSamples()) {
        items.push_back({QStringLiteral("small%1.txt").arg(items.size()), "small"});
        items.push_back({QStringLiteral("blocks%1.pak").arg(items.size()), sample.content});
    }
    items.push_back({QStringLiteral("last.txt"), "last"});
    Reply good;
    for (const Item& item : items) good.entries.push_back(EntryFor(item.path, item.content));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QByteArray stream = i % 2 ? StreamSamples()[i / 2].stream : Bzip2(items[i].content);
        good.entries[i].size = stream.size();
        good.bytes += stream;
    }
    const std::size_t blocks = 3;  // the second entry decoded by blocks
    const auto middleOf = [&](const Reply& r) {
        return StartOf(r, blocks) + qsizetype(r.entries[blocks].size) / 2;
    };
    const Case cases[] = {
        {"a good reply", [](Reply&) {}},
        {"a digest that does not match", [&](Reply& r) { r.entries[blocks].digest[0] ^= 1; }},
        {"a corrupt block in the middle",
         [&](Reply& r) { r.bytes[middleOf(r)] = char(r.bytes[middleOf(r)] ^ 0x55); }},
        {"a size larger than its stream", [&](Reply& r) { r.entries[blocks].size += 10; }},
        {"a size smaller than its stream", [&](Reply& r) { r.entries[blocks].size -= 10; }},
        {"a reply that breaks off", [&](Reply& r) { r.bytes.truncate(middleOf(r)); }},
        {"a file that cannot be made",
         [&](Reply& r) { r.entries[blocks].path = QStringLiteral("no\\such\\blocks"); }},
    };
    for (const Case& c : cases) {
        Reply reply = good;
        c.spoil(reply);
        for (qsizetype size : {qsizetype(65536), reply.bytes.size()}) {
            Cuts cuts;
            for (qsizetype at = size; at < reply.bytes.size(); at += size) cuts.push_back(at);
            const std::vector<QByteArray> chunks = CutInto(reply.bytes, cuts);
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(size));
            Client sequential(false), parallel(true);
            parallel.run.decoding.parallelStreamSize = std::int64_t(1)
                                                       << 62;  // all of them in the batch
            parallel.run.decoding.blocksEntrySize = 100'000;
            const bool ok = sequential.Fetch(reply.entries, chunks);
            const bool parallelOk = parallel.Fetch(reply.entries, chunks);
            ExpectAlike(sequential, parallel, ok, parallelOk);
        }
    }
}

// More batch entries decoded by blocks than a small pool has workers: each entry is fed from a
// task of the pool, which runs the pool's other tasks while it waits, so however many entries
// hold the workers, their blocks are decoded and every file is put in place.
TEST(ParallelFileWrite, BatchEntriesByBlocksOutnumberingThePoolAllEnd) {
    std::vector<Item> items;
    for (int i = 0; i < 8; ++i) {
        const StreamSample& sample = StreamSamples()[std::size_t(i) % StreamSamples().size()];
        items.push_back({QStringLiteral("blocks%1.pak").arg(i), sample.content});
    }
    items.push_back({QStringLiteral("last.txt"), "last"});
    std::vector<File> entries;
    QByteArray reply;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QByteArray stream = i + 1 < items.size()
                                      ? StreamSamples()[i % StreamSamples().size()].stream
                                      : Bzip2(items[i].content);
        entries.push_back(EntryFor(items[i].path, items[i].content));
        entries.back().size = stream.size();
        reply += stream;
    }
    for (const unsigned workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Client client(true);
        client.run.decoding.poolThreads = workers;
        client.run.decoding.parallelStreamSize = std::int64_t(1) << 62;  // all in the batch
        client.run.decoding.blocksEntrySize = 100'000;
        EXPECT_TRUE(client.Fetch(entries, {reply}));
        EXPECT_EQ(client.Files().size(), items.size());
        for (const Item& item : items)
            EXPECT_EQ(ReadAll(client.dir.filePath(item.path)), item.content)
                << item.path.toStdString();
    }
}

// A block our decoder leaves to libbz2 (an incomplete code), first, in the middle or last of a
// large stream alone in its reply (a large file's GET) or of a batch entry decoded by blocks:
// the stream decodes as in one pass and the file is put in place.
TEST(ParallelFileWrite, ABlockLeftToLibbz2DecodesAnywhereInTheStream) {
    const QByteArray base =
        CompressedBy({"/usr/bin/bzip2", "-1", "-c"}, WordsContent(600'000, 5));  // 6 blocks
    const CraftedBlock block = IncompleteCodeBlock();
    for (const std::size_t index : {std::size_t(0), std::size_t(3), kAfterTheLast}) {
        const SplicedStream spliced = WithBlockAt(base, index, block);
        ASSERT_GT(spliced.stream.size(), 100'000);
        File large = EntryFor(QStringLiteral("big.pak"), spliced.content);
        large.size = spliced.stream.size();
        const File after = EntryFor(QStringLiteral("after.txt"), "after");
        Cuts cuts;
        for (qsizetype at = 16384; at < spliced.stream.size(); at += 16384) cuts.push_back(at);
        const std::vector<QByteArray> chunks = CutInto(spliced.stream, cuts);
        for (const bool inBatch : {false, true}) {
            SCOPED_TRACE((index == kAfterTheLast ? std::string("last") : std::to_string(index)) +
                         (inBatch ? ", in a batch" : ""));
            Client sequential(false), parallel(true);
            if (inBatch) {
                parallel.run.decoding.parallelStreamSize = std::int64_t(1) << 62;
                parallel.run.decoding.blocksEntrySize = 100'000;
            }
            const std::vector<File> entries = {EntryFor("first.txt", "first"), large, after};
            const std::vector<QByteArray> batch =
                CutInto(Bzip2("first") + spliced.stream + Bzip2("after"),
                        {qsizetype(Bzip2("first").size())});
            const bool ok =
                inBatch ? sequential.Fetch(entries, batch) : sequential.Fetch({large}, chunks);
            const bool parallelOk =
                inBatch ? parallel.Fetch(entries, batch) : parallel.Fetch({large}, chunks);
            EXPECT_TRUE(ok);
            ExpectAlike(sequential, parallel, ok, parallelOk);
            EXPECT_TRUE(
                parallel.Files().contains(QStringLiteral("big.pak ") + Md5Hex(spliced.content)));
        }
    }
}

// An entry that unpacks to more than its installed size is stopped there on every path its
// stream may take, with and without a SHA-256: the transfer fails saying so, and nothing of the
// entry stays in the folder.
TEST(ParallelFileWrite, AnEntryThatUnpacksPastItsInstalledSizeStopsOnEveryPath) {
    const StreamSample& sample = StreamSamples()[1];
    const SplicedStream replayed =
        WithBlockAt(CompressedBy({"/usr/bin/bzip2", "-1", "-c"}, WordsContent(600'000, 6)), 0,
                    IncompleteCodeBlock());
    const auto entryOf = [](const QString& path, const QByteArray& content,
                            const QByteArray& stream) {
        File entry = EntryFor(path, content);
        entry.size = stream.size();
        return entry;
    };
    const File small = EntryFor(QStringLiteral("small.txt"), "small");
    const QByteArray text = WordsContent(50'000, 9);
    const struct {
        const char* path;
        std::vector<Item> around;  // the entries before and after it in the reply
        QByteArray content, stream;
        std::int64_t parallelStreamSize, blocksEntrySize;
    } cases[] = {
        {"in one pass", {}, text, Bzip2(text), std::int64_t(1) << 62, std::int64_t(1) << 62},
        {"a large stream by blocks", {}, sample.content, sample.stream, 100'000, 100'000},
        {"a large stream replayed in one pass",
         {},
         replayed.content,
         replayed.stream,
         100'000,
         100'000},
        {"cut from a batch",
         {{"a.txt", "a"}, {"b.txt", "b"}},
         text,
         Bzip2(text),
         std::int64_t(1) << 62,
         std::int64_t(1) << 62},
        {"a batch entry by blocks",
         {{"a.txt", "a"}, {"b.txt", "b"}},
         sample.content,
         sample.stream,
         std::int64_t(1) << 62,
         100'000},
    };
    for (const auto& c : cases) {
        for (const bool strong : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (strong ? ", with its SHA-256" : ""));
            File over = entryOf(QStringLiteral("over.pak"), c.content, c.stream);
            over.installedSize = c.content.size() - 1;
            if (strong) over.sha256 = Sha256Of(c.content);
            std::vector<File> entries;
            QByteArray reply;
            if (!c.around.empty()) {
                entries.push_back(EntryFor(c.around[0].path, c.around[0].content));
                reply += Bzip2(c.around[0].content);
            }
            entries.push_back(over);
            reply += c.stream;
            for (std::size_t i = 1; i < c.around.size(); ++i) {
                entries.push_back(EntryFor(c.around[i].path, c.around[i].content));
                reply += Bzip2(c.around[i].content);
            }
            Cuts cuts;
            for (qsizetype at = 16384; at < reply.size(); at += 16384) cuts.push_back(at);
            Client client(true);
            client.run.decoding.parallelStreamSize = c.parallelStreamSize;
            client.run.decoding.blocksEntrySize = c.blocksEntrySize;
            EXPECT_FALSE(client.Fetch(entries, CutInto(reply, cuts)));
            ASSERT_TRUE(client.run.reply.Failure());
            EXPECT_EQ(client.run.reply.Failure().Text().toStdString(),
                      QStringLiteral("over.pak unpacks to more than its listed size of %1 "
                                     "bytes, so the download was stopped")
                          .arg(over.installedSize)
                          .toStdString());
            client.run.entries.DropWriter();  // as the stage lets the transfer go
            for (const QString& file : client.Files()) {
                EXPECT_FALSE(file.startsWith(QLatin1String("over.pak"))) << file.toStdString();
                EXPECT_FALSE(file.startsWith(QLatin1String(".valdmoor-"))) << file.toStdString();
            }
        }
    }
}

// A file system of 1 MB over a client folder while it lives (root may mount one).
struct SmallDisk {
    explicit SmallDisk(const QString& folder) : at(QFile::encodeName(folder)) {
        mounted = ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(at.constData(), MNT_DETACH);
    }
    QByteArray at;
    bool mounted = false;
};

// The disk fills while a large stream is written, so a write fails on the parallel decoder's
// writer thread: the transfer ends as in one pass, saying which file and why, and the previous
// file stays, with nothing half-written beside it.
TEST(ParallelFileWrite, ADiskThatFillsUnderALargeStreamEndsTheTransferSayingWhy) {
    std::mt19937 random(11);
    QByteArray content(300'000, '\0');
    for (char& c : content) c = char(random());
    content += QByteArray(3'000'000, 'z');  // past the disk's 1 MB
    const QByteArray stream = Bzip2(content);
    ASSERT_GT(stream.size(), 100'000);  // a large stream for the parallel client
    Cuts cuts;
    for (qsizetype at = 16384; at < stream.size(); at += 16384) cuts.push_back(at);
    const std::vector<QByteArray> chunks = CutInto(stream, cuts);
    const QByteArray old = "the previous big.pak";
    Client sequential(false), parallel(true);
    const SmallDisk sequentialDisk(sequential.dir.path()), parallelDisk(parallel.dir.path());
    if (!sequentialDisk.mounted || !parallelDisk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    for (Client* client : {&sequential, &parallel})
        ASSERT_TRUE(WriteAll(client->dir.filePath(QStringLiteral("big.pak")), old));

    const File entry = EntryFor(QStringLiteral("big.pak"), content);
    const bool ok = sequential.Fetch({entry}, chunks);
    const bool parallelOk = parallel.Fetch({entry}, chunks);
    EXPECT_FALSE(ok);
    ExpectAlike(sequential, parallel, ok, parallelOk);
    for (Client* client : {&sequential, &parallel}) {
        SCOPED_TRACE(client == &parallel ? "parallel" : "in one pass");
        ASSERT_TRUE(client->run.reply.HasNotice());
        const Notice notice = *client->run.reply.TakeNotice();
        EXPECT_EQ(notice.caption, ErrorCaption(ENOSPC));
        EXPECT_TRUE(notice.text.contains(QStringLiteral("big.pak: ") + ErrorText(ENOSPC)))
            << notice.text.toStdString();
        client->run.entries.DropWriter();  // as the failed stage lets go of it
        EXPECT_EQ(client->Files(), QStringList{QStringLiteral("big.pak ") + Md5Hex(old)});
    }
}

}  // namespace
}  // namespace valdmoor::test
