// The multi-buffer MD5 against OpenSSL's, on every path this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Md5LanePathNames.h"
#include "common/Md5.h"
#include "common/Md5Lanes.h"

namespace valdmoor {
namespace {

using Bytes = std::vector<unsigned char>;

// The reference value, from the one-stream Md5 over the whole message.
Digest OpenSslMd5(const Bytes& data) {
    Md5 md5;
    Digest digest{};
    EXPECT_TRUE(md5.Update(data.data(), data.size()));
    EXPECT_TRUE(md5.Final(digest));
    return digest;
}

// Repeatable bytes: the same length and seed give the same message in every run.
Bytes Noise(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(length);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

// Hashes messages in the lanes the way a caller streams files: each lane takes the next message
// as soon as its own has ended, and every round compresses as many blocks as the lane with the
// fewest left holds (at most step), so lanes of different lengths end at different times.
std::vector<Digest> HashInLanes(Md5Lanes& lanes, const std::vector<Bytes>& messages,
                                std::size_t step) {
    std::vector<Digest> digests(messages.size());
    // messages.size() is no valid index, so it marks a lane without a message.
    std::vector<std::size_t> message(lanes.Count(), messages.size());  // none
    std::vector<std::size_t> done(lanes.Count(), 0);
    std::size_t next = 0;
    for (;;) {
        for (std::size_t lane = 0; lane < lanes.Count(); ++lane) {
            // Repeats until the lane holds a full block or no message is left. A message under 64
            // bytes is started and finished here without any Compress, and the lane takes another
            // in the same round.
            for (;;) {
                if (message[lane] == messages.size()) {
                    if (next == messages.size()) break;
                    message[lane] = next++;
                    done[lane] = 0;
                    lanes.Start(lane);
                }
                const Bytes& m = messages[message[lane]];
                if (m.size() - done[lane] >= Md5Lanes::kBlock) break;
                // Finish gets the tail, under 64 bytes, but the length of the whole message, which
                // MD5 puts in its padding. A message of 300 bytes arrives here after 256, with 44
                // left and the length 300.
                digests[message[lane]] = lanes.Finish(lane, m.data() + done[lane], m.size());
                message[lane] = messages.size();
            }
        }
        // One count holds for all lanes, so the shortest rest limits it: with a step of 3, rests
        // of 300 and 130 bytes hold 4 and 2 blocks, and 2 are compressed. It cannot reach zero
        // while step is at least 1, as the loop above leaves each busy lane a full block.
        std::size_t blocks = step;
        // A null pointer tells Compress to leave that lane out, so the array starts anew each
        // round.
        const unsigned char* data[Md5Lanes::kMaxLanes] = {};
        for (std::size_t lane = 0; lane < lanes.Count(); ++lane) {
            if (message[lane] == messages.size()) continue;
            const Bytes& m = messages[message[lane]];
            blocks = std::min(blocks, (m.size() - done[lane]) / Md5Lanes::kBlock);
            data[lane] = m.data() + done[lane];
        }
        // A lane stays empty only once all messages are handed out, so no data in any lane means
        // that every digest is set.
        if (std::all_of(data, data + lanes.Count(), [](const unsigned char* p) { return !p; }))
            return digests;
        lanes.Compress(data, blocks);
        for (std::size_t lane = 0; lane < lanes.Count(); ++lane) {
            // Only lanes that took part move on; an idle one has no message to advance.
            if (data[lane] != nullptr) done[lane] += blocks * Md5Lanes::kBlock;
        }
    }
}

class Md5LanesPath : public testing::TestWithParam<Md5LanePath> {
  protected:
    void SetUp() override {
        // Compress on a path the processor lacks would be an illegal instruction, so those tests
        // are skipped before they build lanes.
        if (!Md5LanePathRuns(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    }
};

TEST_P(Md5LanesPath, EveryLengthUpTo300AsLanesEndAndRefill) {
    std::vector<Bytes> messages;
    // The length is also the seed, so no two messages are prefixes of one sequence and a mix-up
    // between lanes shows.
    for (unsigned length = 0; length <= 300; ++length) messages.push_back(Noise(length, length));
    // A step of 1 lets lanes refill after every block and 3 cuts longer messages into several
    // calls. No message here has more than 4 blocks, so with 1000 the shortest rest alone decides.
    for (const std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        Md5Lanes lanes(GetParam());
        const std::vector<Digest> digests = HashInLanes(lanes, messages, step);
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(digests[i], OpenSslMd5(messages[i])) << "length " << i << ", step " << step;
    }
}

TEST_P(Md5LanesPath, LargeMessagesOfMixedLengths) {
    // More messages than lanes, so that the long ones run beside several short ones in turn.
    const std::size_t lengths[] = {1 << 20,
                                   (1 << 20) + 1,
                                   64 * 999 + 63,
                                   3'000'001,
                                   55,
                                   56,
                                   64 * 4096,
                                   0,
                                   200'000,
                                   119,
                                   120,
                                   65'536 * 3 - 1,
                                   1'234'567,
                                   64,
                                   128,
                                   500'000,
                                   2 * (1 << 20),
                                   17,
                                   777'777,
                                   4'096};
    // Padding takes one byte and an eight-byte length, so a tail of up to 55 bytes fits in the
    // last block and one of 56 needs another. The pairs 55 and 56, and 119 and 120, lie on either
    // side of that edge.
    std::vector<Bytes> messages;
    unsigned seed = 1000;
    for (const std::size_t length : lengths) messages.push_back(Noise(length, seed++));
    Md5Lanes lanes(GetParam());
    // 512 blocks are 32 KiB a call, so a message of 1 MiB takes at least 32 calls and its state
    // must carry over between them.
    const std::vector<Digest> digests = HashInLanes(lanes, messages, 512);
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(digests[i], OpenSslMd5(messages[i])) << "length " << messages[i].size();
}

TEST_P(Md5LanesPath, AnIdleLaneKeepsItsStateWhileTheOthersCompress) {
    Md5Lanes lanes(GetParam());
    const std::size_t count = lanes.Count();
    std::vector<Bytes> messages;
    // Ten full blocks and a tail as long as the lane's number, so each lane has its own length.
    for (std::size_t lane = 0; lane < count; ++lane)
        messages.push_back(Noise(64 * 10 + lane, unsigned(lane)));
    // Lane k sits out every round r where (r + k) % 3 == 0, in the middle of its message.
    std::vector<std::size_t> done(count, 0);
    // In 15 rounds each lane rests 5 times and works 10, just enough for its ten blocks. Lane 0
    // rests in rounds 0, 3, 6, 9 and 12, lane 1 in 2, 5, 8, 11 and 14.
    for (std::size_t round = 0; round < 15; ++round) {
        const unsigned char* data[Md5Lanes::kMaxLanes] = {};
        for (std::size_t lane = 0; lane < count; ++lane) {
            // The second condition keeps a lane from being given less than the full block that
            // Compress reads.
            if ((round + lane) % 3 != 0 && messages[lane].size() - done[lane] >= 64)
                data[lane] = messages[lane].data() + done[lane];
        }
        lanes.Compress(data, 1);
        for (std::size_t lane = 0; lane < count; ++lane) {
            if (data[lane] != nullptr) done[lane] += 64;
        }
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        const Bytes& m = messages[lane];
        while (m.size() - done[lane] >= 64) {
            const unsigned char* data[Md5Lanes::kMaxLanes] = {};
            data[lane] = m.data() + done[lane];
            lanes.Compress(data, 1);
            done[lane] += 64;
        }
        // Lane 5 finishes with 5 bytes and the length 645. Had an idle round changed its state,
        // the digest would differ.
        EXPECT_EQ(lanes.Finish(lane, m.data() + done[lane], m.size()), OpenSslMd5(m))
            << "lane " << lane;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Md5LanesPath,
                         testing::Values(Md5LanePath::Portable, Md5LanePath::Avx2,
                                         Md5LanePath::Avx512),
                         Md5LanePathParamName);

TEST(Md5LanePath, TheFastestRunsHereAndTheWidestHasTheMostLanes) {
    const Md5LanePath fastest = FastestMd5LanePath();
    EXPECT_TRUE(Md5LanePathRuns(fastest));
    // Portable must run on every processor, so there is always a path to fall back on.
    EXPECT_TRUE(Md5LanePathRuns(Md5LanePath::Portable));
    if (Md5LanePathRuns(Md5LanePath::Avx512)) {
        EXPECT_EQ(fastest, Md5LanePath::Avx512);
    }
    // MD5 works on 32-bit words, so a 512-bit register holds 16 lanes and a 256-bit one 8. Neither
    // line asks whether the path runs here: creating the lanes and counting them must work on any
    // processor.
    EXPECT_EQ(Md5Lanes(Md5LanePath::Avx512).Count(), 16u);
    EXPECT_EQ(Md5Lanes(Md5LanePath::Avx2).Count(), 8u);
}

}  // namespace
}  // namespace valdmoor
