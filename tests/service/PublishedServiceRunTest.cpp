// The whole road: valdmoor-publish makes a service tree, `php -S` serves it with download.php,
// and an update run brings a client folder in line with it, its launcher build included.

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <map>

#include "PhpService.h"
#include "RecordingSink.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "engine/display/StringTable.h"
#include "engine/run/DownloaderThread.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;

class PublishedServiceRun : public ::testing::Test {
  protected:
    fs::path source() const { return tree_.Path() / "source"; }
    fs::path www() const { return tree_.Path() / "www"; }
    fs::path client() const { return tree_.Path() / "client"; }

    void Put(const std::string& name, const std::string& content) {
        WriteFile(source() / name, content);
        contents_[name] = content;
    }

    // Without the chunk store: this road is the .bz2 files' and download.php's (the store's is
    // tests/chunks').
    void Publish() {
        ProgramResult run = RunProgram({VALDMOOR_PUBLISH, "--no-chunk-store", "--self",
                                        "bin/launcher", "--critical", "*.ini", "--once", "user/**",
                                        source().string(), www().string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
    }

    void RunUpdate(const std::string& baseUrl) {
        DownloadSettings settings;
        settings.baseUrl = QString::fromStdString(baseUrl);
        settings.appDir = QString::fromStdString(client().string());
        // As the console updater runs it: a new build takes the old one's place, the run goes on.
        settings.launcherPath = QString::fromStdString((client() / "bin/launcher").string());
        settings.replaceInPlace = true;
        sink_.Clear();
        TDownloaderThread run(true, stored_, settings, sink_, strings_);
        run.Start();
        run.WaitFor();
    }

    void ExpectClientEqualsSource() {
        for (const auto& [name, content] : contents_) {
            ASSERT_TRUE(fs::exists(client() / name)) << name;
            EXPECT_TRUE(ReadFile(client() / name) == content) << name;
        }
    }

    TempTree tree_;
    std::map<std::string, std::string> contents_;
    RecordingSink sink_;
    QStringList strings_ = LanguageTexts(kEnglishTexts);
    double stored_ = 0;
};

TEST_F(PublishedServiceRun, FreshClientFolderEndsEqualToTheSourceAndARepublishReachesIt) {
    Put("game.ini", "[video]\nwidth=1024\n");
    Put("data/maps/big world.pak", Incompressible(10'000'000, 1));  // over the large-file threshold
    Put("data/sounds/a.ogg", Incompressible(50'000, 2));
    Put("Żółw/ścieżka ąę.txt", "non-ASCII path");
    Put("user/settings.cfg", "defaults");
    Put("empty.dat", "");
    Put("bin/launcher", "launcher build 2");
    WriteFile(client() / "bin/launcher", "launcher build 1");
    Publish();
    PhpService service(www());

    RunUpdate(service.BaseUrl());
    EXPECT_EQ(sink_.State().statusText, strings_[6])
        << sink_.Log().join('\n').toStdString() << service.Log();
    EXPECT_TRUE(sink_.Messages().empty());
    ExpectClientEqualsSource();
    EXPECT_NE(service.Log().find("GET /data/maps/big%20world.pak.bz2"), std::string::npos);
    EXPECT_NE(service.Log().find("POST /download.php"), std::string::npos);
    EXPECT_NE(service.Log().find("GET /bin%2Flauncher.bz2"), std::string::npos);
    const double afterFirst = stored_;
    EXPECT_GT(afterFirst, 0.0);

    // A changed file and a new one reach a quick check (which trusts files not newer than the
    // stored timestamp, and a.ogg is no critical file); the player's own settings stay.
    Put("data/sounds/a.ogg", Incompressible(50'000, 3));
    Put("data/sounds/b.ogg", "new sound");
    WriteFile(client() / "user/settings.cfg", "the player's own");
    Publish();
    RunUpdate(service.BaseUrl());
    EXPECT_EQ(sink_.State().statusText, strings_[6]) << sink_.Log().join('\n').toStdString();
    contents_["user/settings.cfg"] = "the player's own";
    ExpectClientEqualsSource();
    EXPECT_GT(stored_, afterFirst);

    // Nothing changed: nothing to fetch.
    Publish();
    RunUpdate(service.BaseUrl());
    EXPECT_EQ(sink_.State().statusText, strings_[7]);
}

}  // namespace
}  // namespace valdmoor::test
