// valdmoor-publish when things go wrong: a republish killed at any point, one that fails on an
// unreadable source file, the leftovers of a killed run, and web servers that keep serving the
// same OUTPUT_DIR across a republish.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "Http.h"
#include "NginxFpmService.h"
#include "PhpService.h"
#include "RunProgram.h"
#include "StoreCheck.h"
#include "TempTree.h"
#include "TestData.h"
#include "Waiting.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Md5HexOf(const std::string& data) {
    return test::Md5Hex(QByteArray::fromStdString(data)).toStdString();
}

// What is wrong with the tree a web server would serve from www: every entry of its files.xml
// must have its .bz2 there, at the manifest's size, decoding to content of the manifest's MD5,
// and reassemble from the chunk store where files.xml points into it.
std::vector<std::string> ServedTreeProblems(const fs::path& www) {
    std::vector<std::string> problems;
    pugi::xml_document manifest;
    if (!manifest.load_file((www / "files.xml").c_str())) return {"files.xml unreadable"};
    for (pugi::xml_node entry : manifest.document_element().children()) {
        std::string path = entry.attribute("path").value();
        std::replace(path.begin(), path.end(), '\\', '/');
        const fs::path served = www / (path + ".bz2");
        std::string bytes;
        try {
            bytes = ReadFile(served);
        } catch (const std::exception&) {
            problems.push_back(path + ": no .bz2");
            continue;
        }
        if (static_cast<long long>(bytes.size()) != entry.attribute("size").as_llong(-1))
            problems.push_back(path + ": size differs from the manifest");
        try {
            if (Md5HexOf(Bunzip2(bytes)) != entry.attribute("hash").value())
                problems.push_back(path + ": content differs from the manifest's hash");
        } catch (const std::exception&) {
            problems.push_back(path + ": not one bzip2 stream");
        }
    }
    for (std::string& problem : StoreProblems(www, www / "files.xml"))
        problems.push_back("store: " + problem);
    return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Names under folder that a publish writes only while it runs: its temporary files (today's and
// an earlier build's naming).
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".valdmoor-") || name.find(".bz2.tmp-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + random() % 11);
    return s;
}

class PublishFaults : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path www() const { return tree_.Path() / "www"; }

    void Put(const std::string& name, const std::string& content) {
        WriteFile(source() / name, content);
    }

    std::vector<std::string> Arguments() const {
        return {VALDMOOR_PUBLISH, "--self", "bin/launcher", source().string(), www().string()};
    }
    ProgramResult Publish() { return RunProgram(Arguments()); }

    // Every entry served as its source file says.
    void ExpectServedTreeIsTheSource() {
        ASSERT_EQ(Joined(ServedTreeProblems(www())), "");
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(source())) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const fs::path relative = entry.path().lexically_relative(source());
            EXPECT_EQ(Bunzip2(ReadFile(www() / (relative.string() + ".bz2"))),
                      ReadFile(entry.path()))
                << relative;
        }
        pugi::xml_document manifest;
        ASSERT_TRUE(manifest.load_file((www() / "files.xml").c_str()));
        const auto listed = std::distance(manifest.document_element().children().begin(),
                                          manifest.document_element().children().end());
        EXPECT_EQ(static_cast<std::size_t>(listed), files);
    }

    // A game of 24 files; the round changes some, adds one and drops one.
    void PutRound(unsigned round) {
        for (unsigned i = 0; i < 24; ++i) {
            const bool changes = (i + round) % 3 == 0;
            Put("data/part" + std::to_string(i) + ".pak",
                Noise(150'000 + 9'000 * i, changes ? round * 100 + i : i));
        }
        fs::remove(source() / ("extra/round" + std::to_string(round - 1) + ".txt"));
        Put("extra/round" + std::to_string(round) + ".txt", "round " + std::to_string(round));
        Put("bin/launcher", "launcher of round " + std::to_string(round % 2));
    }

    TempTree tree_;
};

// kill -9 at random points of republishing: whatever the moment, the tree under www is one
// complete publish, the one before or the new one.
TEST_F(PublishFaults, RepublishKilledAtAnyPointLeavesOneWholePublishServed) {
    PutRound(0);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(Publish().exitStatus, 0);
    const auto fullRun =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);

    std::mt19937 random(20240917);
    std::uniform_int_distribution<long long> moment(0, fullRun.count() * 5 / 4);
    for (unsigned round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PutRound(round);
        {
            ChildProcess publish(Arguments(), tree_.Path() / "publish.log");
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        }  // killed with SIGKILL, if it has not ended by now
        ASSERT_EQ(Joined(ServedTreeProblems(www())), "");
    }

    const ProgramResult last = Publish();
    ASSERT_EQ(last.exitStatus, 0) << last.err;
    ExpectServedTreeIsTheSource();
    EXPECT_EQ(Joined(TemporaryFiles(www())), "");
    EXPECT_EQ(FolderNames(tree_.Path()),
              (std::vector<std::string>{"publish.log", "source", "www"}));
}

// A second publish into the same folder waits for the first instead of taking its tree for the
// leftovers of a killed one.
TEST_F(PublishFaults, TwoPublishesAtOnceTakeTurns) {
    PutRound(0);
    ASSERT_EQ(Publish().exitStatus, 0);
    PutRound(1);
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(std::make_unique<ChildProcess>(
            Arguments(), tree_.Path() / ("publish" + std::to_string(i) + ".log")));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(WaitUntil([&] { return !runs[i]->Running(); }, std::chrono::seconds(60)));
        EXPECT_EQ(runs[i]->ExitStatus(), 0)
            << ReadLog(tree_.Path() / ("publish" + std::to_string(i) + ".log"));
    }
    ExpectServedTreeIsTheSource();
}

// Runs the publisher so that permission bits bind it: as root, without the capabilities that
// override them.
std::vector<std::string> BoundByPermissions(std::vector<std::string> arguments) {
    if (::geteuid() != 0) return arguments;
    std::vector<std::string> dropped{"/usr/bin/setpriv",
                                     "--bounding-set=-dac_override,-dac_read_search",
                                     "--inh-caps=-dac_override,-dac_read_search"};
    dropped.insert(dropped.end(), arguments.begin(), arguments.end());
    return dropped;
}

TEST_F(PublishFaults, RepublishFailingOnAnUnreadableFileLeavesThePreviousTreeServed) {
    PutRound(0);
    ASSERT_EQ(Publish().exitStatus, 0);
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(www()))
        if (entry.is_regular_file()) before[entry.path()] = ReadFile(entry.path());

    PutRound(1);  // changes files on both sides of the unreadable one
    Put("data/part12b.pak", "cannot be read");
    fs::permissions(source() / "data/part12b.pak", fs::perms::none);
    const ProgramResult failed = RunProgram(BoundByPermissions(Arguments()));
    EXPECT_EQ(failed.exitStatus, 2) << failed.err;
    EXPECT_NE(failed.err.find("part12b.pak"), std::string::npos) << failed.err;

    std::map<fs::path, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(www()))
        if (entry.is_regular_file()) after[entry.path()] = ReadFile(entry.path());
    EXPECT_TRUE(after == before) << "the served tree changed";
    EXPECT_EQ(Joined(ServedTreeProblems(www())), "");
    EXPECT_EQ(FolderNames(tree_.Path()), (std::vector<std::string>{"source", "www"}));
}

// What a publish killed mid-run leaves (temporary files of today's and an earlier build's
// naming in the served tree, a tree it was preparing beside it, the previous tree it had just
// switched out) is gone after the next publish; the operator's own files in the tree stay.
TEST_F(PublishFaults, NextPublishRemovesWhatAKilledPublishLeft) {
    PutRound(0);
    ASSERT_EQ(Publish().exitStatus, 0);
    WriteFile(www() / "data/.valdmoor-3fa9c2d17b0e4a11.part", "half a stream");
    WriteFile(www() / ".valdmoor-77.part", "half a manifest");
    WriteFile(www() / "data/part3.pak.bz2.tmp-4242-0", "half a stream");
    WriteFile(tree_.Path() / ".www.valdmoor-new/data/part1.pak.bz2", "half-prepared tree");
    WriteFile(tree_.Path() / ".www.valdmoor-old/files.xml", "switched-out tree");
    WriteFile(www() / "robots.txt", "User-agent: *\n");
    WriteFile(www() / "docs/index.html", "<p>the operator's page</p>");
    WriteFile(www() / "docs/.htaccess", "Deny from all\n");

    const ProgramResult run = Publish();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ExpectServedTreeIsTheSource();
    EXPECT_EQ(Joined(TemporaryFiles(www())), "");
    EXPECT_EQ(FolderNames(tree_.Path()), (std::vector<std::string>{"source", "www"}));
    EXPECT_EQ(ReadFile(www() / "robots.txt"), "User-agent: *\n");
    EXPECT_EQ(ReadFile(www() / "docs/index.html"), "<p>the operator's page</p>");
    EXPECT_EQ(ReadFile(www() / "docs/.htaccess"), "Deny from all\n");
}

// A symbolic link in the served tree (an operator's own file or folder) would be served as what
// it points to, also from outside the tree: the publish refuses it, names it and leaves the tree
// as it was.
TEST_F(PublishFaults, ALinkInTheServedTreeIsRefusedAndTheTreeStays) {
    PutRound(0);
    ASSERT_EQ(Publish().exitStatus, 0);
    const fs::path outside = tree_.Path() / "outside";
    WriteFile(outside / "secret.bz2", "secret");
    PutRound(1);
    struct Case {
        const char* name;  // in www
        fs::path target;
    };
    const Case cases[] = {
        {"evil.bz2", outside / "secret.bz2"},
        {"docs", outside},
        {"data/alias.pak.bz2", www() / "data/part0.pak.bz2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, www() / c.name);
        std::map<fs::path, std::string> before;
        for (const auto& entry : fs::recursive_directory_iterator(www()))
            if (entry.is_regular_file()) before[entry.path()] = ReadFile(entry.path());

        const ProgramResult run = Publish();
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find((www() / c.name).string() + " is a symbolic link"),
                  std::string::npos)
            << run.err;
        std::map<fs::path, std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(www()))
            if (entry.is_regular_file()) after[entry.path()] = ReadFile(entry.path());
        EXPECT_TRUE(after == before) << "the served tree changed";
        EXPECT_EQ(FolderNames(tree_.Path()),
                  (std::vector<std::string>{"outside", "source", "www"}));
        fs::remove(www() / c.name);
    }
    EXPECT_EQ(Publish().exitStatus, 0);
}

// The web server's root names OUTPUT_DIR: it keeps doing so, with its mode and owner, and a
// link to the tree stays a link.
TEST_F(PublishFaults, OutputFolderKeepsItsModeAndALinkToItStaysALink) {
    PutRound(0);
    const fs::path real = tree_.Path() / "trees/live";
    const fs::path link = tree_.Path() / "www";
    ASSERT_EQ(RunProgram({VALDMOOR_PUBLISH, source().string(), real.string()}).exitStatus, 0);
    ::chmod(real.c_str(), 0750);
    fs::create_directory_symlink(real, link);

    PutRound(1);
    const ProgramResult run = Publish();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    ExpectServedTreeIsTheSource();
    struct stat folder {};
    ASSERT_EQ(::stat(real.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);
    EXPECT_EQ(FolderNames(real.parent_path()), (std::vector<std::string>{"live"}));
}

enum class Server { PhpBuiltIn, NginxFpm };
void PrintTo(Server server, std::ostream* out) {
    *out << (server == Server::PhpBuiltIn ? "PhpBuiltIn" : "NginxFpm");
}

class PublishUnderServer : public PublishFaults, public ::testing::WithParamInterface<Server> {};

// A server started on OUTPUT_DIR before a republish serves the new tree after it: the static
// files and download.php's batches alike.
TEST_P(PublishUnderServer, ServerOnOutputFolderServesTheRepublishedTree) {
    PutRound(0);
    ASSERT_EQ(Publish().exitStatus, 0);
    std::unique_ptr<WebService> service;
    if (GetParam() == Server::PhpBuiltIn)
        service = std::make_unique<PhpService>(www());
    else
        service = std::make_unique<NginxFpmService>(www());
    const std::string list = "data\\part0.pak.bz2*data\\part1.pak.bz2";
    ASSERT_EQ(HttpPost(service->BaseUrl() + "download.php", BatchBody(list)).body,
              ReadFile(www() / "data/part0.pak.bz2") + ReadFile(www() / "data/part1.pak.bz2"));

    PutRound(1);
    ASSERT_EQ(Publish().exitStatus, 0);
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(HttpGet(service->BaseUrl() + "files.xml").body, ReadFile(www() / "files.xml"));
        const HttpReply batch = HttpPost(service->BaseUrl() + "download.php", BatchBody(list));
        EXPECT_EQ(batch.status, 200) << service->Log();
        EXPECT_EQ(batch.body,
                  ReadFile(www() / "data/part0.pak.bz2") + ReadFile(www() / "data/part1.pak.bz2"));
        EXPECT_EQ(Bunzip2(HttpGet(service->BaseUrl() + "extra/round1.txt.bz2").body), "round 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishUnderServer,
                         ::testing::Values(Server::PhpBuiltIn, Server::NginxFpm),
                         [](const auto& info) {
                             return info.param == Server::PhpBuiltIn ? "PhpBuiltIn" : "NginxFpm";
                         });

}  // namespace
}  // namespace valdmoor::test
