// The panel's default opener, for real: QDesktopServices starts xdg-open, here a stand-in first
// on PATH that records its arguments.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "PanelFixture.h"
#include "launcher/news/WebAddress.h"

namespace valdmoor::test {
namespace {

class DefaultOpenerTest : public PanelFixture {
  protected:
    DefaultOpenerTest() : record(bin.Path() / "opened.txt") {
        const std::filesystem::path opener = bin.Path() / "xdg-open";
        WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() + "'\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        // Qt looks xdg-open up on PATH when it first opens an address in this process.
        ::setenv("PATH", (bin.Path().string() + ":/usr/bin:/bin").c_str(), 1);
    }

    std::string Recorded() const {
        return std::filesystem::exists(record) ? ReadFile(record) : std::string();
    }
    bool WaitForRecord(const std::string& expected) {
        return WaitUntil([&] { return Recorded() == expected; });
    }

    TempTree bin;
    std::filesystem::path record;
};

TEST_F(DefaultOpenerTest, ReachesXdgOpenForWebAddressesOnly) {
    MakePanel({}, [](const QString&, const QString&) {});
    ASSERT_TRUE(LoadNews("index.php"));

    Click("file");
    Click("custom");
    Click("web");
    const std::string web = site.Url("other.html").toStdString() + "\n";
    EXPECT_TRUE(WaitForRecord(web)) << Recorded();
    Pause(500);  // a late start for the file: or custom link would show now
    EXPECT_EQ(Recorded(), web);

    EXPECT_FALSE(OpenInDefaultBrowser(QUrl("file:///etc/hostname")));
    EXPECT_FALSE(OpenInDefaultBrowser(QUrl("valdmoor-test:open")));
    EXPECT_TRUE(OpenInDefaultBrowser(QUrl("https://127.0.0.1/news?id=1")));
    EXPECT_TRUE(WaitForRecord(web + "https://127.0.0.1/news?id=1\n")) << Recorded();
}

}  // namespace
}  // namespace valdmoor::test
