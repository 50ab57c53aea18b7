#pragma once
// Large bzip2 streams for the parallel decoding tests, made by the writers a service may use:
// the system's bzip2 -9, lbzip2, and our valdmoor-publish, each with several blocks. Made once
// per test program (they take a moment) and kept for its tests.

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace valdmoor::test {

struct StreamSample {
    QString writer;
    QByteArray content;
    QByteArray stream;
};

// Text-like content of about bytes bytes (words of a fixed vocabulary, seeded).
QByteArray WordsContent(qsizetype bytes, unsigned seed);
// Content whose every block, at any block size, lists exactly the byte values that spell a
// block magic in the block's table of used bytes: a mark inside each block's own data.
QByteArray FalseMarkContent(qsizetype bytes, unsigned seed);

// The output of command (a compressor writing to its standard output) given a file holding
// content as its last argument.
QByteArray CompressedBy(const std::vector<std::string>& command, const QByteArray& content);

// The three writers' streams of the same content.
const std::vector<StreamSample>& StreamSamples();

// Cuts of a stream into chunks: every value is the offset at which a new chunk begins.
using Cuts = std::vector<qsizetype>;
std::vector<QByteArray> CutInto(const QByteArray& data, const Cuts& cuts);

}  // namespace valdmoor::test
