// The shipped nginx site and PHP-FPM pool (service/), run as the nginx tests run them: the
// manifest goes out compressed to a client that asks, a long batch list gets through, and no
// script of the tree but download.php runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "Http.h"
#include "NginxFpmService.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

class ShippedSite : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root());
        fs::copy_file(VALDMOOR_DOWNLOAD_PHP, root() / "download.php");
        service_ = std::make_unique<NginxFpmService>(root());
    }

    fs::path root() const { return tree_.Path() / "www"; }
    std::string Url(const std::string& path) const { return service_->BaseUrl() + path; }

    TempTree tree_;
    std::unique_ptr<NginxFpmService> service_;
};

TEST_F(ShippedSite, ManifestArrivesCompressedWhenTheClientAsks) {
    std::string manifest = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<files>\n";
    for (int i = 0; i < 200; ++i)
        manifest += "  <file name=\"data\\pack" + std::to_string(i) +
                    ".pak\" size=\"1048576\" md5=\"0123456789abcdef0123456789abcdef\"/>\n";
    manifest += "</files>\n";
    WriteFile(root() / "files.xml", manifest);

    const HttpReply compressed = HttpGetGzip(Url("files.xml"));
    EXPECT_EQ(compressed.status, 200) << service_->Log();
    EXPECT_EQ(compressed.contentEncoding, "gzip");
    EXPECT_EQ(compressed.body, manifest);

    const HttpReply plain = HttpGet(Url("files.xml"));
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.contentEncoding, "");
    EXPECT_EQ(plain.body, manifest);
}

TEST_F(ShippedSite, PhpFilePlacedInTheTreeIsNotRun) {
    const std::string script = "<?php echo 'ran ' . (6 * 7);";
    for (const char* name : {"evil.php", "sub/evil.php", "evil.PHP", "sub.php/index.php"})
        WriteFile(root() / name, script);
    for (const char* path : {"evil.php", "sub/evil.php", "evil.PHP", "sub.php/index.php",
                             "sub.php/", "download.php/evil.php"}) {
        SCOPED_TRACE(path);
        for (const HttpReply& reply : {HttpGet(Url(path)), HttpPost(Url(path), "files=x")}) {
            EXPECT_EQ(reply.status, 404) << service_->Log();
            EXPECT_EQ(reply.body.find("ran 42"), std::string::npos);
            EXPECT_EQ(reply.body.find("<?php"), std::string::npos);  // nor shown as text
        }
    }
    // download.php itself runs: it refuses a GET as the script does.
    EXPECT_EQ(HttpGet(Url("download.php")).status, 405);
}

TEST_F(ShippedSite, LongBatchListGetsThroughToTheScript) {
    // Names that compress badly, so that the form is larger than nginx's default limit (1 MB).
    const std::string first = Bzip2("first");
    WriteFile(root() / "first.bz2", first);
    std::mt19937 random(11);
    std::string list = "first.bz2";
    while (list.size() < 1'500'000) {
        list += '*';
        for (int i = 0; i < 40; ++i) list += "0123456789abcdef"[random() % 16];
        list += ".bz2";
    }
    const std::string body = BatchBody(list);
    ASSERT_GT(body.size(), 1u << 20);

    const std::size_t second = list.find('*') + 1;
    const HttpReply reply = HttpPost(Url("download.php"), body);
    EXPECT_EQ(reply.status, 200) << service_->Log();
    EXPECT_EQ(reply.body,
              first + "Missing " + list.substr(second, list.find('*', second) - second));
}

}  // namespace
}  // namespace valdmoor::test
