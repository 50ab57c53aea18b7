// The shipped CDN edge (service/nginx-edge.conf) in front of the shipped origin (nginx and
// PHP-FPM with the site and pool of service/), with valdmoor-update installing through it: the
// static files come from the edge's cache once it holds them, batches always reach the origin,
// a republish reaches players once the edge's short keeping time has passed, and a signed
// manifest arrives byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Http.h"
#include "NginxEdge.h"
#include "NginxFpmService.h"
#include "RunProgram.h"
#include "SigningKeys.h"
#include "TempTree.h"
#include "Waiting.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

// The request lines of an nginx access log from byte `from` on, "METHOD PATH STATUS BYTES".
std::vector<std::string> Requests(const std::string& log, std::size_t from) {
    std::vector<std::string> requests;
    for (std::size_t at = from; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        const std::size_t open = line.find('"');
        const std::size_t close = line.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string request = line.substr(open + 1, close - open - 1);
        std::string rest = line.substr(close + 2);
        rest = rest.substr(0, rest.find(' ', rest.find(' ') + 1));
        requests.push_back(request.substr(0, request.rfind(' ')) + " " + rest);
    }
    return requests;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

class ShippedEdge : public ::testing::Test {
  protected:
    void SetUp() override {
        Put("config/game.ini", "players=1\n");
        Put("data/small.pak", Incompressible(100'000, 1));
        // Past the size from which a file is fetched alone by GET (9 MiB compressed).
        Put("data/large.pak", Incompressible(9'600'000, 2));
        fs::create_directories(www());
        origin_ = std::make_unique<NginxFpmService>(www());
        edge_ = std::make_unique<NginxEdge>(origin_->BaseUrl());
    }

    fs::path source() const { return tree_.Path() / "game"; }
    fs::path www() const { return tree_.Path() / "www"; }

    void Put(const std::string& name, const std::string& content) {
        WriteFile(source() / name, content);
        files_[name] = content;
    }

    void Publish(std::vector<std::string> options = {}) {
        options.insert(options.begin(), VALDMOOR_PUBLISH);
        options.push_back(source().string());
        options.push_back(www().string());
        const ProgramResult run = RunProgram(options);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
    }

    // valdmoor-update through the edge into CLIENT; every published file must be there after.
    void Install(const std::string& client, std::vector<std::string> options = {}) {
        const fs::path dir = tree_.Path() / client;
        fs::create_directories(dir);
        std::vector<std::string> args{VALDMOOR_UPDATE, "--dir", dir.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(edge_->BaseUrl());
        const ProgramResult run = RunProgram(args);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err << edge_->Log() << origin_->Log();
        for (const auto& [name, content] : files_)
            EXPECT_TRUE(ReadFile(dir / name) == content) << client << ": " << name;
    }

    // What the origin was asked since the last call.
    std::vector<std::string> OriginRequests() {
        const std::string log = origin_->AccessLog();
        std::vector<std::string> requests = Requests(log, originSeen_);
        originSeen_ = log.size();
        return requests;
    }

    // Waits, up to 10 s, until the edge serves what the origin's tree holds at `path`.
    bool EdgeServesCurrent(const std::string& path) {
        const std::string current = ReadFile(www() / path);
        return WaitUntil([&] { return HttpGet(edge_->BaseUrl() + path).body == current; });
    }

    TempTree tree_;
    std::map<std::string, std::string> files_;
    std::unique_ptr<NginxFpmService> origin_;
    std::unique_ptr<NginxEdge> edge_;
    std::size_t originSeen_ = 0;
};

TEST_F(ShippedEdge, ASecondInstallTakesTheStaticFilesFromTheEdgeAndEveryBatchFromTheOrigin) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    ASSERT_NO_FATAL_FAILURE(Install("first"));
    const std::vector<std::string> first = OriginRequests();
    const auto asked = [&](const std::vector<std::string>& requests, const std::string& prefix) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const std::string& r) { return StartsWith(r, prefix); });
    };
    EXPECT_EQ(asked(first, "GET /files.xml 200"), 1) << ::testing::PrintToString(first);
    EXPECT_EQ(asked(first, "GET /data/large.pak.bz2 200"), 1) << ::testing::PrintToString(first);
    EXPECT_EQ(asked(first, "POST /download.php 200"), 1) << ::testing::PrintToString(first);

    ASSERT_NO_FATAL_FAILURE(Install("second"));
    // The origin sent no static file again (at most a bodiless 304 when the edge's keeping
    // time ran out in between), and saw the batch.
    const std::vector<std::string> second = OriginRequests();
    for (const std::string& request : second) {
        if (!StartsWith(request, "GET ")) continue;
        EXPECT_NE(request.find(" 304 0"), std::string::npos) << request;
    }
    EXPECT_EQ(asked(second, "POST /download.php 200"), 1) << ::testing::PrintToString(second);
    const std::string edgeLog = edge_->AccessLog();
    const std::size_t large = edgeLog.rfind("GET /data/large.pak.bz2 ");
    ASSERT_NE(large, std::string::npos) << edgeLog;
    const std::string line = edgeLog.substr(large, edgeLog.find('\n', large) - large);
    EXPECT_TRUE(line.find("cache=HIT") != std::string::npos ||
                line.find("cache=REVALIDATED") != std::string::npos)
        << line;

    // A client that asks for no compression gets the manifest as the origin has it.
    const HttpReply plain = HttpGet(edge_->BaseUrl() + "files.xml");
    EXPECT_EQ(plain.contentEncoding, "");
    EXPECT_TRUE(plain.body == ReadFile(www() / "files.xml"));
}

// The edge keeps the manifest and the files for a short time only: once it has passed, a
// republish is what the next run installs, and a signed manifest still verifies (the edge
// hands on the origin's exact bytes, compressed or not).
TEST_F(ShippedEdge, ASignedRepublishReachesTheNextRunOnceTheShortKeepingTimeHasPassed) {
    const KeyFiles key = MakeKeyPair(tree_.Path() / "keys", "publisher");
    ASSERT_NO_FATAL_FAILURE(Publish({"--sign", key.privateKey.string()}));
    ASSERT_NO_FATAL_FAILURE(Install("client", {"--key", key.publicKey.string()}));

    Put("config/game.ini", "players=2\n");
    Put("data/large.pak", Incompressible(9'700'000, 3));  // another size: another ETag at once
    ASSERT_NO_FATAL_FAILURE(Publish({"--sign", key.privateKey.string()}));
    // Until both have been revalidated, a run may meet the new manifest with the old file (its
    // digest then refuses it), so the test waits for both.
    ASSERT_TRUE(EdgeServesCurrent("files.xml")) << edge_->Log();
    ASSERT_TRUE(EdgeServesCurrent("files.xml.sig"));
    ASSERT_TRUE(EdgeServesCurrent("data/large.pak.bz2"));
    ASSERT_NO_FATAL_FAILURE(Install("client", {"--key", key.publicKey.string()}));
}

// A batch form of a few megabytes (past nginx's default limit of 1 MB) is passed on whole, as
// the origin takes it.
TEST_F(ShippedEdge, ABatchFormOfSeveralMegabytesReachesTheOrigin) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    const std::string noise = Incompressible(800'000, 4);
    std::string list = "data/small.pak.bz2";
    for (std::size_t at = 0; at < noise.size(); at += 20) {
        list += '*';
        for (char c : noise.substr(at, 20)) list += "0123456789abcdef"[c & 15];
        list += ".bz2";
    }
    const std::string body = BatchBody(list);
    ASSERT_GT(body.size(), 1u << 20);

    const std::size_t second = list.find('*') + 1;
    const HttpReply reply = HttpPost(edge_->BaseUrl() + "download.php", body);
    EXPECT_EQ(reply.status, 200) << edge_->Log();
    EXPECT_TRUE(reply.body == ReadFile(www() / "data/small.pak.bz2") + "Missing " +
                                  list.substr(second, list.find('*', second) - second));
}

}  // namespace
}  // namespace valdmoor::test
