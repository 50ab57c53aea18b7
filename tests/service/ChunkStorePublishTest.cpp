// The chunk store valdmoor-publish writes beside the .bz2 files: every file reassembles from it,
// a republish adds only what is new and keeps what the last three publishes reference, a pack
// or index whose bytes no longer match its name is never referenced again, changed large files
// get patches, and --no-chunk-store leaves it out.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <set>

#include "RunProgram.h"
#include "StoreCheck.h"
#include "TempTree.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"
#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
namespace cs = chunkstore;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Bytes that compress somewhat and give the chunker content to cut on.
std::string Mixed(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 3 == 0 ? random() : 'a' + random() % 5);
    return s;
}

std::string Sha256Hex(const std::string& bytes) {
    Sha256 sha;
    Sha256Digest digest{};
    sha.Update(bytes.data(), bytes.size());
    sha.Final(digest);
    return ToHex(digest);
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        names.insert(item.path().filename().string());
    return names;
}

std::map<std::string, std::string> Attributes(const fs::path& manifest, const char* name) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(manifest.c_str()));
    std::map<std::string, std::string> found;
    for (pugi::xml_node entry : document.document_element().children())
        found[entry.attribute("path").value()] = entry.attribute(name).value();
    return found;
}

class ChunkStorePublish : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path www() const { return tree_.Path() / "www"; }

    void Put(const std::string& name, const std::string& content) {
        WriteFile(source() / name, content);
    }

    ProgramResult Publish(std::vector<std::string> options = {}) {
        std::vector<std::string> args{VALDMOOR_PUBLISH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source().string());
        args.push_back(www().string());
        ProgramResult result = RunProgram(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result;
    }

    // The manifests of the kept publishes, newest first (files.xml's own copy among them).
    std::vector<fs::path> KeptCopies() const {
        std::vector<fs::path> copies;
        for (const std::string& name : Names(www() / "store/manifests"))
            copies.push_back(www() / "store/manifests" / name);
        std::sort(copies.begin(), copies.end(), [](const fs::path& a, const fs::path& b) {
            return std::stoull(a.stem().string()) > std::stoull(b.stem().string());
        });
        return copies;
    }

    // A game: a large archive, a few mid-sized files and small ones; round r rewrites a region
    // of the archive (round 0's bytes elsewhere), changes one mid-sized and one small file (the
    // others as in round 0), and replaces round r - 1's own small file with its own.
    void PutRound(unsigned round) {
        std::string archive = Mixed(3 << 20, 1);
        const std::string region = Mixed(20000, 100 + round);
        if (round > 0) archive.replace(round * 300000, region.size(), region);
        Put("data/archive.pak", archive);
        for (unsigned i = 0; i < 4; ++i)
            Put("data/mid" + std::to_string(i) + ".dat",
                Mixed(200000, round > 0 && i == round % 4 ? 50 + round : i));
        for (unsigned i = 0; i < 6; ++i)
            Put("ui/small" + std::to_string(i) + ".txt",
                Mixed(3000 + i, round > 0 && i == round % 6 ? 70 + round : 10 + i));
        if (round > 0) fs::remove(source() / ("ui/round" + std::to_string(round - 1) + ".txt"));
        Put("ui/round" + std::to_string(round) + ".txt", "round " + std::to_string(round));
        Put("empty.txt", "");
    }

    TempTree tree_;
};

TEST_F(ChunkStorePublish, EveryFileReassemblesFromTheStoreAndOnlySmallOnesAreInline) {
    PutRound(0);
    Publish();
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");
    const auto chunks = Attributes(www() / "files.xml", "chunks");
    const auto chunk = Attributes(www() / "files.xml", "chunk");
    EXPECT_FALSE(chunks.at("data\\archive.pak").empty());
    EXPECT_FALSE(chunks.at("data\\mid0.dat").empty());
    EXPECT_FALSE(chunk.at("ui\\small0.txt").empty());
    EXPECT_TRUE(chunks.at("empty.txt").empty() && chunk.at("empty.txt").empty());
    EXPECT_EQ(StoredEntries(www() / "files.xml"), chunks.size() - 1);
}

std::string RootDictionary(const fs::path& manifest) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(manifest.c_str()));
    return document.document_element().attribute("dictionary").value();
}

// A store of a few megabytes goes without a dictionary; once a publish brings enough new bytes
// it trains one, which every later publish keeps (the chunks stored before it stay readable
// beside those made with it), until its file is damaged: then the next publish trains another,
// stores everything anew and the damaged file leaves the tree.
TEST_F(ChunkStorePublish, AStoreOfEnoughBytesKeepsOneDictionaryUntilItIsDamaged) {
    PutRound(0);
    Publish();
    EXPECT_EQ(RootDictionary(www() / "files.xml"), "");

    Put("data/large.pak", Mixed(33 << 20, 5));
    Publish();
    const std::string first = RootDictionary(www() / "files.xml");
    ASSERT_EQ(first.size(), 64u);
    const fs::path file = www() / ("store/dictionaries/" + first + ".dict");
    EXPECT_EQ(Sha256Hex(ReadFile(file)), first);
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");

    PutRound(1);
    Publish();
    EXPECT_EQ(RootDictionary(www() / "files.xml"), first);
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");

    std::string damaged = ReadFile(file);
    damaged[damaged.size() / 2] ^= 1;
    WriteFile(file, damaged);
    PutRound(2);
    Publish();
    const std::string second = RootDictionary(www() / "files.xml");
    EXPECT_EQ(second.size(), 64u);
    EXPECT_NE(second, first);
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");
    EXPECT_EQ(Names(www() / "store/dictionaries"), std::set<std::string>{second + ".dict"});
}

TEST_F(ChunkStorePublish, WithoutTheStoreNothingPointsIntoItAndAnEarlierStoreStaysAsItWas) {
    PutRound(0);
    Publish({"--no-chunk-store"});
    EXPECT_EQ(StoredEntries(www() / "files.xml"), 0u);
    EXPECT_FALSE(fs::exists(www() / "store"));

    Publish();
    const std::set<std::string> packs = Names(www() / "store/packs");
    PutRound(1);
    Publish({"--no-chunk-store"});
    EXPECT_EQ(StoredEntries(www() / "files.xml"), 0u);
    EXPECT_EQ(Names(www() / "store/packs"), packs);
}

// A republish of the same folder writes nothing into the store; a republish after a patch
// writes only the changed chunks, next to each other.
TEST_F(ChunkStorePublish, ARepublishWritesOnlyWhatIsNew) {
    PutRound(0);
    Publish();
    const std::set<std::string> packs = Names(www() / "store/packs");
    const std::set<std::string> indexes = Names(www() / "store/index");
    std::uintmax_t packed = 0;
    for (const std::string& name : packs) packed += fs::file_size(www() / "store/packs" / name);
    const ProgramResult again = Publish();
    EXPECT_NE(again.out.find(" 0 new chunks"), std::string::npos) << again.out;
    EXPECT_EQ(Names(www() / "store/packs"), packs);
    EXPECT_EQ(Names(www() / "store/index"), indexes);

    PutRound(1);
    const ProgramResult patched = Publish();
    std::set<std::string> added;
    for (const std::string& name : Names(www() / "store/packs"))
        if (!packs.contains(name)) added.insert(name);
    EXPECT_EQ(added.size(), 1u) << "the new chunks lie in one new pack";
    const auto size = fs::file_size(www() / "store/packs" / *added.begin());
    EXPECT_LT(size, packed / 4) << "a changed region, a changed mid-sized and small file, one new";
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");
}

// A client that read the manifest one or two publishes ago still finds every chunk; what only
// older publishes referenced is gone.
TEST_F(ChunkStorePublish, RetentionKeepsWhatTheLastThreePublishesReference) {
    std::vector<std::set<std::string>> packsAfter;
    for (unsigned round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PutRound(round);
        Publish();
        packsAfter.push_back(Names(www() / "store/packs"));
        const std::vector<fs::path> kept = KeptCopies();
        ASSERT_EQ(kept.size(), std::min(round + 1, 3u));
        for (const fs::path& copy : kept) EXPECT_EQ(Joined(StoreProblems(www(), copy)), "") << copy;
        EXPECT_EQ(ReadFile(kept.front()), ReadFile(www() / "files.xml"));
    }
    // What round 1 changed, round 2 changed back: the pack of round 1's new chunks goes once
    // round 1 is no longer among the last three publishes.
    std::set<std::string> onlyRound1;
    for (const std::string& name : packsAfter[1])
        if (!packsAfter[0].contains(name)) onlyRound1.insert(name);
    ASSERT_FALSE(onlyRound1.empty());
    for (const std::string& name : onlyRound1) {
        EXPECT_TRUE(packsAfter[3].contains(name)) << name << ": round 1 is one of the last three";
        EXPECT_FALSE(packsAfter[4].contains(name)) << name << ": no kept publish references it";
    }
}

struct Damage {
    const char* name;
    const char* folder;  // the store folder whose first file is damaged
    void (*apply)(const fs::path& file);
};

class ChunkStoreDamage : public ChunkStorePublish, public ::testing::WithParamInterface<Damage> {};

// The damaged file is shared with the served tree (the next tree holds hard links): the
// republish must find it by its name, refer to it no more, and remove it.
TEST_P(ChunkStoreDamage, IsNeverReferencedAgainAndLeavesTheServedTree) {
    PutRound(0);
    Publish();
    const fs::path folder = www() / "store" / GetParam().folder;
    std::string victim;
    for (const std::string& name : Names(folder))
        if (victim.empty() || fs::file_size(folder / name) > fs::file_size(folder / victim))
            victim = name;
    GetParam().apply(folder / victim);

    Publish();
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");
    // Gone, or written again whole (the same chunks in the same order make the same pack).
    if (fs::exists(folder / victim)) {
        const std::string digest = Sha256Hex(ReadFile(folder / victim));
        EXPECT_TRUE(victim.starts_with(digest.substr(0, victim.find('.')))) << victim;
    }
    EXPECT_EQ(StoredEntries(www() / "files.xml"),
              Attributes(www() / "files.xml", "path").size() - 1);
}

void FlipAByte(const fs::path& file) {
    std::string bytes = ReadFile(file);
    bytes[bytes.size() / 2] ^= 0x20;
    std::FILE* f = std::fopen(file.c_str(), "r+b");  // in place: the served tree shares it
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void CutShort(const fs::path& file) {
    fs::resize_file(file, fs::file_size(file) / 2);
}

void Remove(const fs::path& file) {
    fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(ChunkStorePublish, ChunkStoreDamage,
                         ::testing::Values(Damage{"PackWithAFlippedByte", "packs", FlipAByte},
                                           Damage{"PackCutShort", "packs", CutShort},
                                           Damage{"IndexWithAFlippedByte", "index", FlipAByte},
                                           Damage{"IndexRemoved", "index", Remove}),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return info.param.name;
                         });

// A changed file above the patch size gets a patch from each kept earlier version, and each
// patch turns exactly that version into the new one.
TEST_F(ChunkStorePublish, AChangedLargeFileGetsAPatchFromEachKeptVersion) {
    std::vector<std::string> versions;
    for (unsigned round = 0; round < 3; ++round) {
        PutRound(round);
        versions.push_back(ReadFile(source() / "data/archive.pak"));
        Publish();
    }
    const std::string offers = Attributes(www() / "files.xml", "patches").at("data\\archive.pak");
    const auto parsed = cs::ParsePatchesAttribute(offers);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u) << offers;
    EXPECT_EQ(Joined(StoreProblems(www(), www() / "files.xml")), "");
    const std::string hash = Attributes(www() / "files.xml", "hash").at("data\\archive.pak");
    Digest newMd5{};
    ASSERT_TRUE(HexToBytes(hash, newMd5));
    for (unsigned old = 0; old < 2; ++old) {
        Md5 md5;
        Digest oldMd5{};
        md5.Update(versions[old].data(), versions[old].size());
        md5.Final(oldMd5);
        EXPECT_TRUE(std::any_of(parsed->begin(), parsed->end(),
                                [&](const cs::PatchOffer& o) { return o.oldMd5 == oldMd5; }));
        const std::string patch = ReadFile(www() / cs::PatchName(oldMd5, newMd5));
        EXPECT_LT(patch.size(), 60000u);
        std::vector<std::uint8_t> rebuilt(versions[2].size());
        const auto bytes = [](const std::string& s) {
            return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        };
        EXPECT_TRUE(cs::ApplyPatch(bytes(versions[old]), bytes(patch), rebuilt)) << old;
        EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.end()), versions[2]) << old;
    }
}

}  // namespace
}  // namespace valdmoor::test
