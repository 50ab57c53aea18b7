// Files hashed several at a time in lanes: every size around the block and the piece, files
// handed out as lanes free up, and reads that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Md5LanePathNames.h"
#include "common/Md5.h"
#include "common/Md5FileLanes.h"

namespace valdmoor {
namespace {

namespace fs = std::filesystem;

// How one file ended. calls counts the reports for its tag, so that a file reported twice shows up
// instead of just overwriting its first result.
struct Ended {
    Digest digest{};
    int readError = 0;
    int calls = 0;
};

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/md5-file-lanes.XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// The same length and seed give the same bytes, and the tests seed by file index, so a digest
// reported under the wrong tag does not match its content.
std::string Noise(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(length, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    return data;
}

// The expected digest, computed by Md5 in a single Update over the whole content, without lanes or
// pieces.
Digest OpenSslMd5(const std::string& data) {
    Md5 md5;
    Digest digest{};
    EXPECT_TRUE(md5.Update(data.data(), data.size()));
    EXPECT_TRUE(md5.Final(digest));
    return digest;
}

// Runs the lanes over paths, in order, tagged by their index.
std::map<std::uint64_t, Ended> HashFiles(Md5FileLanes& lanes, const std::vector<fs::path>& paths) {
    std::map<std::uint64_t, Ended> ended;
    std::size_t next = 0;
    lanes.Run(
        [&](Md5FileLanes::Opened& file, std::size_t) {
            // False means no file for now. Here the list has run out, so it stays false on each
            // later call, and Run ends once the busy lanes are done.
            if (next == paths.size()) return false;
            // The open descriptor is handed to the lanes with the file; nothing in the test closes
            // it.
            file.fd = ::open(paths[next].c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(file.fd, 0) << paths[next];
            // The tag is the index before the increment: the first path gets 0. Results may come
            // in another order, and the tag leads back to the path, size and content.
            file.tag = next++;
            return true;
        },
        [&](std::uint64_t tag, const Digest& digest, int readError) {
            Ended& e = ended[tag];
            e.digest = digest;
            e.readError = readError;
            ++e.calls;
        });
    EXPECT_EQ(next, paths.size());
    return ended;
}

class Md5FileLanesPath : public testing::TestWithParam<Md5LanePath> {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so instructions the processor lacks
        // are not executed.
        if (!Md5LanePathRuns(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    }
};

TEST_P(Md5FileLanesPath, SizesAroundTheBlockAndThePieceInAnyMix) {
    // Four MD5 blocks of 64 bytes.
    constexpr std::size_t kPiece = 256;
    // MD5 pads a message with at least 9 bytes up to a whole block: 63 bytes spill into a second
    // block, 64 need a block of padding alone, and an empty file is padding only. The same edges
    // come back around the piece at 255, 256 and 257. Long files stand between short ones, so
    // lanes finish and refill at different times.
    const std::size_t sizes[] = {0,           1,       63,         64,         65,
                                 kPiece - 1,  kPiece,  kPiece + 1, 2 * kPiece, 3 * kPiece + 64,
                                 100'003,     0,       kPiece * 7, 128,        4'096,
                                 1'048'576,   511,     5,          64 * 33,    0,
                                 kPiece * 40, 300'000, 191,        kPiece - 64};
    TempFolder folder;
    std::vector<fs::path> paths;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        contents.push_back(Noise(sizes[i], unsigned(i)));
        paths.push_back(folder.Path() / std::to_string(i));
        std::ofstream(paths.back(), std::ios::binary) << contents.back();
    }
    // The same files under both piece lengths must give the same digests: with 256 the file of
    // 1'048'576 bytes spans 4096 pieces.
    for (const std::size_t piece : {kPiece, Md5FileLanes::kDefaultPiece}) {
        Md5FileLanes lanes(GetParam(), piece);
        const std::map<std::uint64_t, Ended> ended = HashFiles(lanes, paths);
        ASSERT_EQ(ended.size(), paths.size());
        for (const auto& [tag, e] : ended) {
            EXPECT_EQ(e.calls, 1) << "size " << sizes[tag];
            EXPECT_EQ(e.readError, 0) << "size " << sizes[tag];
            EXPECT_EQ(e.digest, OpenSslMd5(contents[tag]))
                << "size " << sizes[tag] << ", piece " << piece;
        }
    }
}

TEST_P(Md5FileLanesPath, AReadErrorEndsOnlyThatFileWithTheDigestOfWhatWasRead) {
    // This process's memory from address 0: a regular file whose first read fails.
    TempFolder folder;
    const std::string content = Noise(70'000, 7);
    const fs::path good = folder.Path() / "good";
    std::ofstream(good, std::ios::binary) << content;
    // The good file stands on both sides of the failing one and is opened twice, each time with
    // its own descriptor, so damage to a neighbouring lane would show in either digest.
    const std::vector<fs::path> paths{good, "/proc/self/mem", good};
    Md5FileLanes lanes(GetParam(), 1024);
    const std::map<std::uint64_t, Ended> ended = HashFiles(lanes, paths);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended.at(0).digest, OpenSslMd5(content));
    EXPECT_EQ(ended.at(2).digest, OpenSslMd5(content));
    EXPECT_EQ(ended.at(0).readError, 0);
    EXPECT_NE(ended.at(1).readError, 0);
    // Nothing was read before the error, so the digest is that of an empty message. It looks like
    // any other digest: a caller has to check readError before using it.
    EXPECT_EQ(ended.at(1).digest, OpenSslMd5(std::string()));
}

TEST_P(Md5FileLanesPath, ASourceThatHoldsBackIsAskedAgainWhenALaneIsFree) {
    // The source gives a file only while fewer than two lanes are busy: the lanes go on with
    // those they hold, ask again, and end only when the source is empty and no lane is busy.
    TempFolder folder;
    std::vector<std::string> contents;
    std::vector<fs::path> paths;
    for (int i = 0; i < 9; ++i) {
        // Sizes grow as 0, 1000, 4000, 9000 up to 64000, so the two busy lanes run out at
        // different times.
        contents.push_back(Noise(std::size_t(1000 * i * i), unsigned(i)));
        paths.push_back(folder.Path() / std::to_string(i));
        std::ofstream(paths.back(), std::ios::binary) << contents.back();
    }
    Md5FileLanes lanes(GetParam(), 512);
    std::size_t next = 0, mostBusy = 0, heldBack = 0;
    std::map<std::uint64_t, Digest> ended;
    lanes.Run(
        [&](Md5FileLanes::Opened& file, std::size_t busy) {
            // Recorded before any return, so calls that are refused count too. This is how busy
            // reaches 2 although no file is given at that level.
            mostBusy = std::max(mostBusy, busy);
            if (next == paths.size()) return false;
            // Unlike an empty list, this false is temporary. If the lanes took it as the end, next
            // would stop short of paths.size().
            if (busy >= 2) {
                ++heldBack;
                return false;
            }
            file.fd = ::open(paths[next].c_str(), O_RDONLY | O_CLOEXEC);
            file.tag = next++;
            return true;
        },
        [&](std::uint64_t tag, const Digest& digest, int) {
            // emplace leaves an existing entry alone and returns false, which exposes a tag
            // reported twice.
            EXPECT_TRUE(ended.emplace(tag, digest).second) << "ended twice: " << tag;
        });
    EXPECT_EQ(next, paths.size());
    EXPECT_EQ(mostBusy, 2u);
    EXPECT_GT(heldBack, 0u);
    ASSERT_EQ(ended.size(), paths.size());
    for (const auto& [tag, digest] : ended) EXPECT_EQ(digest, OpenSslMd5(contents[tag])) << tag;
}

TEST_P(Md5FileLanesPath, NoFilesAtAllEndsAtOnceAndTheObjectRunsAgain) {
    Md5FileLanes lanes(GetParam());
    // The source refuses on its first call with no lane busy, so Run has to return without a
    // report instead of waiting.
    EXPECT_TRUE(HashFiles(lanes, {}).empty());
    TempFolder folder;
    const fs::path one = folder.Path() / "one";
    std::ofstream(one, std::ios::binary) << "abc";
    // The second Run on the same object starts afresh: an earlier end must not be remembered, nor
    // old state reach the new digest.
    const auto ended = HashFiles(lanes, {one});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.at(0).digest, OpenSslMd5("abc"));
}

// Each test runs once per path; on a processor without one of them, SetUp turns those runs into
// skips, not failures.
INSTANTIATE_TEST_SUITE_P(Paths, Md5FileLanesPath,
                         testing::Values(Md5LanePath::Portable, Md5LanePath::Avx2,
                                         Md5LanePath::Avx512),
                         Md5LanePathParamName);

}  // namespace
}  // namespace valdmoor
