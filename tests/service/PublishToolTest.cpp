// valdmoor-publish run as a program: the tree and manifest it writes, republishing, refusals,
// and the tree served by `php -S`.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <vector>

#include "Http.h"
#include "PhpService.h"
#include "RunProgram.h"
#include "SigningKeys.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

// The expected hash is worked out here straight from the source bytes, so the publisher's own
// hashing is checked against a second result. MD5 sets length to 16, which gives 32 hex digits.
std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        static const char kHex[] = "0123456789abcdef";
        // The high half of the byte goes first: 0x3f becomes "3", then "f". The digits are lower
        // case, and the comparison with the manifest is exact, so the manifest must use lower case
        // too.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes in every run. The bytes are the letters "a" to "g".
std::string Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + random() % 7);  // compressible, not trivially
    return s;
}

// ReadManifest fills this by position, so the order of the fields must stay that of its braces:
// element, path, hash, timestamp, size, once.
struct Entry {
    std::string element, path, hash, timestamp;
    long long size = -1;
    bool once = false;
};

// files.xml by path ("\" form); the self entry under the key "<self>".
std::map<std::string, Entry> ReadManifest(const fs::path& file) {
    pugi::xml_document doc;
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a map. After a failed load the test goes on with whatever entries were
    // read.
    EXPECT_TRUE(doc.load_file(file.c_str())) << file;
    std::map<std::string, Entry> entries;
    bool first = true;
    for (pugi::xml_node node : doc.document_element().children()) {
        // A missing text attribute reads as "", and a missing size as -1, which no file length can
        // equal. "once" counts as set when the attribute is there at all, whatever its value.
        Entry e{node.name(),
                node.attribute("path").value(),
                node.attribute("hash").value(),
                node.attribute("timestamp").value(),
                node.attribute("size").as_llong(-1),
                !node.attribute("once").empty()};
        std::string key = e.element == "self" ? "<self>" : e.path;
        // "first" is true only in the first round, so a self entry anywhere later in the file is
        // reported, and so is a second one.
        EXPECT_TRUE(e.element != "self" || first) << "self entry not first";
        first = false;
        // The key of a self entry hides its path from lookups by path; the path itself stays in
        // Entry::path. A later entry with the same key replaces the earlier one.
        entries[key] = e;
    }
    return entries;
}

// Each test gets a new fixture and so a new temporary folder. The source tree and contents_ must
// change together, through Put and Drop, because ExpectTreeMatchesSource takes contents_ as the
// truth about what should be published. The output folder lies beside the source, not in it, since
// the tool refuses an output inside its source.
class PublishTool : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path output() const { return tree_.Path() / "www"; }

    void Put(const std::string& name, const std::string& content) {
        WriteFile(source() / name, content);
        contents_[name] = content;
    }
    // Only the file goes; its folder stays in the source, even when empty. After
    // Drop("gone/away.txt") there is still a source/gone.
    void Drop(const std::string& name) {
        fs::remove(source() / name);
        contents_.erase(name);
    }

    // The options go before the two folders. Nothing is checked here: each test judges the exit
    // status itself, as some runs are meant to fail.
    ProgramResult Publish(std::vector<std::string> options = {}) {
        std::vector<std::string> args{VALDMOOR_PUBLISH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source().string());
        args.push_back(output().string());
        return RunProgram(args);
    }

    // Every published .bz2 is one stream of its source file; hash and size say so.
    void ExpectTreeMatchesSource(const std::map<std::string, Entry>& manifest) {
        // The loop goes over the source files, so an entry for a file that is no longer in the
        // source passes unnoticed here. Tests that care about this also check the size of the
        // manifest or count the key.
        for (const auto& [name, content] : contents_) {
            std::string key = name;
            std::replace(key.begin(), key.end(), '/', '\\');
            auto it = manifest.find(key);
            // The self file is not found under its path, so a name without an entry is tried as
            // the self entry. If a game file lacks its entry while a self entry exists, the
            // fallback finds the wrong one and the hash below tells them apart. The ASSERT leaves
            // only this helper, not the test that called it.
            if (it == manifest.end()) it = manifest.find("<self>");
            ASSERT_NE(it, manifest.end()) << name;
            std::string served = ReadFile(output() / (name + ".bz2"));
            EXPECT_EQ(Bunzip2(served), content) << name;
            // The two attributes measure different things: the hash is of the content before
            // compression, the size is the length of the .bz2 as served.
            EXPECT_EQ(it->second.hash, Md5Hex(content)) << name;
            EXPECT_EQ(it->second.size, static_cast<long long>(served.size())) << name;
        }
    }

    TempTree tree_;
    // Source file contents by relative path with "/", the form used on disk; the manifest's keys
    // have "\" instead.
    std::map<std::string, std::string> contents_;
};

TEST_F(PublishTool, FreshTreeHoldsOneStreamPerFileAndAManifestThatDescribesThem) {
    Put("bin/valdmoor-launcher", "the launcher's build");
    Put("data/maps/big map.pak", Noise(2'500'000, 1));  // several blocks
    Put("data/config.ini", "[game]\n");
    Put("Żółw/ą ę.txt", "non-ASCII name");
    Put("empty", "");
    Put("readme&<notes>.txt", "escaped in XML");

    // Both spellings of an option are used, "--critical X" and "--critical=X", and a repeated
    // option adds a pattern: config.ini is critical by the first, the readme by the second.
    ProgramResult run = Publish({"--self", "bin/valdmoor-launcher", "--critical", "**/*.ini",
                                 "--critical=*.txt", "--once", "data/maps/*"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    auto manifest = ReadManifest(output() / "files.xml");
    // Six files give six entries, because the self file counts once, under "<self>".
    EXPECT_EQ(manifest.size(), contents_.size());
    ExpectTreeMatchesSource(manifest);
    EXPECT_EQ(manifest["<self>"].path, "bin\\valdmoor-launcher");
    EXPECT_EQ(manifest["<self>"].timestamp, "");
    EXPECT_EQ(manifest.count("bin\\valdmoor-launcher"), 0u) << "self is not also a game file";
    EXPECT_EQ(manifest["data\\config.ini"].element, "critical");
    EXPECT_EQ(manifest["readme&<notes>.txt"].element, "critical");
    EXPECT_EQ(manifest["Żółw\\ą ę.txt"].element, "normal");  // "*" stays in one folder
    EXPECT_EQ(manifest["data\\maps\\big map.pak"].element, "normal");
    EXPECT_TRUE(manifest["data\\maps\\big map.pak"].once);
    EXPECT_FALSE(manifest["data\\config.ini"].once);
    for (const auto& [key, e] : manifest) {
        if (key == "<self>") continue;
        EXPECT_EQ(e.timestamp.size(), 16u) << key;
        EXPECT_EQ(e.timestamp.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    }
    EXPECT_EQ(ReadFile(output() / "download.php"), ReadFile(VALDMOOR_DOWNLOAD_PHP));
    for (const auto& entry : fs::recursive_directory_iterator(output()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".valdmoor-")) << entry.path();
}

// Turns the 16 hex digits back into the double they are the bits of: "3ff0000000000000" gives 1.0.
// std::stoull throws on an empty string, so a self entry, which has no timestamp, must not be
// passed in.
double TimestampValue(const std::string& hex) {
    std::uint64_t bits = std::stoull(hex, nullptr, 16);
    return std::bit_cast<double>(bits);
}

TEST_F(PublishTool, RepublishingKeepsUnchangedTimestampsAndDatesChangesAfterEverything) {
    Put("same.txt", "unchanged");
    Put("changed.txt", "before");
    Put("gone/away.txt", "removed later");
    Put("gone.txt", "removed too");
    ASSERT_EQ(Publish().exitStatus, 0);
    auto first = ReadManifest(output() / "files.xml");
    struct stat sameBefore {};
    ::stat((output() / "same.txt.bz2").c_str(), &sameBefore);

    Put("changed.txt", "after");
    Put("new.txt", "brand new");
    Drop("gone/away.txt");
    Drop("gone.txt");
    ProgramResult run = Publish();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Compressed are changed.txt and new.txt, unchanged is same.txt, removed are the two dropped
    // files.
    EXPECT_NE(run.out.find("2 compressed, 1 unchanged, 2 removed"), std::string::npos) << run.out;

    auto second = ReadManifest(output() / "files.xml");
    ExpectTreeMatchesSource(second);
    EXPECT_EQ(second["same.txt"].timestamp, first["same.txt"].timestamp);
    double oldNewest = 0;
    for (const auto& [key, e] : first) oldNewest = std::max(oldNewest, TimestampValue(e.timestamp));
    // Strictly greater, although both runs may fall within one second: the new timestamp has to
    // step past the newest old one and cannot just be the clock's reading.
    EXPECT_GT(TimestampValue(second["changed.txt"].timestamp), oldNewest);
    EXPECT_GT(TimestampValue(second["new.txt"].timestamp), oldNewest);
    EXPECT_EQ(second.count("gone.txt") + second.count("gone\\away.txt"), 0u);
    EXPECT_FALSE(fs::exists(output() / "gone.txt.bz2"));
    EXPECT_FALSE(fs::exists(output() / "gone")) << "emptied folder stays";
    struct stat sameAfter {};
    ::stat((output() / "same.txt.bz2").c_str(), &sameAfter);
    // A file replaced by renaming a new one over it has another inode, so an equal number shows
    // that the old file is still in place, which comparing contents could not.
    EXPECT_EQ(sameAfter.st_ino, sameBefore.st_ino) << "unchanged file was written again";
}

TEST_F(PublishTool, NewFilesAreDatedAfterAFutureTimestampOfTheOldManifest) {
    Put("kept.txt", "kept");
    ASSERT_EQ(Publish().exitStatus, 0);
    // An old manifest from a machine whose clock ran far ahead.
    std::string xml = ReadFile(output() / "files.xml");
    auto kept = ReadManifest(output() / "files.xml")["kept.txt"];
    // The exponent makes this exactly 2 to the 44th, far below 2 to the 53rd, so adding 1 loses
    // nothing and the equality at the end of the test can be exact.
    const std::string future = "42b0000000000000";  // about 1.7e13 seconds
    // With a single file in the tree the digits stand in one place. If they were not found,
    // replace would throw and end the test.
    xml.replace(xml.find(kept.timestamp), 16, future);
    WriteFile(output() / "files.xml", xml);

    Put("later.txt", "later");
    ASSERT_EQ(Publish().exitStatus, 0);
    auto manifest = ReadManifest(output() / "files.xml");
    EXPECT_EQ(manifest["kept.txt"].timestamp, future);
    EXPECT_EQ(TimestampValue(manifest["later.txt"].timestamp), TimestampValue(future) + 1);
}

// Caches in front of the service tell versions apart by modification second and size: what a
// republish writes is dated after what it replaces, also within one second (here the served
// files are dated ahead, as they are in effect while the clock has not moved on), and what it
// keeps keeps its date.
TEST_F(PublishTool, WhatARepublishWritesIsDatedAfterWhatItReplacesEvenWithinOneSecond) {
    const KeyFiles key = MakeKeyPair(tree_.Path() / "keys", "publisher");
    Put("changed.txt", "before");
    Put("same.txt", "unchanged");
    ASSERT_EQ(Publish({"--sign", key.privateKey.string()}).exitStatus, 0);
    // Far enough ahead that the clock does not catch up during the test: a date later than this
    // can only come from looking at the file being replaced.
    const std::time_t ahead = std::time(nullptr) + 100;
    const std::vector<std::string> rewritten{"changed.txt.bz2", "files.xml", "files.xml.sig"};
    for (const std::string& name : rewritten) {
        // The first element is the access time, which UTIME_OMIT leaves as it is; only the
        // modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, {ahead, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (output() / name).c_str(), times, 0), 0) << name;
    }
    struct stat sameBefore {};
    ASSERT_EQ(::stat((output() / "same.txt.bz2").c_str(), &sameBefore), 0);

    Put("changed.txt", "after!");  // as long as before
    ASSERT_EQ(Publish({"--sign", key.privateKey.string()}).exitStatus, 0);
    for (const std::string& name : rewritten) {
        struct stat now {};
        ASSERT_EQ(::stat((output() / name).c_str(), &now), 0) << name;
        EXPECT_GT(now.st_mtim.tv_sec, ahead) << name;
    }
    struct stat sameAfter {};
    ASSERT_EQ(::stat((output() / "same.txt.bz2").c_str(), &sameAfter), 0);
    EXPECT_EQ(sameAfter.st_mtim.tv_sec, sameBefore.st_mtim.tv_sec);
}

TEST_F(PublishTool, MissingOrDamagedBz2OfAnUnchangedFileIsWrittenAgainWithItsTimestamp) {
    Put("a.txt", "content a");
    Put("b.txt", "content b");
    ASSERT_EQ(Publish().exitStatus, 0);
    auto first = ReadManifest(output() / "files.xml");
    // One .bz2 is gone, the other has a length that differs from the size in the manifest. The
    // source contents are the same as before, so the files must be rebuilt while the entries keep
    // their old timestamps.
    fs::remove(output() / "a.txt.bz2");
    WriteFile(output() / "b.txt.bz2", "truncated");

    ProgramResult run = Publish();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto second = ReadManifest(output() / "files.xml");
    ExpectTreeMatchesSource(second);
    EXPECT_EQ(second["a.txt"].timestamp, first["a.txt"].timestamp);
    EXPECT_EQ(second["b.txt"].timestamp, first["b.txt"].timestamp);
}

TEST_F(PublishTool, SelfEntryCanChangeBetweenRuns) {
    Put("launcher", "build 1");
    // "./launcher" and "launcher" must name the same source file.
    ASSERT_EQ(Publish({"--self", "./launcher"}).exitStatus, 0);
    Put("launcher", "build 2");
    ASSERT_EQ(Publish({"--self", "launcher"}).exitStatus, 0);
    auto manifest = ReadManifest(output() / "files.xml");
    ExpectTreeMatchesSource(manifest);
    EXPECT_EQ(manifest["<self>"].hash, Md5Hex("build 2"));

    // Published as a game file from now on: it needs a timestamp of its own, a fresh one.
    Put("other.txt", "other");
    ASSERT_EQ(Publish().exitStatus, 0);
    manifest = ReadManifest(output() / "files.xml");
    EXPECT_EQ(manifest.count("<self>"), 0u);
    // The self entry had no timestamp to carry over, so the launcher is dated like a new file, and
    // the new files of one run share one timestamp.
    EXPECT_EQ(manifest["launcher"].timestamp, manifest["other.txt"].timestamp);
    EXPECT_GT(TimestampValue(manifest["launcher"].timestamp), 0.0);
}

TEST_F(PublishTool, NamesThatCannotBePublishedFailTheRunAndWriteNoManifest) {
    // A backslash would read as a folder separator in the manifest's paths, and a star separates
    // the names in a batch request. The other two hold a control character and a byte that is not
    // valid UTF-8.
    const char* names[] = {"back\\slash.txt", "star*.txt", "bell\a.txt", "latin1-\xe9.txt"};
    for (const char* bad : names) {
        // A tree for each name, so that each failure is due to that name alone. The good file
        // beside it shows that one bad name stops the whole run.
        TempTree tree;
        WriteFile(tree.Path() / "src" / "fine.txt", "fine");
        WriteFile(tree.Path() / "src" / "sub" / bad, "bad");
        ProgramResult run = RunProgram(
            {VALDMOOR_PUBLISH, (tree.Path() / "src").string(), (tree.Path() / "out").string()});
        EXPECT_EQ(run.exitStatus, 2) << bad;
        EXPECT_NE(run.err.find("cannot be published"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(tree.Path() / "out" / "files.xml")) << bad;
    }
}

// An OpenSSL that offers no MD5 (one configured for FIPS algorithms only) is found before any
// file is compressed, and ends the run as a failure rather than aborting half-way.
TEST_F(PublishTool, NoMd5InTheLibraryFailsBeforeAnythingIsWritten) {
    Put("a.txt", "a");
    const fs::path config = tree_.Path() / "fips-only.cnf";
    WriteFile(config,
              "openssl_conf = init\n[init]\nalg_section = algorithms\n"
              "[algorithms]\ndefault_properties = fips=yes\n");
    // The variable is set through env for the child only; the test's own process keeps its MD5.
    // With fips=yes as the default property, OpenSSL does not offer the MD5 of its default
    // provider.
    ProgramResult run = RunProgram({"/usr/bin/env", "OPENSSL_CONF=" + config.string(),
                                    VALDMOOR_PUBLISH, source().string(), output().string()});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("MD5 is not available"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output() / "a.txt.bz2"));
    EXPECT_FALSE(fs::exists(output() / "files.xml"));
}

TEST_F(PublishTool, CommandLineErrorsExitWithOneAndFailuresWithTwo) {
    Put("a.txt", "a");
    const std::string src = source().string(), out = output().string();
    // Status 1 is for what is wrong with the command line, including a --self file that is not in
    // the source; a source folder that does not exist is a failure, status 2. The folder checks
    // must see through trailing slashes, "." and "..": "/./www/../" is the source folder itself.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{}, 1, "expected SOURCE_DIR and OUTPUT_DIR"},
        {{src}, 1, "expected SOURCE_DIR and OUTPUT_DIR"},
        {{src, out, "third"}, 1, "expected SOURCE_DIR and OUTPUT_DIR"},
        {{"--bogus", src, out}, 1, "unknown option --bogus"},
        {{src, out, "--self"}, 1, "--self needs a value"},
        {{"--self", "nope", src, out}, 1, "no such file"},
        {{src, src + "/www"}, 1, "must not lie inside the source folder"},
        {{src, src}, 1, "must not lie inside the source folder"},
        {{src + "/", src + "/www/"}, 1, "must not lie inside the source folder"},
        {{src, src + "/./www/../"}, 1, "must not lie inside the source folder"},
        {{(tree_.Path() / "absent").string(), out}, 2, "does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{VALDMOOR_PUBLISH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult run = RunProgram(args);
        EXPECT_EQ(run.exitStatus, c.status) << c.text;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }
    ProgramResult help = RunProgram({VALDMOOR_PUBLISH, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("usage: valdmoor-publish"), std::string::npos);
    EXPECT_NE(help.out.find("\"**\" across folders"), std::string::npos);
}

TEST_F(PublishTool, UnreadableOldManifestStopsTheRunAndIsLeftAlone) {
    Put("a.txt", "a");
    // XML cut off in the middle of a tag. Going on as if there were no old manifest would lose the
    // timestamps that unchanged files have to keep.
    WriteFile(output() / "files.xml", "<files><normal path=");
    ProgramResult run = Publish();
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("cannot read the old"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(output() / "files.xml"), "<files><normal path=");
}

// Leftovers are removed only as "<path>.bz2" inside OUTPUT_DIR, whatever the old manifest says.
TEST_F(PublishTool, OldManifestCannotMakeTheRunDeleteOutsideTheTree) {
    Put("a.txt", "a");
    // Both entries below lead to this file, one by climbing out of the output folder with "..",
    // one by its absolute path. Neither is in the source, so both look like leftovers to remove.
    WriteFile(tree_.Path() / "precious.bz2", "keep me");
    WriteFile(
        output() / "files.xml",
        "<files><normal path=\"..\\precious\" hash=\"00000000000000000000000000000000\" "
        "size=\"7\" timestamp=\"0\"/>"
        "<normal path=\"" +
            (tree_.Path() / "precious").string() +
            "\" hash=\"00000000000000000000000000000000\" size=\"7\" timestamp=\"0\"/></files>");
    // Such entries do not fail the run; they just must not lead to a deletion.
    ASSERT_EQ(Publish().exitStatus, 0);
    EXPECT_EQ(ReadFile(tree_.Path() / "precious.bz2"), "keep me");
}

TEST_F(PublishTool, PublishedTreeIsServedWithSizesEqualToTheServedLengths) {
    Put("a/b.dat", Noise(100'000, 2));
    Put("c.txt", "small");
    Put("big/huge file.pak", Noise(1'600'000, 3));
    Put("bin/launcher", "build");
    ASSERT_EQ(Publish({"--self", "bin/launcher"}).exitStatus, 0);
    auto manifest = ReadManifest(output() / "files.xml");
    PhpService service(output());

    HttpReply batch =
        HttpPost(service.BaseUrl() + "download.php", BatchBody("a\\b.dat.bz2*c.txt.bz2"));
    // The reply is the two streams end to end with nothing between them, so the manifest's sizes
    // are the only way to find where the second begins. An ASSERT, because the substr calls below
    // rely on these lengths.
    ASSERT_EQ(static_cast<long long>(batch.body.size()),
              manifest["a\\b.dat"].size + manifest["c.txt"].size);
    EXPECT_EQ(Bunzip2(batch.body.substr(0, manifest["a\\b.dat"].size)), contents_["a/b.dat"]);
    EXPECT_EQ(Bunzip2(batch.body.substr(manifest["a\\b.dat"].size)), "small");

    HttpReply big = HttpGet(service.BaseUrl() + "big/huge%20file.pak.bz2");
    EXPECT_EQ(static_cast<long long>(big.body.size()), manifest["big\\huge file.pak"].size);
    // The slash is sent as %2F here, and the path must still reach the file in its folder.
    HttpReply self = HttpGet(service.BaseUrl() + "bin%2Flauncher.bz2");
    EXPECT_EQ(Bunzip2(self.body), "build");
    HttpReply xml = HttpGet(service.BaseUrl() + "files.xml");
    EXPECT_EQ(xml.body, ReadFile(output() / "files.xml"));
}

}  // namespace
}  // namespace valdmoor::test
