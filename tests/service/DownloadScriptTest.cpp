// download.php and the static tree behind real web servers (php -S, and nginx with PHP-FPM as in
// production), requested the way the launcher does.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Http.h"
#include "NginxFpmService.h"
#include "PhpService.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

enum class Server { PhpBuiltIn, NginxFpm };
void PrintTo(Server server, std::ostream* out) {
    *out << (server == Server::PhpBuiltIn ? "PhpBuiltIn" : "NginxFpm");
}

// A service folder holding download.php and a few .bz2 files, and a secret beside it.
class DownloadScript : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        fs::create_directories(root());
        fs::copy_file(VALDMOOR_DOWNLOAD_PHP, root() / "download.php");
        WriteFile(tree_.Path() / "secret.bz2", "outside the service folder");
        if (GetParam() == Server::PhpBuiltIn)
            service_ = std::make_unique<PhpService>(root());
        else
            service_ = std::make_unique<NginxFpmService>(root());
    }

    fs::path root() const { return tree_.Path() / "www"; }

    // Publishes content as root/name (name with "/"), returning the served bytes.
    std::string Put(const std::string& name, const std::string& content) {
        std::string packed = Bzip2(content);
        WriteFile(root() / fs::path(name), packed);
        return packed;
    }

    HttpReply Batch(const std::string& list) {
        return HttpPost(service_->BaseUrl() + "download.php", BatchBody(list));
    }

    TempTree tree_;
    std::unique_ptr<WebService> service_;
};

TEST_P(DownloadScript, BatchIsAnsweredWithTheStreamsBackToBackInListOrder) {
    std::string b = Put("a/b.dat.bz2", "first file");
    std::string c = Put("c.txt.bz2", "second file");
    std::string d = Put("a/deep/d.bin.bz2", std::string(100000, '\x01'));

    HttpReply reply = Batch("c.txt.bz2*a\\deep\\d.bin.bz2*a\\b.dat.bz2");

    EXPECT_EQ(reply.status, 200) << service_->Log();
    EXPECT_EQ(reply.contentType, "application/octet-stream");
    EXPECT_EQ(reply.body, c + d + b);
}

// The launcher never names a file twice in one batch; a list that does (70 bytes naming one
// large file a thousand times would start a reply of its size a thousand times) is refused
// before anything is sent, however the name is spelt.
TEST_P(DownloadScript, AFileListedTwiceIsRefusedBeforeAnythingIsSent) {
    Put("b.bz2", "twice");
    Put("a/c.bz2", "spelt two ways");
    const std::pair<const char*, const char*> cases[] = {
        {"b.bz2*b.bz2", "b.bz2"},
        {"b.bz2*a\\c.bz2*b.bz2", "b.bz2"},
        {"a\\c.bz2*a/c.bz2", "a/c.bz2"},
        {"a/c.bz2*a/./c.bz2", "a/./c.bz2"},
    };
    for (const auto& [list, repeated] : cases) {
        SCOPED_TRACE(list);
        const HttpReply reply = Batch(list);
        EXPECT_EQ(reply.status, 400) << service_->Log();
        EXPECT_EQ(reply.body,
                  "Repeated name: "s + repeated + ", each file at most once per request\n");
    }
}

// The files of one reply together stay within 64 MiB, far above the launcher's largest batch
// (sent once its files pass 18 MiB, each at most 9 MiB): a list past it is refused before
// anything is sent.
TEST_P(DownloadScript, AReplyPastItsBoundIsRefusedAndTheLaunchersLargestBatchIsServed) {
    const auto sparse = [&](const std::string& name, std::uintmax_t bytes) {
        WriteFile(root() / name, "");
        fs::resize_file(root() / name, bytes);
    };
    sparse("first.bz2", 18 * 1024 * 1024);
    sparse("second.bz2", 9 * 1024 * 1024);
    sparse("third.bz2", 40 * 1024 * 1024);
    const HttpReply largest = Batch("first.bz2*second.bz2");
    EXPECT_EQ(largest.status, 200) << service_->Log();
    EXPECT_EQ(largest.body.size(), 27u * 1024 * 1024);

    const HttpReply past = Batch("first.bz2*second.bz2*third.bz2*nope.bz2");
    EXPECT_EQ(past.status, 400);
    EXPECT_EQ(past.body,
              "Reply too large: the files listed up to third.bz2 hold more than 67108864 bytes, "
              "at most that per request\n");
}

// A small field that decompresses to far more names than a list may hold is refused as soon as
// it passes the bound, without decompressing the rest (under PHP-FPM's memory limit of 128 MB
// the whole of it would end the script with an empty error).
TEST_P(DownloadScript, AFieldThatDecompressesPastTheBoundIsRefusedAtTheBound) {
    const std::string body = BatchBody(std::string(160'000'000, 'a') + ".bz2");
    ASSERT_LT(body.size(), 1000u);
    const HttpReply reply = HttpPost(service_->BaseUrl() + "download.php", body);
    EXPECT_EQ(reply.status, 400) << service_->Log();
    EXPECT_EQ(reply.body,
              "List too long: more than 4194304 bytes of names, at most that per request\n");
}

TEST_P(DownloadScript, NonAsciiNamesAndSpacesAreServed) {
    std::string f = Put("Żółw dir/gęś ą.dat.bz2", "non-ascii");
    std::string g = Put("مجلد/ملف.txt.bz2", "arabic");
    EXPECT_EQ(Batch("Żółw dir\\gęś ą.dat.bz2*مجلد\\ملف.txt.bz2").body, f + g);
}

TEST_P(DownloadScript, MissingFileEndsTheReplyWithMissingAndItsName) {
    std::string b = Put("a/b.dat.bz2", "present");
    Put("c.txt.bz2", "never reached");

    HttpReply first = Batch("a\\nope.dat.bz2*a\\b.dat.bz2");
    EXPECT_EQ(first.body, "Missing a\\nope.dat.bz2");

    HttpReply middle = Batch("a\\b.dat.bz2*a\\nope.dat.bz2*c.txt.bz2");
    EXPECT_EQ(middle.body, b + "Missing a\\nope.dat.bz2");
}

// Every name that would leave the folder, or is not a .bz2 file, is answered as missing, so the
// launcher stops at it and names it.
TEST_P(DownloadScript, NamesOutsideTheFolderOrNotBz2AreAnsweredAsMissing) {
    Put("ok.bz2", "x");
    fs::create_directories(root() / "folder.bz2");
    fs::create_symlink(tree_.Path() / "secret.bz2", root() / "link.bz2");
    WriteFile(root() / "plain.txt", "not compressed");
    const std::string names[] = {
        "..\\secret.bz2",
        "../secret.bz2",
        "sub\\..\\..\\secret.bz2",
        (tree_.Path() / "secret.bz2").string(),
        "C:\\secret.bz2",
        "c:secret.bz2",
        "files.xml",
        "download.php",
        "plain.txt",
        "ok.bz2\0.txt"s,
        "ok.bz2\0"s,
        "folder.bz2",
        "link.bz2",
        "",
    };
    for (const std::string& name : names) {
        HttpReply reply = Batch(name + "*ok.bz2");
        EXPECT_EQ(reply.body, "Missing " + name) << "name: " << name;
        EXPECT_EQ(reply.body.find("outside"), std::string::npos);
    }
}

// Each refusal says what was wrong with the request, and the limit where one was passed.
TEST_P(DownloadScript, RequestsThatAreNotABatchGetAShortErrorText) {
    Put("ok.bz2", "x");
    std::string longList;
    while (longList.size() <= 4 * 1024 * 1024) longList += "ok.bz2*";
    std::string manyNames;
    for (int i = 0; i <= 100000; ++i) manyNames += "a.bz2*";
    const std::string notBzip2 = "Malformed files field: not a complete bzip2-compressed list";
    const std::string noList =
        "Malformed files field: an empty or incomplete bzip2-compressed list";
    struct Case {
        const char* what;
        std::string body;
        long status;
        std::string text;
    } cases[] = {
        {"no files field", "other=1", 400, "No files field"},
        {"empty files field", "files=", 400, "No files field"},
        {"files field as an array", "files[]=x", 400, "No files field"},
        {"not bzip2", "files=plain%20text", 400, notBzip2},
        {"truncated bzip2", BatchBody("ok.bz2").substr(0, 20), 400, noList},
        {"empty bzip2 stream", BatchBody(""), 400, noList},
        {"list not UTF-8", BatchBody("\xff\xfe.bz2"), 400,
         "Malformed files field: the list is not UTF-8"},
        {"list too long", BatchBody(longList), 400,
         "List too long: more than 4194304 bytes of names, at most that per request"},
        {"too many names", BatchBody(manyNames), 400,
         "Too many names: 100002, at most 100000 per request"},
    };
    for (const Case& c : cases) {
        HttpReply reply = HttpPost(service_->BaseUrl() + "download.php", c.body);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.body, c.text + "\n") << c.what;
    }
    HttpReply get = HttpGet(service_->BaseUrl() + "download.php");
    EXPECT_EQ(get.status, 405);
}

// A form larger than the server takes (8 MiB, PHP's post_max_size and the site's
// client_max_body_size) is refused as too large, not as a request without a list.
TEST_P(DownloadScript, FormLargerThanTheServerTakesIsRefusedAsTooLarge) {
    const std::string body = "files=" + std::string(9'000'000, 'A');
    const HttpReply reply = HttpPost(service_->BaseUrl() + "download.php", body);
    EXPECT_EQ(reply.status, 413) << reply.error << service_->Log();
    EXPECT_TRUE(reply.body.starts_with("Request too large: ")) << reply.body.substr(0, 200);
    EXPECT_NE(reply.body.find("at most 8388608 bytes per request\n"), std::string::npos)
        << reply.body.substr(0, 200);
}

// The launcher's two GET forms: a large file with its slashes restored, its own build with the
// slash left as %2F.
std::string Escaped(const std::string& path, bool restoreSlashes) {
    char* e = curl_escape(path.data(), static_cast<int>(path.size()));
    std::string escaped = e;
    curl_free(e);
    for (size_t at; restoreSlashes && (at = escaped.find("%2F")) != std::string::npos;)
        escaped.replace(at, 3, "/");
    return escaped;
}

TEST_P(DownloadScript, LargeFileIsServedByGetWithItsSlashes) {
    std::string big = Put("data/sub dir/wielki plik.pak.bz2", std::string(3'000'000, 'z'));
    HttpReply reply =
        HttpGet(service_->BaseUrl() + Escaped("data/sub dir/wielki plik.pak.bz2", true));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, big);
}

TEST_P(DownloadScript, SelfEntryIsServedByGetWithTheSlashEncoded) {
    std::string self = Put("bin/valdmoor-launcher.bz2", "new build");
    std::string url = service_->BaseUrl() + Escaped("bin/valdmoor-launcher.bz2", false);
    ASSERT_NE(url.find("bin%2Fvaldmoor-launcher.bz2"), std::string::npos);
    HttpReply reply = HttpGet(url);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, self);
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadScript,
                         ::testing::Values(Server::PhpBuiltIn, Server::NginxFpm),
                         [](const auto& info) {
                             return info.param == Server::PhpBuiltIn ? "PhpBuiltIn" : "NginxFpm";
                         });

}  // namespace
}  // namespace valdmoor::test
