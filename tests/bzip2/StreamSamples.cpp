/*
 * Makes the bytes the decoding tests run on: seeded content, the streams that external programs
 * write from it, and those streams cut into chunks. Content goes to a file in a temporary folder,
 * a program runs on it, and the result is read into memory before the folder is removed. A failed
 * write or a nonzero exit status throws, so no test goes on with a partial sample.
 */
#include "StreamSamples.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <random>
#include <stdexcept>

#include "RunProgram.h"
#include "TestData.h"

namespace valdmoor::test {

namespace {

QByteArray Compressed(const std::vector<std::string>& command) {
    const ProgramResult result = RunProgram(command);
    if (result.exitStatus != 0) throw std::runtime_error(command[0] + " failed: " + result.err);
    return QByteArray::fromStdString(result.out);
}

// Publishes a game of a single file and takes the stream the publisher leaves beside its other
// output, as big.pak.bz2.
QByteArray Published(const QTemporaryDir& dir, const QByteArray& content) {
    const QString game = dir.filePath(QStringLiteral("game"));
    const QString service = dir.filePath(QStringLiteral("service"));
    QDir().mkpath(game);
    if (!WriteAll(game + QStringLiteral("/big.pak"), content))
        throw std::runtime_error("cannot write the sample");
    // Run for its exit status; the stream is in the service folder, not in the standard output.
    Compressed({VALDMOOR_PUBLISH, game.toStdString(), service.toStdString()});
    return ReadAll(service + QStringLiteral("/big.pak.bz2"));
}

}  // namespace

QByteArray CompressedBy(const std::vector<std::string>& command, const QByteArray& content) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    if (!dir.isValid() || !WriteAll(plain, content)) throw std::runtime_error("no sample file");
    std::vector<std::string> arguments = command;
    arguments.push_back(plain.toStdString());
    return Compressed(arguments);
}

QByteArray WordsContent(qsizetype bytes, unsigned seed) {
    // The numbers are reduced with % rather than by a library distribution: the standard fixes
    // mt19937's sequence but not what the distributions make of it, so a seed gives the same bytes
    // everywhere.
    std::mt19937 random(seed);
    std::vector<QByteArray> words;
    for (int i = 0; i < 4000; ++i) {
        QByteArray word;
        const int length = 2 + int(random() % 9);
        for (int k = 0; k < length; ++k) word += char('a' + random() % 26);
        words.push_back(word);
    }
    QByteArray content;
    // A last word of 10 letters and its separator overshoot by at most 10 bytes and fit the spare
    // 16; a long run may still make the array grow.
    content.reserve(bytes + 16);
    while (content.size() < bytes) {
        content += words[random() % words.size()];
        content += (random() % 13 == 0) ? '\n' : ' ';
        if (random() % 500 == 0) content += QByteArray(int(random() % 300), 'z');  // a long run
    }
    content.truncate(bytes);
    return content;
}

// The result is longer than bytes by the alphabet put in front, which has 33 values: 13 ranges
// with one byte each, and 5, 7 and 8 bytes in ranges 3, 4 and 5.
QByteArray FalseMarkContent(qsizetype bytes, unsigned seed) {
    // The table of used bytes: one bit per range of 16 byte values, then, for each range in
    // use, 16 bits naming its bytes, most significant first. With every range in use, the
    // words of ranges 3, 4 and 5 spell the block magic 0x314159265359.
    static constexpr std::uint16_t kWords[16] = {0x8000, 0x8000, 0x8000, 0x3141, 0x5926, 0x5359,
                                                 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
                                                 0x8000, 0x8000, 0x8000, 0x8000};
    QByteArray alphabet;
    for (int range = 0; range < 16; ++range)
        for (int j = 0; j < 16; ++j)
            if (kWords[range] & (0x8000 >> j)) alphabet += char(range * 16 + j);
    std::mt19937 random(seed);
    QByteArray content(bytes, '\0');
    for (qsizetype i = 0; i < bytes; ++i) content[i] = alphabet[random() % alphabet.size()];
    // Every byte value at the start, so that even a small block lists them all.
    return alphabet + content;
}

const std::vector<StreamSample>& StreamSamples() {
    // Built on the first call; if that throws, the next call tries again.
    static const std::vector<StreamSample> samples = [] {
        QTemporaryDir dir;
        if (!dir.isValid()) throw std::runtime_error("no temporary folder");
        const QByteArray content = WordsContent(3'000'000, 11);
        const QString plain = dir.filePath(QStringLiteral("plain"));
        if (!WriteAll(plain, content)) throw std::runtime_error("cannot write the sample");
        const std::string path = plain.toStdString();
        return std::vector<StreamSample>{
            {QStringLiteral("bzip2 -9"), content, Compressed({"/usr/bin/bzip2", "-9", "-c", path})},
            {QStringLiteral("lbzip2"), content,
             Compressed({"/usr/bin/lbzip2", "-9", "-n", "4", "-c", path})},
            {QStringLiteral("valdmoor-publish"), content, Published(dir, content)},
        };
    }();
    return samples;
}

// Cuts may come unsorted, repeated or outside the data. For 10 bytes, cuts {12, 4, 4} become 0, 4,
// 10, 12 and give [0,4) and [4,10); the pair 10, 12 clamps to an empty range and is dropped.
// Joined, the chunks are the data again, and empty data gives none.
std::vector<QByteArray> CutInto(const QByteArray& data, const Cuts& cuts) {
    Cuts sorted = cuts;
    sorted.push_back(0);
    sorted.push_back(data.size());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<QByteArray> chunks;
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const qsizetype from = std::clamp<qsizetype>(sorted[i], 0, data.size());
        const qsizetype to = std::clamp<qsizetype>(sorted[i + 1], 0, data.size());
        if (to > from) chunks.push_back(data.mid(from, to - from));
    }
    return chunks;
}

}  // namespace valdmoor::test
