// The shipped CDN edge (service/nginx-edge.conf) in front of the shipped origin (nginx and
// PHP-FPM with the site and pool of service/), with valdmoor-update installing through it: the
// static files come from the edge's cache once it holds them, batches always reach the origin,
// a republish reaches players once the edge's short keeping time has passed, and a signed
// manifest arrives byte for byte.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <strings.h>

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

// A GET with an optional Range, and the reply's status, Cache-Control header and body.
struct RangeReply {
    long status = 0;
    std::string cacheControl;
    std::string body;
};

RangeReply Get(const std::string& url, const std::string& range = "") {
    RangeReply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
            static_cast<std::string*>(body)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* value) {
            const std::string line(data, size * count);
            if (line.size() > 14 && strncasecmp(line.c_str(), "cache-control:", 14) == 0)
                *static_cast<std::string*>(value) =
                    line.substr(15, line.find_last_not_of("\r\n") - 14);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.cacheControl);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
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
    // The .bz2 files and the batches, as a service without the chunk store serves them.
    ASSERT_NO_FATAL_FAILURE(Publish({"--no-chunk-store"}));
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

namespace valdmoor::test {
namespace {

// The chunk store's files are immutable by name: the origin says so to every cache, the edge
// keeps them by name past any republish and serves players' ranges from its own copy, while
// files.xml keeps its short keeping time.
TEST_F(ShippedEdge, TheChunkStoreIsCachedByNameForLongAndTheManifestIsNot) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    std::string pack;
    for (const auto& item : fs::directory_iterator(www() / "store/packs"))
        pack = "store/packs/" + item.path().filename().string();
    std::string index;
    for (const auto& item : fs::directory_iterator(www() / "store/index"))
        index = "store/index/" + item.path().filename().string();
    ASSERT_FALSE(pack.empty());
    ASSERT_FALSE(index.empty());
    const std::string immutable = "public, max-age=31536000, immutable";
    const std::string packBytes = ReadFile(www() / pack);

    for (const std::string& base : {origin_->BaseUrl(), edge_->BaseUrl()}) {
        SCOPED_TRACE(base);
        const RangeReply range = Get(base + pack, "100-199");
        EXPECT_EQ(range.status, 206);
        EXPECT_EQ(range.cacheControl, immutable);
        EXPECT_TRUE(range.body == packBytes.substr(100, 100));
        EXPECT_EQ(Get(base + index).cacheControl, immutable);
        EXPECT_EQ(Get(base + "files.xml").cacheControl, "");
        const RangeReply missing = Get(base + "store/packs/00000000000000000000000000000000.pack");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.cacheControl, "");
    }

    // Past the edge's short keeping time and a republish, the pack still comes from the
    // edge's cache: the origin sent it whole once, to fill the cache (the 206 was the test's own
    // request to the origin).
    Put("config/game.ini", "players=2\n");
    ASSERT_NO_FATAL_FAILURE(Publish());
    ASSERT_TRUE(EdgeServesCurrent("files.xml"));
    EXPECT_TRUE(Get(edge_->BaseUrl() + pack, "0-99").body == packBytes.substr(0, 100));
    const std::vector<std::string> asked = OriginRequests();
    EXPECT_LE(
        std::count_if(asked.begin(), asked.end(),
                      [&](const std::string& r) { return StartsWith(r, "GET /" + pack + " 200"); }),
        1)
        << ::testing::PrintToString(asked);
    const std::string edgeLog = edge_->AccessLog();
    const std::string last = edgeLog.substr(edgeLog.rfind("GET /" + pack));
    EXPECT_NE(last.find("cache=HIT"), std::string::npos) << last;
}

}  // namespace
}  // namespace valdmoor::test
