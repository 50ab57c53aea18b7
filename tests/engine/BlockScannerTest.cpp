// The marks the scanner reports, for a stream given whole and in pieces of every small length
// (marks straddling two, three or more pieces), against a look at every bit of the stream.

#include <gtest/gtest.h>

#include <QByteArray>
#include <utility>
#include <vector>

#include "StreamSamples.h"
#include "TestData.h"
#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockScanner.h"

namespace valdmoor::test {
namespace {

using Marks = std::vector<std::pair<std::int64_t, StreamMark::Kind>>;

// Positions and kinds go into pairs, which already have an equality, so two whole lists compare
// with one ==, order included.
Marks Plain(const std::vector<StreamMark>& marks) {
    Marks plain;
    for (const StreamMark& mark : marks) plain.emplace_back(mark.bit, mark.kind);
    return plain;
}

// The reference result: a window of kMagicBits slides over the stream one bit at a time, so marks
// come in rising order. The last window ends on the stream's last bit, and a stream shorter than
// one magic gives no marks.
Marks EveryBit(const QByteArray& stream) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.constData());
    Marks marks;
    for (std::int64_t bit = 0; bit + kMagicBits <= std::int64_t(stream.size()) * 8; ++bit) {
        const std::uint64_t value = ReadBits(bytes, bit, kMagicBits);
        if (value == kBlockMagic) marks.emplace_back(bit, StreamMark::Kind::Block);
        if (value == kEndMagic) marks.emplace_back(bit, StreamMark::Kind::End);
    }
    return marks;
}

// One scanner takes all the pieces in order and adds to one list, so it has to carry unfinished
// bits from call to call and count positions from the stream's start, not the piece's.
Marks InPieces(const QByteArray& stream, qsizetype piece) {
    BlockScanner scanner;
    std::vector<StreamMark> marks;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        scanner.Scan(reinterpret_cast<const unsigned char*>(stream.constData()) + at,
                     std::size_t(std::min(piece, stream.size() - at)), marks);
    return Plain(marks);
}

TEST(BlockScanner, FindsEveryMarkWhereverThePiecesEnd) {
    const struct {
        const char* name;
        QByteArray stream;
    } cases[] = {
        {"blocks of 100 kB", Bzip2(WordsContent(250'000, 3), 1)},
        {"a mark inside every block", Bzip2(FalseMarkContent(250'000, 5), 1)},
        {"marks after a stream's end", Bzip2("one") + Bzip2("two") + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Marks expected = EveryBit(c.stream);
        // Two empty lists would compare equal and prove nothing. A stream with content holds at
        // least one block mark and one end mark.
        ASSERT_GE(expected.size(), 2u);
        // A 48-bit magic fills six bytes when aligned and touches seven when not, so the lengths
        // lie on both sides of that. The last one hands over the stream whole.
        for (qsizetype piece :
             {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(6), qsizetype(7),
              qsizetype(8), qsizetype(13), qsizetype(4096), c.stream.size()})
            EXPECT_TRUE(InPieces(c.stream, piece) == expected) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace valdmoor::test
