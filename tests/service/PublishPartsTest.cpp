// The pieces of valdmoor-publish that carry rules of their own: joined bzip2 blocks, globs,
// the timestamp of a republished file, the names that cannot be published, the names of the
// temporary files a killed run leaves, the order of the manifest's entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <pugixml.hpp>
#include <random>

#include "TempTree.h"
#include "bzip2/encode/Bzip2Blocks.h"
#include "engine/manifest/File.h"
#include "tools/publish/Glob.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/PublishedManifest.h"
#include "tools/publish/SourceTree.h"
#include "tools/publish/StagedTree.h"
#include "tools/publish/Timestamps.h"

namespace valdmoor::publish {
namespace {

using test::Bunzip2;

std::string JoinedStream(const std::string& content) {
    Bzip2StreamWriter writer;
    for (std::size_t at = 0; at < content.size(); at += kBlockInput)
        writer.Add(CompressBlock(std::string_view(content).substr(at, kBlockInput)));
    writer.Finish();
    std::vector<std::uint8_t> bytes = writer.TakePending();
    return std::string(bytes.begin(), bytes.end());
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Runs of exactly four equal bytes grow by a quarter in bzip2's first pass: the worst case for
// the one-block input size.
std::string RunsOfFour(std::size_t n) {
    std::string s;
    for (unsigned i = 0; s.size() < n; ++i) s.append(4, static_cast<char>(i % 251));
    s.resize(n);
    return s;
}

TEST(Bzip2Blocks, JoinedBlocksDecodeAsOneStreamOfTheWholeContent) {
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"one short block", "hello, world"},
        {"exactly one full block", RandomBytes(kBlockInput, 1)},
        {"one byte over a block", RandomBytes(kBlockInput + 1, 2)},
        {"runs of four, one block", RunsOfFour(kBlockInput)},
        {"runs of four, three blocks", RunsOfFour(3 * kBlockInput - 7)},
        {"mixed text and noise",
         std::string(900'000, 'a') + RandomBytes(1'000'003, 3) + std::string(500'000, '\0')},
    };
    for (const Case& c : cases) {
        std::string stream = JoinedStream(c.content);
        std::string decoded;
        ASSERT_NO_THROW(decoded = Bunzip2(stream)) << c.what;
        EXPECT_TRUE(decoded == c.content) << c.what;
    }
}

TEST(Bzip2Blocks, OneCompressorKeepsItsMemoryAcrossBlocksOfEverySize) {
    // A worker's compressor serves block after block from the memory of the first; each block
    // must still be the block of its own input, whatever came before it.
    const std::string blocks[] = {
        RandomBytes(kBlockInput, 4), "x", RunsOfFour(kBlockInput),     std::string(12, 'a'),
        RandomBytes(33'554, 5),      "x", RandomBytes(kBlockInput, 6),
    };
    BlockCompressor compressor;
    for (const std::string& content : blocks) {
        Bzip2StreamWriter writer;
        writer.Add(compressor.Compress(content));
        writer.Finish();
        std::vector<std::uint8_t> bytes = writer.TakePending();
        std::string decoded;
        ASSERT_NO_THROW(decoded = Bunzip2(std::string(bytes.begin(), bytes.end())));
        EXPECT_TRUE(decoded == content) << content.size() << " bytes";
    }
}

TEST(Bzip2Blocks, EmptyContentGivesTheStandardEmptyStream) {
    EXPECT_EQ(JoinedStream(""), test::Bzip2(std::string()));
}

TEST(Bzip2Blocks, BlockInputOutOfRangeIsRefused) {
    EXPECT_THROW(CompressBlock({}), std::runtime_error);
    std::string tooLong(kBlockInput + 1, 'a');
    EXPECT_THROW(CompressBlock(tooLong), std::runtime_error);
}

TEST(Glob, MatchesWholeRelativePaths) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"*.exe", "game.exe", true},
        {"*.exe", "bin/game.exe", false},  // "*" stays inside one folder
        {"bin/*.exe", "bin/game.exe", true},
        {"**/*.exe", "game.exe", true},  // "**/" may be no folder
        {"**/*.exe", "a/b/c/game.exe", true},
        {"**", "a/b", true},
        {"data/**", "data/x/y.pak", true},
        {"data/**", "database/x", false},
        {"?.dat", "a.dat", true},
        {"?.dat", "ab.dat", false},
        {"?", "/", false},
        {"?.dat", "ł.dat", true},  // one character, not one byte
        {"[abc].txt", "b.txt", true},
        {"[a-c].txt", "d.txt", false},
        {"[!a-c].txt", "d.txt", true},
        {"[^a-c].txt", "a.txt", false},
        {"[]].txt", "].txt", true},
        {"[ab", "[ab", true},  // an unclosed set stands for itself
        {"\\*.txt", "*.txt", true},
        {"\\*.txt", "a.txt", false},
        {"Game.exe", "game.exe", false},  // case-sensitive
        {"", "", true},
        {"a", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.path)), c.match)
            << c.pattern << " against " << c.path;
}

TEST(Timestamps, NewFilesAreNewerThanEverythingPublishedBefore) {
    const double now = 1'700'000'000;
    EXPECT_EQ(NewTimestamp(now, std::nullopt), now);
    EXPECT_EQ(NewTimestamp(now, 1'600'000'000.0), now);
    EXPECT_EQ(NewTimestamp(now, now), now + 1);  // a second run within the same second
    EXPECT_EQ(NewTimestamp(now, 2e9), 2e9 + 1);  // the clock went back
    EXPECT_EQ(NewTimestamp(now, -5.0), now);
    const double huge = 1e300;  // + 1 is lost at this size
    EXPECT_GT(NewTimestamp(now, huge), huge);
    EXPECT_THROW(NewTimestamp(now, std::numeric_limits<double>::infinity()), PublishError);
}

TEST(Timestamps, HexIsTheDoublesBitPattern) {
    EXPECT_EQ(TimestampHex(DoubleToBits(1.0)), "3ff0000000000000");
    EXPECT_EQ(ParseTimestampHex("3FF0000000000000"), DoubleToBits(1.0));
    EXPECT_EQ(ParseTimestampHex("0"), 0u);
    EXPECT_EQ(ParseTimestampHex(""), std::nullopt);
    EXPECT_EQ(ParseTimestampHex("12345678901234567"), std::nullopt);
    EXPECT_EQ(ParseTimestampHex("0x10"), std::nullopt);
}

TEST(SourceNames, NamesThatCannotSurviveTheTripAreRefused) {
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"data/maps/ok file.pak", false},
        {"Żółw/مجلد/ę.txt", false},
        {"a&b<c>'d\".txt", false},  // escaped in the XML
        {"back\\slash.txt", true},
        {"star*.txt", true},
        {"tab\there", true},
        {"new\nline", true},
        {"del\x7f", true},
        {"c1\xc2\x85", true},         // U+0085, a C1 control
        {"latin1-\xe9.txt", true},    // not UTF-8
        {"overlong-\xc0\xaf", true},  // not UTF-8
        {std::string(4092, 'a'), true},
        {std::string(4091, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameProblem(c.name).has_value(), c.refused) << c.name.substr(0, 40);
}

TEST(SourceNames, SafeRelativePathsStayInsideTheTree) {
    for (const char* ok : {"a", "a/b.txt", ".hidden/x", "a..b/c"})
        EXPECT_TRUE(IsSafeRelative(ok)) << ok;
    for (const char* bad :
         {"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", "C:x", "c:/x"})
        EXPECT_FALSE(IsSafeRelative(bad)) << bad;
}

TEST(SourceNames, NamesEqualButForCaseAreRefusedTogether) {
    test::TempTree tree;
    test::WriteFile(tree.Path() / "Data" / "map.pak", "1");
    test::WriteFile(tree.Path() / "data" / "MAP.pak", "2");
    test::WriteFile(tree.Path() / "other.txt", "3");
    try {
        ListSourceTree(tree.Path());
        FAIL() << "no error";
    } catch (const PublishError& e) {
        EXPECT_NE(std::string(e.what()).find("only in letter case"), std::string::npos) << e.what();
    }
}

TEST(SourceNames, FileWhosePublishedNameIsAlsoAFolderIsRefused) {
    test::TempTree tree;
    test::WriteFile(tree.Path() / "data", "a file named data");
    test::WriteFile(tree.Path() / "data.bz2" / "inner.txt", "inside a folder named data.bz2");
    try {
        ListSourceTree(tree.Path());
        FAIL() << "no error";
    } catch (const PublishError& e) {
        EXPECT_NE(std::string(e.what()).find("both a file and a folder"), std::string::npos)
            << e.what();
    }
}

TEST(SourceNames, LinkedFilesArePublishedAndLinkedFoldersSkipped) {
    test::TempTree tree;
    const auto src = tree.Path() / "src";
    test::WriteFile(tree.Path() / "elsewhere" / "shared.pak", "shared");
    test::WriteFile(src / "own.txt", "own");
    std::filesystem::create_symlink(tree.Path() / "elsewhere" / "shared.pak", src / "shared.pak");
    std::filesystem::create_symlink(tree.Path() / "elsewhere", src / "linked");
    std::filesystem::create_symlink(tree.Path() / "nowhere", src / "dangling");
    std::vector<SourceFile> files = ListSourceTree(src);
    std::vector<std::string> names;
    for (const SourceFile& f : files) names.push_back(f.relative);
    EXPECT_EQ(names, (std::vector<std::string>{"own.txt", "shared.pak"}));
}

// A tree is copied into the next one without these; nothing else of the operator's is dropped.
TEST(StagedTreeNames, OnlyThePublishersOwnTemporaryNamesAreLeftBehind) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {".valdmoor-3fa9c2d17b0e4a11.part", true},  // AtomicFile's
        {".valdmoor-0.part", true},
        {"big map.pak.bz2.tmp-4242-0", true},  // an earlier publisher's
        {".valdmoor-.part", false},
        {".valdmoor-3FA9.part", false},
        {".valdmoor-notes.part", false},
        {".valdmoor-config", false},
        {"chapter.part", false},
        {".bz2.tmp-1-2", false},
        {"a.bz2.tmp-1-", false},
        {"a.bz2.tmp-1", false},
        {"a.bz2.tmp-x-1", false},
        {"a.bz2.tmp-1-2.bz2", false},  // a published file of that name
        {"files.xml", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StagedTree::IsTemporaryName(c.name), c.temporary) << c.name;
}

// A launcher sorts a list that is out of its order, which costs a large game a good part of its
// quick check: the publisher writes the entries in that order, whatever the source order.
TEST(PublishedManifest, EntriesAreWrittenInTheLaunchersOrder) {
    PublishedManifest manifest;
    for (const char* path : {"d1/b.dat", "d10/a.dat", "B.txt", "a.txt", "d1/C.dat", "_x",
                             "\xC3\x84rger/x", "\xC3\xA4rger2", "z", "d1.dat", "D1-x/y"}) {
        PublishedFile f;
        f.path = path;
        f.hash = std::string(32, '0');
        manifest.files.push_back(f);
    }
    pugi::xml_document document;
    const std::string xml = ManifestXml(manifest);
    ASSERT_TRUE(document.load_string(xml.c_str()));
    std::vector<File> written;
    for (pugi::xml_node node : document.document_element().children())
        written.emplace_back(false, false, QString::fromUtf8(node.attribute("path").value()),
                             QByteArray(32, '0'), 1, 0);
    ASSERT_EQ(written.size(), manifest.files.size());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end(), PathLess()));
}

}  // namespace
}  // namespace valdmoor::publish
