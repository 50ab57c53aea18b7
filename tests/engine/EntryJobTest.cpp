// EntryJob on whole streams cut from a batch reply: trusted, with the content in its file, only
// when the bytes are exactly one valid stream that ends in their last byte.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "StreamSamples.h"
#include "TestData.h"
#include "engine/decode/EntryJob.h"

namespace valdmoor::test {
namespace {

TEST(EntryJob, TrustsExactlyOneWholeValidStream) {
    const QByteArray text = WordsContent(350'000, 21);
    const QByteArray bzip2 = CompressedBy({"/usr/bin/bzip2", "-1", "-c"}, text);  // 4 blocks
    const QByteArray lbzip2 = CompressedBy({"/usr/bin/lbzip2", "-9", "-n", "1", "-c"}, text);
    const QByteArray empty = CompressedBy({"/usr/bin/bzip2", "-c"}, QByteArray());
    // The format's first run-length step turns up to 259 equal bytes into 5, so 600,000 bytes
    // shrink to about 11,600 and fit one 100 kB block. That block's output is then far larger than
    // the block size.
    const QByteArray runs = CompressedBy({"/usr/bin/bzip2", "-1", "-c"}, QByteArray(600'000, 'e'));
    const StreamSample& published = StreamSamples().back();
    // The stream is taken by value, so each case damages its own copy and the shared samples stay
    // whole. A header of '1' xor ('1' ^ '0') becomes '0', for example.
    const auto changed = [](QByteArray stream, qsizetype at, char bits) {
        stream[at] = char(stream[at] ^ bits);
        return stream;
    };
    struct Case {
        std::string name;
        QByteArray stream;
        QByteArray content;  // when trusted
        bool trusted;
    };
    // The damaged bytes are picked by the format: byte 3 is the level digit, byte 5 is the second
    // of the first block's magic, and the last byte but one lies wholly in the stream's CRC, since
    // at most 7 padding bits follow it.
    const std::vector<Case> cases = {
        {"bzip2 -1, four blocks", bzip2, text, true},
        {"lbzip2", lbzip2, text, true},
        {"the publisher's", published.stream, published.content, true},
        {"no block", empty, QByteArray(), true},
        {"runs of one byte", runs, QByteArray(600'000, 'e'), true},
        {"a byte more", bzip2 + '\0', {}, false},
        {"a byte short", bzip2.chopped(1), {}, false},
        {"two streams", bzip2 + lbzip2, {}, false},
        {"the stream's CRC changed", changed(bzip2, bzip2.size() - 2, 0x10), {}, false},
        {"a block changed", changed(bzip2, bzip2.size() / 2, 0x01), {}, false},
        {"a block's magic changed", changed(bzip2, 5, 0x40), {}, false},
        {"a header of level 0", changed(bzip2, 3, '1' ^ '0'), {}, false},
        {"a text", QByteArray("<html>no such file</html>"), {}, false},
        {"only the header", bzip2.left(4), {}, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Case& c : cases) {
        // Each case writes to a name of its own, so no case can pass on a file left by an earlier
        // one.
        const QString target = dir.filePath(QString::number(++n));
        EntryJob job(
            0, c.stream, nullptr, [target] { return target; }, false, false);
        job.Run();
        job.Wait();
        EXPECT_EQ(job.Trusted(), c.trusted) << c.name;
        // A refused job has no content to compare, so its case ends here and its writer is not
        // taken.
        if (!job.Trusted()) continue;
        // PutInPlace gives an error value that is false on success. The target is read only after
        // it.
        ASSERT_FALSE(job.TakeWriter()->PutInPlace()) << c.name;
        EXPECT_EQ(ReadAll(target), c.content) << c.name;
    }
}

}  // namespace
}  // namespace valdmoor::test
