// The shipped nginx site and PHP-FPM pool (service/), run as the nginx tests run them: the
// manifest goes out compressed to a client that asks (the launcher's engine among them), a long
// batch list gets through, no script of the tree but download.php runs and no link is followed.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "Http.h"
#include "NginxFpmService.h"
#include "RecordingSink.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "engine/display/StringTable.h"
#include "engine/run/DownloaderThread.h"
#include "version/ValdmoorVersion.h"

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

// The launcher's own requests through the shipped site: the manifest arrives compressed (fewer
// bytes sent than files.xml holds), is read right (every file of it arrives), and the log names
// the launcher's build.
TEST_F(ShippedSite, UpdateRunReceivesTheManifestCompressedAndReadsIt) {
    const fs::path source = tree_.Path() / "game";
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i)
        files["data/pack" + std::to_string(i) + ".pak"] = "content of pack " + std::to_string(i);
    for (const auto& [name, content] : files) WriteFile(source / name, content);
    const ProgramResult publish = RunProgram({VALDMOOR_PUBLISH, source.string(), root().string()});
    ASSERT_EQ(publish.exitStatus, 0) << publish.err;
    const fs::path client = tree_.Path() / "client";
    fs::create_directories(client);

    RecordingSink sink;
    const QStringList strings = LanguageTexts(kEnglishTexts);
    DownloadSettings settings;
    settings.baseUrl = QString::fromStdString(service_->BaseUrl());
    settings.appDir = QString::fromStdString(client.string());
    double stored = 0;
    TDownloaderThread run(true, stored, settings, sink, strings);
    run.Start();
    run.WaitFor();

    EXPECT_EQ(run.Outcome(), RunOutcome::Updated) << sink.Log().join('\n').toStdString();
    for (const auto& [name, content] : files) EXPECT_EQ(ReadFile(client / name), content) << name;
    const std::string log = service_->Log();
    const std::size_t at = log.find("\"GET /files.xml HTTP/1.1\" 200 ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::size_t sent = std::stoul(line.substr(line.find(" 200 ") + 5));
    EXPECT_LT(sent, fs::file_size(root() / "files.xml") / 2) << line;
    EXPECT_NE(line.find(std::string("\"valdmoor-launcher/") + kProjectVersion + "\""),
              std::string::npos)
        << line;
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

// A link in the tree is not followed, wherever it points: the site serves the tree's own files
// only, as download.php does.
TEST_F(ShippedSite, LinksInTheTreeAreNotFollowed) {
    const fs::path outside = tree_.Path() / "outside";
    WriteFile(outside / "secret.bz2", "secret outside the tree");
    WriteFile(root() / "real.bz2", "a file of the tree");
    fs::create_symlink(outside / "secret.bz2", root() / "evil.bz2");
    fs::create_directory_symlink(outside, root() / "linked");
    fs::create_symlink(root() / "real.bz2", root() / "alias.bz2");
    EXPECT_EQ(HttpGet(Url("real.bz2")).body, "a file of the tree");
    for (const char* path : {"evil.bz2", "linked/secret.bz2", "alias.bz2"}) {
        SCOPED_TRACE(path);
        const HttpReply reply = HttpGet(Url(path));
        EXPECT_NE(reply.status, 200) << service_->Log();
        EXPECT_EQ(reply.body.find("secret outside"), std::string::npos);
        EXPECT_EQ(reply.body.find("a file of the tree"), std::string::npos);
    }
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
