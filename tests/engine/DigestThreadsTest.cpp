// The digests computed on their own threads against the same digests computed in one pass, for
// runs of bytes added in pieces that end inside, on and across the threads' pieces, and past
// the number of pieces they may fall behind by.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "engine/fetch/DigestThreads.h"

namespace valdmoor::test {
namespace {

constexpr std::size_t kPiece = DigestThreads::kPiece;

std::vector<char> Bytes(std::size_t length) {
    std::mt19937 random{unsigned(length)};
    std::vector<char> bytes(length);
    for (char& byte : bytes) byte = char(random());
    return bytes;
}

TEST(DigestThreads, GiveTheDigestsOfOnePass) {
    const struct {
        const char* name;
        std::size_t length;
        std::size_t step;  // bytes per Add
    } cases[] = {
        {"nothing", 0, 1},
        {"one byte", 1, 1},
        {"just short of a piece", kPiece - 1, 65536},
        {"one piece exactly", kPiece, kPiece},
        {"a piece and a byte, in odd steps", kPiece + 1, 4099},
        {"more pieces than may wait, in one Add", (DigestThreads::kMaxPieces + 3) * kPiece + 17,
         std::size_t(-1)},
        {"more pieces than may wait, in steps across pieces",
         (DigestThreads::kMaxPieces + 3) * kPiece + 17, 3 * kPiece / 2 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> bytes = Bytes(c.length);
        Md5 md5;
        Sha256 sha256;
        Digest md5Digest{};
        Sha256Digest sha256Digest{};
        ASSERT_TRUE(md5.Update(bytes.data(), bytes.size()) && md5.Final(md5Digest));
        ASSERT_TRUE(sha256.Update(bytes.data(), bytes.size()) && sha256.Final(sha256Digest));
        for (const bool strong : {false, true}) {
            ThreadFailure failure;
            DigestThreads threads(strong, failure);
            for (std::size_t at = 0; at < bytes.size(); at += std::min(c.step, bytes.size() - at))
                threads.Add(bytes.data() + at, std::min(c.step, bytes.size() - at));
            const DigestThreads::Digests digests = threads.Finish();
            EXPECT_EQ(digests.md5, md5Digest) << "strong " << strong;
            if (strong)
                EXPECT_EQ(digests.sha256, sha256Digest);
            else
                EXPECT_FALSE(digests.sha256);
            EXPECT_FALSE(failure.Failed());
        }
    }
}

TEST(DigestThreads, LetGoWithoutFinishing) {
    // A writer that is discarded mid-file: the threads stop, with pieces still waiting.
    const std::vector<char> bytes = Bytes((DigestThreads::kMaxPieces + 2) * kPiece);
    for (const bool strong : {false, true}) {
        ThreadFailure failure;
        DigestThreads threads(strong, failure);
        threads.Add(bytes.data(), bytes.size());
    }
}

}  // namespace
}  // namespace valdmoor::test
